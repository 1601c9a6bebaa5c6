/*
 * Turns errno values into IoError, closes an owned descriptor when it is replaced or destroyed,
 * and waits in poll() until a descriptor is ready or a fixed deadline passes.
 */
#include "socket.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace vormo_share {

IoError io_error_from_errno(int code) {
  return IoError{code, std::system_category().message(code)};
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd::~OwnedFd() {
  if (fd_ >= 0) ::close(fd_);
}

namespace detail {

IoError last_error() {
  return io_error_from_errno(errno);
}

IoError timed_out(std::string_view what) {
  return IoError{ETIMEDOUT, "tiempo de espera agotado al " + std::string(what)};
}

int remaining_ms(Steady::time_point deadline) {
  // Rounds up: 0.3 ms left becomes 1, where truncating to 0 would make wait_ready report a timeout
  // before the deadline.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
  if (left <= 0) return 0;
  return left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

std::expected<void, IoError> wait_ready(int fd, short events, Steady::time_point deadline,
                                        std::string_view what) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return {};
    if (rc == 0) return std::unexpected(timed_out(what));
    // A signal only restarts the wait. The timeout is computed again from the same deadline, so
    // interruptions don't lengthen it.
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

}  // namespace detail
}  // namespace vormo_share

/*
 * Turns one absolute deadline into poll() timeouts, worked out afresh on each pass, so a wait cut
 * short by signals still ends at the same moment.
 */
#include "poll_wait.hpp"

#include <poll.h>

#include <cerrno>
#include <string>

#include "env/env.hpp"

namespace hoska_sorel_daemon::transport {

namespace {

int remaining_ms(Deadline deadline) {
  // Rounds up: 0.3 ms left becomes 1, not 0, which would make poll() return at once and time out
  // early.
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - env::system_clock().steady()).count();
  if (left <= 0) return 0;
  // The cap keeps the cast below within int.
  if (left > 1'000'000'000) return 1'000'000'000;
  return static_cast<int>(left);
}

}  // namespace

IoError kind_error(socket_local::ErrorKind kind, std::string_view what) {
  return {kind, std::string(what) + ": " + std::string(socket_local::to_string(kind))};
}

std::expected<void, IoError> wait_ready(int fd, short events, Deadline deadline, std::string_view what) {
  for (;;) {
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, remaining_ms(deadline));
    if (rc > 0) return {};
    if (rc == 0) {
      return std::unexpected(kind_error(socket_local::ErrorKind::TimedOut, what));
    }
    if (errno != EINTR) return std::unexpected(socket_local::desde_errno(errno, what));
  }
}

}  // namespace hoska_sorel_daemon::transport

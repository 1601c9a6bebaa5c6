#pragma once
// What the TCP and UDP sides share: an owned descriptor, errno texts and
// bounded waits.

#include <chrono>
#include <expected>
#include <string_view>
#include <utility>

#include "vormo_share/io_error.hpp"

namespace vormo_share::detail {

using Steady = std::chrono::steady_clock;

// Closes its descriptor when dropped.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The current errno as an IoError.
IoError last_error();
// ETIMEDOUT with "tiempo de espera agotado al {what}".
IoError timed_out(std::string_view what);

// Waits until `fd` is ready for `events` (poll flags) or the deadline passes.
// Errors and hang-ups are left for the next call on the socket to report.
std::expected<void, IoError> wait_ready(int fd, short events, Steady::time_point deadline,
                                        std::string_view what);

// Milliseconds from now to `deadline` for poll(): 0 once it has passed.
int remaining_ms(Steady::time_point deadline);

}  // namespace vormo_share::detail

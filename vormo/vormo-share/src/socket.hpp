#pragma once
// What the TCP and UDP sides share: an owned descriptor, errno texts and
// bounded waits.

#include <chrono>
#include <expected>
#include <string_view>

#include "vormo_share/io_error.hpp"
#include "vormo_share/owned_fd.hpp"

namespace vormo_share::detail {

using Steady = std::chrono::steady_clock;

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

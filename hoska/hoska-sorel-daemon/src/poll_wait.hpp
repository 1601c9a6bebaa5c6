#pragma once
// Waiting for a non-blocking socket with poll(), up to a deadline, and the
// errors of such waits.

#include <expected>
#include <string_view>

#include "hoska_sorel_daemon/tcp_stream.hpp"

namespace hoska_sorel_daemon::transport {

// "<what>: <the kind's text>".
IoError kind_error(socket_local::ErrorKind kind, std::string_view what);

// Ok once `fd` is ready for `events` (errors surface in the next call on it);
// TimedOut "<what>: tiempo de espera agotado" when the deadline passes first.
std::expected<void, IoError> wait_ready(int fd, short events, Deadline deadline, std::string_view what);

}  // namespace hoska_sorel_daemon::transport

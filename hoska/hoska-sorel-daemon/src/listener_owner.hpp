#pragma once
// Who listens on a loopback port, from the kernel's socket tables
// (/proc/net/tcp and /proc/net/tcp6). Loopback TCP carries no peer
// credentials, so this is how a client knows its daemon is its own user's.

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <vector>

#include "socket_local/io_error.hpp"

namespace hoska_sorel_daemon::transport {

// The owners of the listening sockets in one table's text that a connection
// to 127.0.0.1:`port` could reach: bound to 127.0.0.1 or to any address (and in
// tcp6, to :: or ::ffff:127.0.0.1). Malformed lines are skipped.
std::vector<uid_t> loopback_listener_owners(std::string_view table, std::uint16_t port);

// Ok when some listener a connection to 127.0.0.1:`port` reaches exists and
// every such listener belongs to `user`. Another user's is PermissionDenied; none
// at all is ConnectionRefused; unreadable tables are PermissionDenied (we do
// not send to a listener we cannot vouch for). `proc_net` is normally /proc/net.
std::expected<void, socket_local::IoError> check_listener_owner(
    std::uint16_t port, uid_t user, const std::filesystem::path& proc_net = "/proc/net");

}  // namespace hoska_sorel_daemon::transport

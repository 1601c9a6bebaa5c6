#pragma once
// Who listens on a loopback port, and who is at the other end of a loopback
// connection, from the kernel: its socket tables (/proc/net/tcp and
// /proc/net/tcp6) or its lookup of one socket (sock_diag). Loopback TCP carries no peer credentials, so this
// is how a client knows its daemon is its own user's, and the daemon its client.

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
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
// at all is ConnectionRefused. Asks the kernel for its listening sockets
// (sock_diag); the tables, read whole, only where that is not available.
std::expected<void, socket_local::IoError> check_listener_owner(std::uint16_t port, uid_t user);

// The same from the tables in `proc_net` alone (normally /proc/net); tables
// that cannot be read are PermissionDenied (we do not send to a listener we
// cannot vouch for).
std::expected<void, socket_local::IoError> check_listener_owner_in_tables(
    std::uint16_t port, uid_t user, const std::filesystem::path& proc_net);

// One end of a TCP connection: its IPv4 address (network byte order) and port.
struct Endpoint {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The owner of the socket in one table's text whose local end is `near` and
// whose remote end is `far` (an IPv4 socket, or an IPv6 one on the mapped
// address); none when the table has no such socket.
std::optional<uid_t> connection_owner(std::string_view table, const Endpoint& near, const Endpoint& far);

// The user whose socket is at the other end of the accepted loopback
// connection `fd`: PermissionDenied when the kernel does not tell (we do not
// serve a peer we cannot vouch for). Asks the kernel for that one connection
// (sock_diag), which costs the same however many connections the machine
// holds; the tables, read whole, only where that is not available.
std::expected<uid_t, socket_local::IoError> peer_owner(int fd);

// The same from the kernel's lookup alone: none when it is not available or
// knows no such connection.
std::optional<uid_t> peer_owner_by_lookup(int fd);

// The same from the tables in `proc_net` alone (normally /proc/net).
std::expected<uid_t, socket_local::IoError> peer_owner_in_tables(int fd,
                                                                 const std::filesystem::path& proc_net);

}  // namespace hoska_sorel_daemon::transport

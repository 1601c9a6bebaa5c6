/*
 * Tells which user owns the far end of a loopback connection or the listeners on a loopback port,
 * so that client and daemon can each turn other users away. The client asks check_listener_owner
 * about a port before it sends; the daemon asks peer_owner about a descriptor it accepted. Both
 * try the kernel's socket lookup over netlink first and fall back to the text tables in /proc/net
 * when it gives no answer. Either source is reduced to user ids, and judged turns a port's owners
 * into a verdict. No state is kept between questions.
 */
#include "listener_owner.hpp"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace hoska_sorel_daemon::transport {

using socket_local::ErrorKind;
using socket_local::IoError;

namespace {

// The kernel's code for a listening socket.
constexpr std::string_view LISTEN = "0A";

// The whole text must be hexadecimal and fit 32 bits: "1F90" gives 8080, while an empty text or
// "1F9G" gives nullopt.
std::optional<std::uint32_t> hex32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The tables print each 32-bit word of an address as the host-order value of
// its network-order bytes; copying the word back gives the bytes.
std::optional<std::vector<std::uint8_t>> address_bytes(std::string_view hex) {
  // Eight digits are one IPv4 word, 32 are the four words of an IPv6 address. On a little-endian
  // machine "0100007F" is the number 0x0100007F, whose bytes in memory are 7F 00 00 01, that is
  // 127.0.0.1.
  if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  for (std::size_t at = 0; at < hex.size(); at += 8) {
    const auto word = hex32(hex.substr(at, 8));
    if (!word) return std::nullopt;
    std::array<std::uint8_t, 4> four{};
    std::memcpy(four.data(), &*word, 4);
    bytes.insert(bytes.end(), four.begin(), four.end());
  }
  return bytes;
}

bool reaches_loopback(const std::vector<std::uint8_t>& address) {
  static const std::vector<std::uint8_t> v4_any(4, 0), v4_loopback{127, 0, 0, 1}, v6_any(16, 0);
  static const std::vector<std::uint8_t> v6_mapped{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 127, 0, 0, 1};
  return address == v4_any || address == v4_loopback || address == v6_any || address == v6_mapped;
}

// An IPv6 table writes an IPv4 peer as its mapped address.
std::optional<std::array<std::uint8_t, 4>> ipv4_of(const std::vector<std::uint8_t>& address) {
  static const std::vector<std::uint8_t> mapped_prefix{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  std::array<std::uint8_t, 4> out{};
  if (address.size() == 4) {
    std::copy(address.begin(), address.end(), out.begin());
    return out;
  }
  if (address.size() == 16 && std::equal(mapped_prefix.begin(), mapped_prefix.end(), address.begin())) {
    std::copy(address.begin() + 12, address.end(), out.begin());
    return out;
  }
  return std::nullopt;
}

// "ADDRESS:PORT" as a table prints it.
std::optional<Endpoint> endpoint_of(std::string_view field) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto address = address_bytes(field.substr(0, colon));
  const auto port = hex32(field.substr(colon + 1));
  if (!address || !port || *port > 0xffff) return std::nullopt;
  const auto v4 = ipv4_of(*address);
  if (!v4) return std::nullopt;
  return Endpoint{*v4, static_cast<std::uint16_t>(*port)};
}

std::optional<uid_t> uid_of(std::string_view field) {
  uid_t uid = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), uid);
  if (ec != std::errc{} || end != field.data() + field.size()) return std::nullopt;
  return uid;
}

// Takes getsockname or getpeername, so one function reads either end. The address keeps its
// network-order bytes and the port becomes a host number, the same form endpoint_of builds, so the
// two can be compared. A descriptor that is not IPv4 gives nullopt.
std::optional<Endpoint> socket_end(int fd, int (*name_of)(int, sockaddr*, socklen_t*)) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (name_of(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET)
    return std::nullopt;
  Endpoint end;
  std::memcpy(end.address.data(), &address.sin_addr.s_addr, 4);
  end.port = ntohs(address.sin_port);
  return end;
}

// Runs of blanks separate fields and never produce an empty one, so a column keeps its index
// however the row is padded. The views point into the line and must not outlive its text.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

}  // namespace

// Collects every matching row instead of stopping at the first, since more than one listener can
// fit the port, such as one on the wildcard and one on the loopback address. The same uid may
// appear more than once.
std::vector<uid_t> loopback_listener_owners(std::string_view table, std::uint16_t port) {
  std::vector<uid_t> owners;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    // A last line without a newline is still handled: substr takes all that is left, and the
    // emptied table ends the loop.
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);

    // sl, local address:port, remote address:port, state, queues, timer, retransmits, uid, ...
    const auto f = fields(line);
    // The heading row is skipped because its first field does not end in a colon. The uid is the
    // eighth field, hence the minimum of 8.
    if (f.size() < 8 || f[0].empty() || f[0].back() != ':' || f[3] != LISTEN) continue;
    const std::size_t colon = f[1].find(':');
    if (colon == std::string_view::npos) continue;
    const auto address = address_bytes(f[1].substr(0, colon));
    const auto local_port = hex32(f[1].substr(colon + 1));
    if (!address || !local_port || *local_port != port || !reaches_loopback(*address)) continue;
    uid_t uid = 0;
    const auto [uid_end, ec] = std::from_chars(f[7].data(), f[7].data() + f[7].size(), uid);
    if (ec != std::errc{} || uid_end != f[7].data() + f[7].size()) continue;
    owners.push_back(uid);
  }
  return owners;
}

// Both sockets of a loopback connection have a row, with the ends swapped, so the order of the
// arguments picks the socket. With a client on port 50000 and the daemon on 8080, the client's row
// reads 50000 then 8080, and `near` must be the client's end to find it.
std::optional<uid_t> connection_owner(std::string_view table, const Endpoint& near, const Endpoint& far) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    const auto f = fields(line);
    if (f.size() < 8 || f[0].empty() || f[0].back() != ':') continue;
    // A field that cannot be read is nullopt, which never equals an endpoint, so such a row is
    // passed over.
    if (endpoint_of(f[1]) != near || endpoint_of(f[2]) != far) continue;
    if (const auto uid = uid_of(f[7])) return uid;
  }
  return std::nullopt;
}

namespace {

std::unexpected<IoError> unknown_owner() {
  return std::unexpected(IoError{ErrorKind::PermissionDenied, "no se pudo saber de quién es la conexión"});
}

// One question to the kernel's socket lookup (sock_diag) and the sockets it
// answers with; none when the lookup is not available or answered an error.
std::optional<std::vector<inet_diag_msg>> asked_kernel(const inet_diag_req_v2& request, bool dump) {
  const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The kernel answers within the send; the wait only bounds a kernel that does not.
  const timeval wait{0, 500'000};
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);

  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } ask{};
  // Header and question travel as one block, so the length covers both.
  ask.header.nlmsg_len = sizeof ask;
  ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  // NLM_F_DUMP asks for all the sockets that fit; without it the kernel looks up a single one.
  ask.header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0));
  ask.request = request;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof ask))
    return std::nullopt;

  std::vector<inet_diag_msg> sockets;
  alignas(nlmsghdr) std::array<std::uint8_t, 16384> reply{};
  // A dump ends with DONE; a single answer is one message.
  for (;;) {
    const ssize_t got = ::recv(fd, reply.data(), reply.size(), 0);
    // The half-second receive limit also ends here. Sockets gathered so far are dropped, because a
    // partial list could leave out a listener.
    if (got <= 0) return std::nullopt;
    auto length = static_cast<unsigned>(got);
    // One datagram may hold several messages and a dump may take several datagrams, so this loop
    // walks one datagram while the outer one receives until DONE.
    for (auto* header = reinterpret_cast<const nlmsghdr*>(reply.data()); NLMSG_OK(header, length);
         header = NLMSG_NEXT(header, length)) {
      if (header->nlmsg_type == NLMSG_DONE) return sockets;
      // An error answer has another message type and ends here. The length test comes before the
      // copy, so a short message is not read past its end.
      if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
          header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
        return std::nullopt;
      inet_diag_msg found{};
      std::memcpy(&found, NLMSG_DATA(header), sizeof found);
      sockets.push_back(found);
      // No DONE follows a single answer, and waiting for one would run into the receive limit.
      if (!dump) return sockets;
    }
  }
}

inet_diag_req_v2 tcp_request(bool ipv6) {
  inet_diag_req_v2 request{};
  request.sdiag_family = ipv6 ? AF_INET6 : AF_INET;
  request.sdiag_protocol = IPPROTO_TCP;
  // No cookie is known for the socket, and this value tells the kernel to match without one.
  request.id.idiag_cookie[0] = request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

// The kernel's field for an address: the four bytes, or in an IPv6
// question their mapped address.
void put_address(__be32* words, const Endpoint& end, bool mapped) {
  auto* bytes = reinterpret_cast<std::uint8_t*>(words);
  if (mapped) {
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes + 12, end.address.data(), 4);
  } else {
    std::memcpy(bytes, end.address.data(), 4);
  }
}

// The socket whose local end is `near` and remote end `far`, found by its
// addresses; `mapped` asks for an IPv6 socket on the mapped addresses.
std::optional<uid_t> looked_up(const Endpoint& near, const Endpoint& far, bool mapped) {
  auto request = tcp_request(mapped);
  // All state bits are set, so the question puts no condition on the socket's state.
  request.idiag_states = ~0u;
  // The kernel's source is the wanted socket's own end, hence `near`. Ports go in network order,
  // and the answer is compared below in that same order.
  request.id.idiag_sport = htons(near.port);
  request.id.idiag_dport = htons(far.port);
  put_address(request.id.idiag_src, near, mapped);
  put_address(request.id.idiag_dst, far, mapped);
  const auto found = asked_kernel(request, false);
  if (!found || found->empty()) return std::nullopt;
  const auto& id = found->front().id;
  // Only the connection asked for counts, whatever the kernel sent.
  if (id.idiag_sport != request.id.idiag_sport || id.idiag_dport != request.id.idiag_dport ||
      std::memcmp(id.idiag_src, request.id.idiag_src, sizeof id.idiag_src) != 0 ||
      std::memcmp(id.idiag_dst, request.id.idiag_dst, sizeof id.idiag_dst) != 0)
    return std::nullopt;
  return static_cast<uid_t>(found->front().idiag_uid);
}

// The owners of the listeners a connection to 127.0.0.1:`port` reaches, from
// the kernel's list of listening sockets (short however many connections the
// machine holds); none when that list is not available.
std::optional<std::vector<uid_t>> listener_owners_by_lookup(std::uint16_t port) {
  std::vector<uid_t> owners;
  // Both families are asked because an IPv6 listener can also take IPv4 connections. If either
  // list is missing the result is nullopt, so the caller turns to the tables instead of judging
  // half the listeners.
  for (const bool ipv6 : {false, true}) {
    auto request = tcp_request(ipv6);
    // The field has one bit per state. TCP_LISTEN is 10, so the mask is 1 << 10 = 1024.
    request.idiag_states = 1u << TCP_LISTEN;
    const auto listening = asked_kernel(request, true);
    if (!listening) return std::nullopt;
    for (const auto& socket : *listening) {
      // The request names no port, so the list covers every listening one and is narrowed here.
      if (ntohs(socket.id.idiag_sport) != port) continue;
      // idiag_src has room for 16 bytes, of which an IPv4 socket uses the first four. The size
      // must follow the family, since reaches_loopback tells the two apart by length.
      std::vector<std::uint8_t> address(socket.idiag_family == AF_INET6 ? 16 : 4);
      std::memcpy(address.data(), socket.id.idiag_src, address.size());
      if (reaches_loopback(address)) owners.push_back(static_cast<uid_t>(socket.idiag_uid));
    }
  }
  return owners;
}

// No listener is ConnectionRefused, which the client may retry, while another user's is
// PermissionDenied, which is final. One such owner is enough: for user 1000, owners 1000 and 1001
// are refused with uid 1001 in the message.
std::expected<void, IoError> judged(const std::vector<uid_t>& owners, std::uint16_t port, uid_t user) {
  if (owners.empty()) {
    return std::unexpected(
        IoError{ErrorKind::ConnectionRefused, "nadie escucha en el puerto sorel " + std::to_string(port)});
  }
  for (const uid_t owner : owners) {
    if (owner != user) {
      return std::unexpected(IoError{ErrorKind::PermissionDenied, "el puerto sorel " + std::to_string(port) +
                                                                      " lo escucha otro usuario (uid " +
                                                                      std::to_string(owner) + ")"});
    }
  }
  return {};
}

}  // namespace

std::optional<uid_t> peer_owner_by_lookup(int fd) {
  const auto ours = socket_end(fd, ::getsockname);
  const auto theirs = socket_end(fd, ::getpeername);
  if (!ours || !theirs) return std::nullopt;
  // The peer's end goes first because its socket is the one wanted; the other order would find our
  // own. The mapped question follows because a client may have connected from an IPv6 socket,
  // which the IPv4 question does not find.
  if (const auto owner = looked_up(*theirs, *ours, false)) return owner;
  return looked_up(*theirs, *ours, true);
}

std::expected<uid_t, IoError> peer_owner_in_tables(int fd, const std::filesystem::path& proc_net) {
  const auto ours = socket_end(fd, ::getsockname);
  const auto theirs = socket_end(fd, ::getpeername);
  if (!ours || !theirs) return unknown_owner();
  for (const char* name : {"tcp", "tcp6"}) {
    std::ifstream in(proc_net / name, std::ios::binary);
    // A table that cannot be opened is passed over, as the other may still hold the connection. If
    // neither does, the result is PermissionDenied.
    if (!in) continue;
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const auto owner = connection_owner(table, *theirs, *ours)) return *owner;
  }
  return unknown_owner();
}

std::expected<uid_t, IoError> peer_owner(int fd) {
  // Any lack of an answer leads to the tables, be it a lookup that is not available or a socket it
  // did not find.
  if (const auto owner = peer_owner_by_lookup(fd)) return *owner;
  return peer_owner_in_tables(fd, "/proc/net");
}

std::expected<void, IoError> check_listener_owner_in_tables(std::uint16_t port, uid_t user,
                                                            const std::filesystem::path& proc_net) {
  std::vector<uid_t> owners;
  for (const char* name : {"tcp", "tcp6"}) {
    std::ifstream in(proc_net / name, std::ios::binary);
    if (!in) {
      // A system without IPv6 has no tcp6 table; the IPv4 one must be there.
      if (std::string_view(name) == "tcp6") continue;
      return std::unexpected(
          IoError{ErrorKind::PermissionDenied,
                  "no se pudo comprobar quién escucha en el puerto sorel " + std::to_string(port)});
    }
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto found = loopback_listener_owners(table, port);
    // Owners from both tables are gathered before the verdict, so the user's own IPv4 listener
    // does not hide another user's IPv6 one.
    owners.insert(owners.end(), found.begin(), found.end());
  }
  return judged(owners, port, user);
}

std::expected<void, IoError> check_listener_owner(std::uint16_t port, uid_t user) {
  // An empty list is still an answer: it is judged as nobody listening, and the tables are not
  // read.
  if (const auto owners = listener_owners_by_lookup(port)) return judged(*owners, port, user);
  return check_listener_owner_in_tables(port, user, "/proc/net");
}

}  // namespace hoska_sorel_daemon::transport

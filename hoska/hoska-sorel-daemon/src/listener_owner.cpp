#include "listener_owner.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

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

std::optional<std::uint32_t> hex32(std::string_view text) {
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The tables print each 32-bit word of an address as the host-order value of
// its network-order bytes; copying the word back gives the bytes.
std::optional<std::vector<std::uint8_t>> address_bytes(std::string_view hex) {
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

std::vector<uid_t> loopback_listener_owners(std::string_view table, std::uint16_t port) {
  std::vector<uid_t> owners;
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);

    // sl, local address:port, remote address:port, state, queues, timer, retransmits, uid, ...
    const auto f = fields(line);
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

std::optional<uid_t> connection_owner(std::string_view table, const Endpoint& near, const Endpoint& far) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view{} : table.substr(end + 1);
    const auto f = fields(line);
    if (f.size() < 8 || f[0].empty() || f[0].back() != ':') continue;
    if (endpoint_of(f[1]) != near || endpoint_of(f[2]) != far) continue;
    if (const auto uid = uid_of(f[7])) return uid;
  }
  return std::nullopt;
}

std::expected<uid_t, IoError> peer_owner(int fd, const std::filesystem::path& proc_net) {
  const auto unknown = [] {
    return std::unexpected(IoError{ErrorKind::PermissionDenied, "no se pudo saber de quién es la conexión"});
  };
  const auto ours = socket_end(fd, ::getsockname);
  const auto theirs = socket_end(fd, ::getpeername);
  if (!ours || !theirs) return unknown();
  for (const char* name : {"tcp", "tcp6"}) {
    std::ifstream in(proc_net / name, std::ios::binary);
    if (!in) continue;
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (const auto owner = connection_owner(table, *theirs, *ours)) return *owner;
  }
  return unknown();
}

std::expected<void, IoError> check_listener_owner(std::uint16_t port, uid_t user,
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
    owners.insert(owners.end(), found.begin(), found.end());
  }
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

}  // namespace hoska_sorel_daemon::transport

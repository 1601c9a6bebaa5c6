#include "vormo_share/discovery.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "socket.hpp"

namespace vormo_share::discovery {

using detail::last_error;
using detail::Steady;

namespace {

constexpr std::array<std::uint8_t, 4> MAGIC{'V', 'R', 'M', 'O'};
constexpr std::size_t RECEIVE_BUFFER = 2048;

sockaddr_in ipv4(std::uint32_t host_order_address, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(host_order_address);
  return address;
}

// Never waits: a beacon that does not fit the send buffer now is not worth a blocked sender.
void send_copy(int fd, std::span<const std::uint8_t> bytes, const sockaddr_in& to) {
  (void)::sendto(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// The sender's IP address with `port`.
std::optional<SocketAddress> peer_address(const sockaddr_storage& source, std::uint16_t port) {
  SocketAddress address;
  address.port = port;
  if (source.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(source);
    std::memcpy(address.ip.data(), &v4.sin_addr, 4);
    return address;
  }
  if (source.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(source);
    address.family = SocketAddress::Family::V6;
    std::memcpy(address.ip.data(), &v6.sin6_addr, 16);
    return address;
  }
  return std::nullopt;
}

}  // namespace

// ---- Beacon ----

Bytes Beacon::encode() const {
  Bytes out(MAGIC.begin(), MAGIC.end());
  compact::encode_compact_into(out, *this);
  return out;
}

std::optional<Beacon> Beacon::decode(std::span<const std::uint8_t> datagram) {
  if (datagram.size() < MAGIC.size() || !std::equal(MAGIC.begin(), MAGIC.end(), datagram.begin())) {
    return std::nullopt;
  }
  auto beacon = compact::decode_compact<Beacon>(datagram.subspan(MAGIC.size()));
  if (!beacon) return std::nullopt;
  return std::move(*beacon);
}

std::string SocketAddress::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family == Family::V4) {
    ::inet_ntop(AF_INET, ip.data(), text, sizeof text);
    return std::string(text) + ":" + std::to_string(port);
  }
  ::inet_ntop(AF_INET6, ip.data(), text, sizeof text);
  return "[" + std::string(text) + "]:" + std::to_string(port);
}

// ---- sending and listening ----

std::expected<void, IoError> anunciar(const Beacon& beacon) {
  OwnedFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(last_error());
  const sockaddr_in any = ipv4(INADDR_ANY, 0);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
    return std::unexpected(last_error());
  }
  const int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
    return std::unexpected(last_error());
  }
  const Bytes datagram = beacon.encode();
  send_copy(fd.get(), datagram, ipv4(INADDR_BROADCAST, BEACON_PORT));
  // Broadcasts are not always delivered back to this machine.
  send_copy(fd.get(), datagram, ipv4(INADDR_LOOPBACK, BEACON_PORT));
  return {};
}

std::expected<UdpSocket, IoError> bind_balizas() {
  OwnedFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return std::unexpected(last_error());
  const sockaddr_in address = ipv4(INADDR_ANY, BEACON_PORT);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    return std::unexpected(last_error());
  }
  return UdpSocket(std::move(fd));
}

namespace {

// What escuchar_en has heard: the entries in the order first heard, when
// each was heard last, and how many each sender IP address holds.
class Heard {
 public:
  void take(Beacon beacon, const SocketAddress& from, Steady::time_point now) {
    const auto known =
        std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.seen.from == from; });
    if (known != entries_.end()) {
      known->last = now;  // the first beacon's content stays
      return;
    }
    // Past a share, the least valuable entry gives way: the host's own when it
    // holds its share of ports, else anyone's. A flood fills the list and then
    // displaces only itself; a sender heard after it is listed at once.
    const auto host = held_.try_emplace(Host{from.family, from.ip}, 0).first;
    if (host->second >= MAX_PORTS_PER_HOST) {
      forget(least_valuable([&](const Entry& e) { return e.host == host; }));
    } else if (entries_.size() >= MAX_PEERS_HEARD) {
      forget(least_valuable([](const Entry&) { return true; }));
    }
    entries_.push_back(Entry{PeerVisto{std::move(beacon), from}, now, host});
    ++host->second;
  }

  std::vector<PeerVisto> take_all() && {
    std::vector<PeerVisto> all;
    all.reserve(entries_.size());
    for (auto& e : entries_) all.push_back(std::move(e.seen));
    return all;
  }

 private:
  using Host = std::pair<SocketAddress::Family, std::array<std::uint8_t, 16>>;
  using Holders = std::map<Host, std::size_t>;
  struct Entry {
    PeerVisto seen;
    Steady::time_point last;
    Holders::iterator host;
  };

  // Of the entries `among` accepts, the one heard least recently from the host holding the most.
  template <class Filter>
  std::vector<Entry>::iterator least_valuable(Filter among) {
    auto chosen = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!among(*it)) continue;
      if (chosen == entries_.end() || it->host->second > chosen->host->second ||
          (it->host->second == chosen->host->second && it->last < chosen->last)) {
        chosen = it;
      }
    }
    return chosen;
  }

  void forget(std::vector<Entry>::iterator it) {
    if (--it->host->second == 0) held_.erase(it->host);
    entries_.erase(it);
  }

  std::vector<Entry> entries_;
  Holders held_;
};

}  // namespace

std::vector<PeerVisto> escuchar_en(UdpSocket& socket, std::chrono::milliseconds duration) {
  Heard heard;
  const auto deadline = Steady::now() + duration;
  std::array<std::uint8_t, RECEIVE_BUFFER> buffer{};
  while (Steady::now() < deadline) {
    pollfd p{socket.native_handle(), POLLIN, 0};
    const int ready = ::poll(&p, 1, detail::remaining_ms(deadline));
    if (ready < 0 && errno != EINTR) return std::move(heard).take_all();
    if (ready <= 0) continue;

    sockaddr_storage source{};
    socklen_t source_size = sizeof source;
    // MSG_TRUNC reports a datagram's full length, so one too long for the buffer is told apart.
    const ssize_t size =
        ::recvfrom(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                   reinterpret_cast<sockaddr*>(&source), &source_size);
    if (size < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      return std::move(heard).take_all();
    }
    // Longer than any beacon worth hearing: dropped like any other foreign datagram.
    if (static_cast<std::size_t>(size) > buffer.size()) continue;

    auto beacon = Beacon::decode(std::span(buffer.data(), static_cast<std::size_t>(size)));
    if (!beacon) continue;
    const auto from = peer_address(source, beacon->port);
    if (!from) continue;
    heard.take(std::move(*beacon), *from, Steady::now());
  }
  return std::move(heard).take_all();
}

std::expected<std::vector<PeerVisto>, IoError> descubrir(std::chrono::milliseconds duration) {
  auto socket = bind_balizas();
  if (!socket) return std::unexpected(socket.error());
  return escuchar_en(*socket, duration);
}

}  // namespace vormo_share::discovery

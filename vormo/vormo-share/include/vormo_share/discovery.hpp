#pragma once
// Local-network beacons ("balizas"): a publishing notebook announces its
// envelope server with small UDP datagrams on port 7701, and a receiving one
// listens for a while to list who publishes where.
//
// A datagram is "VRMO" followed by the beacon in the compact encoding.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "vormo_share/bundle.hpp"
#include "vormo_share/io_error.hpp"
#include "vormo_share/owned_fd.hpp"

namespace vormo_share::discovery {

// Fixed, for sending and listening.
inline constexpr std::uint16_t BEACON_PORT = 7701;

struct Beacon {
  PublicKey author{};      // 32 zero bytes when no identity is unlocked
  std::uint16_t port = 0;  // the TCP port of the sender's envelope server
  std::string name;

  Bytes encode() const;
  // Nothing for fewer than 4 bytes, a wrong magic or a rest that does not
  // decode; bytes after the name are ignored.
  static std::optional<Beacon> decode(std::span<const std::uint8_t> datagram);

  friend bool operator==(const Beacon&, const Beacon&) = default;
  COMPACT_FIELDS(author, port, name)
};

// An IP address (as received) and a port.
struct SocketAddress {
  enum class Family : std::uint8_t { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> ip{};  // IPv4 in the first 4 bytes
  std::uint16_t port = 0;

  // "192.168.1.20:7700" or "[fe80::1]:7700": the form `net::fetch` takes.
  std::string to_string() const;

  friend bool operator==(const SocketAddress&, const SocketAddress&) = default;
};

// One heard beacon. `from` is the sender's IP address with the beacon's port,
// the address to fetch the envelope from; the datagram's source port plays no
// part. The beacon's author is kept, to be compared with the fetched
// envelope's author.
struct PeerVisto {
  Beacon beacon;
  SocketAddress from;

  friend bool operator==(const PeerVisto&, const PeerVisto&) = default;
};

// A UDP socket; closed when dropped.
class UdpSocket {
 public:
  int native_handle() const { return fd_.get(); }

 private:
  friend std::expected<UdpSocket, IoError> bind_balizas();
  explicit UdpSocket(OwnedFd fd) : fd_(std::move(fd)) {}
  OwnedFd fd_;
};

// Sends the beacon once from a fresh socket, to the broadcast address and to
// 127.0.0.1 (so a listener on this machine hears it), both on port 7701. Only
// making the socket or switching broadcast on can fail; unsent copies are not.
std::expected<void, IoError> anunciar(const Beacon& beacon);

// A socket on 0.0.0.0 port 7701 without address reuse, so one listener per
// machine holds the port at a time.
std::expected<UdpSocket, IoError> bind_balizas();

// Entries escuchar_en keeps at most, in all and per sender IP address. Past
// either, a new sender takes the place of the entry heard least recently from
// the IP address holding the most entries (its own when it holds its share),
// so a flood of beacons cannot grow the list, and a sender heard after one
// that filled it is listed all the same.
inline constexpr std::size_t MAX_PEERS_HEARD = 256;
inline constexpr std::size_t MAX_PORTS_PER_HOST = 4;

// Listens for `duration` and returns one entry per sender address, in the
// order first heard; the first beacon for an address wins, and later ones
// only count as hearing it again. A broken socket ends the listening early
// with what was heard.
std::vector<PeerVisto> escuchar_en(UdpSocket& socket, std::chrono::milliseconds duration);

// bind_balizas, then escuchar_en; only binding can fail.
std::expected<std::vector<PeerVisto>, IoError> descubrir(std::chrono::milliseconds duration);

}  // namespace vormo_share::discovery

#pragma once
// A snapshot of one open connection of the node, and how it reaches its peer.

#include <cstdint>
#include <string_view>

#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"

namespace tarv_net {

class Camino {
 public:
  enum Value : std::uint8_t { Directo, Relevo };
  constexpr Camino(Value value) : value_(value) {}

  // Relevo when any component of `address` is /p2p-circuit, Directo otherwise.
  static Camino de_addr(const libp2p::Multiaddr& address);

  constexpr operator Value() const { return value_; }
  friend constexpr bool operator==(Camino, Camino) = default;
  std::string_view to_string() const;  // "Directo", "Relevo"

 private:
  Value value_;
};

struct Conexion {
  libp2p::PeerId peer_id;
  // Outbound: the address dialled; inbound: the address the peer connected from.
  libp2p::Multiaddr addr;
  Camino camino;
  friend bool operator==(const Conexion&, const Conexion&) = default;
};

}  // namespace tarv_net

/*
 * Classifies an address as relayed or direct, and gives that classification its text form.
 */
#include "tarv_net/conexion.hpp"

#include "libp2p/behaviour.hpp"

namespace tarv_net {

Camino Camino::de_addr(const libp2p::Multiaddr& address) {
  return libp2p::is_relayed(address) ? Relevo : Directo;
}

std::string_view Camino::to_string() const {
  return value_ == Relevo ? "Relevo" : "Directo";
}

}  // namespace tarv_net

#pragma once
// Publishing the exported bundle (plain TCP, local-network beacons, the
// peer-to-peer node) and the background work of receiving one: discovery and
// the two fetches, each run on a thread of its own that answers with one message.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vormo_app/editing.hpp"
#include "vormo_app/model.hpp"

namespace vormo_app::sharing {

// VORMO_BIND, the bundle server's TCP address, or "127.0.0.1:7700".
std::string bind_addr();
// VORMO_PEER, the address proposed in an empty receive field, or "127.0.0.1:7700".
std::string peer_addr();

// Starts the node unless it runs: a runtime, a fresh node listening on every
// interface, a dial of VORMO_BOOTSTRAP when set. True when `p2p` is set afterwards.
bool ensure_p2p(modelo::Model& model);

// Serves "compartido.vormo" by TCP on bind_addr() and announces it by beacons,
// then on the node when it can be started (serving the stream protocol,
// providing the DHT key, and asking to reserve a circuit through VORMO_RELAY
// when set: effect::ReachThroughRelay). Returns the status text.
std::string start_publishing(modelo::Model& model, effect::Effects& effects);

// Dials the relay on the node, lets the connection settle and reserves a
// circuit through it; the outcome comes back through `handle` as msg::RelayReachable.
void reach_through_relay(const modelo::P2p& p2p, std::string relay, const estado::Handle& handle);

// How long discovery listens for beacons.
inline constexpr std::chrono::milliseconds BEACON_LISTENING{3'000};

// The beacons heard (those of `own` left out) and, with a node, the DHT's providers.
modelo::Msg discover_peers(std::shared_ptr<modelo::NodeRuntime> runtime,
                           std::shared_ptr<const vormo_morvane::VormoNode> node,
                           std::optional<vormo_share::PublicKey> own,
                           std::chrono::milliseconds listening = BEACON_LISTENING);
// The envelope at "host:port". With the author a beacon named (not all
// zeros), a validly signed envelope by anyone else is refused.
modelo::Msg fetch_by_tcp(std::string address, std::optional<vormo_share::PublicKey> beacon_author);
// The envelope of a peer named by a multiaddress, or by its peer id alone.
modelo::Msg fetch_by_node(std::shared_ptr<modelo::NodeRuntime> runtime,
                          std::shared_ptr<const vormo_morvane::VormoNode> node, std::string address,
                          bool multiaddr);

}  // namespace vormo_app::sharing

#pragma once
// Publishing the exported bundle (plain TCP, local-network beacons, the
// peer-to-peer node) and the background work of receiving one: discovery and
// the two fetches, each run on a thread of its own that answers with one
// message. The update's effects run these (effects.cpp); none is called by a handler.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "vormo_app/editing.hpp"
#include "vormo_app/effects.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/p2p.hpp"

namespace vormo_app::sharing {

// VORMO_BIND, the bundle server's TCP address, or "127.0.0.1:7700".
std::string bind_addr();
// VORMO_PEER, the address proposed in an empty receive field, or "127.0.0.1:7700".
std::string peer_addr();

// effect::StartNode: starts `node` unless it runs. Its listen address, or none
// when it could not be started.
std::optional<std::string> start_node(std::optional<RunningNode>& node);

// effect::PublishOnLan: serves the bundle by TCP and announces it by beacons,
// on threads of their own. Why not, in the status's words, or none.
std::optional<std::string> publish_on_lan(const effect::PublishOnLan& publish);

// effect::ServeOnNode: the node serves the bundle over the stream protocol and
// provides the DHT key.
void serve_on_node(const RunningNode& node, const std::filesystem::path& bundle);

// Dials the relay on the node, lets the connection settle for `settling` and
// reserves a circuit through it; the outcome comes back through `handle` as msg::RelayReachable.
void reach_through_relay(const RunningNode& node, std::string relay, std::chrono::milliseconds settling,
                         const estado::Handle& handle);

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

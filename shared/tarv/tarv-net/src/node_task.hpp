#pragma once
// Internal: the commands the handle sends, the listen events it gets back, and
// the node task that owns the swarm.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "channels.hpp"
#include "libp2p/swarm.hpp"
#include "tarv_net/behaviour.hpp"
#include "tarv_net/conexion.hpp"
#include "tarv_net/dht.hpp"

namespace tarv_net::detail {

namespace command {
struct Dial {
  libp2p::Multiaddr address;
};
struct Listen {
  libp2p::Multiaddr address;
  Reply<std::expected<libp2p::ListenerId, std::string>> reply;
};
struct AddDhtPeer {
  libp2p::PeerId peer;
  libp2p::Multiaddr address;
};
struct ClosestPeers {
  libp2p::PeerId peer;
  Reply<std::vector<DiscoveredPeer>> reply;
};
struct StartProviding {
  std::vector<std::uint8_t> key;
};
struct StopProviding {
  std::vector<std::uint8_t> key;
};
struct FindProviders {
  std::vector<std::uint8_t> key;
  Reply<std::vector<libp2p::PeerId>> reply;
};
struct PeerAddresses {
  libp2p::PeerId peer;
  Reply<std::vector<libp2p::Multiaddr>> reply;
};
struct Connections {
  Reply<std::vector<Conexion>> reply;
};
struct BlockPeer {
  libp2p::PeerId peer;
};
struct UnblockPeer {
  libp2p::PeerId peer;
};
// Not sent by the application: what the node has confirmed it is reachable at.
struct ExternalAddresses {
  Reply<std::vector<libp2p::Multiaddr>> reply;
};
}  // namespace command

using Command = std::variant<command::Dial, command::Listen, command::AddDhtPeer, command::ClosestPeers,
                             command::StartProviding, command::StopProviding, command::FindProviders,
                             command::PeerAddresses, command::Connections, command::BlockPeer,
                             command::UnblockPeer, command::ExternalAddresses>;

// A listener's address, or the text of the error that ended it.
struct ListenEvent {
  libp2p::ListenerId listener;
  std::variant<libp2p::Multiaddr, std::string> outcome;
};

struct NodeParts {
  std::unique_ptr<libp2p::Swarm> swarm;
  MorvaneBehaviour* behaviour = nullptr;  // the swarm's
  std::shared_ptr<Queue<Command>> commands;
  std::shared_ptr<Queue<ListenEvent>> listen_events;
  std::function<void(std::string_view)> diagnostics;
};

// Starts the task on the swarm's executor; it runs until that executor's runtime stops.
void spawn_node_task(NodeParts parts);

}  // namespace tarv_net::detail

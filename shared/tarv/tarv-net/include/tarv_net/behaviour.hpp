#pragma once
// The node's combined behaviour: ten places, in this order, which is the
// order every swarm notification is passed on in and the sub-behaviours are
// polled in (the first with something to do wins):
//   1 the block list (its peers are refused before anything else is asked)
//   2 raw streams (the handle's stream control belongs to it)
//   3 Kademlia in server mode, with an in-memory record store
//   4 identify, serving "/ipfs/id/1.0.0" and "/ipfs/id/push/1.0.0"
//   5 ping, answering "/ipfs/ping/1.0.0" (stock DHT peers ping a contact
//     before they keep it)
//   6 circuit relay server, 7 circuit relay client (the behaviour half of
//     the relay transport), 8 DCUtR
//   9 AutoNAT, probing through connected peers and serving their probes
//   10 mDNS, present or absent for the node's life

#include <asio/any_io_executor.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "libp2p/autonat.hpp"
#include "libp2p/behaviour.hpp"
#include "libp2p/block_list.hpp"
#include "libp2p/connection.hpp"
#include "libp2p/dcutr.hpp"
#include "libp2p/identify.hpp"
#include "libp2p/kademlia.hpp"
#include "libp2p/mdns.hpp"
#include "libp2p/ping.hpp"
#include "libp2p/relay.hpp"
#include "libp2p/streams.hpp"

namespace tarv_net {

// What the behaviour gives the node: one alternative per sub-behaviour, in
// their order, carrying that sub-behaviour's event.
struct MorvaneBehaviourEvent {
  std::variant<libp2p::BlockListEvent, libp2p::StreamsEvent, libp2p::kad::KademliaEvent,
               libp2p::identify::IdentifyEvent, libp2p::ping::PingEvent, libp2p::relay::ServerEvent, libp2p::relay::ClientEvent,
               libp2p::dcutr::DcutrEvent, libp2p::autonat::AutonatEvent, libp2p::mdns::MdnsEvent>
      event;

  // "MorvaneBehaviourEvent: " and the carried event's debug text.
  std::string debug_string() const;
};

// The relay and hole-punching places: the client comes from the relay
// transport's construction; the settings are the stack's defaults unless changed.
struct RelayParts {
  std::unique_ptr<libp2p::relay::Client> client;
  libp2p::relay::ServerConfig server{};
  libp2p::dcutr::Config dcutr{};
};

class MorvaneBehaviour final : public libp2p::BehaviourSet {
 public:
  // The versions identify sends.
  static constexpr const char* PROTOCOL_VERSION = "/morvane-net/0.1.0";
  static constexpr const char* AGENT_VERSION = "morvane-net/0.1.0";

  // `executor` is the swarm's; `identity` the node's key pair; `mdns` null when absent.
  MorvaneBehaviour(asio::any_io_executor executor, libp2p::Identity identity, libp2p::kad::Config kademlia,
                   std::unique_ptr<libp2p::mdns::Mdns> mdns, libp2p::autonat::Config autonat = {},
                   RelayParts relay = {});
  MorvaneBehaviour(const MorvaneBehaviour&) = delete;
  MorvaneBehaviour& operator=(const MorvaneBehaviour&) = delete;

  libp2p::BlockList& block_list() { return block_list_; }
  libp2p::StreamBehaviour& streams() { return streams_; }
  libp2p::kad::Kademlia& kademlia() { return kademlia_; }
  libp2p::relay::Server& relay_server() { return relay_server_; }
  libp2p::autonat::Autonat& autonat() { return autonat_; }
  bool has_mdns() const { return mdns_ != nullptr; }

  // What identify says the node serves.
  std::vector<std::string> protocols() const;

 private:
  libp2p::BlockList block_list_;
  libp2p::StreamBehaviour streams_;
  libp2p::kad::Kademlia kademlia_;
  libp2p::identify::Identify identify_;
  libp2p::ping::Ping ping_;
  libp2p::relay::Server relay_server_;
  std::unique_ptr<libp2p::relay::Client> relay_client_;
  libp2p::dcutr::Dcutr dcutr_;
  libp2p::autonat::Autonat autonat_;
  std::unique_ptr<libp2p::mdns::Mdns> mdns_;
};

// Whether the node runs local-network discovery, decided once when it is
// built, after the discovery behaviour's creation was tried (`created` holds
// the failure's text), from MORVANE_NO_MDNS, the process's isolation from the
// local network and MORVANE_DEBUG; `line` is what to write when debugging.
struct MdnsDecision {
  bool present = false;
  std::optional<std::string> line;
};
MdnsDecision decide_mdns(const std::expected<void, std::string>& created);

// Every node built after this in the process runs without local-network discovery.
void aislar_de_la_lan();

}  // namespace tarv_net

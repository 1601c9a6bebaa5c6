/*
 * Combines ten libp2p sub-behaviours into one set and gives their events a common type. The
 * constructor hands relabel to BehaviourSet and then registers each member with add_place; an
 * event comes back to relabel as a std::any plus a place number, and leaves wrapped in
 * MorvaneBehaviourEvent. That ties the order of registration to the Place values. Apart from this,
 * decide_mdns settles whether local discovery is kept, from the result of creating it, the
 * environment and a process-wide flag that aislar_de_la_lan raises.
 */
#include "tarv_net/behaviour.hpp"

#include <any>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "env/env.hpp"

namespace tarv_net {
namespace {

// The values are positions in the constructor's run of add_place calls: the first call makes
// BLOCK_LIST 0 and the tenth makes MDNS 9.
enum Place : std::size_t {
  BLOCK_LIST,
  STREAMS,
  KADEMLIA,
  IDENTIFY,
  PING,
  RELAY_SERVER,
  RELAY_CLIENT,
  DCUTR,
  AUTONAT,
  MDNS
};

// The place number alone picks the type to cast to, so a place out of step with its member makes
// std::any_cast throw std::bad_any_cast.
std::any relabel(std::size_t place, std::any event) {
  switch (place) {
    case BLOCK_LIST:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::BlockListEvent>(event)};
    case STREAMS:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::StreamsEvent>(event)};
    case KADEMLIA:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::kad::KademliaEvent>(std::move(event))};
    case IDENTIFY:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::identify::IdentifyEvent>(std::move(event))};
    case PING:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::ping::PingEvent>(event)};
    case RELAY_SERVER:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::relay::ServerEvent>(std::move(event))};
    case RELAY_CLIENT:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::relay::ClientEvent>(std::move(event))};
    case DCUTR:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::dcutr::DcutrEvent>(std::move(event))};
    case AUTONAT:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::autonat::AutonatEvent>(std::move(event))};
    case MDNS:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::mdns::MdnsEvent>(std::move(event))};
    default:
      std::fprintf(stderr, "tarv_net: an event from the empty place %zu\n", place);
      std::abort();
  }
}

// The debug text of each sub-behaviour's event; the block list's and the
// raw streams' and ping's carry nothing.
std::string debug_text(const libp2p::BlockListEvent&) {
  return "()";
}
std::string debug_text(const libp2p::StreamsEvent&) {
  return "()";
}
std::string debug_text(const libp2p::ping::PingEvent&) {
  return "()";
}
// Overload resolution prefers the three plain functions above; any other event type lands here and
// must offer debug_string().
std::string debug_text(const auto& e) {
  return e.debug_string();
}

// Raised once, read by every later decision; the environment is not touched,
// since other threads may be reading it.
std::atomic<bool> lan_isolated{false};

libp2p::identify::Config identify_config(const MorvaneBehaviour& behaviour) {
  libp2p::identify::Config config;
  config.protocol_version = MorvaneBehaviour::PROTOCOL_VERSION;
  config.agent_version = MorvaneBehaviour::AGENT_VERSION;
  // The list is rebuilt at each call, so it follows what streams_ reports at that moment. The
  // lambda keeps a reference, so the behaviour must stay at the same address while identify_ uses
  // it.
  config.protocols = [&behaviour] { return behaviour.protocols(); };
  return config;
}

}  // namespace

std::string MorvaneBehaviourEvent::debug_string() const {
  return "MorvaneBehaviourEvent: " + std::visit([](const auto& e) { return debug_text(e); }, event);
}

// A place is filled with a member in this order, its event type in
// MorvaneBehaviourEvent at the same index, and its case in relabel.
MorvaneBehaviour::MorvaneBehaviour(asio::any_io_executor executor, libp2p::Identity identity,
                                   libp2p::kad::Config kademlia, std::unique_ptr<libp2p::mdns::Mdns> mdns,
                                   libp2p::autonat::Config autonat, RelayParts relay)
    : BehaviourSet(relabel),
      streams_(executor),
      kademlia_(executor, libp2p::PeerId::from_ed25519(identity->public_key()), std::move(kademlia)),
      identify_(executor, identity, identify_config(*this)),
      ping_(executor),
      relay_server_(executor, identity, relay.server),
      relay_client_(std::move(relay.client)),
      dcutr_(executor, relay.dcutr),
      autonat_(executor, libp2p::PeerId::from_ed25519(identity->public_key()), autonat),
      mdns_(std::move(mdns)) {
  add_place(&block_list_);
  add_place(&streams_);
  add_place(&kademlia_);
  add_place(&identify_);
  add_place(&ping_);
  add_place(&relay_server_);
  add_place(relay_client_.get());
  add_place(&dcutr_);
  add_place(&autonat_);
  // May be null when local discovery is off. Being last, an empty place here shifts no other
  // member's number.
  add_place(mdns_.get());
}

std::vector<std::string> MorvaneBehaviour::protocols() const {
  std::vector<std::string> out = {libp2p::identify::PROTOCOL, libp2p::identify::PUSH_PROTOCOL,
                                  libp2p::ping::PROTOCOL, kademlia_.protocol(), libp2p::autonat::PROTOCOL};
  out.insert(out.end(), {libp2p::relay::HOP_PROTOCOL, libp2p::relay::STOP_PROTOCOL, libp2p::dcutr::PROTOCOL});
  for (auto& p : streams_.protocols()) out.push_back(std::move(p));
  return out;
}

MdnsDecision decide_mdns(const std::expected<void, std::string>& created) {
  const bool debug = env::get("MORVANE_DEBUG").has_value();
  const auto no_mdns_value = env::get("MORVANE_NO_MDNS");
  // The comparison is exact: "false" and "0" leave mDNS on, while "1" or "FALSE" turn it off. The
  // flag wins over the variable.
  const bool no_mdns =
      lan_isolated.load() || (no_mdns_value && *no_mdns_value != "false" && *no_mdns_value != "0");
  MdnsDecision decision;
  std::string line;
  // A failed creation is reported first, even if mDNS was also switched off.
  if (!created) {
    line = "morvane: mDNS DESACTIVADO (" + created.error() + ")";
  } else if (no_mdns) {
    line = "morvane: mDNS APAGADO por MORVANE_NO_MDNS";
  } else {
    decision.present = true;
    line = "morvane: mDNS ACTIVO (descubrimiento LAN)";
  }
  // MORVANE_DEBUG governs only the text; present is the same with or without it.
  if (debug) decision.line = std::move(line);
  return decision;
}

// Nothing here lowers the flag again. It affects decisions made afterwards, not a discovery that
// is already running.
void aislar_de_la_lan() {
  lan_isolated.store(true);
}

}  // namespace tarv_net

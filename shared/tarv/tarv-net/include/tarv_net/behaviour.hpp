#pragma once
// The node's combined behaviour: nine places, in this order, which is the
// order every swarm notification is passed on in and the sub-behaviours are
// polled in (the first with something to do wins):
//   1 the block list (its peers are refused before anything else is asked)
//   2 raw streams (the handle's stream control belongs to it)
//   3 Kademlia, 4 identify, 5 circuit relay server, 6 circuit relay client,
//   7 DCUtR, 8 AutoNAT, 9 mDNS (optional) - empty places until they are built.

#include <asio/any_io_executor.hpp>
#include <string>
#include <variant>

#include "libp2p/behaviour.hpp"
#include "libp2p/block_list.hpp"
#include "libp2p/streams.hpp"

namespace tarv_net {

// What the behaviour gives the node: one alternative per sub-behaviour, in
// their order, carrying that sub-behaviour's event.
struct MorvaneBehaviourEvent {
  std::variant<libp2p::BlockListEvent, libp2p::StreamsEvent> event;

  // "MorvaneBehaviourEvent: " and the carried event's debug text.
  std::string debug_string() const;
};

class MorvaneBehaviour final : public libp2p::BehaviourSet {
 public:
  // `executor` is the swarm's.
  explicit MorvaneBehaviour(asio::any_io_executor executor);
  MorvaneBehaviour(const MorvaneBehaviour&) = delete;
  MorvaneBehaviour& operator=(const MorvaneBehaviour&) = delete;

  libp2p::BlockList& block_list() { return block_list_; }
  libp2p::StreamBehaviour& streams() { return streams_; }

 private:
  libp2p::BlockList block_list_;
  libp2p::StreamBehaviour streams_;
};

}  // namespace tarv_net

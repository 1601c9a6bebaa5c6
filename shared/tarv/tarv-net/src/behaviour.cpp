#include "tarv_net/behaviour.hpp"

#include <any>
#include <cstdio>
#include <cstdlib>

namespace tarv_net {
namespace {

enum Place : std::size_t {
  BLOCK_LIST,
  STREAMS,
  KADEMLIA,
  IDENTIFY,
  RELAY_SERVER,
  RELAY_CLIENT,
  DCUTR,
  AUTONAT,
  MDNS
};

std::any relabel(std::size_t place, std::any event) {
  switch (place) {
    case BLOCK_LIST:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::BlockListEvent>(event)};
    case STREAMS:
      return MorvaneBehaviourEvent{std::any_cast<libp2p::StreamsEvent>(event)};
    default:
      std::fprintf(stderr, "tarv_net: an event from the empty place %zu\n", place);
      std::abort();
  }
}

// The debug text of each sub-behaviour's event.
std::string debug_text(const libp2p::BlockListEvent&) {
  return "()";
}
std::string debug_text(const libp2p::StreamsEvent&) {
  return "()";
}

}  // namespace

std::string MorvaneBehaviourEvent::debug_string() const {
  return "MorvaneBehaviourEvent: " + std::visit([](const auto& e) { return debug_text(e); }, event);
}

// A place is filled with a member in this order, its event type in
// MorvaneBehaviourEvent at the same index, and its case in relabel.
MorvaneBehaviour::MorvaneBehaviour(asio::any_io_executor executor)
    : BehaviourSet(relabel), streams_(std::move(executor)) {
  add_place(&block_list_);
  add_place(&streams_);
  for (std::size_t place = KADEMLIA; place <= MDNS; ++place) add_place(nullptr);
}

}  // namespace tarv_net

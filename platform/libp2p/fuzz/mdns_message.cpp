// Local-network discovery packets as any host on the network may send them, up
// to the size of the receive buffer. Names stay within DNS's bounds; a message
// that encodes reads back from its encoding, which is then a fixed point; the
// peers an answer names are peer ids with an address to reach them at.

#include <cstddef>

#include "fuzzing/target.hpp"
#include "libp2p/mdns_message.hpp"

namespace {

using fuzzing::check;
namespace mdns = libp2p::mdns;

// The listener's receive buffer: longer datagrams never reach the reader.
constexpr std::size_t MDNS_LARGEST_PACKET = 9000;

void check_mdns_names(const mdns::Message& message) {
  for (const auto& q : message.questions) check(q.name.size() <= 255, "a name is at most 255 bytes");
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals}) {
    for (const auto& r : *section) {
      check(r.name.size() <= 255 && r.target.size() <= 255, "a name is at most 255 bytes");
      for (const auto& text : r.texts) check(text.size() <= 255, "a text is at most 255 bytes");
    }
  }
}

}  // namespace

FUZZ_TARGET(mdns_message) {
  if (size > MDNS_LARGEST_PACKET) return 0;
  const auto message = mdns::decode(fuzzing::as_bytes(data, size));
  if (!message) return 0;
  check_mdns_names(*message);
  (void)mdns::asks_for_peers(*message);
  for (const auto& found : mdns::peers_in(*message)) {
    const auto full = found.address.with(libp2p::Component::p2p(found.peer));
    check(full.peer_id() == found.peer, "a discovered address leads to its peer");
    check(libp2p::PeerId::from_bytes(found.peer.bytes()).has_value(), "a discovered peer is a peer id");
  }
  if (const auto bytes = mdns::encode(*message)) {
    const auto again = mdns::decode(*bytes);
    check(again.has_value(), "an encoded message reads back");
    const auto twice = mdns::encode(*again);
    check(twice && *twice == *bytes, "a message's encoding is a fixed point");
  }
  return 0;
}

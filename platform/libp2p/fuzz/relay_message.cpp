// Circuit relay v2 messages as clients, relays and circuit ends send them: the
// same bytes as a hop message and as a stop message. Each that reads reads
// back equal from its own encoding, and that encoding is a fixed point.

#include "fuzzing/target.hpp"
#include "libp2p/relay_message.hpp"

namespace {

template <class Message, class Decode>
void check_relay_round_trip(const std::optional<Message>& message, Decode decode) {
  using fuzzing::check;
  if (!message) return;
  const auto bytes = libp2p::relay::encode(*message);
  check(bytes.size() > 0, "a message has its type");
  const auto again = decode(bytes);
  check(again && *again == *message, "a message reads back from its encoding");
  check(libp2p::relay::encode(*again) == bytes, "a message's encoding is a fixed point");
}

}  // namespace

FUZZ_TARGET(relay_message) {
  const auto bytes = fuzzing::as_bytes(data, size);
  check_relay_round_trip(libp2p::relay::decode_hop(bytes), libp2p::relay::decode_hop);
  check_relay_round_trip(libp2p::relay::decode_stop(bytes), libp2p::relay::decode_stop);
  return 0;
}

// AutoNAT dial requests and responses as a peer sends them. A message that
// reads reads back equal from its own encoding, and that encoding is a fixed
// point.

#include "fuzzing/target.hpp"
#include "libp2p/autonat.hpp"

FUZZ_TARGET(autonat_message) {
  using fuzzing::check;
  const auto message = libp2p::autonat::decode(fuzzing::as_bytes(data, size));
  if (!message) return 0;
  const auto bytes = libp2p::autonat::encode(*message);
  const auto again = libp2p::autonat::decode(bytes);
  check(again && *again == *message, "a message reads back from its encoding");
  check(libp2p::autonat::encode(*again) == bytes, "a message's encoding is a fixed point");
  return 0;
}

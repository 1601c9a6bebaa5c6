// Hole-punching CONNECT and SYNC messages as a relayed peer sends them. A
// message that reads reads back equal from its own encoding, and that encoding
// is a fixed point.

#include "fuzzing/target.hpp"
#include "libp2p/dcutr.hpp"

FUZZ_TARGET(dcutr_message) {
  using fuzzing::check;
  const auto message = libp2p::dcutr::decode(fuzzing::as_bytes(data, size));
  if (!message) return 0;
  const auto bytes = libp2p::dcutr::encode(*message);
  const auto again = libp2p::dcutr::decode(bytes);
  check(again && *again == *message, "a message reads back from its encoding");
  check(libp2p::dcutr::encode(*again) == bytes, "a message's encoding is a fixed point");
  return 0;
}

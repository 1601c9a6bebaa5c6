// Identify answers and pushes as a peer sends them. A message that reads reads
// back equal from its own encoding (unreadable addresses were skipped the
// first time), and that encoding is a fixed point.

#include "fuzzing/target.hpp"
#include "libp2p/identify.hpp"

FUZZ_TARGET(identify_message) {
  using fuzzing::check;
  const auto info = libp2p::identify::decode(fuzzing::as_bytes(data, size));
  if (!info) return 0;
  const auto bytes = libp2p::identify::encode(*info);
  const auto again = libp2p::identify::decode(bytes);
  check(again && *again == *info, "a message reads back from its encoding");
  check(libp2p::identify::encode(*again) == bytes, "a message's encoding is a fixed point");
  return 0;
}

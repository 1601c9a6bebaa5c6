// Local-network beacons as any host may send them to port 7701, up to the
// listener's 2048-byte buffer. A beacon that reads re-encodes to at most the
// datagram's size, starting with the magic, and reads back equal.

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "fuzzing/target.hpp"
#include "vormo_share/discovery.hpp"

FUZZ_TARGET(beacon) {
  using fuzzing::check;
  using vormo_share::discovery::Beacon;
  if (size > 2048) return 0;
  const auto beacon = Beacon::decode(fuzzing::as_bytes(data, size));
  if (!beacon) return 0;
  check(fuzzing::as_text(data, size).starts_with("VRMO"), "a beacon begins with the magic");
  const auto datagram = beacon->encode();
  check(datagram.size() <= size, "a beacon re-encodes to at most its datagram's size");
  check(std::string_view(reinterpret_cast<const char*>(datagram.data()), 4) == "VRMO",
        "an encoded beacon begins with the magic");
  const auto again = Beacon::decode(datagram);
  check(again && *again == *beacon, "a beacon reads back from its encoding");
  return 0;
}

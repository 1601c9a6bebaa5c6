// Multiaddresses as peers send them: binary in identify, Kademlia, relay and
// AutoNAT messages, text in mDNS answers and dnsaddr records. The same bytes
// go through both readers. A binary address reads back to its exact bytes
// (varints are minimal, values fixed or length-prefixed), and either form
// survives the trip through the other.

#include <algorithm>
#include <string_view>

#include "fuzzing/target.hpp"
#include "libp2p/multiaddr.hpp"

namespace {

using fuzzing::check;
using libp2p::Multiaddr;

void check_multiaddr_forms(const Multiaddr& address) {
  const auto from_text = Multiaddr::parse(address.to_string());
  check(address.empty() || (from_text && *from_text == address), "an address reads back from its text");
  const auto from_bytes = Multiaddr::from_bytes(address.to_bytes());
  check(from_bytes && *from_bytes == address, "an address reads back from its bytes");
  if (const auto peer = address.peer_id()) {
    check(address.without_peer_id().components().size() + 1 == address.components().size(),
          "only the final /p2p part is dropped");
  }
}

}  // namespace

FUZZ_TARGET(multiaddr) {
  if (auto binary = Multiaddr::from_bytes(fuzzing::as_bytes(data, size))) {
    const auto bytes = binary->to_bytes();
    check(std::ranges::equal(bytes, fuzzing::as_bytes(data, size)), "a binary address encodes to its own bytes");
    check_multiaddr_forms(*binary);
  }
  const std::string_view text = fuzzing::as_text(data, size);
  if (auto parsed = Multiaddr::parse(text)) {
    check(text.starts_with('/'), "a text address begins with /");
    check_multiaddr_forms(*parsed);
  }
  return 0;
}

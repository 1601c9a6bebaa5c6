// Peer ids as they arrive: multihash bytes inside /p2p address parts, Kademlia
// and relay messages, and texts in addresses and mDNS answers; and the public
// key records of identify and the Noise payload. An id keeps the exact bytes
// it was read from; its text names it again, and a key record reads back
// from its own encoding.

#include <algorithm>
#include <string_view>

#include "fuzzing/target.hpp"
#include "libp2p/peer_id.hpp"

namespace {

using fuzzing::check;
using libp2p::PeerId;
using libp2p::PublicKey;

void check_peer_id_forms(const PeerId& peer) {
  const auto again = PeerId::parse(peer.to_string());
  check(again && *again == peer, "an id reads back from its text");
  check(PeerId::from_bytes(peer.bytes()).has_value(), "an id's bytes are an id");
  if (const auto key = peer.public_key()) {
    check(PeerId::from_public_key(*key).public_key() == key, "an inline key names an id holding the same key");
  }
}

}  // namespace

FUZZ_TARGET(peer_id) {
  const auto bytes = fuzzing::as_bytes(data, size);
  if (auto peer = PeerId::from_bytes(bytes)) {
    check(std::ranges::equal(peer->bytes(), bytes), "an id keeps the bytes it was read from");
    check_peer_id_forms(*peer);
  }
  if (auto peer = PeerId::parse(fuzzing::as_text(data, size))) check_peer_id_forms(*peer);
  if (auto key = PublicKey::decode(bytes)) {
    const auto record = key->encode();
    const auto again = PublicKey::decode(record);
    check(again && *again == *key, "a key record reads back from its encoding");
    if (auto ed25519 = key->as_ed25519()) {
      check(PublicKey::ed25519(*ed25519) == *key, "an Ed25519 key is its record's data");
    }
  }
  return 0;
}

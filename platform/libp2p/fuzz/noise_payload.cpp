// The Noise handshake payload a peer proves its identity with: its key record
// and a signature over the static key. A payload that verifies names the peer
// of the Ed25519 key it carries, and only for the static key it signed. The
// same bytes also go to a responder as the handshake's first message.

#include <algorithm>
#include <array>

#include "crypto/ed25519.hpp"
#include "crypto/random.hpp"
#include "crypto/x25519.hpp"
#include "fuzzing/target.hpp"
#include "libp2p/noise.hpp"
#include "libp2p/protobuf.hpp"

namespace {

using fuzzing::check;
namespace noise = libp2p::noise;

// The static key the seeds' payloads were made for: 32 bytes of 0x5a.
constexpr crypto::X25519PublicKey PAYLOAD_STATIC_KEY = [] {
  crypto::X25519PublicKey key{};
  key.fill(0x5a);
  return key;
}();

const crypto::Ed25519KeyPair& responder_identity() {
  static const crypto::Ed25519KeyPair identity([] {
    std::array<std::uint8_t, crypto::ED25519_SEED_BYTES> seed{};
    seed.fill(7);
    return seed;
  }());
  return identity;
}

// The key record of the payload's first field 1, as verify_payload reads it.
std::optional<libp2p::PublicKey> payload_key_of(std::span<const std::uint8_t> payload) {
  std::optional<libp2p::PublicKey> key;
  libp2p::protobuf::Reader reader(payload);
  for (;;) {
    const auto field = reader.next();
    if (!field || !*field) return key;
    if ((**field).number == 1 && (**field).type == libp2p::protobuf::WireType::Bytes) {
      auto decoded = libp2p::PublicKey::decode((**field).bytes);
      key = decoded ? std::optional(*decoded) : std::nullopt;
    }
  }
}

}  // namespace

FUZZ_TARGET(noise_payload) {
  const auto payload = fuzzing::as_bytes(data, size);
  if (auto peer = noise::verify_payload(payload, PAYLOAD_STATIC_KEY)) {
    const auto key = payload_key_of(payload);
    check(key && key->as_ed25519().has_value(), "a verified payload carries an Ed25519 key");
    check(*peer == libp2p::PeerId::from_public_key(*key), "a verified payload names its key's peer");
    crypto::X25519PublicKey other = PAYLOAD_STATIC_KEY;
    other[0] ^= 1;
    check(!noise::verify_payload(payload, other), "a payload proves only the static key it signed");
  }

  crypto::SeededRandom random(1);
  noise::Handshake responder(noise::Role::Responder, responder_identity(), random);
  const bool read = responder.read_message(payload).has_value();
  check(!read || size >= 32, "a first message holds the ephemeral key");
  check(read == responder.writes_next(), "a responder answers exactly a readable first message");
  return 0;
}

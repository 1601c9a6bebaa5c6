// The Noise handshake's second and third messages, read with hostile bytes: a
// genuine handshake runs up to the message under test, which the input
// replaces or changes. The reader takes exactly the genuine message from the
// peer it expects: any other bytes fail and leave it with nothing to write;
// the genuine one from an unexpected peer fails as a mismatch; and a
// handshake that ends names each side's peer and its ciphers agree.
//
// The input: byte 0 bit 0 picks the message (0: the second, read by the
// initiator; 1: the third, read by the responder); bit 1 says the rest of
// the input is the message itself, else the rest is xor-ed into the genuine
// message and what of it is longer is appended; with bit 2 the message is
// then cut to the rest's length; with bit 3 the reader expects another peer.

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/random.hpp"
#include "fuzzing/target.hpp"
#include "libp2p/noise.hpp"

namespace {

using fuzzing::check;
namespace noise = libp2p::noise;
using Bytes = std::vector<std::uint8_t>;

const crypto::Ed25519KeyPair& identity(std::uint8_t fill) {
  static const auto make = [](std::uint8_t f) {
    std::array<std::uint8_t, crypto::ED25519_SEED_BYTES> seed{};
    seed.fill(f);
    return crypto::Ed25519KeyPair(seed);
  };
  static const crypto::Ed25519KeyPair initiator = make(1), responder = make(2), stranger = make(3);
  return fill == 1 ? initiator : fill == 2 ? responder : stranger;
}

libp2p::PeerId peer_of(std::uint8_t fill) {
  return libp2p::PeerId::from_ed25519(identity(fill).public_key());
}

Bytes hostile(const Bytes& genuine, std::uint8_t how, std::span<const std::uint8_t> rest) {
  if (how & 2) return {rest.begin(), rest.end()};
  Bytes message = genuine;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i < message.size()) {
      message[i] ^= rest[i];
    } else {
      message.push_back(rest[i]);
    }
  }
  if (how & 4) message.resize(std::min(message.size(), rest.size()));
  return message;
}

void check_ciphers_agree(noise::Handshake initiator, noise::Handshake responder) {
  auto a = std::move(initiator).result();
  auto b = std::move(responder).result();
  check(a.remote_peer == peer_of(2) && b.remote_peer == peer_of(1), "each side names the other's peer");
  const std::array<std::uint8_t, 4> text{'p', 'i', 'n', 'g'};
  std::array<std::uint8_t, 4 + noise::TAG_BYTES> sealed{};
  std::array<std::uint8_t, 4> opened{};
  check(a.send.encrypt(text, sealed).has_value() && b.receive.decrypt(sealed, opened).has_value() &&
            opened == text,
        "the initiator's sending cipher is the responder's receiving one");
  check(b.send.encrypt(text, sealed).has_value() && a.receive.decrypt(sealed, opened).has_value() &&
            opened == text,
        "the responder's sending cipher is the initiator's receiving one");
}

}  // namespace

FUZZ_TARGET(noise_handshake) {
  if (size == 0) return 0;
  const std::uint8_t how = data[0];
  const bool third = how & 1;
  const bool stranger_expected = how & 8;
  const auto rest = fuzzing::as_bytes(data + 1, size - 1);

  crypto::SeededRandom initiator_random(11);
  crypto::SeededRandom responder_random(22);
  const auto expected_by_initiator = !third && stranger_expected ? peer_of(3) : peer_of(2);
  const auto expected_by_responder = third && stranger_expected ? peer_of(3) : peer_of(1);
  noise::Handshake initiator(noise::Role::Initiator, identity(1), initiator_random, expected_by_initiator);
  noise::Handshake responder(noise::Role::Responder, identity(2), responder_random, expected_by_responder);
  const auto first = initiator.write_message();
  check(first && responder.read_message(*first).has_value(), "a genuine first message reads");
  const auto second = responder.write_message();
  check(second.has_value(), "the responder answers");

  noise::Handshake& reader = third ? responder : initiator;
  Bytes genuine = *second;
  if (third) {
    check(initiator.read_message(*second).has_value(), "a genuine second message reads");
    const auto written = initiator.write_message();
    check(written.has_value(), "the initiator answers");
    genuine = *written;
  }
  const Bytes message = hostile(genuine, how, rest);
  const auto read = reader.read_message(message);
  if (message != genuine) {
    check(!read.has_value(), "only the genuine message reads");
  } else if (stranger_expected) {
    check(!read.has_value() && read.error().kind == libp2p::ErrorKind::PeerMismatch,
          "the genuine message from an unexpected peer is a mismatch");
  } else {
    check(read.has_value(), "the genuine message reads");
  }
  if (!read) {
    check(!reader.finished() && !reader.writes_next(), "a failed read leaves nothing to write");
    return 0;
  }
  if (!third) {
    const auto last = initiator.write_message();
    check(last && responder.read_message(*last).has_value(), "a genuine third message reads");
  }
  check(initiator.finished() && responder.finished(), "both sides finish");
  check_ciphers_agree(std::move(initiator), std::move(responder));
  return 0;
}

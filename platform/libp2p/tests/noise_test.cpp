/*
 * Runs complete Noise handshakes in memory between an initiator and a responder, and checks the
 * identities and transport keys that come out. A shared helper passes the three messages back and
 * forth and lets a test alter one on the way, so the failure tests differ mainly in what they
 * change or which peer they expect. The signed identity payload is also tested on its own, apart
 * from the handshake. Seeded random sources keep the runs repeatable.
 */
#include "libp2p/noise.hpp"

#include <gtest/gtest.h>

#include "crypto/random.hpp"
#include "libp2p/protobuf.hpp"

namespace {

namespace noise = libp2p::noise;
using libp2p::ErrorKind;

// Members are initialised in declaration order, so the random sources must stay above the keys
// drawn from them. The tests then pass the same sources on to the handshakes.
struct Pair {
  crypto::SeededRandom random_a{1};
  crypto::SeededRandom random_b{2};
  crypto::Ed25519KeyPair id_a = crypto::Ed25519KeyPair::generate(random_a);
  crypto::Ed25519KeyPair id_b = crypto::Ed25519KeyPair::generate(random_b);
};

// Runs the three messages; `tamper` may change message i (0 to 2) in flight.
// Returns the error of whichever side failed first.
std::optional<libp2p::Error> run(noise::Handshake& initiator, noise::Handshake& responder,
                                 const std::function<void(int, std::vector<std::uint8_t>&)>& tamper = {}) {
  // The parity of i picks the writer: the initiator writes messages 0 and 2, the responder writes
  // message 1.
  noise::Handshake* sides[] = {&initiator, &responder};
  for (int i = 0; i < 3; ++i) {
    auto& writer = *sides[i % 2];
    auto& reader = *sides[(i + 1) % 2];
    auto message = writer.write_message();
    if (!message) return message.error();
    // An ASSERT would not compile here, because it needs a function returning void.
    EXPECT_LE(message->size(), noise::MAX_MESSAGE);
    // Changes are made after the writer has finished, so its own state still reflects the original
    // message.
    if (tamper) tamper(i, *message);
    if (auto ok = reader.read_message(*message); !ok) return ok.error();
  }
  return std::nullopt;
}

TEST(Noise, HandshakeProvesBothPeersAndKeysTheTransport) {
  Pair p;
  const auto peer_a = libp2p::PeerId::from_ed25519(p.id_a.public_key());
  const auto peer_b = libp2p::PeerId::from_ed25519(p.id_b.public_key());
  // The initiator names the peer it expects; the responder is given no expectation and learns the
  // identity from the handshake.
  noise::Handshake initiator(noise::Role::Initiator, p.id_a, p.random_a, peer_b);
  noise::Handshake responder(noise::Role::Responder, p.id_b, p.random_b);
  std::vector<std::size_t> sizes;
  ASSERT_FALSE(run(initiator, responder, [&](int, auto& m) { sizes.push_back(m.size()); }));
  // e | e, s, payload | s, payload: keys and tags as the pattern lays them out.
  EXPECT_EQ(sizes[0], 32u);
  // The parts are a 32-byte ephemeral key, a static key of 32 bytes with its 16-byte tag, and the
  // tag of the payload. The comparison is strict because the payload itself adds more.
  EXPECT_GT(sizes[1], 32u + 48u + 16u);
  EXPECT_GT(sizes[2], 48u + 16u);
  ASSERT_TRUE(initiator.finished() && responder.finished());

  // Called on an rvalue, so the handshake gives up its result and is not used afterwards;
  // finished() is checked first.
  auto a = std::move(initiator).result();
  auto b = std::move(responder).result();
  EXPECT_EQ(a.remote_peer, peer_b);
  EXPECT_EQ(b.remote_peer, peer_a);

  for (int round = 0; round < 3; ++round) {
    const std::vector<std::uint8_t> plain{'p', 'i', 'n', 'g', static_cast<std::uint8_t>(round)};
    // Sealed data is longer than the plaintext by the authentication tag, and the caller provides
    // the room for it.
    std::vector<std::uint8_t> sealed(plain.size() + noise::TAG_BYTES);
    ASSERT_TRUE(a.send.encrypt(plain, sealed).has_value());
    std::vector<std::uint8_t> opened(plain.size());
    ASSERT_TRUE(b.receive.decrypt(sealed, opened).has_value());
    EXPECT_EQ(opened, plain);
    // The other direction has a key of its own.
    EXPECT_FALSE(a.receive.decrypt(sealed, opened).has_value());
  }
  // One nonce is used per encryption, counting from zero, so three rounds leave it at 3.
  EXPECT_EQ(a.send.nonce(), 3u);
}

TEST(Noise, AnyFlippedByteFailsTheHandshake) {
  // One byte from the start, the middle and the end of each message.
  for (int message = 0; message < 3; ++message) {
    for (int where = 0; where < 3; ++where) {
      Pair p;
      // Neither side gets an expected peer here, so a failure must come from the cryptographic
      // checks and not from a mismatched id.
      noise::Handshake initiator(noise::Role::Initiator, p.id_a, p.random_a);
      noise::Handshake responder(noise::Role::Responder, p.id_b, p.random_b);
      const auto error = run(initiator, responder, [&](int i, auto& m) {
        // For the 32-byte first message this picks index 0, 16 or 31. A changed ephemeral key
        // still has a valid size, so that damage shows up later, when the two sides no longer
        // derive the same keys.
        if (i == message) m[where == 0 ? 0 : where == 1 ? m.size() / 2 : m.size() - 1] ^= 0x01;
      });
      ASSERT_TRUE(error.has_value()) << "message " << message << " position " << where;
      EXPECT_EQ(error->kind, ErrorKind::Handshake) << error->to_string();
    }
  }
}

TEST(Noise, AnotherKeyThanTheOneDialledFails) {
  Pair p;
  crypto::SeededRandom other_random(3);
  const auto someone_else =
      libp2p::PeerId::from_ed25519(crypto::Ed25519KeyPair::generate(other_random).public_key());
  noise::Handshake initiator(noise::Role::Initiator, p.id_a, p.random_a, someone_else);
  noise::Handshake responder(noise::Role::Responder, p.id_b, p.random_b);
  const auto error = run(initiator, responder);
  ASSERT_TRUE(error.has_value());
  // The responder's proof is genuine but belongs to another peer, which is reported apart from a
  // broken handshake.
  EXPECT_EQ(error->kind, ErrorKind::PeerMismatch);
  EXPECT_NE(error->detail.find(someone_else.to_string()), std::string::npos);
}

TEST(Noise, AnAllZeroSharedSecretFails) {
  // An ephemeral key of small order makes every agreement with it all zeros.
  Pair p;
  noise::Handshake initiator(noise::Role::Initiator, p.id_a, p.random_a);
  noise::Handshake responder(noise::Role::Responder, p.id_b, p.random_b);
  const auto error = run(initiator, responder, [](int i, auto& m) {
    if (i == 0) std::fill(m.begin(), m.begin() + 32, 0);
  });
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind, ErrorKind::Handshake);
  // The kind alone is shared with other handshake failures, so the text confirms that this check
  // was the one that fired.
  EXPECT_NE(error->detail.find("orden bajo"), std::string::npos);
}

TEST(Noise, PayloadChecks) {
  crypto::SeededRandom random(4);
  const auto identity = crypto::Ed25519KeyPair::generate(random);
  const auto static_key = crypto::X25519KeyPair::generate(random);
  const auto payload = noise::make_payload(identity, static_key.public_key());
  const auto verified = noise::verify_payload(payload, static_key.public_key());
  ASSERT_TRUE(verified.has_value());
  EXPECT_EQ(*verified, libp2p::PeerId::from_ed25519(identity.public_key()));

  // Extensions (field 4) and unknown fields are skipped.
  auto extended = payload;
  libp2p::protobuf::Writer extension;
  extension.bytes(4, libp2p::protobuf::Writer().string(2, "/yamux/1.0.0").data()).varint(7, 1);
  // Protobuf fields can simply follow one another, so appending bytes to a finished payload gives
  // a valid longer one.
  extended.insert(extended.end(), extension.data().begin(), extension.data().end());
  EXPECT_TRUE(noise::verify_payload(extended, static_key.public_key()).has_value());

  // The signature covers the static key: another key fails.
  const auto other = crypto::X25519KeyPair::generate(random);
  EXPECT_EQ(noise::verify_payload(payload, other.public_key()).error().kind, ErrorKind::Handshake);

  // An identity that is not Ed25519 is refused with a clear error.
  libp2p::protobuf::Writer rsa;
  // Field 1 is the identity key and field 2 the signature. Both hold filler that could not verify,
  // so the expected error shows that the key type is judged before the signature.
  rsa.bytes(1, libp2p::PublicKey{libp2p::KeyType::Rsa, std::vector<std::uint8_t>(270, 1)}.encode())
      .bytes(2, std::vector<std::uint8_t>(256, 2));
  const auto refused = noise::verify_payload(rsa.data(), static_key.public_key());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, ErrorKind::UnsupportedKey);
  EXPECT_EQ(refused.error().to_string(), "tipo de clave no admitido: RSA; solo se aceptan claves Ed25519");

  // An empty payload has neither key nor signature and must give an error, not an empty identity.
  EXPECT_EQ(noise::verify_payload({}, static_key.public_key()).error().kind, ErrorKind::Handshake);
}

}  // namespace

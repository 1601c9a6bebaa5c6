/*
 * Key ids, key pairs and strict signature checking are tested against fixed values, outside tools
 * and deliberately malformed keys and signatures. Random keys come from seeded generators, so a
 * failing run can be repeated. The Ed25519 and BLAKE3 comparison runs external programs and fails
 * when they are missing. The strictness tests check which error is returned as well as the
 * refusal, because verify_signature examines the key before the signature.
 */
#include "fesky_core/identity.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using fesky_core::FeskyError;
using fesky_core::identity::IdentityId;
using fesky_core::identity::Keypair;
using fesky_core::identity::PublicKey;
using fesky_core::identity::Signature;
using fesky_core::identity::verify_signature;

template <std::size_t N>
std::array<std::uint8_t, N> hex_array(std::string_view hex) {
  std::array<std::uint8_t, N> out{};
  // EXPECT rather than ASSERT, because ASSERT needs a function returning void. Bad hex marks the
  // test as failed but still returns the array.
  EXPECT_TRUE(crypto::from_hex_into(hex, out)) << hex;
  return out;
}

const std::vector<std::uint8_t> MESSAGE = {'h', 'o', 'l', 'a'};

TEST(IdentityId, ShortDisplayIsTheFirstSixBytes) {
  IdentityId id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) {
    // The first six bytes become 00, 11, 22, 33, 44, 55. From index 6 on they count down from 0xff
    // - 6 = 0xf9, so the short display visibly stops at the right byte.
    id.bytes[i] = static_cast<std::uint8_t>(i < 6 ? 0x11 * i : 0xff - i);
  }
  EXPECT_EQ(id.to_string(), "001122334455\u2026");
  EXPECT_EQ(id.to_hex().size(), 64u);
  EXPECT_EQ(id.to_hex().substr(0, 14), "001122334455f9");

  // Upper-case digits must parse to the same id. The bytes from 0xf9 onward supply letters,
  // without which this would prove nothing.
  std::string upper = id.to_hex();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(IdentityId::from_hex(upper), id);
  // Two digits fewer leave 62, one byte short of an id.
  EXPECT_EQ(IdentityId::from_hex(id.to_hex().substr(2)), std::nullopt);
  // The length is 64 again here, so the refusal is due to the "g", which is not a hex digit.
  EXPECT_EQ(IdentityId::from_hex(id.to_hex().substr(1) + "g"), std::nullopt);
}

// The key, its signature and its id agree with python3-cryptography and b3sum.
TEST(Keypair, AgreesWithOutsideEd25519AndBlake3) {
  crypto::SeededRandom random(20);
  const Keypair key = Keypair::generate(random);
  const auto signature = key.sign(MESSAGE);

  // The seed goes in as an argument, and the script derives the public key and signs the same four
  // bytes as MESSAGE. Ed25519 signing is deterministic, so the two signatures can be compared byte
  // for byte.
  const auto python = outside_tool::run_tool(
      {"python3", "-c",
       "import sys\n"
       "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey\n"
       "from cryptography.hazmat.primitives import serialization as s\n"
       "k = Ed25519PrivateKey.from_private_bytes(bytes.fromhex(sys.argv[1]))\n"
       "print(k.public_key().public_bytes(s.Encoding.Raw, s.PublicFormat.Raw).hex(), "
       "k.sign(b'hola').hex())\n",
       crypto::to_hex(key.seed())});
  ASSERT_EQ(python.exit_code, 0) << python.error << " (package python3-cryptography)";
  const auto words = outside_tool::words(python.out);
  // ASSERT stops the test here, since the lines below index both words.
  ASSERT_EQ(words.size(), 2u) << python.out;
  EXPECT_EQ(crypto::to_hex(key.public_key()), words[0]);
  EXPECT_EQ(crypto::to_hex(signature), words[1]);

  EXPECT_EQ(key.identity_id().to_hex(), outside_tool::b3sum(key.public_key()));
  EXPECT_EQ(IdentityId::from_public_key(key.public_key()), key.identity_id());
}

TEST(Keypair, MovesAndClonesOnlyOnPurpose) {
  // Checked at compile time: an accidental copy of a key pair does not build, and duplicating one
  // takes an explicit clone().
  static_assert(!std::is_copy_constructible_v<Keypair>);
  static_assert(!std::is_copy_assignable_v<Keypair>);
  static_assert(std::is_nothrow_move_constructible_v<Keypair>);

  // This seed and the public key below are a known pair from RFC 8032, so from_seed is compared
  // with a published result and not just with itself.
  const auto seed = hex_array<32>("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  Keypair key = Keypair::from_seed(seed);
  EXPECT_EQ(crypto::to_hex(key.public_key()),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
  // Clone before the move; afterwards the source key is not used again. Equal signatures show that
  // both hold the same private key.
  const Keypair copy = key.clone();
  const Keypair moved = std::move(key);
  EXPECT_EQ(copy.sign(MESSAGE), moved.sign(MESSAGE));
  EXPECT_EQ(copy.public_key(), moved.public_key());
}

// S + L encodes the same scalar as S, but not canonically.
Signature with_s_plus_order(Signature signature) {
  // The group order L in little-endian, the byte order of S in the second half of a signature.
  const auto order = hex_array<32>("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // Byte-wise addition with carry: 0xf0 + 0xed = 0x1dd stores 0xdd and carries 1. S is below L,
    // so S + L is below 2^254 and nothing is carried out of the last byte.
    const unsigned sum = signature[32 + i] + order[i] + carry;
    signature[32 + i] = static_cast<std::uint8_t>(sum);
    carry = sum >> 8;
  }
  return signature;
}

TEST(VerifySignature, IsStrictAboutKeysAndSignatures) {
  crypto::SeededRandom random(3);
  const Keypair key = Keypair::generate(random);
  const auto good = key.sign(MESSAGE);
  Signature identity_r{};  // R = the neutral point, S = 0
  identity_r[0] = 0x01;

  struct Case {
    const char* what;
    PublicKey key;
    Signature signature;
    std::optional<FeskyError> error;
  };
  // The signature rows keep a valid key and expect InvalidSignature. The key rows reuse a
  // signature that would not verify under those keys either, so InvalidPublicKey shows that the
  // key was judged first.
  const Case cases[] = {
      {"good", key.public_key(), good, std::nullopt},
      {"another message's signature", key.public_key(), key.sign(std::vector<std::uint8_t>{'x'}),
       FeskyError::InvalidSignature},
      {"S + L", key.public_key(), with_s_plus_order(good), FeskyError::InvalidSignature},
      {"small-order R", key.public_key(), identity_r, FeskyError::InvalidSignature},
      {"not a curve point", hex_array<32>("0200000000000000000000000000000000000000000000000000000000000000"),
       good, FeskyError::InvalidPublicKey},
      {"y = p, not canonical",
       hex_array<32>("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), good,
       FeskyError::InvalidPublicKey},
      {"order 4", hex_array<32>("0000000000000000000000000000000000000000000000000000000000000000"), good,
       FeskyError::InvalidPublicKey},
      {"order 2", hex_array<32>("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), good,
       FeskyError::InvalidPublicKey},
      // A key of the RFC 8032 test plus a point of order 8: on the curve, outside the prime-order group.
      {"mixed order", hex_array<32>("3b5b475c4b82dd1572799fc546f4c6c03e478c6654aa4c7f945b347ea32af60d"), good,
       FeskyError::InvalidPublicKey},
  };
  for (const auto& c : cases) {
    // The message stays the same for all rows, so a row's outcome depends on its key and
    // signature.
    const auto result = verify_signature(c.key, MESSAGE, c.signature);
    if (c.error) {
      // ASSERT guards the next line, as error() must not be read from a successful result.
      ASSERT_FALSE(result.has_value()) << c.what;
      EXPECT_EQ(result.error(), *c.error) << c.what;
    } else {
      EXPECT_TRUE(result.has_value()) << c.what;
    }
  }
}

// With the neutral point as key, R = neutral and S = 0 satisfy the plain
// verification equation for every message; that signature must verify for none.
TEST(VerifySignature, NoSignatureVerifiesForEveryMessage) {
  // The neutral point has y = 1, encoded as 01 followed by zeros.
  PublicKey neutral{};
  neutral[0] = 0x01;
  Signature universal{};
  universal[0] = 0x01;
  // An empty, a short and a 1000-byte message must all end in the same key error, before the
  // message matters.
  for (const auto& message : {std::vector<std::uint8_t>{}, MESSAGE, std::vector<std::uint8_t>(1000, 0x5a)}) {
    const auto result = verify_signature(neutral, message, universal);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), FeskyError::InvalidPublicKey);
  }
}

// The counterpart to the refusals above: strict checks must not reject ordinary keys. One
// generator supplies 64 keys in turn, and a failure prints the seed so that from_seed can rebuild
// the key.
TEST(VerifySignature, KeysMadeFromSeedsAlwaysPass) {
  crypto::SeededRandom random(99);
  for (int i = 0; i < 64; ++i) {
    const Keypair key = Keypair::generate(random);
    EXPECT_TRUE(verify_signature(key.public_key(), MESSAGE, key.sign(MESSAGE)).has_value())
        << crypto::to_hex(key.seed());
  }
}

// The texts are compared in full, so rewording one needs a change here too.
TEST(FeskyError, Texts) {
  EXPECT_EQ(fesky_core::to_string(FeskyError::InvalidPublicKey), "clave pública ed25519 inválida");
  EXPECT_EQ(fesky_core::to_string(FeskyError::InvalidSignature),
            "firma inválida: no corresponde al mensaje y la clave");
  EXPECT_EQ(fesky_core::to_string(FeskyError::AttesterMismatch),
            "el atestador declarado no corresponde a su clave pública");
}

}  // namespace

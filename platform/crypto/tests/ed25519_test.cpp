/*
 * Checks signing against published vectors, then the refusals: altered signatures, messages and
 * keys, and public keys that must not be accepted. Key pairs are built from a 32-byte seed or
 * drawn from a random source, and the same seed has to give the same public key and signature each
 * time. The vector table also feeds the later tests, which pick entries by index, so its order
 * matters.
 */
#include "crypto/ed25519.hpp"

#include <gtest/gtest.h>

#include <type_traits>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "hex_array.hpp"

namespace {

using crypto_test::hex_array;

// RFC 8032, section 7.1, TEST 1 to TEST 3.
struct Vector {
  std::string_view secret_key;
  std::string_view public_key;
  std::string_view message;
  std::string_view signature;
};
constexpr Vector RFC8032[] = {
    {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
     "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f"
     "0595b"
     "be24655141438e7a100b"},
    {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
     "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2ea"
     "eb430"
     "2aeeb00d291612bb0c00"},
    {"c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
     "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e"
     "9716e"
     "d28dc027beceea1ec40a"},
};

TEST(Ed25519, Rfc8032Vectors) {
  for (const auto& v : RFC8032) {
    SCOPED_TRACE(v.public_key);
    const auto seed = hex_array<32>(v.secret_key);
    // The first vector's message is empty. from_hex gives an empty vector for it and not nullopt,
    // so the dereference holds there too.
    const auto message = *crypto::from_hex(v.message);
    const crypto::Ed25519KeyPair key(seed);
    EXPECT_EQ(crypto::to_hex(key.public_key()), v.public_key);
    EXPECT_EQ(crypto::to_hex(key.seed()), v.secret_key);
    const auto signature = key.sign(message);
    EXPECT_EQ(crypto::to_hex(signature), v.signature);
    EXPECT_TRUE(crypto::ed25519_verify(key.public_key(), message, signature));
    EXPECT_TRUE(crypto::ed25519_public_key_is_valid(key.public_key()));
  }
}

TEST(Ed25519, VerifyRefusesAnyAlteration) {
  const crypto::Ed25519KeyPair key(hex_array<32>(RFC8032[2].secret_key));
  // A valid key that did not make the signature, to show that a well-formed key alone is not
  // enough.
  const crypto::Ed25519KeyPair other(hex_array<32>(RFC8032[1].secret_key));
  const std::vector<std::uint8_t> message{0xaf, 0x82};
  const auto signature = key.sign(message);

  EXPECT_FALSE(crypto::ed25519_verify(other.public_key(), message, signature));
  EXPECT_FALSE(crypto::ed25519_verify(key.public_key(), std::vector<std::uint8_t>{0xaf, 0x83}, signature));
  EXPECT_FALSE(crypto::ed25519_verify(key.public_key(), std::vector<std::uint8_t>{0xaf}, signature));
  // Steps of 7 reach bytes 0, 7, 14 and on to 63, so five of the ten altered bytes lie in the
  // first half of the signature (the point R) and five in the second (the scalar S).
  for (std::size_t i = 0; i < signature.size(); i += 7) {
    auto bad = signature;
    bad[i] ^= 0x01;
    EXPECT_FALSE(crypto::ed25519_verify(key.public_key(), message, bad)) << "byte " << i;
  }
}

TEST(Ed25519, PublicKeyValidity) {
  struct Case {
    std::string_view key;
    bool valid;
  };
  // The last entry is p = 2^255 - 19 in little-endian order. Reduced modulo p it is 0, the same y
  // as the second entry, so taking it would give one point two encodings.
  const Case cases[] = {
      {RFC8032[0].public_key, true},
      {"0000000000000000000000000000000000000000000000000000000000000000", false},  // order 4
      {"0100000000000000000000000000000000000000000000000000000000000000", false},  // identity
      {"edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f", false},  // y = p, not canonical
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crypto::ed25519_public_key_is_valid(hex_array<32>(c.key)), c.valid) << c.key;
  }
  // A signature "under" a small-order key never verifies.
  const auto weak = hex_array<32>(cases[2].key);
  EXPECT_FALSE(crypto::ed25519_verify(weak, {}, crypto::Ed25519Signature{}));
}

TEST(Ed25519, KeyPairMovesAndClonesButNeverCopies) {
  // Checked at compile time: duplicating a secret key has to be spelled out as clone(), while a
  // move cannot throw.
  static_assert(!std::is_copy_constructible_v<crypto::Ed25519KeyPair>);
  static_assert(!std::is_copy_assignable_v<crypto::Ed25519KeyPair>);
  static_assert(std::is_nothrow_move_constructible_v<crypto::Ed25519KeyPair>);

  crypto::SeededRandom random(7);
  crypto::Ed25519KeyPair key = crypto::Ed25519KeyPair::generate(random);
  const auto message = std::vector<std::uint8_t>{1, 2, 3};
  const auto signature = key.sign(message);

  const crypto::Ed25519KeyPair copy = key.clone();
  // Must come before the move below, since it still reads from key.
  EXPECT_EQ(copy.public_key(), key.public_key());
  EXPECT_EQ(copy.sign(message), signature);

  const crypto::Ed25519KeyPair moved = std::move(key);
  EXPECT_EQ(moved.sign(message), signature);

  // A new source with the same seed is needed because the first one has already moved on. The
  // comparison uses moved, as key has given up its contents.
  crypto::SeededRandom same(7);
  EXPECT_EQ(crypto::Ed25519KeyPair::generate(same).public_key(), moved.public_key());
}

}  // namespace

/*
 * Runs a key agreement from both ends against published values, then offers public keys that must
 * be turned down. Both sides have to reach the same secret from their own private key and the
 * other's public key, and a refused point gives an error in place of a secret.
 */
#include "crypto/x25519.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "hex_array.hpp"

namespace {

using crypto_test::hex_array;

// RFC 7748, section 6.1.
TEST(X25519, Rfc7748DiffieHellman) {
  const crypto::X25519KeyPair alice(
      hex_array<32>("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
  const crypto::X25519KeyPair bob(
      hex_array<32>("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
  EXPECT_EQ(crypto::to_hex(alice.public_key()),
            "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
  EXPECT_EQ(crypto::to_hex(bob.public_key()),
            "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");

  const auto ab = alice.agree(bob.public_key());
  const auto ba = bob.agree(alice.public_key());
  // Both results are dereferenced below, so the test has to stop here if either failed.
  ASSERT_TRUE(ab.has_value() && ba.has_value());
  EXPECT_EQ(crypto::to_hex(ab->bytes()), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_TRUE(ab->equals(ba->bytes()));
}

TEST(X25519, LowOrderPointsGiveNoSecret) {
  // Which key is used does not matter: X25519 private scalars are multiples of 8, so a point whose
  // order divides 8 always leads to an all-zero result that the other side could predict.
  crypto::SeededRandom random(7);
  const auto key = crypto::X25519KeyPair::generate(random);
  // The zero point and the point of order 8 from the curve's small subgroup.
  const crypto::X25519PublicKey zero{};
  EXPECT_EQ(key.agree(zero).error(), crypto::X25519Error::LowOrderPoint);
  EXPECT_EQ(
      key.agree(hex_array<32>("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")).error(),
      crypto::X25519Error::LowOrderPoint);
  EXPECT_EQ(crypto::to_string(crypto::X25519Error::LowOrderPoint),
            "la clave X25519 del otro lado es de orden bajo");
}

}  // namespace

/*
 * Creates Ed25519 key pairs, signs with them and verifies signatures through libsodium. A pair is
 * derived from a 32-byte seed; the expanded secret sits in a SecretBytes, the public key beside
 * it. Moving a pair away empties its secret, and seed and sign stop the process if called after
 * that.
 */
#include "crypto/ed25519.hpp"

#include <sodium.h>

#include <cstring>

#include "crypto/random.hpp"
#include "sodium_init.hpp"

namespace crypto {

static_assert(crypto_sign_SEEDBYTES == ED25519_SEED_BYTES);
static_assert(crypto_sign_PUBLICKEYBYTES == ED25519_PUBLIC_KEY_BYTES);
static_assert(crypto_sign_BYTES == ED25519_SIGNATURE_BYTES);
// libsodium's secret key is the seed followed by the public key, which is why seed() can return
// its first part.
static_assert(crypto_sign_SECRETKEYBYTES == ED25519_SEED_BYTES + ED25519_PUBLIC_KEY_BYTES);

Ed25519KeyPair::Ed25519KeyPair(std::span<const std::uint8_t, ED25519_SEED_BYTES> seed)
    : secret_(crypto_sign_SECRETKEYBYTES) {
  detail::ensure_sodium();
  crypto_sign_seed_keypair(public_key_.data(), secret_.data(), seed.data());
}

Ed25519KeyPair Ed25519KeyPair::generate(RandomSource& random) {
  // Held in a SecretBytes so that this extra copy of the seed is wiped on return.
  SecretBytes seed(ED25519_SEED_BYTES);
  random.fill(seed.bytes());
  return Ed25519KeyPair(seed.fixed<ED25519_SEED_BYTES>());
}

Ed25519KeyPair Ed25519KeyPair::clone() const {
  Ed25519KeyPair copy;
  copy.secret_ = secret_.clone();
  copy.public_key_ = public_key_;
  return copy;
}

std::span<const std::uint8_t, ED25519_SEED_BYTES> Ed25519KeyPair::seed() const {
  // Without this check the span would claim 32 bytes behind a null pointer.
  if (secret_.empty()) detail::fail("Ed25519 key pair used after being moved from");
  return std::span<const std::uint8_t, ED25519_SEED_BYTES>(secret_.data(), ED25519_SEED_BYTES);
}

Ed25519Signature Ed25519KeyPair::sign(std::span<const std::uint8_t> message) const {
  if (secret_.empty()) detail::fail("Ed25519 key pair used after being moved from");
  Ed25519Signature signature;
  // The length output is null because a signature's size is fixed.
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret_.data());
  return signature;
}

bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature) {
  detail::ensure_sodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) ==
         0;
}

bool ed25519_public_key_is_valid(const Ed25519PublicKey& public_key) {
  detail::ensure_sodium();
  // Stricter than a length check: libsodium also refuses non-canonical encodings and points of
  // small order.
  return crypto_core_ed25519_is_valid_point(public_key.data()) == 1;
}

}  // namespace crypto

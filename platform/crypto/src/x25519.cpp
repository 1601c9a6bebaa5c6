/*
 * Makes X25519 key pairs and computes shared secrets through libsodium. A pair holds the secret
 * scalar in a SecretBytes and its derived public key. Moving a pair away empties the secret, after
 * which secret and agree stop the process.
 */
#include "crypto/x25519.hpp"

#include <sodium.h>

#include "crypto/random.hpp"
#include "sodium_init.hpp"

namespace crypto {

static_assert(crypto_scalarmult_BYTES == X25519_KEY_BYTES);
static_assert(crypto_scalarmult_SCALARBYTES == X25519_KEY_BYTES);

std::string_view to_string(X25519Error e) {
  switch (e) {
    case X25519Error::LowOrderPoint:
      return "la clave X25519 del otro lado es de orden bajo";
  }
  return "error de X25519 desconocido";
}

// Keeps the caller's bytes as given; libsodium clamps the scalar inside its multiplication, so
// secret() returns them unchanged.
X25519KeyPair::X25519KeyPair(std::span<const std::uint8_t, X25519_KEY_BYTES> secret)
    : secret_(SecretBytes::copy_of(secret)) {
  detail::ensure_sodium();
  crypto_scalarmult_base(public_key_.data(), secret_.data());
}

X25519KeyPair X25519KeyPair::generate(RandomSource& random) {
  // The temporary is wiped on return, after the pair has taken its own copy.
  SecretBytes secret(X25519_KEY_BYTES);
  random.fill(secret.bytes());
  return X25519KeyPair(secret.fixed<X25519_KEY_BYTES>());
}

std::span<const std::uint8_t, X25519_KEY_BYTES> X25519KeyPair::secret() const {
  if (secret_.empty()) detail::fail("X25519 key pair used after being moved from");
  return secret_.fixed<X25519_KEY_BYTES>();
}

// The value returned is the raw multiplication result, with no hash or key derivation applied.
std::expected<SecretBytes, X25519Error> X25519KeyPair::agree(const X25519PublicKey& peer) const {
  if (secret_.empty()) detail::fail("X25519 key pair used after being moved from");
  SecretBytes shared(X25519_KEY_BYTES);
  // libsodium refuses (returns -1) exactly when the result is all zeros.
  if (crypto_scalarmult(shared.data(), secret_.data(), peer.data()) != 0) {
    return std::unexpected(X25519Error::LowOrderPoint);
  }
  return shared;
}

}  // namespace crypto

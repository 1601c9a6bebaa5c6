/*
 * Ed25519 key pairs sign, and the BLAKE3 hash of the public key serves as the signer's id. Code
 * holding an id and a key can therefore recompute one from the other, while verify_signature needs
 * just the key, the message and the signature.
 */
#include "fesky_core/identity.hpp"

#include "crypto/blake3.hpp"
#include "crypto/hex.hpp"

namespace fesky_core::identity {

IdentityId IdentityId::from_public_key(const PublicKey& public_key) {
  return IdentityId{crypto::blake3(public_key).bytes};
}

std::optional<IdentityId> IdentityId::from_hex(std::string_view text) {
  IdentityId id;
  // A failed parse drops the partly filled id, so callers get a whole id or nullopt.
  if (!crypto::from_hex_into(text, id.bytes)) return std::nullopt;
  return id;
}

std::string IdentityId::to_string() const {
  // Six bytes give 12 digits plus an ellipsis: for display, since from_hex does not accept it
  // back.
  return crypto::to_hex(std::span(bytes).first<6>()) + "\u2026";
}

std::string IdentityId::to_hex() const {
  return crypto::to_hex(bytes);
}

Keypair Keypair::from_seed(std::span<const std::uint8_t, SEED_BYTES> seed) {
  return Keypair(crypto::Ed25519KeyPair(seed));
}

Keypair Keypair::generate(crypto::RandomSource& random) {
  return Keypair(crypto::Ed25519KeyPair::generate(random));
}

Keypair Keypair::clone() const {
  return Keypair(key_.clone());
}

IdentityId Keypair::identity_id() const {
  return IdentityId::from_public_key(public_key());
}

Signature Keypair::sign(std::span<const std::uint8_t> message) const {
  return key_.sign(message);
}

std::expected<void, FeskyError> verify_signature(const PublicKey& public_key,
                                                 std::span<const std::uint8_t> message,
                                                 const Signature& signature) {
  // The key is checked on its own first so that a bad key is reported as such;
  // the signature check itself also refuses non-canonical S and small-order R.
  if (!crypto::ed25519_public_key_is_valid(public_key)) return std::unexpected(FeskyError::InvalidPublicKey);
  // The key has passed by now, so a failure here is reported as the signature's.
  if (!crypto::ed25519_verify(public_key, message, signature)) {
    return std::unexpected(FeskyError::InvalidSignature);
  }
  return {};
}

}  // namespace fesky_core::identity

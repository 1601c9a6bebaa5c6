#pragma once
// Ed25519 signatures (RFC 8032): key pairs from a 32-byte seed, detached
// signing and verification.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/secret_bytes.hpp"

namespace crypto {

class RandomSource;

inline constexpr std::size_t ED25519_SEED_BYTES = 32;
inline constexpr std::size_t ED25519_PUBLIC_KEY_BYTES = 32;
inline constexpr std::size_t ED25519_SIGNATURE_BYTES = 64;

using Ed25519PublicKey = std::array<std::uint8_t, ED25519_PUBLIC_KEY_BYTES>;
using Ed25519Signature = std::array<std::uint8_t, ED25519_SIGNATURE_BYTES>;

// A signing key. The seed is the private key; it and everything derived from it
// are wiped when the key pair is dropped. Movable; `clone` copies on purpose.
class Ed25519KeyPair {
 public:
  explicit Ed25519KeyPair(std::span<const std::uint8_t, ED25519_SEED_BYTES> seed);
  // A fresh key pair from a seed drawn from `random`.
  static Ed25519KeyPair generate(RandomSource& random);

  Ed25519KeyPair(Ed25519KeyPair&&) noexcept = default;
  Ed25519KeyPair& operator=(Ed25519KeyPair&&) noexcept = default;

  [[nodiscard]] Ed25519KeyPair clone() const;

  const Ed25519PublicKey& public_key() const { return public_key_; }
  std::span<const std::uint8_t, ED25519_SEED_BYTES> seed() const;

  // Deterministic: the same key and message give the same signature.
  Ed25519Signature sign(std::span<const std::uint8_t> message) const;

 private:
  Ed25519KeyPair() = default;

  SecretBytes secret_;  // seed, then public key (64 bytes)
  Ed25519PublicKey public_key_{};
};

// True when `signature` is a valid signature of `message` under `public_key`.
// Keys and signature points of small order and non-canonical encodings are refused.
bool ed25519_verify(const Ed25519PublicKey& public_key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature);

// True when the bytes encode a usable public key: a canonical point of the
// curve's prime-order subgroup, not of small order.
bool ed25519_public_key_is_valid(const Ed25519PublicKey& public_key);

}  // namespace crypto

#pragma once
// X25519 Diffie-Hellman (RFC 7748): key pairs and shared secrets.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "crypto/secret_bytes.hpp"

namespace crypto {

class RandomSource;

inline constexpr std::size_t X25519_KEY_BYTES = 32;

using X25519PublicKey = std::array<std::uint8_t, X25519_KEY_BYTES>;

enum class X25519Error {
  LowOrderPoint,  // the peer's key gives the all-zero secret: it carries no contribution
};
std::string_view to_string(X25519Error e);

// A Diffie-Hellman key. The secret scalar is wiped when the key pair is dropped.
class X25519KeyPair {
 public:
  explicit X25519KeyPair(std::span<const std::uint8_t, X25519_KEY_BYTES> secret);
  static X25519KeyPair generate(RandomSource& random);

  X25519KeyPair(X25519KeyPair&&) noexcept = default;
  X25519KeyPair& operator=(X25519KeyPair&&) noexcept = default;

  const X25519PublicKey& public_key() const { return public_key_; }
  std::span<const std::uint8_t, X25519_KEY_BYTES> secret() const;

  // The 32-byte shared secret with `peer`; an all-zero result is refused.
  std::expected<SecretBytes, X25519Error> agree(const X25519PublicKey& peer) const;

 private:
  SecretBytes secret_;
  X25519PublicKey public_key_{};
};

}  // namespace crypto

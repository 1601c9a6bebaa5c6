#pragma once
// Signing identities: Ed25519 key pairs made from 32-byte seeds, identity ids
// (the BLAKE3 hash of a public key) and signature checking.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crypto/ed25519.hpp"
#include "fesky_core/error.hpp"

namespace crypto {
class RandomSource;
}

namespace fesky_core::identity {

inline constexpr std::size_t SEED_BYTES = crypto::ED25519_SEED_BYTES;
using PublicKey = crypto::Ed25519PublicKey;
using Signature = crypto::Ed25519Signature;

struct IdentityId {
  std::array<std::uint8_t, 32> bytes{};

  // The BLAKE3 hash of the key.
  static IdentityId from_public_key(const PublicKey& public_key);
  // Exactly 64 hex digits, either case; nullopt otherwise.
  static std::optional<IdentityId> from_hex(std::string_view text);

  // The short display form: the first 6 bytes as 12 lowercase hex digits and "…".
  std::string to_string() const;
  // 64 lowercase hex digits (the form in file names).
  std::string to_hex() const;

  friend auto operator<=>(const IdentityId&, const IdentityId&) = default;
};

// An Ed25519 signing key made from its seed (RFC 8032: the seed is the private
// key). The seed and everything computed from it are wiped when the key pair is
// dropped. It moves but does not copy; `clone` duplicates it on purpose.
class Keypair {
 public:
  static Keypair from_seed(std::span<const std::uint8_t, SEED_BYTES> seed);
  // A new key pair from a seed drawn from `random`.
  static Keypair generate(crypto::RandomSource& random);

  Keypair(Keypair&&) noexcept = default;
  Keypair& operator=(Keypair&&) noexcept = default;
  [[nodiscard]] Keypair clone() const;

  const PublicKey& public_key() const { return key_.public_key(); }
  IdentityId identity_id() const;
  // The private key itself: only for storing it encrypted.
  std::span<const std::uint8_t, SEED_BYTES> seed() const { return key_.seed(); }

  // Deterministic: the same key and message give the same signature.
  Signature sign(std::span<const std::uint8_t> message) const;

 private:
  explicit Keypair(crypto::Ed25519KeyPair key) : key_(std::move(key)) {}
  crypto::Ed25519KeyPair key_;
};

enum class IdentityKind : std::uint8_t {
  Person,
  Device,
  Service,
};

struct Identity {
  PublicKey public_key{};
  IdentityKind kind = IdentityKind::Person;

  IdentityId id() const { return IdentityId::from_public_key(public_key); }
};

// Checks `signature` over `message` under `public_key`. Strict: the key must be
// a canonical point of the prime-order group (never one of small order), and
// the signature canonical with an R of large order, so that no signature
// verifies for every message.
std::expected<void, FeskyError> verify_signature(const PublicKey& public_key,
                                                 std::span<const std::uint8_t> message,
                                                 const Signature& signature);

}  // namespace fesky_core::identity

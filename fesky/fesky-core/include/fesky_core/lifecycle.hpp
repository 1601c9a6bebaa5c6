#pragma once
// Key lifecycle statements: rotation to a new key, revocation of a key by a
// threshold of signers, and retraction of an earlier statement.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "fesky_core/error.hpp"
#include "fesky_core/identity.hpp"
#include "fesky_core/multisig.hpp"

namespace fesky_core::lifecycle {

struct KeyRotation {
  identity::Signature old_signature{};
  identity::Signature new_signature{};
  identity::PublicKey old_key{};
  identity::PublicKey new_key{};
  std::uint64_t stamp = 0;

  // Both key pairs sign the same canonical bytes.
  static KeyRotation create(const identity::Keypair& old_key, const identity::Keypair& new_key,
                            std::uint64_t stamp);

  // The old signature under the old key, then the new one under the new key;
  // the first failure.
  std::expected<void, FeskyError> verify() const;

  identity::IdentityId old_id() const { return identity::IdentityId::from_public_key(old_key); }
  identity::IdentityId new_id() const { return identity::IdentityId::from_public_key(new_key); }
  // The 91-byte key-rotation message.
  std::array<std::uint8_t, 91> canonical_bytes() const;
};

// Why a key is revoked; one byte in the signed bytes.
enum class RevReason : std::uint8_t {
  Unspecified = 0,
  Compromised = 1,
  Superseded = 2,
  Retired = 3,
};

struct Revocation {
  identity::PublicKey target_key{};
  RevReason reason = RevReason::Unspecified;
  std::uint64_t stamp = 0;
  std::optional<std::uint64_t> optional_stamp;
  multisig::MultiSignature signatures;

  static Revocation create(const identity::PublicKey& target_key, RevReason reason, std::uint64_t stamp,
                           std::optional<std::uint64_t> optional_stamp, Signers signers);

  // At least one signature, and every one of them valid.
  bool signatures_valid() const;
  // The admitted signers' count against `required` distinct signers.
  std::expected<multisig::Verdict, multisig::MultiSigError> verify(
      std::uint64_t required, std::span<const identity::IdentityId> admitted) const;

  identity::IdentityId target_id() const { return identity::IdentityId::from_public_key(target_key); }
  // The key-revocation message: 59 bytes, 67 with the optional stamp.
  std::vector<std::uint8_t> canonical_bytes() const;
};

struct Retractacion {
  identity::Signature signature{};
  std::array<std::uint8_t, 32> target{};  // names what is retracted
  identity::IdentityId retractor;
  identity::PublicKey retractor_key{};
  std::uint64_t stamp = 0;

  static Retractacion create(const identity::Keypair& retractor, const std::array<std::uint8_t, 32>& target,
                             std::uint64_t stamp);

  // AttesterMismatch when `retractor` is not the hash of `retractor_key`, else
  // the signature check.
  std::expected<void, FeskyError> verify() const;

  // Retraction tag (19), target, stamp (8, little-endian): 59 bytes.
  std::vector<std::uint8_t> canonical_bytes() const;
};

}  // namespace fesky_core::lifecycle

#pragma once
// Claims about a subject and attestations: a claim signed by an attester.

#include <array>
#include <cstdint>
#include <expected>
#include <vector>

#include "crypto/hash.hpp"
#include "fesky_core/error.hpp"
#include "fesky_core/identity.hpp"

namespace fesky_core::attestation {

struct Claim {
  std::array<std::uint8_t, 32> subject{};
  std::uint64_t stamp = 0;
  std::vector<std::uint8_t> label;
  std::vector<std::uint8_t> value;

  // Claim tag (16), subject, stamp (8), label length (8), label, value length
  // (8), value; integers little-endian. 72 bytes plus both lengths.
  std::vector<std::uint8_t> canonical_bytes() const;
};

struct Attestation {
  Claim claim;
  identity::IdentityId attester;
  identity::PublicKey attester_key{};
  identity::Signature signature{};

  // Signs the claim's canonical bytes with `attester`.
  static Attestation create(const identity::Keypair& attester, Claim claim);

  // AttesterMismatch when `attester` is not the hash of `attester_key` (checked
  // before the signature), else the signature check over the claim.
  std::expected<void, FeskyError> verify() const;

  // BLAKE3 of the claim's canonical bytes, the attester key and the signature.
  crypto::Hash stable_hash() const;
};

}  // namespace fesky_core::attestation

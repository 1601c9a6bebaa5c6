/*
 * Claims become one unambiguous byte string that is signed, checked and hashed. create() signs
 * canonical_bytes(), verify() rebuilds it from the current fields, and stable_hash() covers it
 * again, so a change to its layout breaks existing signatures and hashes.
 */
#include "fesky_core/attestation.hpp"

#include "crypto/blake3.hpp"
#include "format/domain_tags.hpp"
#include "little_endian.hpp"

namespace fesky_core::attestation {

std::vector<std::uint8_t> Claim::canonical_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(format::domain_tags::CLAIM.SIZE + 32 + 8 + 8 + label.size() + 8 + value.size());
  detail::append(out, format::domain_tags::CLAIM.bytes());
  detail::append(out, subject);
  detail::append_le64(out, stamp);
  // The length goes before each text so that label "ab" with value "c" differs from "a" with "bc".
  detail::append_le64(out, label.size());
  detail::append(out, label);
  detail::append_le64(out, value.size());
  detail::append(out, value);
  return out;
}

Attestation Attestation::create(const identity::Keypair& attester, Claim claim) {
  // Sign first: the next statement moves the claim away.
  const auto signature = attester.sign(claim.canonical_bytes());
  return Attestation{std::move(claim), attester.identity_id(), attester.public_key(), signature};
}

std::expected<void, FeskyError> Attestation::verify() const {
  if (identity::IdentityId::from_public_key(attester_key) != attester) {
    return std::unexpected(FeskyError::AttesterMismatch);
  }
  return identity::verify_signature(attester_key, claim.canonical_bytes(), signature);
}

crypto::Hash Attestation::stable_hash() const {
  crypto::Blake3Hasher hasher;
  // The attester id is left out; verify() ties it to the key, which is hashed.
  hasher.update(claim.canonical_bytes()).update(attester_key).update(signature);
  return hasher.finalize();
}

}  // namespace fesky_core::attestation

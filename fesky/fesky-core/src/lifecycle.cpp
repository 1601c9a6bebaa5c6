/*
 * Rotations, revocations and retractions are built and checked around their canonical bytes. Each
 * create() fills in the signed fields first, derives the message from them and signs it last. Each
 * check derives the message again from the current fields, so altering a signed field afterwards
 * makes the signatures fail. The signatures themselves are not part of the message.
 */
#include "fesky_core/lifecycle.hpp"

#include "format/domain_tags.hpp"
#include "format/grafo.hpp"
#include "little_endian.hpp"

namespace fesky_core::lifecycle {

KeyRotation KeyRotation::create(const identity::Keypair& old_key, const identity::Keypair& new_key,
                                std::uint64_t stamp) {
  KeyRotation rotation;
  rotation.old_key = old_key.public_key();
  rotation.new_key = new_key.public_key();
  rotation.stamp = stamp;
  // Keys and stamp must be set by now; a field assigned after this point would not match what was
  // signed.
  const auto message = rotation.canonical_bytes();
  rotation.old_signature = old_key.sign(message);
  rotation.new_signature = new_key.sign(message);
  return rotation;
}

std::expected<void, FeskyError> KeyRotation::verify() const {
  const auto message = canonical_bytes();
  // A failure under the old key returns at once, so the new signature is not examined and its
  // error stays hidden.
  if (auto old_ok = identity::verify_signature(old_key, message, old_signature); !old_ok) return old_ok;
  return identity::verify_signature(new_key, message, new_signature);
}

std::array<std::uint8_t, 91> KeyRotation::canonical_bytes() const {
  return format::grafo::mensaje_rotacion_clave(old_key, new_key, stamp);
}

Revocation Revocation::create(const identity::PublicKey& target_key, RevReason reason, std::uint64_t stamp,
                              std::optional<std::uint64_t> optional_stamp, Signers signers) {
  // The signature list starts empty because the message depends on the other four fields alone.
  Revocation revocation{target_key, reason, stamp, optional_stamp, {}};
  revocation.signatures = multisig::MultiSignature::create(signers, revocation.canonical_bytes());
  return revocation;
}

bool Revocation::signatures_valid() const {
  const auto verdict = signatures.verdict(canonical_bytes());
  // An empty list has no invalid signatures either, so valid > 0 is what rejects it.
  return verdict.invalid == 0 && verdict.valid > 0;
}

std::expected<multisig::Verdict, multisig::MultiSigError> Revocation::verify(
    std::uint64_t required, std::span<const identity::IdentityId> admitted) const {
  // Unlike signatures_valid(), this tolerates invalid signatures as long as enough distinct
  // admitted signers remain.
  return signatures.verify_threshold_in(canonical_bytes(), required, admitted);
}

std::vector<std::uint8_t> Revocation::canonical_bytes() const {
  return format::grafo::mensaje_revocacion_clave(target_key, static_cast<std::uint8_t>(reason), stamp,
                                                 optional_stamp);
}

Retractacion Retractacion::create(const identity::Keypair& retractor,
                                  const std::array<std::uint8_t, 32>& target, std::uint64_t stamp) {
  Retractacion retraction;
  retraction.target = target;
  retraction.retractor = retractor.identity_id();
  retraction.retractor_key = retractor.public_key();
  retraction.stamp = stamp;
  retraction.signature = retractor.sign(retraction.canonical_bytes());
  return retraction;
}

std::expected<void, FeskyError> Retractacion::verify() const {
  // The signed bytes contain neither id nor key, so a wrong id would go unnoticed by the signature
  // check.
  if (identity::IdentityId::from_public_key(retractor_key) != retractor) {
    return std::unexpected(FeskyError::AttesterMismatch);
  }
  return identity::verify_signature(retractor_key, canonical_bytes(), signature);
}

std::vector<std::uint8_t> Retractacion::canonical_bytes() const {
  std::vector<std::uint8_t> out;
  out.reserve(format::domain_tags::RETRACTION.SIZE + 32 + 8);
  detail::append(out, format::domain_tags::RETRACTION.bytes());
  detail::append(out, target);
  detail::append_le64(out, stamp);
  return out;
}

}  // namespace fesky_core::lifecycle

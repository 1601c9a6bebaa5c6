/*
 * Several signatures over one message are created, checked one by one and counted against a
 * threshold. Both threshold methods take their counts from umbral::evaluar and pass them to
 * meets_threshold, which compares distinct signers rather than signatures. evaluar in turn relies
 * on firma_valida for each signature it counts.
 */
#include "fesky_core/multisig.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

namespace fesky_core {
namespace multisig {

std::string to_string(const MultiSigError& error) {
  return fmt::format("multifirma insuficiente: {} firmantes distintos válidos, se requerían {}",
                     error.distinct, error.required);
}

MultiSignature MultiSignature::create(Signers signers, std::span<const std::uint8_t> message) {
  MultiSignature out;
  out.signatures.reserve(signers.size());
  // Binding by reference avoids a copy, which Keypair does not allow. A signer listed twice yields
  // two entries.
  for (const identity::Keypair& key : signers) {
    out.signatures.push_back(SingleSig{key.sign(message), key.identity_id(), key.public_key()});
  }
  return out;
}

bool MultiSignature::firma_valida(const SingleSig& signature, std::span<const std::uint8_t> message) {
  // The id is matched before the signature is checked; otherwise a valid signature could be
  // counted under someone else's id.
  return identity::IdentityId::from_public_key(signature.public_key) == signature.signer &&
         identity::verify_signature(signature.public_key, message, signature.signature).has_value();
}

Verdict MultiSignature::verdict(std::span<const std::uint8_t> message) const {
  return umbral::evaluar(signatures, message);
}

namespace {

std::expected<Verdict, MultiSigError> meets_threshold(const Verdict& verdict, std::uint64_t required) {
  // With one distinct signer and two required, the error carries {1, 2}.
  if (verdict.distinct < required) return std::unexpected(MultiSigError{verdict.distinct, required});
  return verdict;
}

}  // namespace

std::expected<Verdict, MultiSigError> MultiSignature::verify_threshold(std::span<const std::uint8_t> message,
                                                                       std::uint64_t required) const {
  return meets_threshold(verdict(message), required);
}

std::expected<Verdict, MultiSigError> MultiSignature::verify_threshold_in(
    std::span<const std::uint8_t> message, std::uint64_t required,
    std::span<const identity::IdentityId> admitted) const {
  // An empty admitted list is still a list: every signature is skipped and the verdict is {0, 0,
  // 0}.
  return meets_threshold(umbral::evaluar(signatures, message, admitted), required);
}

}  // namespace multisig

namespace umbral {

multisig::Verdict evaluar(std::span<const multisig::SingleSig> signatures,
                          std::span<const std::uint8_t> message,
                          std::optional<std::span<const identity::IdentityId>> admitted) {
  multisig::Verdict verdict;
  // A set, so that three valid signatures by one signer give valid 3 but distinct 1.
  std::set<identity::IdentityId> signers;
  for (const auto& signature : signatures) {
    // Filtering uses the claimed signer id; firma_valida below then proves that claim.
    if (admitted && std::find(admitted->begin(), admitted->end(), signature.signer) == admitted->end())
      continue;
    if (multisig::MultiSignature::firma_valida(signature, message)) {
      ++verdict.valid;
      signers.insert(signature.signer);
    } else {
      ++verdict.invalid;
    }
  }
  verdict.distinct = signers.size();
  return verdict;
}

}  // namespace umbral
}  // namespace fesky_core

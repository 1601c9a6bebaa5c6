#pragma once
// Multi-signatures over one message and their threshold count.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fesky_core/identity.hpp"

namespace fesky_core {

// The key pairs that sign, in order; one may appear more than once.
using Signers = std::span<const std::reference_wrapper<const identity::Keypair>>;

namespace multisig {

struct SingleSig {
  identity::Signature signature{};
  identity::IdentityId signer;
  identity::PublicKey public_key{};
};

struct Verdict {
  std::uint64_t valid = 0;     // counted signatures that verified
  std::uint64_t invalid = 0;   // counted signatures that did not
  std::uint64_t distinct = 0;  // different signer ids among the valid ones

  friend bool operator==(const Verdict&, const Verdict&) = default;
};

struct MultiSigError {
  std::uint64_t distinct = 0;
  std::uint64_t required = 0;

  friend bool operator==(const MultiSigError&, const MultiSigError&) = default;
};

// "multifirma insuficiente: {distinct} firmantes distintos válidos, se requerían {required}".
std::string to_string(const MultiSigError& error);

struct MultiSignature {
  std::vector<SingleSig> signatures;

  // One signature of `message` per signer, in order.
  static MultiSignature create(Signers signers, std::span<const std::uint8_t> message);

  // True when `signer` is the hash of `public_key` and the signature verifies.
  static bool firma_valida(const SingleSig& signature, std::span<const std::uint8_t> message);

  // Every signature counted.
  Verdict verdict(std::span<const std::uint8_t> message) const;

  // The verdict when at least `required` distinct signers are valid (0 always
  // passes); invalid signatures alone do not fail it.
  std::expected<Verdict, MultiSigError> verify_threshold(std::span<const std::uint8_t> message,
                                                         std::uint64_t required) const;
  // The same, counting only signatures whose signer is admitted.
  std::expected<Verdict, MultiSigError> verify_threshold_in(
      std::span<const std::uint8_t> message, std::uint64_t required,
      std::span<const identity::IdentityId> admitted) const;
};

}  // namespace multisig

namespace umbral {

// Counts the signatures over `message`, in order. With `admitted`, a signature
// whose signer is not listed is ignored entirely (neither valid nor invalid).
multisig::Verdict evaluar(std::span<const multisig::SingleSig> signatures,
                          std::span<const std::uint8_t> message,
                          std::optional<std::span<const identity::IdentityId>> admitted = std::nullopt);

}  // namespace umbral
}  // namespace fesky_core

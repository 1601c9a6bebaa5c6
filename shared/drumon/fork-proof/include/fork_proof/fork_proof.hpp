#pragma once
// Proof that a writer signed two different entries for the same position
// after the same predecessor: self-contained, any third party can check it.

#include <cstdint>
#include <optional>

#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "fork_proof/log_firmado.hpp"

namespace fork_proof {

struct ForkProof {
  EntradaFirmada entrada_a;  // from the first log
  EntradaFirmada entrada_b;  // the conflicting one from the second
  crypto::Ed25519PublicKey clave_publica{};
  std::uint64_t seq = 0;  // the contested position
  crypto::Hash previo;    // the predecessor both entries name
  friend bool operator==(const ForkProof&, const ForkProof&) = default;

  // Same position and predecessor in both entries, different digests, and
  // both signatures valid under `clave_publica`.
  bool verificar() const;
};

// The first position where two logs of one key hold different entries after
// the same predecessor. None for different keys, for logs where one extends
// the other, and when the first difference names different predecessors.
std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b);

}  // namespace fork_proof

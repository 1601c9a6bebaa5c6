#pragma once
// Pieces of verification and fork search that start past a known-good prefix,
// so the witness checks only what it has not seen.

#include <cstddef>
#include <expected>
#include <optional>

#include "fork_proof/fork_proof.hpp"
#include "fork_proof/log_firmado.hpp"

namespace fork_proof::detail {

// Verifies entries [desde, end) of `log`, the ones before `desde` being known
// to verify; `previo` is the digest of entry `desde` - 1 (the root for 0).
std::expected<void, ErrorLog> verificar_tramo(const LogFirmado& log, std::size_t desde, crypto::Hash previo);

// detectar_fork with the first `iguales` positions known to hold equal entries.
std::optional<ForkProof> detectar_fork_desde(const LogFirmado& a, const LogFirmado& b, std::size_t iguales);

}  // namespace fork_proof::detail

/*
 * Searches two logs of one key for conflicting entries and checks the proof that results. The
 * search compares digests from a given position on and verifies neither chains nor signatures.
 * `verificar` does that work for the two entries alone, without needing either log.
 */
#include "fork_proof/fork_proof.hpp"

#include <algorithm>

#include "log_internal.hpp"

namespace fork_proof {

bool ForkProof::verificar() const {
  if (entrada_a.seq != seq || entrada_b.seq != seq) return false;
  if (entrada_a.previo != previo || entrada_b.previo != previo) return false;
  const crypto::Hash digest_a = entrada_a.resumen();
  const crypto::Hash digest_b = entrada_b.resumen();
  if (digest_a == digest_b) return false;
  return crypto::ed25519_verify(clave_publica, digest_a.bytes, entrada_a.firma) &&
         crypto::ed25519_verify(clave_publica, digest_b.bytes, entrada_b.firma);
}

namespace detail {

std::optional<ForkProof> detectar_fork_desde(const LogFirmado& a, const LogFirmado& b, std::size_t iguales) {
  if (a.clave_publica != b.clave_publica) return std::nullopt;
  const std::size_t comunes = std::min(a.entradas.size(), b.entradas.size());
  for (std::size_t i = iguales; i < comunes; ++i) {
    const EntradaFirmada& ea = a.entradas[i];
    const EntradaFirmada& eb = b.entradas[i];
    // The digest leaves the signature out, so the same content signed twice is no conflict. Only
    // the first difference counts: there the search ends, with a proof or with none.
    if (ea.resumen() == eb.resumen()) continue;
    if (ea.previo != eb.previo) return std::nullopt;
    return ForkProof{ea, eb, a.clave_publica, ea.seq, ea.previo};
  }
  return std::nullopt;
}

}  // namespace detail

std::optional<ForkProof> detectar_fork(const LogFirmado& a, const LogFirmado& b) {
  return detail::detectar_fork_desde(a, b, 0);
}

}  // namespace fork_proof

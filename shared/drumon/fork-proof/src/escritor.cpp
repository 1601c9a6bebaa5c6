/*
 * Creates and extends a signed log under one key. The factories turn a seed into a key pair and
 * start a log at a root; resuming also adopts an existing log once its key and chain check out.
 * From then on `anexar` links each new entry to `cabeza()`, signs it and stores it.
 */
#include "fork_proof/escritor.hpp"

#include <algorithm>

#include "crypto/blake3.hpp"
#include "crypto/secret_bytes.hpp"

namespace fork_proof {

namespace {

// The account and thread writers never sign with the given seed itself.
crypto::Ed25519KeyPair par_derivado(Semilla semilla) {
  crypto::SecretBytes seed(crypto::ED25519_SEED_BYTES);
  crypto::Blake3Hasher().update(semilla).finalize_into(seed.bytes());
  return crypto::Ed25519KeyPair(seed.fixed<crypto::ED25519_SEED_BYTES>());
}

}  // namespace

Escritor::Escritor(crypto::Ed25519KeyPair par, const crypto::Hash& raiz) : par_(std::move(par)), raiz_(raiz) {
  log_.clave_publica = par_.public_key();
}

Escritor Escritor::desde_semilla(Semilla semilla) {
  return desde_semilla_con_raiz(semilla, crypto::Hash{});
}

Escritor Escritor::desde_semilla_con_raiz(Semilla semilla, const crypto::Hash& raiz) {
  return Escritor(par_derivado(semilla), raiz);
}

std::optional<Escritor> Escritor::desde_semilla_estandar_con_raiz(Semilla semilla, const crypto::Hash& raiz) {
  if (std::all_of(semilla.begin(), semilla.end(), [](std::uint8_t b) { return b == 0; })) return std::nullopt;
  return Escritor(crypto::Ed25519KeyPair(semilla), raiz);
}

std::optional<Escritor> Escritor::reanudar_desde(Semilla semilla, LogFirmado log, const crypto::Hash& raiz) {
  Escritor escritor = desde_semilla_con_raiz(semilla, raiz);
  // `verificar_desde` checks signatures against the log's own key, so without this test another
  // writer's valid log would pass and then receive entries signed with this key.
  if (log.clave_publica != escritor.clave_publica()) return std::nullopt;
  if (!log.verificar_desde(raiz)) return std::nullopt;
  escritor.log_ = std::move(log);
  return escritor;
}

std::optional<Escritor> Escritor::reanudar(Semilla semilla, LogFirmado log) {
  return reanudar_desde(semilla, std::move(log), crypto::Hash{});
}

crypto::Hash Escritor::cabeza() const {
  return log_.entradas.empty() ? raiz_ : log_.entradas.back().resumen();
}

void Escritor::anexar(std::vector<std::uint8_t> carga) {
  EntradaFirmada entrada;
  entrada.seq = log_.entradas.size();
  // The head is read before the push, so entry 0 names the root and entry 3 the digest of entry 2.
  // The digest covers `seq`, `previo` and `carga`, so all three are set before signing.
  entrada.previo = cabeza();
  entrada.carga = std::move(carga);
  entrada.firma = par_.sign(entrada.resumen().bytes);
  log_.entradas.push_back(std::move(entrada));
}

crypto::Ed25519Signature Escritor::firmar_mensaje(std::span<const std::uint8_t> mensaje) const {
  return par_.sign(mensaje);
}

}  // namespace fork_proof

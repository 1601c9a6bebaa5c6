/*
 * Computes entry digests and walks a log's chain against them. Each digest is both the message
 * that entry's signature covers and the `previo` the next entry must name, so one pass carries it
 * forward from the root. The public checks start at entry 0, while `verificar_tramo` can start
 * later if given the digest just before.
 */
#include "fork_proof/log_firmado.hpp"

#include "crypto/blake3.hpp"
#include "little_endian.hpp"
#include "log_internal.hpp"

namespace fork_proof {

std::string_view to_string(ErrorLog error) {
  switch (error) {
    case ErrorLog::Secuencia:
      return "una entrada del log no está en su posición";
    case ErrorLog::Cadena:
      return "una entrada del log no sigue a la anterior";
    case ErrorLog::Firma:
      return "una firma del log no es válida";
  }
  return "error de log desconocido";
}

crypto::Hash EntradaFirmada::resumen() const {
  crypto::Blake3Hasher hasher;
  // The two fixed-width fields, 8 and 32 bytes, come before the payload, so its start is
  // unambiguous without a length.
  hasher.update(detail::le64(seq));
  hasher.update(previo.bytes);
  hasher.update(carga);
  return hasher.finalize();
}

bool EntradaFirmada::verificar_firma(const crypto::Ed25519PublicKey& clave) const {
  const crypto::Hash digest = resumen();
  return crypto::ed25519_verify(clave, digest.bytes, firma);
}

namespace detail {

std::expected<void, ErrorLog> verificar_tramo(const LogFirmado& log, std::size_t desde, crypto::Hash previo) {
  for (std::size_t i = desde; i < log.entradas.size(); ++i) {
    const EntradaFirmada& entrada = log.entradas[i];
    // The order of the tests decides the error: a changed `seq` or `previo` would also break the
    // signature, but is reported as its own kind because the signature is tested last.
    if (entrada.seq != i) return std::unexpected(ErrorLog::Secuencia);
    if (entrada.previo != previo) return std::unexpected(ErrorLog::Cadena);
    const crypto::Hash digest = entrada.resumen();
    if (!crypto::ed25519_verify(log.clave_publica, digest.bytes, entrada.firma)) {
      return std::unexpected(ErrorLog::Firma);
    }
    previo = digest;
  }
  return {};
}

}  // namespace detail

std::expected<void, ErrorLog> LogFirmado::verificar_desde(const crypto::Hash& raiz) const {
  return detail::verificar_tramo(*this, 0, raiz);
}

std::expected<void, ErrorLog> LogFirmado::verificar() const {
  return verificar_desde(crypto::Hash{});
}

crypto::Hash LogFirmado::cabeza() const {
  return entradas.empty() ? crypto::Hash{} : entradas.back().resumen();
}

}  // namespace fork_proof

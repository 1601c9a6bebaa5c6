#pragma once
// The only writer of a signed log: it holds the key pair and the chain's root,
// and appends signed entries. It moves but never copies, so one key never
// ends up writing two diverging logs by accident.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "fork_proof/log_firmado.hpp"

namespace fork_proof {

using Semilla = std::span<const std::uint8_t, 32>;

class Escritor {
 public:
  // The Ed25519 seed is the BLAKE3 digest of `semilla`; empty log, zero root.
  static Escritor desde_semilla(Semilla semilla);
  static Escritor desde_semilla_con_raiz(Semilla semilla, const crypto::Hash& raiz);
  // `semilla` is the Ed25519 seed itself (RFC 8032); none for all zero bytes.
  static std::optional<Escritor> desde_semilla_estandar_con_raiz(Semilla semilla, const crypto::Hash& raiz);

  // Continues `log` with the key `desde_semilla` derives: none unless that key
  // is the log's and the log verifies from `raiz`.
  static std::optional<Escritor> reanudar_desde(Semilla semilla, LogFirmado log, const crypto::Hash& raiz);
  static std::optional<Escritor> reanudar(Semilla semilla, LogFirmado log);

  Escritor(Escritor&&) noexcept = default;
  Escritor& operator=(Escritor&&) noexcept = default;

  // The last entry's digest, or the root while the log is empty (unlike
  // `LogFirmado::cabeza`, which gives zeros then).
  crypto::Hash cabeza() const;

  // Appends one entry signed over its digest.
  void anexar(std::vector<std::uint8_t> carga);

  // A deterministic signature of any bytes under the writer's key.
  crypto::Ed25519Signature firmar_mensaje(std::span<const std::uint8_t> mensaje) const;

  const LogFirmado& log() const { return log_; }
  const crypto::Ed25519PublicKey& clave_publica() const { return log_.clave_publica; }
  const crypto::Hash& raiz() const { return raiz_; }

 private:
  Escritor(crypto::Ed25519KeyPair par, const crypto::Hash& raiz);

  LogFirmado log_;
  crypto::Ed25519KeyPair par_;
  crypto::Hash raiz_;
};

}  // namespace fork_proof

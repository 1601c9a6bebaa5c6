#pragma once
// A witness: a third party that keeps, per public key, the latest signed log
// and the latest epoch seal it has been shown, and says of each new one
// whether it is new, repeated, an advance, a regression or a conflict.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>

#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "fork_proof/fork_proof.hpp"
#include "fork_proof/log_firmado.hpp"
#include "fork_proof/monotonico.hpp"
#include "format/tipos.hpp"

namespace fork_proof::testigo {

// A short summary of a log.
struct PuntoLog {
  crypto::Ed25519PublicKey clave_publica{};
  crypto::Hash cabeza;  // the last entry's digest, zeros for an empty log
  std::uint64_t longitud = 0;
  friend bool operator==(const PuntoLog&, const PuntoLog&) = default;
};

enum class ResultadoPunto : std::uint8_t {
  Desconocido = 0,  // no log stored for the key
  Coincide = 1,
  Contradice = 2,
  Adelantado = 3,  // the point claims more entries than the stored log has
};

namespace observacion_log {
struct Nuevo {
  friend bool operator==(const Nuevo&, const Nuevo&) = default;
};
struct SinNovedad {
  friend bool operator==(const SinNovedad&, const SinNovedad&) = default;
};
struct Avanza {
  std::uint64_t nuevas = 0;  // entries added to the stored log
  friend bool operator==(const Avanza&, const Avanza&) = default;
};
struct Fork {
  ForkProof prueba;
  friend bool operator==(const Fork&, const Fork&) = default;
};
struct Invalido {
  ErrorLog error = ErrorLog::Secuencia;
  friend bool operator==(const Invalido&, const Invalido&) = default;
};
}  // namespace observacion_log

using ObservacionLog =
    std::variant<observacion_log::Nuevo, observacion_log::SinNovedad, observacion_log::Avanza,
                 observacion_log::Fork, observacion_log::Invalido>;

namespace observacion_sello {
struct Nuevo {
  friend bool operator==(const Nuevo&, const Nuevo&) = default;
};
struct Repetido {
  friend bool operator==(const Repetido&, const Repetido&) = default;
};
struct Avanza {
  std::uint64_t aumento = 0;  // growth of the spent total
  friend bool operator==(const Avanza&, const Avanza&) = default;
};
// As when comparing the seals themselves.
using Retroceso = monotonico::cotejo::Retroceso;
using Bifurcacion = monotonico::cotejo::Bifurcacion;
struct Invalido {
  friend bool operator==(const Invalido&, const Invalido&) = default;
};
struct AnclaRota {
  std::uint64_t aumento = 0;
  friend bool operator==(const AnclaRota&, const AnclaRota&) = default;
};
}  // namespace observacion_sello

using ObservacionSello =
    std::variant<observacion_sello::Nuevo, observacion_sello::Repetido, observacion_sello::Avanza,
                 observacion_sello::Retroceso, observacion_sello::Bifurcacion, observacion_sello::Invalido,
                 observacion_sello::AnclaRota>;

class Testigo {
 public:
  // The stored copies; null when none is stored for the key.
  const LogFirmado* log(const crypto::Ed25519PublicKey& clave) const;
  const format::tipos::SelloEpoca* sello(const crypto::Ed25519PublicKey& clave) const;

  // The summary of the stored log for `clave`; none when there is none.
  std::optional<PuntoLog> checkpoint(const crypto::Ed25519PublicKey& clave) const;
  ResultadoPunto cotejar(const PuntoLog& punto) const;

  // Logs are verified from the all-zero root. Only a valid longer log that
  // does not fork replaces the stored one.
  ObservacionLog observar_log(const LogFirmado& log);
  // A valid seal that continues the stored one replaces it; so does one with
  // a broken anchor (reported as such), whose epoch and total did not go back.
  ObservacionSello observar_sello(const format::tipos::SelloEpoca& sello);

 private:
  std::map<crypto::Ed25519PublicKey, LogFirmado> logs_;
  std::map<crypto::Ed25519PublicKey, format::tipos::SelloEpoca> sellos_;
};

}  // namespace fork_proof::testigo

#pragma once
// Sovereign accounts: a signed log of spending steps whose total only grows,
// cut into epochs. Each epoch's log starts from a root committing to the
// epoch, the total carried in and the previous epoch's seal; an epoch seal
// summarises the state so others can check, compare and rebuild it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "fork_proof/escritor.hpp"
#include "fork_proof/log_firmado.hpp"
#include "format/tipos.hpp"

namespace fork_proof::monotonico {

inline constexpr std::size_t GENESIS = 85;

// BLAKE3 of the 85-byte genesis: the genesis tag, version 1 (u16), the epoch,
// the base total (u64s) and the anchor, integers little-endian.
crypto::Hash raiz_cuenta(std::uint64_t epoca, std::uint64_t base, const crypto::Hash& ancla);
std::array<std::uint8_t, GENESIS> genesis_cuenta(std::uint64_t epoca, std::uint64_t base,
                                                 const crypto::Hash& ancla);

// One spending step, the payload of one log entry.
struct Avance {
  static constexpr std::size_t CARGA = 48;

  std::uint64_t epoca = 0;
  std::uint64_t monto = 0;
  crypto::Hash referencia;  // what the spending is for, or zeros
  friend bool operator==(const Avance&, const Avance&) = default;

  // `epoca` and `monto` little-endian, then `referencia`.
  std::array<std::uint8_t, CARGA> a_carga() const;
  // None for any length but 48.
  static std::optional<Avance> de_carga(std::span<const std::uint8_t> carga);
};

class CuentaSoberana {
 public:
  // Epoch `epoca` from nothing: base 0, zero anchor.
  static CuentaSoberana nueva(Semilla semilla, std::uint64_t epoca);
  // Epoch `epoca` carrying `base` in, with a zero anchor.
  static CuentaSoberana reanudar(Semilla semilla, std::uint64_t epoca, std::uint64_t base);
  // Epoch `epoca` carrying `base` in, anchored on the previous seal's hash.
  static CuentaSoberana reanudar_tras(Semilla semilla, std::uint64_t epoca, std::uint64_t base,
                                      const crypto::Hash& ancla);

  // Appends the step and returns the new total, which saturates at 2^64 - 1
  // (the step is appended all the same).
  std::uint64_t gastar(std::uint64_t monto);
  std::uint64_t gastar_por(const crypto::Hash& referencia, std::uint64_t monto);

  // The signed summary of the epoch so far.
  format::tipos::SelloEpoca sellar() const;

  const Escritor& escritor() const { return escritor_; }
  std::uint64_t gastado() const { return gastado_; }
  std::uint64_t epoca() const { return epoca_; }
  std::uint64_t base() const { return base_; }
  const crypto::Hash& ancla() const { return ancla_; }

 private:
  CuentaSoberana(Escritor escritor, std::uint64_t epoca, std::uint64_t base, const crypto::Hash& ancla);

  Escritor escritor_;
  std::uint64_t gastado_;
  std::uint64_t epoca_;
  std::uint64_t base_;
  crypto::Hash ancla_;
};

// The total of an epoch's log: none unless the log verifies from the epoch's
// root and every entry is a step of that epoch, with no overflow.
std::optional<std::uint64_t> reconstruir_gasto(const LogFirmado& log, std::uint64_t epoca, std::uint64_t base,
                                               const crypto::Hash& ancla);

// The seal's key and signature read, and the signature verifies over its message.
bool verificar_sello(const format::tipos::SelloEpoca& sello);
// The seal carries `clave`, `epoca` and `gastado`, and verifies.
bool sello_concuerda(const format::tipos::SelloEpoca& sello, std::uint64_t epoca, std::uint64_t gastado,
                     const crypto::Ed25519PublicKey& clave);

namespace cotejo {
struct ClaveAjena {
  friend bool operator==(const ClaveAjena&, const ClaveAjena&) = default;
};
struct FirmaInvalida {
  friend bool operator==(const FirmaInvalida&, const FirmaInvalida&) = default;
};
struct Coherente {
  friend bool operator==(const Coherente&, const Coherente&) = default;
};
// A counter went backwards: the earlier seal's value, then the later one's.
struct Retroceso {
  std::uint64_t antes = 0;
  std::uint64_t despues = 0;
  friend bool operator==(const Retroceso&, const Retroceso&) = default;
};
// One epoch, two conflicting histories.
struct Bifurcacion {
  friend bool operator==(const Bifurcacion&, const Bifurcacion&) = default;
};
// A later epoch not anchored on the earlier seal's hash.
struct AnclaRota {
  friend bool operator==(const AnclaRota&, const AnclaRota&) = default;
};
}  // namespace cotejo

using ResultadoCotejo = std::variant<cotejo::ClaveAjena, cotejo::FirmaInvalida, cotejo::Coherente,
                                     cotejo::Retroceso, cotejo::Bifurcacion, cotejo::AnclaRota>;

// Whether seal `b` can follow seal `a` of the account with key `clave`.
ResultadoCotejo cotejar_sello(const format::tipos::SelloEpoca& a, const format::tipos::SelloEpoca& b,
                              const crypto::Ed25519PublicKey& clave);

}  // namespace fork_proof::monotonico

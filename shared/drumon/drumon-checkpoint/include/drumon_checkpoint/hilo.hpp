#pragma once
// Checkpoint threads: a signed log whose entries are records (note
// checkpoints or proposals) in their canonical bytes, written from the zero
// root, read back whole or turned into bus events.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "drumon_checkpoint/checkpoint.hpp"
#include "drumon_core/evento.hpp"
#include "fork_proof/escritor.hpp"
#include "fork_proof/log_firmado.hpp"

namespace drumon_checkpoint {

struct Veredicto {
  std::uint32_t codigo = 0;
  std::vector<std::uint64_t> valores;
  COMPACT_FIELDS(codigo, valores)
  friend bool operator==(const Veredicto&, const Veredicto&) = default;
};

struct Propuesta {
  crypto::Hash hash_a;
  crypto::Hash hash_b;
  std::string texto_a;
  std::string texto_b;
  std::optional<Veredicto> veredicto;
  std::uint64_t valor_64 = 0;
  COMPACT_FIELDS(hash_a, hash_b, texto_a, texto_b, veredicto, valor_64)
  friend bool operator==(const Propuesta&, const Propuesta&) = default;
};

// One entry of a thread: its variant index, then the record.
struct Registro {
  std::variant<Checkpoint, Propuesta> contenido;
  COMPACT_FIELDS(contenido)
  friend bool operator==(const Registro&, const Registro&) = default;

  // The canonical bytes, refused when they would not read back (a text that
  // is not UTF-8).
  std::expected<compact::Bytes, compact::CompactError> codificar() const;
  // The canonical bytes; empty when `codificar` refuses.
  compact::Bytes canonizar() const;
  // One record from the front of `carga`; trailing bytes are ignored.
  static std::expected<Registro, compact::CompactError> desde_carga(std::span<const std::uint8_t> carga);
};

// Why a thread cannot be read. The first three are the log's own errors with
// the same codes.
enum class ErrorHilo : std::uint8_t {
  Secuencia = 0,
  Cadena = 1,
  Firma = 2,
  CargaIlegible = 3,  // an entry is not a record
};

std::string_view to_string(ErrorHilo error);

// Appends the record as one signed entry. A record that cannot be encoded is
// refused and nothing is appended, so the thread stays readable.
std::expected<void, compact::CompactError> registrar(fork_proof::Escritor& escritor,
                                                     const Registro& registro);

// Every record, in order, after verifying the log from the zero root; the
// first bad entry fails the whole thread.
std::expected<std::vector<Registro>, ErrorHilo> leer_hilo(const fork_proof::LogFirmado& log);

// The thread's checkpoints as bus events (no cause, version 1); proposals are skipped.
std::expected<std::vector<drumon_core::Evento>, ErrorHilo> eventos_del_hilo(
    const fork_proof::LogFirmado& log);

}  // namespace drumon_checkpoint

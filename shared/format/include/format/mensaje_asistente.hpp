/*
 * Defines the records of an assistant exchange and the one envelope that is encoded and decoded
 * whole. A MensajeAsistente holds a query with its context, a proposal carrying one action, or an
 * error; each alternative has an id, but no record here relates one message's id to another's.
 * There is no version field either, so both ends must agree on the layout beforehand.
 */
#pragma once
// Messages exchanged with an assistant, in the compact encoding.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"

namespace format::cable {

struct Contexto {
  std::vector<std::string> textos;
  std::optional<crypto::Hash> hash_1;
  std::optional<crypto::Hash> hash_2;
  COMPACT_FIELDS(textos, hash_1, hash_2)
  friend bool operator==(const Contexto&, const Contexto&) = default;
};

namespace accion {
struct InstalarApp {
  std::uint32_t numero = 0;
  COMPACT_FIELDS(numero)
  friend bool operator==(const InstalarApp&, const InstalarApp&) = default;
};
struct LanzarApp {
  crypto::Hash app;
  COMPACT_FIELDS(app)
  friend bool operator==(const LanzarApp&, const LanzarApp&) = default;
};
struct Notar {
  crypto::Hash hash;
  COMPACT_FIELDS(hash)
  friend bool operator==(const Notar&, const Notar&) = default;
};
struct CambiarConfiguracion {
  std::string ajuste;
  COMPACT_FIELDS(ajuste)
  friend bool operator==(const CambiarConfiguracion&, const CambiarConfiguracion&) = default;
};
}  // namespace accion

using AccionPropuesta =
    std::variant<accion::InstalarApp, accion::LanzarApp, accion::Notar, accion::CambiarConfiguracion>;

// The variants of MensajeAsistente, outside it so the variant is default-constructible.
namespace mensaje {
struct Consulta {
  std::uint64_t id = 0;
  std::string texto;
  Contexto contexto;
  COMPACT_FIELDS(id, texto, contexto)
  friend bool operator==(const Consulta&, const Consulta&) = default;
};
struct Propuesta {
  std::uint64_t id = 0;
  // Default construction picks the first alternative, InstalarApp with numero 0, so an action left
  // unset still looks like a real one.
  AccionPropuesta accion;
  std::string texto;
  // Compared as a float: a NaN makes a proposal unequal even to its own copy, while 0.0 and -0.0
  // match.
  float puntaje = 0;
  COMPACT_FIELDS(id, accion, texto, puntaje)
  friend bool operator==(const Propuesta&, const Propuesta&) = default;
};
struct Error {
  std::uint64_t id = 0;
  std::string texto;
  COMPACT_FIELDS(id, texto)
  friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace mensaje

struct MensajeAsistente {
  // Left unset, this is a Consulta with id 0 and empty text, not an empty state.
  std::variant<mensaje::Consulta, mensaje::Propuesta, mensaje::Error> mensaje;
  COMPACT_FIELDS(mensaje)
  friend bool operator==(const MensajeAsistente&, const MensajeAsistente&) = default;

  std::expected<compact::Bytes, compact::CompactError> serializar() const;
  // One message from the start of `bytes`; what follows it is ignored.
  static std::expected<MensajeAsistente, compact::CompactError> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::cable

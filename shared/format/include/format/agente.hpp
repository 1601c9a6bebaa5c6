#pragma once
// Agent grants: a level granted to one named agent (or "*" for all) from an
// instant on, with an optional end, and the message its signature covers.
// Nothing here signs or verifies: a decoded grant authenticates nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/ed25519.hpp"
#include "format/fallo.hpp"

namespace format::agente {

inline constexpr std::uint8_t VERSION_MENSAJE = 0x01;

struct ConcesionAgente {
  std::string agente;  // a name, or "*" for every agent
  std::uint32_t nivel = 0;
  std::string texto;
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta;  // none: no end
  crypto::Ed25519PublicKey clave{};
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(agente, nivel, texto, desde, hasta, clave, firma)
  friend bool operator==(const ConcesionAgente&, const ConcesionAgente&) = default;

  // The low 8 bits of `nivel` when the grant names `nombre` (exactly, or by
  // "*") and desde <= t < hasta; 0 otherwise, as for a level of 0x100.
  std::uint8_t concede(std::string_view nombre, std::uint64_t t) const;
  std::vector<std::uint8_t> mensaje() const;

  Resultado<compact::Bytes> serializar() const;
  // Only the encoding is checked.
  static Resultado<ConcesionAgente> deserializar(std::span<const std::uint8_t> bytes);
};

// Agent-grant tag (20), version, then agente, nivel, texto, desde and hasta,
// texts behind u32 lengths, integers little-endian, hasta behind 00 or 01:
// 42 + |agente| + |texto| bytes, 8 more with an end. `clave` and `firma` take
// no part.
std::vector<std::uint8_t> mensaje_concesion_agente(std::string_view agente, std::uint32_t nivel,
                                                   std::string_view texto, std::uint64_t desde,
                                                   std::optional<std::uint64_t> hasta);

}  // namespace format::agente

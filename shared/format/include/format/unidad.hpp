#pragma once
// Unit grants: a level granted to one named unit from an instant on, with an
// optional end, and the message its signature covers. Nothing here signs or
// verifies: a decoded grant authenticates nothing.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/ed25519.hpp"
#include "format/fallo.hpp"

namespace format::unidad {

inline constexpr std::uint8_t VERSION_MENSAJE = 0x01;

struct ConcesionUnidad {
  std::string unidad;
  std::uint32_t nivel = 0;
  std::uint64_t desde = 0;
  std::optional<std::uint64_t> hasta;  // none: no end
  crypto::Ed25519PublicKey clave{};
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(unidad, nivel, desde, hasta, clave, firma)
  friend bool operator==(const ConcesionUnidad&, const ConcesionUnidad&) = default;

  std::vector<std::uint8_t> mensaje() const;

  Resultado<compact::Bytes> serializar() const;
  // Only the encoding is checked.
  static Resultado<ConcesionUnidad> deserializar(std::span<const std::uint8_t> bytes);
};

// Unit-grant tag (19), version, the unit behind its u32 length, nivel and
// desde little-endian, hasta behind 00 or 01: 37 + |unidad| bytes, 8 more
// with an end. `clave` and `firma` take no part.
std::vector<std::uint8_t> mensaje_concesion_unidad(std::string_view unidad, std::uint32_t nivel,
                                                   std::uint64_t desde, std::optional<std::uint64_t> hasta);

}  // namespace format::unidad

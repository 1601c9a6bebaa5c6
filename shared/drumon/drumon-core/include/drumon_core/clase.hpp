#pragma once
// The class of a bus event. The enumerator's value is its code on the wire.

#include <cstdint>
#include <optional>
#include <string_view>

#include "compact/compact.hpp"

namespace drumon_core {

enum class Clase : std::uint8_t {
  Notificacion,
  Captura,
  Clip,
  Checkpoint,
  Ventana,
  Disparo,
  Tiempo,
  Hueco,
  Evaluacion,
  Resultado,
  Correo,
  Unidad,
  Energia,
};
COMPACT_ENUM(Clase, 13)

inline constexpr std::size_t CLASES = 13;

// The class's slug, e.g. "checkpoint".
std::string_view slug(Clase clase);
std::string_view to_string(Clase clase);

// The class whose slug is exactly `texto` (case-sensitive), or none.
std::optional<Clase> de_slug(std::string_view texto);
// The same mapping as de_slug.
std::optional<Clase> desde_slug(std::string_view texto);

}  // namespace drumon_core

#pragma once
// A common colouring for the sections of several canvases: sections linked
// across canvases by the caller's atom pairs (an alignment's, say) fall into
// one class; classes are numbered by first appearance, and each index maps to
// one of eight fixed colours.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "crypto/uuid.hpp"
#include "dravo_seccion/secciones.hpp"

namespace dravo_seccion::color {

using Rgb = std::array<std::uint8_t, 3>;

inline constexpr std::array<Rgb, 8> PALETA_SECCIONES = {{
    {0x5E, 0xB8, 0x7C},
    {0x60, 0x96, 0xDC},
    {0xEE, 0xB2, 0x35},
    {0xD0, 0x6E, 0xC4},
    {0x60, 0xC8, 0xC8},
    {0xE6, 0x78, 0x64},
    {0xAA, 0x96, 0xEB},
    {0xBE, 0xC8, 0x5A},
}};

// One canvas: its atom order and its sections, both borrowed.
struct Lienzo {
  std::span<const Uuid> atomos;
  const Secciones& secciones;
};

using ParAtomos = std::pair<Uuid, Uuid>;

struct ClasesSeccion {
  std::map<Uuid, std::size_t> clases;  // section -> class index
  std::size_t total = 0;               // indices in use: 0 to total - 1

  // The classes of every section listed in the canvases (in the caller's
  // order), sections joined through the atom pairs.
  static ClasesSeccion nueva(std::span<const Lienzo> lienzos, std::span<const ParAtomos> pares);

  // None for a section that was in no canvas.
  std::optional<std::size_t> clase(const Uuid& seccion) const;
  // The palette colour of the class index modulo 8; none without a class.
  std::optional<Rgb> color(const Uuid& seccion) const;
};

}  // namespace dravo_seccion::color

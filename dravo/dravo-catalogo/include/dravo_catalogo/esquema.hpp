#pragma once
// Outline entries and their heading lines.

#include <cstdint>
#include <string>

namespace dravo_catalogo::esquema {

struct EntradaEsquema {
  std::string titulo;
  std::uint8_t nivel = 0;  // heading level; 0 gives a line with no "#"
  friend bool operator==(const EntradaEsquema&, const EntradaEsquema&) = default;
};

// `nivel` times "#", one space, then the title.
std::string texto_de_entrada(const EntradaEsquema& entrada);

}  // namespace dravo_catalogo::esquema

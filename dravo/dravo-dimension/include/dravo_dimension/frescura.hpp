#pragma once
// Whether the sections of a derived canvas still need generating, judged from
// the alignment chart between it and its source: a section whose atoms are
// all covered, and only by fresh alignments, is up to date. Both atom sides of
// an alignment count, so either canvas may be side a.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "crypto/uuid.hpp"

namespace dravo_align {
struct CartaHebras;
}

namespace dravo_seccion {
struct Seccion;
}

namespace dravo_dimension::frescura {

enum class Motivo : std::uint8_t {
  SinCubrir,  // no atom is aligned
  Desfasada,  // some atom is aligned, and some is not or some covering alignment is stale
  Fresca,     // every atom covered by fresh alignments only; also a section without atoms
};

Motivo motivo_de(const dravo_align::CartaHebras& carta, const dravo_seccion::Seccion& seccion);

// True when some section with atoms is not fresh.
bool hay_trabajo(const dravo_align::CartaHebras& carta, std::span<const dravo_seccion::Seccion> secciones);

// (motivo, section id) of every section with atoms that is not fresh, in
// list order.
std::vector<std::pair<Motivo, crypto::Uuid>> secciones_a_regenerar(
    const dravo_align::CartaHebras& carta, std::span<const dravo_seccion::Seccion> secciones);

}  // namespace dravo_dimension::frescura

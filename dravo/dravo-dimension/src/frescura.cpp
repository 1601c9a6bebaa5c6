/*
 * Judges whether sections are still covered by up-to-date alignments of a chart and lists those
 * that need regenerating. motivo_de gives the verdict for one section; the other two functions
 * apply it to a list, one collecting the reasons, the other stopping at the first.
 */
#include "dravo_dimension/frescura.hpp"

#include "dravo_align/carta.hpp"
#include "dravo_seccion/secciones.hpp"

namespace dravo_dimension::frescura {

Motivo motivo_de(const dravo_align::CartaHebras& carta, const dravo_seccion::Seccion& seccion) {
  if (seccion.atomos.empty()) return Motivo::Fresca;
  bool some_covered = false;
  bool all_covered = true;
  bool some_stale = false;
  for (const crypto::Uuid& atomo : seccion.atomos) {
    bool covered = false;
    for (const auto& a : carta.alineamientos) {
      // The atom may stand on either side of the alignment, and one stale alignment marks the
      // section even if others of that atom are fresh.
      if (a.atomo_a != atomo && a.atomo_b != atomo) continue;
      covered = true;
      if (!a.fresco) some_stale = true;
    }
    some_covered = some_covered || covered;
    all_covered = all_covered && covered;
  }
  if (!some_covered) return Motivo::SinCubrir;
  // Partial cover counts as stale: with two atoms and a fresh alignment for one, some_covered is
  // true and all_covered false, giving Desfasada.
  return all_covered && !some_stale ? Motivo::Fresca : Motivo::Desfasada;
}

std::vector<std::pair<Motivo, crypto::Uuid>> secciones_a_regenerar(
    const dravo_align::CartaHebras& carta, std::span<const dravo_seccion::Seccion> secciones) {
  std::vector<std::pair<Motivo, crypto::Uuid>> out;
  for (const auto& seccion : secciones) {
    if (seccion.atomos.empty()) continue;
    const Motivo motivo = motivo_de(carta, seccion);
    if (motivo != Motivo::Fresca) out.emplace_back(motivo, seccion.id);
  }
  return out;
}

bool hay_trabajo(const dravo_align::CartaHebras& carta, std::span<const dravo_seccion::Seccion> secciones) {
  for (const auto& seccion : secciones) {
    if (!seccion.atomos.empty() && motivo_de(carta, seccion) != Motivo::Fresca) return true;
  }
  return false;
}

}  // namespace dravo_dimension::frescura

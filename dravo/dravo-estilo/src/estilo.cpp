/*
 * Implements the overlaying of optional style attributes and the canvas-level store built on it.
 * The base, the section entries and the zone migration all go through EstiloTexto::aplicar, so one
 * rule decides which value wins. Ranges stay apart from that: they are only appended, listed,
 * cleared and scanned for their size.
 */
#include "dravo_estilo/estilo.hpp"

#include <cmath>

namespace dravo_estilo {
namespace {

template <class T>
void overlay(std::optional<T>& under, const std::optional<T>& over) {
  // Tests presence, not value: a set false or zero still replaces what lies underneath, and an
  // overlay can never unset an attribute.
  if (over) under = over;
}

void widen(std::optional<float>& largest, const std::optional<float>& size) {
  if (!size) return;
  // A NaN taken first gives way to a later number, and stays only if no number follows.
  largest = largest ? std::fmax(*largest, *size) : *size;  // fmax ignores a NaN operand
}

}  // namespace

bool EstiloTexto::es_vacio() const {
  return !color && !fondo && !fuente && !size_px && !segunda_medida && !marca_1 && !marca_2 && !marca_3;
}

EstiloTexto EstiloTexto::merge(const EstiloTexto& otro) const {
  EstiloTexto out = *this;
  out.aplicar(otro);
  return out;
}

// A new attribute needs a line here and a term in es_vacio, or it would be lost in overlays and
// ranges setting only it would be dropped.
void EstiloTexto::aplicar(const EstiloTexto& otro) {
  overlay(color, otro.color);
  overlay(fondo, otro.fondo);
  overlay(fuente, otro.fuente);
  overlay(size_px, otro.size_px);
  overlay(segunda_medida, otro.segunda_medida);
  overlay(marca_1, otro.marca_1);
  overlay(marca_2, otro.marca_2);
  overlay(marca_3, otro.marca_3);
}

void EstiloLienzo::set_base(const EstiloTexto& estilo) {
  base.aplicar(estilo);
}

void EstiloLienzo::set_seccion(const Uuid& seccion, const EstiloTexto& estilo) {
  secciones[seccion].aplicar(estilo);
}

EstiloTexto EstiloLienzo::estilo_de_seccion(const Uuid& seccion) const {
  const auto it = secciones.find(seccion);
  return it != secciones.end() ? base.merge(it->second) : base;
}

void EstiloLienzo::set_span(const Uuid& atomo, std::uint64_t inicio, std::uint64_t fin, EstiloTexto estilo) {
  // Checked before spans[atomo], which would otherwise leave an empty entry and make es_vacio
  // false.
  if (inicio >= fin || estilo.es_vacio()) return;
  spans[atomo].push_back(SpanEstilo{inicio, fin, std::move(estilo)});
}

std::span<const SpanEstilo> EstiloLienzo::spans_de(const Uuid& atomo) const {
  const auto it = spans.find(atomo);
  if (it == spans.end()) return {};
  // A view into the stored vector: adding ranges to this atom or clearing it may leave the view
  // dangling.
  return it->second;
}

void EstiloLienzo::limpiar_spans(const Uuid& atomo) {
  spans.erase(atomo);
}

bool EstiloLienzo::es_vacio() const {
  return base.es_vacio() && secciones.empty() && spans.empty();
}

std::optional<float> EstiloLienzo::max_size_px() const {
  std::optional<float> largest = base.size_px;
  for (const auto& [seccion, estilo] : secciones) widen(largest, estilo.size_px);
  for (const auto& [atomo, ranges] : spans) {
    for (const auto& range : ranges) widen(largest, range.estilo.size_px);
  }
  return largest;
}

ZoneMigration EstiloLienzo::migrar_zonas(const std::map<std::uint64_t, EstiloTexto>& zonas,
                                         std::span<const Uuid> secciones) {
  ZoneMigration out;
  // The map iterates by ascending key, which gives both the overlay order and the sorted unplaced
  // list.
  for (const auto& [zona, estilo] : zonas) {
    if (zona < secciones.size()) {
      out.secciones[secciones[zona]].aplicar(estilo);
    } else {
      out.unplaced.push_back(zona);
    }
  }
  return out;
}

}  // namespace dravo_estilo

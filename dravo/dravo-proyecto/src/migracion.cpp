/*
 * Keeps the tally of what format migrations did and words it as one line. A report starts as a
 * single version step, is chained with the steps that follow on the same document, and can then be
 * absorbed into a total over several documents. Chaining and absorbing differ in how they treat
 * the counts of documents and bodies, so one cannot stand in for the other.
 */
#include "dravo_proyecto/migracion.hpp"

#include <algorithm>

namespace dravo_proyecto::migracion {
namespace {

using Versiones = std::optional<std::pair<std::uint32_t, std::uint32_t>>;

// The span of both: the earlier start and the later end.
Versiones spanning(const Versiones& a, const Versiones& b) {
  // Steps 5 to 6 and 6 to 7 give 5 to 7.
  if (a && b) return std::pair{std::min(a->first, b->first), std::max(a->second, b->second)};
  // With one side empty the other is kept; with both empty the result is empty too.
  return a ? a : b;
}

void append(std::vector<std::pair<Uuid, std::uint64_t>>& to,
            std::vector<std::pair<Uuid, std::uint64_t>> from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

}  // namespace

// A step covers one document and raises its version by exactly one.
InformeMigracion InformeMigracion::de_paso(std::uint32_t desde, std::size_t lienzos) {
  InformeMigracion informe;
  informe.documentos = 1;
  informe.lienzos = lienzos;
  informe.versiones = std::pair{desde, desde + 1};
  return informe;
}

// Losses and additions belong to the step that made them, so they are summed, while the sizes take
// the maximum. Two chained steps over one document with 3 bodies still report 1 document and 3
// bodies.
InformeMigracion InformeMigracion::encadenar(InformeMigracion siguiente) && {
  versiones = spanning(versiones, siguiente.versiones);
  // Every step counts the same documents and bodies again.
  documentos = std::max(documentos, siguiente.documentos);
  lienzos = std::max(lienzos, siguiente.lienzos);
  secciones_contadas = std::max(secciones_contadas, siguiente.secciones_contadas);
  append(zonas_descartadas, std::move(siguiente.zonas_descartadas));
  cartas_descartadas += siguiente.cartas_descartadas;
  ejes_sintetizados += siguiente.ejes_sintetizados;
  conflictos_eje += siguiente.conflictos_eje;
  cartas_sin_eje += siguiente.cartas_sin_eje;
  return std::move(*this);
}

// The other report is about different documents, so here the sizes are summed too: two reports of
// 1 document each make 2.
void InformeMigracion::absorber(InformeMigracion otro) {
  versiones = spanning(versiones, otro.versiones);
  append(zonas_descartadas, std::move(otro.zonas_descartadas));
  documentos += otro.documentos;
  lienzos += otro.lienzos;
  secciones_contadas += otro.secciones_contadas;
  cartas_descartadas += otro.cartas_descartadas;
  ejes_sintetizados += otro.ejes_sintetizados;
  conflictos_eje += otro.conflictos_eje;
  cartas_sin_eje += otro.cartas_sin_eje;
}

std::optional<std::string> InformeMigracion::resumen() const {
  // Sections alone do not make a report worth a line.
  if (!versiones && zonas_descartadas.empty() && documentos == 0 && lienzos == 0 && cartas_descartadas == 0 &&
      ejes_sintetizados == 0 && conflictos_eje == 0 && cartas_sin_eje == 0)
    return std::nullopt;
  // Counts without any version span are still reported, as v0 → v0.
  const auto [antes, despues] = versiones.value_or(std::pair<std::uint32_t, std::uint32_t>{0, 0});
  std::string out = "formato v" + std::to_string(antes) + " → v" + std::to_string(despues) + ": " +
                    std::to_string(documentos) + " documento(s), " + std::to_string(lienzos) + " lienzo(s)";
  // A count of zero adds nothing, so the line names just what happened.
  auto piece = [&](std::uint64_t n, const char* before, const char* after) {
    if (n != 0) out += before + std::to_string(n) + after;
  };
  piece(secciones_contadas, ", ", " sección(es)");
  piece(cartas_descartadas, " · ", " carta(s) de hebras descartadas (sin par declarado, o par repetido)");
  piece(zonas_descartadas.size(), " · ",
        " estilo(s) de zona descartados (apuntaban a un párrafo que no existe)");
  piece(ejes_sintetizados, ", ", " eje(s) sintetizados");
  piece(conflictos_eje, " · ", " conflicto(s) de eje contados (corte distinto o hija ausente)");
  piece(cartas_sin_eje, " · ", " carta(s) sin eje (el par no convive en ninguna dimensión)");
  return out;
}

}  // namespace dravo_proyecto::migracion

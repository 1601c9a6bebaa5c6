/*
 * Lays canvases and their sections out as a spreadsheet grid, one column per canvas in the order
 * given, and translates between places and cells. Row 0 of a column stands for the canvas itself
 * and a section of class n goes to row n + 1. The build step fills four containers that the
 * lookups then only read: the column list, canvas to column, section to row, and cell to section.
 * The cell map decides what is really placed, so lookups in either direction end there.
 */
#include "dravo_dimension/rejilla.hpp"

#include <limits>

#include "dravo_seccion/color.hpp"
#include "overloaded/overloaded.hpp"

namespace dravo_dimension {

Rejilla Rejilla::nueva(std::span<const ColumnaRejilla> columnas,
                       const dravo_seccion::color::ClasesSeccion& clases) {
  Rejilla rejilla;
  for (const ColumnaRejilla& columna : columnas) {
    const auto col = static_cast<std::uint32_t>(rejilla.columnas.size());
    rejilla.columnas.push_back(columna.lienzo);
    // A canvas listed twice keeps both entries in the column list, but lookups by canvas lead to
    // the last one, since this overwrites.
    rejilla.por_lienzo.insert_or_assign(columna.lienzo, col);
    for (const Uuid& seccion : columna.secciones) {
      const std::optional<std::size_t> clase = clases.clase(seccion);
      // A class past the last row a cell can name has no row either.
      if (!clase || *clase >= std::numeric_limits<std::uint32_t>::max()) {
        ++rejilla.sin_clase;
        continue;
      }
      // The shift by one leaves row 0 to the canvas, so class 0 lands in row 1. The check above
      // keeps the sum within 32 bits.
      const auto row = static_cast<std::uint32_t>(*clase + 1);
      // The first section to claim a cell keeps it. A later one is counted and skipped before it
      // gets a row entry here.
      if (!rejilla.por_celda.emplace(Celda{col, row}, seccion).second) {
        ++rejilla.colisiones;
        continue;
      }
      rejilla.por_seccion.insert_or_assign(seccion, row);
    }
  }
  return rejilla;
}

std::optional<std::uint32_t> Rejilla::columna(const Uuid& lienzo) const {
  auto it = por_lienzo.find(lienzo);
  if (it == por_lienzo.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint32_t> Rejilla::fila(const Uuid& seccion) const {
  auto it = por_seccion.find(seccion);
  if (it == por_seccion.end()) return std::nullopt;
  return it->second;
}

std::optional<Uuid> Rejilla::seccion_en_fila(const Uuid& lienzo, std::uint32_t row) const {
  const std::optional<std::uint32_t> col = columna(lienzo);
  if (!col) return std::nullopt;
  auto it = por_celda.find(Celda{*col, row});
  if (it == por_celda.end()) return std::nullopt;
  return it->second;
}

std::optional<Ubicacion> Rejilla::interpretar(const CellRef& celda) const {
  if (celda.col >= columnas.size()) return std::nullopt;
  const Uuid& lienzo = columnas[celda.col];
  // Row 0 never enters the cell map, so it must be answered before the search below.
  if (celda.row == 0) return Ubicacion{Ubicacion::Lienzo{lienzo}};
  auto it = por_celda.find(Celda{celda.col, celda.row});
  if (it == por_celda.end()) return std::nullopt;
  return Ubicacion{Ubicacion::Seccion{it->second, lienzo}};
}

std::optional<CellRef> Rejilla::celda(const Ubicacion& ubicacion) const {
  return std::visit(overloaded::Overloaded{
                        [&](const Ubicacion::Lienzo& l) -> std::optional<CellRef> {
                          const std::optional<std::uint32_t> col = columna(l.lienzo);
                          if (!col) return std::nullopt;
                          return CellRef{*col, 0};
                        },
                        [&](const Ubicacion::Seccion& s) -> std::optional<CellRef> {
                          const std::optional<std::uint32_t> col = columna(s.lienzo);
                          const std::optional<std::uint32_t> row = fila(s.seccion);
                          if (!col || !row) return std::nullopt;
                          // The section must be the one in that cell, not one
                          // of another canvas's row or one that lost a collision.
                          auto it = por_celda.find(Celda{*col, *row});
                          if (it == por_celda.end() || it->second != s.seccion) return std::nullopt;
                          return CellRef{*col, *row};
                        },
                    },
                    ubicacion.forma);
}

std::vector<std::pair<std::uint32_t, Uuid>> Rejilla::secciones_de(const Uuid& lienzo) const {
  std::vector<std::pair<std::uint32_t, Uuid>> out;
  const std::optional<std::uint32_t> col = columna(lienzo);
  if (!col) return out;
  // Keys sort by column, then row, so the sections of one column are adjacent and come out in
  // ascending row order.
  for (auto it = por_celda.lower_bound(Celda{*col, 0}); it != por_celda.end() && it->first.first == *col;
       ++it) {
    out.emplace_back(it->first.second, it->second);
  }
  return out;
}

std::vector<CellRef> Rejilla::celdas_de(const Uuid& lienzo) const {
  std::vector<CellRef> out;
  const std::optional<std::uint32_t> col = columna(lienzo);
  if (!col) return out;
  // The canvas cell comes first and is present even when the column has no sections.
  out.push_back(CellRef{*col, 0});
  for (const auto& [row, seccion] : secciones_de(lienzo)) out.push_back(CellRef{*col, row});
  return out;
}

}  // namespace dravo_dimension

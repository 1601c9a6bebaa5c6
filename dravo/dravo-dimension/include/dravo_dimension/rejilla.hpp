#pragma once
// The rule grid: the canvases of a document laid out as a sheet, one column
// per canvas, row 0 for the canvas as a whole and row k + 1 for its section
// of colour class k, so that corresponding sections share a row.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/uuid.hpp"
#include "narvo_core/cell.hpp"

namespace dravo_seccion::color {
struct ClasesSeccion;
}

namespace dravo_dimension {

using crypto::Uuid;
using narvo_core::cell::CellRef;

// A place in the grid: a canvas as a whole, or one section of a canvas.
struct Ubicacion {
  struct Lienzo {
    Uuid lienzo;
    friend bool operator==(const Lienzo&, const Lienzo&) = default;
  };
  struct Seccion {
    Uuid seccion;
    Uuid lienzo;  // the canvas it belongs to
    friend bool operator==(const Seccion&, const Seccion&) = default;
  };

  std::variant<Lienzo, Seccion> forma;

  friend bool operator==(const Ubicacion&, const Ubicacion&) = default;
};

// One column as given to the grid: a canvas and its sections in order.
struct ColumnaRejilla {
  Uuid lienzo;
  std::vector<Uuid> secciones;
};

struct Rejilla {
  using Celda = std::pair<std::uint32_t, std::uint32_t>;  // (column, row)

  std::vector<Uuid> columnas;  // index = column, A is 0
  std::map<Uuid, std::uint32_t> por_lienzo;
  std::map<Uuid, std::uint32_t> por_seccion;  // section -> row
  std::map<Celda, Uuid> por_celda;            // by column, then row
  std::size_t sin_clase = 0;                  // sections without a colour class
  std::size_t colisiones = 0;                 // sections whose cell was taken

  // A canvas given twice ends in its last column; of two sections of one
  // canvas in one class the first keeps the cell.
  static Rejilla nueva(std::span<const ColumnaRejilla> columnas,
                       const dravo_seccion::color::ClasesSeccion& clases);

  std::optional<std::uint32_t> columna(const Uuid& lienzo) const;
  std::optional<std::uint32_t> fila(const Uuid& seccion) const;
  std::optional<Uuid> seccion_en_fila(const Uuid& lienzo, std::uint32_t fila) const;
  std::optional<Ubicacion> interpretar(const CellRef& celda) const;
  // Without "$" marks; none for a place the grid does not hold.
  std::optional<CellRef> celda(const Ubicacion& ubicacion) const;
  // The (row, section) pairs of the canvas's column, rows ascending.
  std::vector<std::pair<std::uint32_t, Uuid>> secciones_de(const Uuid& lienzo) const;
  // The canvas's row-0 cell, then one per section row, ascending.
  std::vector<CellRef> celdas_de(const Uuid& lienzo) const;
};

}  // namespace dravo_dimension

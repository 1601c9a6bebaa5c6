#pragma once
// The rules of a document's derived canvases put into a rule grid: one
// formula per derived canvas, or per derived section, in a reactor, which
// tells what to regenerate, in which order, after a place changed. The
// formulas only record what reads what; no rule function is evaluated here.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "crypto/random.hpp"
#include "crypto/uuid.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_dimension/regla.hpp"
#include "dravo_dimension/rejilla.hpp"
#include "dravo_reactor/reactor.hpp"

namespace dravo_transform {
struct Transformacion;
}

namespace dravo_recorte {
struct Recorte;
}

namespace dravo_dimension {

// One derived canvas's rule. A `Hebrado` role applies it section by section,
// any other role to the canvas as a whole.
struct Dimension {
  std::optional<Regla> regla;
  Uuid lienzo;  // the derived, target canvas
  dravo_cuerpo::Rol rol = dravo_cuerpo::Rol::Base;

  static Dimension de_transformacion(const dravo_transform::Transformacion& t, dravo_cuerpo::Rol rol);
  // Catalogo for Traza, Indice for Esquema, Hebrado for every other kind.
  static Dimension de_transformacion_con_rol_natural(const dravo_transform::Transformacion& t);

  friend bool operator==(const Dimension&, const Dimension&) = default;
};

// What a change sets off: the places to regenerate, in order, and those that
// cannot be, as they lie on or behind a cycle of rules; their cells hold
// #CYCLE!, never a value derived from a stale one.
struct Regeneracion {
  std::vector<Ubicacion> orden;
  std::vector<Ubicacion> en_ciclo;

  friend bool operator==(const Regeneracion&, const Regeneracion&) = default;
};

struct Dimensiones {
  Rejilla rejilla;
  dravo_reactor::Reactor reactor;
  std::map<Uuid, Dimension> dimensiones;  // by target canvas
  std::set<CellRef> con_formula;          // cells whose formula the reactor took

  // Dimensions the grid cannot place and formulas the reactor refuses are
  // skipped silently; a later dimension for a canvas replaces an earlier one.
  static Dimensiones construir(Rejilla rejilla, std::span<const Dimension> dims,
                               crypto::RandomSource& random = crypto::system_random());

  // Empty when nothing depends on the place or the grid does not hold it.
  Regeneracion regenerar(const Ubicacion& ubicacion) const;

  // The target canvases, in key order, whose rule cites a clipping in
  // `recortes` that touches `atomo`.
  std::vector<Ubicacion> destinos_por_atomo_en_recortes(
      const Uuid& atomo, std::span<const dravo_recorte::Recorte> recortes) const;

  const Dimension* dimension(const Uuid& lienzo) const;
  // None also when the canvas's dimension has no rule.
  const Regla* regla(const Uuid& lienzo) const;
};

}  // namespace dravo_dimension

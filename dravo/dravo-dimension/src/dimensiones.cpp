/*
 * Turns derivation rules into formulas on the rule grid and answers what must be redone after a
 * change. construir takes over the grid, stores the dimensions and gives the reactor a formula for
 * those whose source and target both have columns, noting accepted cells in con_formula. regenerar
 * then asks the reactor's graph for a schedule and filters it by con_formula, so it depends on
 * construir having filled both. The lookup by atom goes through the clippings named in the rules
 * and leaves the reactor alone.
 */
#include "dravo_dimension/dimensiones.hpp"

#include <utility>

#include "dravo_recorte/recorte.hpp"
#include "dravo_transform/transformacion.hpp"
#include "overloaded/overloaded.hpp"

namespace dravo_dimension {

using dravo_cuerpo::Rol;
using dravo_transform::TipoTransformacion;

Dimension Dimension::de_transformacion(const dravo_transform::Transformacion& t, Rol rol) {
  return Dimension{Regla::de_transformacion(t), t.destino, rol};
}

// The role decides where construir puts the formula: Hebrado is tried section by section, while
// the Catalogo of a Traza and the Indice of an Esquema go straight to the row 0 cell.
Dimension Dimension::de_transformacion_con_rol_natural(const dravo_transform::Transformacion& t) {
  Rol rol = Rol::Hebrado;
  if (std::holds_alternative<TipoTransformacion::Traza>(t.tipo.forma)) rol = Rol::Catalogo;
  if (std::holds_alternative<TipoTransformacion::Esquema>(t.tipo.forma)) rol = Rol::Indice;
  return de_transformacion(t, rol);
}

namespace {

// Sets the formula of `regla` reading `fuente` into `destino`; true when
// the reactor took it.
bool place(Dimensiones& d, const Regla& regla, const CellRef& fuente, const CellRef& destino) {
  const auto text = regla.formula(fuente);
  // A rule whose name is not plain yields no text, and the reactor may refuse one; either way the
  // cell is not added to con_formula, the set regenerar reports from.
  if (!text || !d.reactor.set_formula(destino, *text)) return false;
  d.con_formula.insert(destino);
  return true;
}

// Section by section: each section of the target whose row the source also
// fills reads the source's section there. Returns how many formulas held.
std::size_t place_by_section(Dimensiones& d, const Regla& regla, const Uuid& target,
                             std::uint32_t source_col) {
  std::size_t placed = 0;
  for (const auto& [row, seccion] : d.rejilla.secciones_de(target)) {
    // With source sections in rows 1, 2 and 3 and target sections in rows 1, 3 and 4, formulas are
    // tried in rows 1 and 3; row 4 has nothing to read.
    if (!d.rejilla.por_celda.contains(Rejilla::Celda{source_col, row})) continue;
    const std::optional<CellRef> cell = d.rejilla.celda(Ubicacion{Ubicacion::Seccion{seccion, target}});
    if (!cell) continue;
    if (place(d, regla, CellRef{source_col, row}, *cell)) ++placed;
  }
  return placed;
}

}  // namespace

Dimensiones Dimensiones::construir(Rejilla rejilla, std::span<const Dimension> dims,
                                   crypto::RandomSource& random) {
  Dimensiones d{std::move(rejilla), dravo_reactor::Reactor(random), {}, {}};
  for (const Dimension& dim : dims) {
    // Stored before the checks below, so dimension() and regla() also answer for canvases that end
    // up without a formula.
    d.dimensiones.insert_or_assign(dim.lienzo, dim);
    if (!dim.regla) continue;
    const std::optional<Uuid> source = dim.regla->fuente();
    if (!source) continue;
    const std::optional<std::uint32_t> source_col = d.rejilla.columna(*source);
    if (!source_col || !d.rejilla.columna(dim.lienzo)) continue;

    // Row 0 is the fallback for a Hebrado canvas with no section formula placed; one placed
    // section is enough to skip it.
    if (dim.rol == Rol::Hebrado && place_by_section(d, *dim.regla, dim.lienzo, *source_col) > 0) continue;
    if (const std::optional<CellRef> cell = d.rejilla.celda(Ubicacion{Ubicacion::Lienzo{dim.lienzo}})) {
      place(d, *dim.regla, CellRef{*source_col, 0}, *cell);
    }
  }
  return d;
}

Regeneracion Dimensiones::regenerar(const Ubicacion& ubicacion) const {
  // The cells that changed: a section and its canvas, or a canvas and all
  // its sections.
  std::vector<CellRef> changed;
  std::visit(overloaded::Overloaded{
                 [&](const Ubicacion::Seccion& s) {
                   if (auto cell = rejilla.celda(ubicacion)) changed.push_back(*cell);
                   if (auto cell = rejilla.celda(Ubicacion{Ubicacion::Lienzo{s.lienzo}}))
                     changed.push_back(*cell);
                 },
                 [&](const Ubicacion::Lienzo& l) { changed = rejilla.celdas_de(l.lienzo); },
             },
             ubicacion.forma);
  Regeneracion out;
  // A place the grid does not hold gives no cells, hence an empty result.
  if (changed.empty()) return out;

  const dataflow::Schedule<CellRef> plan = reactor.graph().schedule(changed);
  auto keep = [&](const std::vector<CellRef>& cells, std::vector<Ubicacion>& into) {
    for (const CellRef& cell : cells) {
      // Cells without an accepted rule have nothing to regenerate and are dropped from both lists.
      if (!con_formula.contains(cell)) continue;
      if (auto where = rejilla.interpretar(cell)) into.push_back(std::move(*where));
    }
  };
  keep(plan.order, out.orden);
  keep(plan.left_out, out.en_ciclo);
  return out;
}

std::vector<Ubicacion> Dimensiones::destinos_por_atomo_en_recortes(
    const Uuid& atomo, std::span<const dravo_recorte::Recorte> recortes) const {
  std::set<Uuid> touching;
  for (const auto& recorte : recortes) {
    if (recorte.toca(atomo)) touching.insert(recorte.id);
  }
  std::vector<Ubicacion> out;
  if (touching.empty()) return out;
  for (const auto& [lienzo, dim] : dimensiones) {
    if (!dim.regla) continue;
    for (const Uuid& recorte : dim.regla->recortes()) {
      if (touching.contains(recorte)) {
        out.push_back(Ubicacion{Ubicacion::Lienzo{lienzo}});
        // One match is enough: the canvas is listed once even when its rule names several touched
        // clippings.
        break;
      }
    }
  }
  return out;
}

// The pointer leads into the stored map, so it must not outlive this object or the entry.
const Dimension* Dimensiones::dimension(const Uuid& lienzo) const {
  auto it = dimensiones.find(lienzo);
  return it == dimensiones.end() ? nullptr : &it->second;
}

const Regla* Dimensiones::regla(const Uuid& lienzo) const {
  const Dimension* dim = dimension(lienzo);
  return dim && dim->regla ? &*dim->regla : nullptr;
}

}  // namespace dravo_dimension

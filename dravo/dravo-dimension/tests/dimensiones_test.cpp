/*
 * Checks the grid and the regeneration plan built on it. Most plan tests follow one path: a small
 * fixed grid and a list of dimensions go into the builder, which writes formulas into a reactor,
 * and a changed place is then turned into the places to regenerate. Expected cells are written in
 * spreadsheet notation, so grid row 0 appears as row 1 and column 0 as A. The clipping test asks
 * the rules directly instead of following cells.
 */
#include "dravo_dimension/dimensiones.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/random.hpp"
#include "dravo_recorte/recorte.hpp"
#include "dravo_seccion/color.hpp"
#include "dravo_transform/transformacion.hpp"
#include "fixture.hpp"
#include "narvo_core/formula/render.hpp"

namespace {

using namespace dravo_dimension_test;

using namespace dravo_dimension;
using dravo_cuerpo::Rol;
using dravo_seccion::color::ClasesSeccion;

// The parse result is dereferenced unchecked, so the text must be a valid cell reference.
CellRef cell(std::string_view text) {
  return *CellRef::from_str(text);
}

Ubicacion canvas(const Uuid& u) {
  return Ubicacion{Ubicacion::Lienzo{u}};
}
// The section comes first and its canvas second; both are plain ids, so swapping them would still
// compile.
Ubicacion section(const Uuid& s, const Uuid& c) {
  return Ubicacion{Ubicacion::Seccion{s, c}};
}

Regla traducir(const Uuid& source) {
  return Regla{"TRADUCIR", {Param{Param::Lienzo{source}}, Param{Param::Texto{"en"}}}};
}

// Canvases S, T, U in columns A, B, C. S and T have a section in classes 0
// and 1 (rows 2 and 3); U has one in class 0. A section without a class and
// a second section of T in class 0 are not placed.
const Uuid S = id(0x10), T = id(0x20), U = id(0x30);
const Uuid S0 = id(0x11), S1 = id(0x12), T0 = id(0x21), T1 = id(0x22), T_TWIN = id(0x23), U0 = id(0x31);
const Uuid LOOSE = id(0x3F);

// The argument replaces only the sections of S, which lets a test take away rows that the source
// of a rule would offer. The sections of T and U stay fixed.
Rejilla grid(std::vector<Uuid> s_sections = {S0, S1}) {
  ClasesSeccion classes;
  classes.clases = {{S0, 0}, {S1, 1}, {T0, 0}, {T1, 1}, {T_TWIN, 0}, {U0, 0}};
  classes.total = 2;
  const ColumnaRejilla columns[] = {{S, std::move(s_sections)}, {T, {T0, T1, T_TWIN}}, {U, {U0, LOOSE}}};
  return Rejilla::nueva(columns, classes);
}

std::string texts(const std::vector<CellRef>& cells) {
  std::string out;
  for (const auto& c : cells) out += (out.empty() ? "" : " ") + narvo_core::cell::to_string(c);
  return out;
}

// An empty string means that the cell holds no formula, which is how the tests assert that a rule
// was not written.
std::string formula_at(const Dimensiones& d, std::string_view at) {
  const auto* tree = d.reactor.formula(cell(at));
  return tree ? narvo_core::formula::render::render(*tree) : "";
}

TEST(Rejilla, PlacesSectionsByClassAndLooksThemUp) {
  const Rejilla g = grid();
  // LOOSE has no class and T_TWIN shares class 0 with T0, so each counter stands at one.
  EXPECT_EQ(g.sin_clase, 1u);
  EXPECT_EQ(g.colisiones, 1u);
  EXPECT_EQ(texts(g.celdas_de(T)), "B1 B2 B3");
  EXPECT_EQ(texts(g.celdas_de(U)), "C1 C2");
  EXPECT_EQ(texts(g.celdas_de(LOOSE)), "");
  EXPECT_EQ(g.columna(U), 2u);
  // S1 has class 1, so its zero-based row is 2, which is written A3 in cell notation.
  EXPECT_EQ(g.fila(S1), 2u);
  EXPECT_EQ(g.seccion_en_fila(T, 2), T1);
  EXPECT_EQ(g.seccion_en_fila(T, 3), std::nullopt);

  EXPECT_EQ(g.interpretar(cell("A1")), canvas(S));
  EXPECT_EQ(g.interpretar(cell("B3")), section(T1, T));
  // C3 lies in the column of U but holds no section, while D1 is past the last column. Both give
  // no place.
  EXPECT_EQ(g.interpretar(cell("C3")), std::nullopt);
  EXPECT_EQ(g.interpretar(cell("D1")), std::nullopt);

  EXPECT_EQ(g.celda(section(T1, T)), cell("B3"));
  EXPECT_EQ(g.celda(canvas(S)), cell("A1"));
  EXPECT_EQ(g.celda(section(T_TWIN, T)), std::nullopt);  // lost its cell to T0
  EXPECT_EQ(g.celda(section(T1, S)), std::nullopt);      // not that canvas's section
  EXPECT_EQ(g.celda(section(LOOSE, U)), std::nullopt);
  EXPECT_EQ(g.celda(canvas(id(0x99))), std::nullopt);
  const auto placed = g.celda(section(S1, S));
  ASSERT_TRUE(placed);
  // Cells made from places are relative references, without absolute markers on column or row.
  EXPECT_FALSE(placed->abs_col || placed->abs_row);
}

TEST(Rejilla, ACanvasGivenTwiceEndsInItsLastColumn) {
  ClasesSeccion classes;
  classes.clases = {{S0, 0}, {S1, 0}};
  // S0 and S1 share class 0 but sit in columns 0 and 2, so they claim different cells and do not
  // collide. The first column of S can still be read as S, though lookups by canvas give the last.
  const ColumnaRejilla columns[] = {{S, {S0}}, {T, {}}, {S, {S1}}};
  const Rejilla g = Rejilla::nueva(columns, classes);
  EXPECT_EQ(g.columna(S), 2u);
  EXPECT_EQ(texts(g.celdas_de(S)), "C1 C2");
  EXPECT_EQ(g.interpretar(cell("A1")), canvas(S));
  EXPECT_EQ(g.colisiones, 0u);
}

TEST(Dimension, FromATransformationTakesItsRuleTargetAndNaturalRole) {
  using K = dravo_transform::TipoTransformacion;
  const std::pair<K, Rol> rows[] = {
      {{K::Traducir{"en"}}, Rol::Hebrado},
      {{K::Identidad{}}, Rol::Hebrado},
      {{K::Traza{{"ana"}}}, Rol::Catalogo},
      {{K::Esquema{}}, Rol::Indice},
  };
  for (const auto& [kind, rol] : rows) {
    const dravo_transform::Transformacion t{id(1), S, T, kind, "", 0, {}};
    const Dimension d = Dimension::de_transformacion_con_rol_natural(t);
    EXPECT_EQ(d, (Dimension{Regla::de_transformacion(t), T, rol}));
    // A role passed explicitly is used as it is, in place of the natural one for the kind.
    EXPECT_EQ(Dimension::de_transformacion(t, Rol::Base).rol, Rol::Base);
  }
}

TEST(Dimensiones, SectionBySectionRulesReadTheSourceRow) {
  crypto::SeededRandom random(3);
  const Dimension dims[] = {{traducir(S), T, Rol::Hebrado}};
  const Dimensiones d = Dimensiones::construir(grid(), dims, random);
  // With this role each section of T reads the section of S in its own row, B2 from A2 and B3 from
  // A3, so the canvas cell B1 needs no formula.
  EXPECT_EQ(texts({d.con_formula.begin(), d.con_formula.end()}), "B2 B3");
  EXPECT_EQ(formula_at(d, "B2"), "TRADUCIR(A2, \"en\")");
  EXPECT_EQ(formula_at(d, "B1"), "");

  EXPECT_EQ(d.regenerar(section(S0, S)), (Regeneracion{{section(T0, T)}, {}}));
  EXPECT_EQ(d.regenerar(section(S1, S)), (Regeneracion{{section(T1, T)}, {}}));
  // A change to the whole source reaches both derived sections, whereas a change to one section
  // reaches only its own row.
  EXPECT_EQ(d.regenerar(canvas(S)), (Regeneracion{{section(T0, T), section(T1, T)}, {}}));
  EXPECT_EQ(d.regenerar(canvas(T)), Regeneracion{});
  // A place without a cell, such as an unplaced section or an unknown canvas, gives an empty plan
  // instead of an error.
  EXPECT_EQ(d.regenerar(section(LOOSE, U)), Regeneracion{});
  EXPECT_EQ(d.regenerar(canvas(id(0x99))), Regeneracion{});
}

TEST(Dimensiones, RowsTheSourceLacksFallBackToTheWholeCanvas) {
  crypto::SeededRandom random(3);
  const Dimension dims[] = {{traducir(S), T, Rol::Hebrado}};

  const Dimensiones partly = Dimensiones::construir(grid({S0}), dims, random);
  // S has only row 2 here, so B3 gets no formula. One shared row is enough to keep the rule
  // section by section.
  EXPECT_EQ(texts({partly.con_formula.begin(), partly.con_formula.end()}), "B2");

  const Dimensiones none = Dimensiones::construir(grid({}), dims, random);
  // Without a shared row the rule moves to the canvas cells, and B1 reads A1.
  EXPECT_EQ(texts({none.con_formula.begin(), none.con_formula.end()}), "B1");
  EXPECT_EQ(formula_at(none, "B1"), "TRADUCIR(A1, \"en\")");
  EXPECT_EQ(none.regenerar(canvas(S)), (Regeneracion{{canvas(T)}, {}}));
}

TEST(Dimensiones, WholeCanvasRulesChainAndSkipWhatTheGridCannotPlace) {
  crypto::SeededRandom random(3);
  const Regla no_source{"RESUMIR", {Param{Param::Texto{"x"}}}};
  const Dimension dims[] = {
      {traducir(S), U, Rol::Base},            // replaced below
      {traducir(T), U, Rol::Indice},          // C1 reads B1
      {traducir(S), T, Rol::Catalogo},        // B1 reads A1
      {traducir(id(0x99)), S, Rol::Base},     // source outside the grid
      {traducir(S), id(0x98), Rol::Hebrado},  // target outside the grid
      {no_source, S, Rol::Base},              // replaces the previous rule of S
      {std::nullopt, id(0x97), Rol::Base},
  };
  const Dimensiones d = Dimensiones::construir(grid(), dims, random);
  EXPECT_EQ(formula_at(d, "C1"), "TRADUCIR(B1, \"en\")");
  // A1 gets no formula because the rule that remains for S names no source canvas.
  EXPECT_EQ(texts({d.con_formula.begin(), d.con_formula.end()}), "B1 C1");
  // The changed place is a section, yet rules over whole canvases still see it as a change to S.
  // It passes through B1 to C1, so T and U are both due.
  EXPECT_EQ(d.regenerar(section(S0, S)), (Regeneracion{{canvas(T), canvas(U)}, {}}));
  EXPECT_EQ(d.regenerar(canvas(T)), (Regeneracion{{canvas(U)}, {}}));
  EXPECT_EQ(d.regenerar(canvas(U)), Regeneracion{});

  // Seven entries name five different targets: U and S appear twice, and the later entry replaces
  // the earlier. Targets outside the grid are kept too.
  EXPECT_EQ(d.dimensiones.size(), 5u);
  ASSERT_NE(d.regla(U), nullptr);
  EXPECT_EQ(d.regla(U)->fuente(), T);
  EXPECT_EQ(*d.regla(S), no_source);
  ASSERT_NE(d.dimension(id(0x97)), nullptr);
  // A dimension without a rule can be found by its target, but asking for its rule gives null.
  EXPECT_EQ(d.regla(id(0x97)), nullptr);
  EXPECT_EQ(d.dimension(id(0x96)), nullptr);
}

// A rule's name comes from the project file: one that is no plain function
// name would write more than a call into the grid.
TEST(Dimensiones, OnlyPlainFunctionNamesBecomeFormulas) {
  crypto::SeededRandom random(3);
  const Regla smuggled{"F(Z9)+G", {Param{Param::Lienzo{S}}}};
  const Dimension dims[] = {{smuggled, T, Rol::Base}, {Regla{"Añadir_2", {Param{Param::Lienzo{T}}}}, U, Rol::Base}};
  const Dimensiones d = Dimensiones::construir(grid(), dims, random);
  EXPECT_EQ(formula_at(d, "B1"), "");
  // Letters outside ASCII are accepted in a function name, and the name is upper-cased, including
  // the ñ.
  EXPECT_EQ(formula_at(d, "C1"), "AÑADIR_2(B1)");
  EXPECT_EQ(texts({d.con_formula.begin(), d.con_formula.end()}), "C1");
  EXPECT_EQ(d.regenerar(canvas(S)), Regeneracion{});
}

// The grid's own rules read one cell each, so a cycle reaches it only
// through the reactor; its cells are named, never regenerated from stale ones.
TEST(Dimensiones, CellsOnACycleAreReportedApart) {
  crypto::SeededRandom random(3);
  const Dimension dims[] = {{traducir(S), T, Rol::Base}, {traducir(T), U, Rol::Base}};
  Dimensiones d = Dimensiones::construir(grid(), dims, random);
  // C1 already reads B1, so making B1 read C1 closes the cycle. The source A1 stays outside it.
  ASSERT_TRUE(d.reactor.set_formula(cell("B1"), "=TRADUCIR(A1, C1)"));
  EXPECT_EQ(d.regenerar(canvas(S)), (Regeneracion{{}, {canvas(T), canvas(U)}}));
}

TEST(Dimensiones, TargetsWhoseRulesCiteAClippingOfTheAtom) {
  crypto::SeededRandom random(3);
  const Uuid atom = id(0x70), other_atom = id(0x71);
  const dravo_recorte::Recorte touching{id(0x50), std::nullopt, {{other_atom, 0, 1, "a"}, {atom, 0, 1, "b"}}};
  const dravo_recorte::Recorte elsewhere{id(0x51), std::nullopt, {{other_atom, 0, 1, "a"}}};
  // The rule of U cites both clippings and only the second one added holds the atom, so a match
  // must not stop at the first citation. The rule of T cites only the clipping without it.
  const Dimension dims[] = {
      {traducir(S).con_recorte(id(0x51)).con_recorte(id(0x50)), U, Rol::Base},
      {traducir(S).con_recorte(id(0x51)), T, Rol::Base},
      {Regla{"CITA", {Param{Param::Recorte{id(0x50)}}}}, id(0x05), Rol::Base},
  };
  const Dimensiones d = Dimensiones::construir(grid(), dims, random);
  const dravo_recorte::Recorte clippings[] = {touching, elsewhere};
  // Target 0x05 is not in the grid and is still found, so this lookup does not depend on cells. It
  // also comes before U although its dimension was given last.
  EXPECT_EQ(d.destinos_por_atomo_en_recortes(atom, clippings), (std::vector{canvas(id(0x05)), canvas(U)}));
  EXPECT_TRUE(d.destinos_por_atomo_en_recortes(id(0x72), clippings).empty());
}

}  // namespace

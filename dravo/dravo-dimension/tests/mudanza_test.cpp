/*
 * Checks the move from older project data to axes. One part finds the axis that holds a pair of
 * canvases and files the old alignment charts under it. The other builds axes from bodies and
 * transformations: the kind of a transformation names the axis, its details or its target name the
 * plane, and clashes get numbered names. Expected axes are built with the ordinary axis
 * operations, so ids and plane order are compared along with names.
 */
#include "dravo_dimension/mudanza.hpp"

#include <gtest/gtest.h>

#include "dravo_dimension/regla.hpp"

namespace {

using namespace dravo_dimension;
using namespace dravo_dimension::mudanza;
using dravo_cuerpo::Cuerpo;
using dravo_cuerpo::Rol;
using dravo_seccion::Corte;
using dravo_transform::TipoTransformacion;
using dravo_transform::Transformacion;
using dravo_urdimbre::ChartKey;
using dravo_urdimbre::ClaseVinculo;
using dravo_urdimbre::ParLienzos;
using dravo_urdimbre::Vinculo;
using dravo_urdimbre::v1::UrdimbreV1;
using eje::Eje;

Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

const Uuid NIL{};
const Uuid X = id(0x11), Y = id(0x22), Z = id(0x33), W = id(0x44);

Cuerpo body(const Uuid& cuerpo, Rol rol, Corte corte = Corte::Atomo, std::string nombre = "cuerpo") {
  crypto::SeededRandom random(1);
  auto c = Cuerpo::nuevo("vormo", std::move(nombre), dravo_cuerpo::Ninguna{}, 1, random);
  // Replaces the id the constructor made with a fixed one, so transformations can name this body
  // as their target.
  c.id = cuerpo;
  c.meta.rol = rol;
  c.meta.corte = corte;
  return c;
}

Transformacion transformation(const Uuid& origen, const Uuid& destino, TipoTransformacion tipo) {
  // The transformations share one id, so the tests tell them apart by source, target and kind.
  return Transformacion{id(0x99), origen, destino, std::move(tipo), "", 0, std::nullopt};
}

TipoTransformacion traducir(std::string idioma) {
  return {TipoTransformacion::Traducir{std::move(idioma)}};
}

// The axis the synthesis should build, through the axis operations themselves.
struct ExpectedAxis {
  Eje eje;
  ExpectedAxis(std::string nombre, Rol rol, Corte corte, std::vector<Uuid> base)
      : eje(Eje::nuevo(0, std::move(nombre), rol, corte)) {
    for (const auto& lienzo : base) eje.poner_en_base(lienzo);
  }
  // Adds a plane with the rule of the transformation and puts its target there. It returns a
  // reference to the temporary itself, which lives to the end of the full expression, so calls can
  // be chained as long as the axis is copied or moved out within it.
  ExpectedAxis&& plane(std::string nombre, const Transformacion& t) && {
    eje.poner_lienzo(eje.agregar_plano(std::move(nombre), Regla::de_transformacion(t)), t.destino);
    return std::move(*this);
  }
};

TEST(EjeDePar, TheFirstAxisPlacingBothCanvases) {
  auto a = Eje::nuevo(0, "a", Rol::Hebrado, Corte::Atomo);
  a.poner_en_base(X);
  a.poner_lienzo(a.agregar_plano("p", std::nullopt), Y);
  auto b = Eje::nuevo(0, "b", Rol::Hebrado, Corte::Atomo);
  b.poner_en_base(Z);
  b.poner_en_base(Y);
  const std::vector<Eje> ejes = {a, b};
  // Order within the pair does not matter, and a canvas paired with itself needs only an axis that
  // holds it. X and Z are each placed, but never in the same axis, so they have none.
  const std::tuple<Uuid, Uuid, std::optional<Uuid>> cases[] = {
      {X, Y, a.id}, {Y, X, a.id}, {Y, Z, b.id}, {X, X, a.id}, {X, Z, std::nullopt}, {W, W, std::nullopt},
  };
  for (const auto& [first, second, expected] : cases) EXPECT_EQ(eje_de_par(ejes, first, second), expected);
  EXPECT_EQ(eje_de_par({}, X, X), std::nullopt);
}

TEST(RekeyarUrdimbre, ChartsGoUnderTheAxisHoldingTheirPairElseNilAndCounted) {
  auto a = Eje::nuevo(0, "a", Rol::Hebrado, Corte::Atomo);
  a.poner_en_base(X);
  a.poner_lienzo(a.agregar_plano("p", std::nullopt), Y);
  // The second canvas of the pair goes first in the chart and the first one second, the reverse of
  // the key's order.
  const auto chart = [](const Uuid& p, const Uuid& q) { return dravo_align::CartaHebras{q, p, {}, {}}; };
  UrdimbreV1 old;
  old.cartas.emplace(ParLienzos{X, Y}, chart(X, Y));
  old.cartas.emplace(ParLienzos{X, Z}, chart(X, Z));
  old.cartas.emplace(ParLienzos{Y, Z},
                     dravo_align::CartaHebras{Y, std::nullopt, {}, {}});  // dropped, counted
  old.vinculos = {{W, X, ClaseVinculo::Contiene}, {W, Y, ClaseVinculo::Contiene}};

  const auto [warp, sin_eje] = rekeyar_urdimbre(old, std::vector{a});
  // The chart for X and Z has no common axis and is kept under the nil id. The chart lacking its
  // second canvas is dropped. Both add to the count.
  EXPECT_EQ(sin_eje, 2u);
  ASSERT_EQ(warp.cartas.size(), 2u);
  EXPECT_EQ(warp.cartas.begin()->first, (ChartKey{{X, Y}, a.id}));
  EXPECT_EQ(warp.cartas.begin()->second, chart(X, Y));
  EXPECT_EQ(std::next(warp.cartas.begin())->first, (ChartKey{{X, Z}, NIL}));
  // Of the two containment links from W only the one to X remains, and it carries the nil axis.
  EXPECT_EQ(warp.vinculos, (std::vector<Vinculo>{{W, X, ClaseVinculo::Contiene, NIL}}));

  const auto without_axes = rekeyar_urdimbre(old, {});
  // With no axes the two complete charts go under the nil id and the incomplete one is still
  // dropped, which makes three.
  EXPECT_EQ(without_axes.sin_eje, 3u);
  for (const auto& [key, carta] : without_axes.urdimbre.cartas) EXPECT_EQ(key.eje, NIL);
}

TEST(EjesDesdeTransformaciones, KindAxesWithNumberedNamesOnConflictsAndPlanesByText) {
  const std::vector<Cuerpo> cuerpos = {
      body(X, Rol::Base),        body(id(1), Rol::Hebrado),
      body(id(2), Rol::Hebrado), body(id(3), Rol::Hebrado, Corte::Continuo),
      body(id(4), Rol::Hebrado), body(W, Rol::Base, Corte::Continuo),
  };
  const std::vector<Transformacion> ts = {
      transformation(X, id(1), traducir("en")),
      transformation(X, id(2), traducir("en")),
      transformation(X, id(3), traducir("fr")),  // another cut than "idioma"
      transformation(X, id(4), {TipoTransformacion::Custom{"Prosa", "detalle"}}),
      transformation(X, id(9), traducir("de")),  // no such body
  };
  const auto mudanza = ejes_desde_transformaciones(cuerpos, ts);
  // X and W share "prosa" despite their different cuts. The custom kind "Prosa" gives the same
  // axis name in lower case but has another role, so it gets its own axis, "prosa-2".
  const std::vector<Eje> expected = {
      ExpectedAxis("prosa", Rol::Base, Corte::Atomo, {X, W}).eje,
      ExpectedAxis("idioma", Rol::Hebrado, Corte::Atomo, {X}).plane("en", ts[0]).plane("en-2", ts[1]).eje,
      ExpectedAxis("idioma-2", Rol::Hebrado, Corte::Continuo, {X}).plane("fr", ts[2]).eje,
      ExpectedAxis("prosa-2", Rol::Hebrado, Corte::Atomo, {X}).plane("Prosa", ts[3]).eje,
  };
  EXPECT_EQ(mudanza.ejes, expected);
  // One for "idioma-2", whose cut differs, and one for "prosa-2", whose cut matches but whose role
  // does not. The differing cut of W among the base bodies is not counted.
  EXPECT_EQ(mudanza.conflictos_corte, 2u);
  // The target of the last transformation has no body, so it adds to this count and makes no
  // plane.
  EXPECT_EQ(mudanza.hijas_ausentes, 1u);
}

TEST(EjesDesdeTransformaciones, KindNamesRolesAndPlaneNameFallbacks) {
  // A target name trimmed of Unicode white space (no-break and em spaces).
  const std::vector<Cuerpo> cuerpos = {
      body(id(1), Rol::Hebrado, Corte::Atomo, "\u00A0 Corto\u2003"),
      body(id(2), Rol::Hebrado, Corte::Atomo, " \u2003 "),
      body(id(3), Rol::Hebrado),
      body(id(4), Rol::Hebrado),
      body(id(5), Rol::Hebrado),
      body(id(6), Rol::Hebrado),
  };
  const std::vector<Transformacion> ts = {
      transformation(Y, id(1), {TipoTransformacion::Resumir{}}),
      transformation(Y, id(2), {TipoTransformacion::Resumir{}}),
      transformation(Z, id(3), {TipoTransformacion::Traza{{"Ana", "Luis"}}}),
      transformation(Z, id(4), {TipoTransformacion::Esquema{}}),
      // Full lower-case mapping: U+0130 becomes i and a combining dot.
      transformation(Z, id(5), {TipoTransformacion::Custom{"\u0130STANBUL", ""}}),
      transformation(Z, id(6), {TipoTransformacion::Identidad{}}),
  };
  const auto mudanza = ejes_desde_transformaciones(cuerpos, ts);
  // No body of role Base: no "prosa" axis, and sources enter each axis's base plane.
  const std::vector<Eje> expected = {
      ExpectedAxis("resumen", Rol::Hebrado, Corte::Atomo, {Y})
          .plane("Corto", ts[0])
          .plane("resumen", ts[1])
          .eje,
      ExpectedAxis("personajes", Rol::Catalogo, Corte::Atomo, {Z}).plane("Ana", ts[2]).eje,
      ExpectedAxis("estructura", Rol::Indice, Corte::Atomo, {Z}).plane("cuerpo", ts[3]).eje,
      ExpectedAxis("i\u0307stanbul", Rol::Hebrado, Corte::Atomo, {Z}).plane("\u0130STANBUL", ts[4]).eje,
      ExpectedAxis("copia", Rol::Hebrado, Corte::Atomo, {Z}).plane("cuerpo", ts[5]).eje,
  };
  EXPECT_EQ(mudanza.ejes, expected);
  EXPECT_EQ(mudanza.conflictos_corte, 0u);
  EXPECT_EQ(mudanza.hijas_ausentes, 0u);

  // Without bodies no target can be found, so every transformation is counted as missing and no
  // axis is made.
  EXPECT_EQ(ejes_desde_transformaciones({}, ts).hijas_ausentes, ts.size());
  EXPECT_TRUE(ejes_desde_transformaciones({}, ts).ejes.empty());
}

TEST(EjesDesdeTransformaciones, PlaneNamesStayUniqueAcrossSuffixesTakenByText) {
  std::vector<Cuerpo> cuerpos;
  std::vector<Transformacion> ts;
  // The second "en" cannot become "en-2", which a text already took, so it becomes "en-3" and the
  // next one "en-4". The text "base" meets the plane each new axis starts with and becomes
  // "base-2".
  for (const char* text : {"en", "en-2", "en", "en", "base"}) {
    cuerpos.push_back(body(id(static_cast<std::uint8_t>(cuerpos.size() + 1)), Rol::Hebrado));
    ts.push_back(transformation(X, cuerpos.back().id, traducir(text)));
  }
  const auto mudanza = ejes_desde_transformaciones(cuerpos, ts);
  ASSERT_EQ(mudanza.ejes.size(), 1u);
  std::vector<std::string> names;
  for (const auto& plano : mudanza.ejes[0].planos) names.push_back(plano.nombre);
  EXPECT_EQ(names, (std::vector<std::string>{"base", "en", "en-2", "en-3", "en-4", "base-2"}));
}

TEST(EjesDesdeTransformaciones, ANumberedAxisNameAlreadyTakenMovesOn) {
  // A custom kind took "idioma-3"; the second conflict on "idioma" would be
  // numbered 3 as well, and two axes of one name would share one id.
  const std::vector<Cuerpo> cuerpos = {body(id(1), Rol::Hebrado, Corte::Continuo), body(id(2), Rol::Hebrado),
                                       body(id(3), Rol::Hebrado, Corte::Reservado)};
  const std::vector<Transformacion> ts = {
      transformation(X, id(1), {TipoTransformacion::Custom{"idioma-3", ""}}),
      transformation(X, id(2), traducir("en")),
      transformation(X, id(3), traducir("fr")),
  };
  const auto mudanza = ejes_desde_transformaciones(cuerpos, ts);
  std::vector<std::string> names;
  for (const auto& e : mudanza.ejes) names.push_back(e.nombre);
  // The numbering moves past the taken 3 to 4 and does not go back to "idioma-2", although that
  // name is free.
  EXPECT_EQ(names, (std::vector<std::string>{"idioma-3", "idioma", "idioma-4"}));
  EXPECT_EQ(mudanza.conflictos_corte, 1u);
}

}  // namespace

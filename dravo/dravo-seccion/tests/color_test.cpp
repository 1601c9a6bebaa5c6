/*
 * Checks how sections of several canvases are grouped into classes, numbered and coloured. Each
 * test fills small canvases, borrows them as a list of Lienzo, runs ClasesSeccion::nueva with atom
 * pairs and looks up the resulting indices. The cases cover a section shared by two canvases,
 * links that run through a third canvas, more classes than colours, empty input and sections that
 * exist only by derivation.
 */
#include "dravo_seccion/color.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_seccion::Corte;
using dravo_seccion::Secciones;
using dravo_seccion::Uuid;
using dravo_seccion::color::ClasesSeccion;
using dravo_seccion::color::Lienzo;
using dravo_seccion::color::ParAtomos;
using dravo_seccion::color::Rgb;

Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

// A canvas whose atoms are assigned section by section.
struct Canvas {
  std::vector<Uuid> atomos;
  Secciones secciones;
  Canvas(std::initializer_list<std::pair<Uuid, Uuid>> atom_sections) {
    for (const auto& [atomo, seccion] : atom_sections) {
      atomos.push_back(atomo);
      secciones.etiquetar(atomo, seccion);
    }
  }
  // The result borrows this canvas's vector and map, so the canvas must outlive it and the vector
  // must not grow meanwhile.
  Lienzo lienzo() const { return {atomos, secciones}; }
};

// Atoms 0x1_ and sections 0x5_ on canvas A; atoms 0x2_ and sections 0x6_ on B.
const Uuid A1 = id(0x11), A2 = id(0x12), B1 = id(0x21), B2 = id(0x22), C1 = id(0x31);
// Section ids descending in listing order, so roots must be chosen by bytes.
const Uuid S1 = id(0x59), S2 = id(0x58), T1 = id(0x69), T2 = id(0x68), U1 = id(0x41);

TEST(ClasesSeccion, WithoutPairsEachSectionIsItsOwnClassInListingOrder) {
  const Canvas a{{A1, S1}, {A2, S2}};
  const Canvas b{{B1, T1}, {B2, S1}};  // S1 again: the same class
  const Lienzo lienzos[] = {a.lienzo(), b.lienzo()};
  const auto clases = ClasesSeccion::nueva(lienzos, {});
  EXPECT_EQ(clases.total, 3u);
  EXPECT_EQ(clases.clases, (std::map<Uuid, std::size_t>{{S1, 0}, {S2, 1}, {T1, 2}}));
}

TEST(ClasesSeccion, PairsJoinSectionsAcrossCanvases) {
  const Canvas a{{A1, S1}, {A2, S2}};
  const Canvas b{{B1, T1}, {B2, T2}};
  const Canvas c{{C1, U1}};
  const Lienzo lienzos[] = {a.lienzo(), b.lienzo(), c.lienzo()};

  const ParAtomos parallel[] = {{A1, B1}, {A2, B2}, {A1, id(0xEE)}};  // the last atom is in no section
  const auto two = ClasesSeccion::nueva(lienzos, parallel);
  EXPECT_EQ(two.total, 3u);
  EXPECT_EQ(two.clase(S1), 0u);
  EXPECT_EQ(two.clase(T1), 0u);
  EXPECT_EQ(two.clase(S2), 1u);
  EXPECT_EQ(two.clase(T2), 1u);
  EXPECT_EQ(two.clase(U1), 2u);

  // The links put U1, T2 and S2 in one group whose smallest id is U1, yet numbering follows the
  // listing: S1 is 0, S2 is 1, T1 is 2, and T2 and U1 reuse 1.
  const ParAtomos chain[] = {{C1, B2}, {B2, A2}};  // three canvases, one class
  const auto chained = ClasesSeccion::nueva(lienzos, chain);
  EXPECT_EQ(chained.clase(S2), chained.clase(T2));
  EXPECT_EQ(chained.clase(T2), chained.clase(U1));
  EXPECT_EQ(chained.clase(S1), 0u);
  EXPECT_EQ(chained.clase(S2), 1u);
  EXPECT_EQ(chained.clase(T1), 2u);
  EXPECT_EQ(chained.total, 3u);
}

TEST(ClasesSeccion, ColourIsThePaletteEntryOfTheClassModuloEight) {
  std::vector<std::pair<Uuid, Uuid>> sections;
  // Ten sections exceed the eight colours: index 9 modulo 8 is 1, the second palette entry, while
  // index 0 takes the first.
  for (std::uint8_t i = 0; i < 10; ++i) sections.push_back({id(static_cast<std::uint8_t>(0x80 + i)), id(i)});
  Canvas canvas{};
  for (const auto& [atomo, seccion] : sections) {
    canvas.atomos.push_back(atomo);
    canvas.secciones.etiquetar(atomo, seccion);
  }
  const Lienzo lienzos[] = {canvas.lienzo()};
  const auto clases = ClasesSeccion::nueva(lienzos, {});
  EXPECT_EQ(clases.clase(id(9)), 9u);
  EXPECT_EQ(clases.color(id(9)), (Rgb{0x60, 0x96, 0xDC}));
  EXPECT_EQ(clases.color(id(0)), (Rgb{0x5E, 0xB8, 0x7C}));
  EXPECT_EQ(clases.color(id(0x77)), std::nullopt);
  EXPECT_EQ(clases.clase(id(0x77)), std::nullopt);
}

TEST(ClasesSeccion, NoCanvasesNoClasses) {
  const ParAtomos pairs[] = {{A1, B1}};
  // With no canvas, neither atom of the pair has a section, so the pair is skipped instead of
  // creating a class.
  const auto clases = ClasesSeccion::nueva({}, pairs);
  EXPECT_EQ(clases.total, 0u);
  EXPECT_TRUE(clases.clases.empty());
}

TEST(ClasesSeccion, DerivedSectionsOfUnassignedAtomsTakePart) {
  Canvas a{};
  a.atomos = {A1, A2};
  Canvas b{};
  b.atomos = {B1};
  // Stores derivada(A1) for both atoms of a, while b keeps no entries and its section is derived
  // on lookup. Pairing B1 with A2, not A1, therefore still reaches the shared section.
  a.secciones.normalizar(a.atomos, Corte::Continuo);
  const Lienzo lienzos[] = {a.lienzo(), b.lienzo()};
  const ParAtomos pairs[] = {{B1, A2}};
  const auto clases = ClasesSeccion::nueva(lienzos, pairs);
  EXPECT_EQ(clases.total, 1u);
  EXPECT_EQ(clases.clase(dravo_seccion::derivada(B1)), 0u);
}

}  // namespace

/*
 * Checks how sections of a derived canvas are judged fresh, outdated or uncovered from the
 * alignments of their atoms. The same chart and sections then go through the yes-or-no question
 * and the list of sections to regenerate, whose answers must agree with the single verdicts.
 */
#include "dravo_dimension/frescura.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "dravo_align/carta.hpp"
#include "dravo_seccion/secciones.hpp"
#include "fixture.hpp"

namespace {

using namespace dravo_dimension_test;

using namespace dravo_dimension::frescura;
using crypto::Uuid;
using dravo_align::Alineamiento;
using dravo_align::CartaHebras;
using dravo_seccion::Seccion;

// The atoms may be given on either side, since a section's atom counts whether it is side a or
// side b.
Alineamiento link(std::uint8_t a, std::uint8_t b, bool fresco) {
  Alineamiento al;
  al.atomo_a = id(a);
  al.atomo_b = id(b);
  al.fresco = fresco;
  return al;
}

Seccion section(std::uint8_t sid, std::vector<std::uint8_t> atoms) {
  Seccion s;
  s.id = id(sid);
  for (auto a : atoms) s.atomos.push_back(id(a));
  return s;
}

// Atoms 1..4 of the derived canvas; 1 and 2 aligned fresh (2 from side b),
// 3 aligned both fresh and stale, 4 not at all.
TEST(Frescura, MotivoOfEachSection) {
  CartaHebras carta;
  carta.alineamientos = {link(1, 0x81, true), link(0x82, 2, true), link(3, 0x83, true), link(0x84, 3, false)};
  const struct {
    Seccion seccion;
    Motivo motivo;
  } rows[] = {
      {section(0xA0, {}), Motivo::Fresca},        {section(0xA1, {1, 2}), Motivo::Fresca},
      {section(0xA2, {1, 4}), Motivo::Desfasada}, {section(0xA3, {3}), Motivo::Desfasada},
      {section(0xA4, {4}), Motivo::SinCubrir},
  };
  for (const auto& row : rows)
    EXPECT_EQ(motivo_de(carta, row.seccion), row.motivo) << row.seccion.id.to_string();

  std::vector<Seccion> all;
  for (const auto& row : rows) all.push_back(row.seccion);
  EXPECT_TRUE(hay_trabajo(carta, all));
  using Pair = std::pair<Motivo, Uuid>;
  // Fresh sections are left out, among them the one without atoms.
  EXPECT_EQ(secciones_a_regenerar(carta, all),
            (std::vector{Pair{Motivo::Desfasada, id(0xA2)}, Pair{Motivo::Desfasada, id(0xA3)},
                         Pair{Motivo::SinCubrir, id(0xA4)}}));
  EXPECT_FALSE(hay_trabajo(carta, std::vector{rows[0].seccion, rows[1].seccion}));
}

TEST(Frescura, EmptyChartsAndEmptySections) {
  const CartaHebras empty;
  const std::vector<Seccion> sections = {section(0xA0, {}), section(0xA1, {1, 2})};
  EXPECT_EQ(motivo_de(empty, sections[1]), Motivo::SinCubrir);
  EXPECT_TRUE(hay_trabajo(empty, sections));
  EXPECT_EQ(secciones_a_regenerar(empty, sections), (std::vector{std::pair{Motivo::SinCubrir, id(0xA1)}}));

  // A section without atoms has nothing to cover, so even an empty chart leaves no work.
  const std::vector<Seccion> without_atoms = {section(0xA0, {}), section(0xA5, {})};
  for (const auto& list : {std::vector<Seccion>{}, without_atoms}) {
    EXPECT_FALSE(hay_trabajo(empty, list));
    EXPECT_TRUE(secciones_a_regenerar(empty, list).empty());
  }
}

}  // namespace

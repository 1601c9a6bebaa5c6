/*
 * Exercises the section map through its public operations: derivation, normalizing, listing,
 * labels, edits at one position, rebuilding from flags or a cut kind, and the compact encoding.
 * The tests share a few fixed atoms A to E and sections S and T, set entries with etiquetar, run
 * one operation against an order and then compare sections by position, labels and report counts.
 * New ids are checked only by how they differ from or equal other ids, never by their bytes.
 */
#include "dravo_seccion/secciones.hpp"

#include <gtest/gtest.h>

#include <set>

#include "compact/compact.hpp"

namespace {

using dravo_seccion::Corte;
using dravo_seccion::derivada;
using dravo_seccion::Seccion;
using dravo_seccion::Secciones;
using dravo_seccion::Uuid;

// A UUID whose bytes are all `b` (distinct test ids stay readable in failures).
Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

const Uuid A = id(0xA1), B = id(0xB2), C = id(0xC3), D = id(0xD4), E = id(0xE5);
const Uuid S = id(0x51), T = id(0x52);

TEST(Secciones, DerivedSectionIsTheMaskedAtomId) {
  const Secciones empty;
  const Uuid nil;
  const std::array<std::uint8_t, 16> expected = {0x5E, 0xCC, 0x10, 0x17, 0, 0, 0, 0,
                                                 0,    0,    0,    0,    0, 0, 0, 0x01};
  EXPECT_EQ(empty.de_o_derivada(nil).bytes, expected);
  // The first byte of A goes from 0xA1 to 0xFF under the mask's 0x5E and back to 0xA1 the second
  // time.
  EXPECT_EQ(derivada(derivada(A)), A);
  EXPECT_NE(derivada(A), derivada(B));

  Secciones assigned;
  assigned.etiquetar(A, S);
  EXPECT_EQ(assigned.de_o_derivada(A), S);
  EXPECT_EQ(assigned.de(B), std::nullopt);
}

TEST(SeccionesNormalizar, EmptyOrderEmptiesBothMaps) {
  Secciones s;
  s.etiquetar(A, S);
  s.etiquetar(B, T);
  s.set_rotulo(S, "uno");
  // The map shrinks from two entries to none, which leaves the label of S without a section, so it
  // goes too. Unassigned atoms are counted by position, and an empty order has none.
  const auto informe = s.normalizar({}, Corte::Atomo);
  EXPECT_TRUE(s.asignacion.empty());
  EXPECT_TRUE(s.rotulos.empty());
  EXPECT_EQ(informe.asignaciones_quitadas, 2u);
  EXPECT_EQ(informe.rotulos_quitados, 1u);
  EXPECT_EQ(informe.sin_asignar, 0u);
}

TEST(SeccionesNormalizar, UnassignedAtomsFollowTheCutKind) {
  const std::vector<Uuid> orden = {A, B, C};
  struct Case {
    Corte corte;
    std::vector<Uuid> sections;
  };
  // Reservado gives the same result as Atomo because normalizar only singles out Continuo. Under
  // Continuo the derived section of A is carried forward to B and C.
  const Case cases[] = {
      {Corte::Atomo, {derivada(A), derivada(B), derivada(C)}},
      {Corte::Reservado, {derivada(A), derivada(B), derivada(C)}},
      {Corte::Continuo, {derivada(A), derivada(A), derivada(A)}},
  };
  for (const auto& c : cases) {
    Secciones s;
    const auto informe = s.normalizar(orden, c.corte);
    EXPECT_EQ(s.seccion_por_indice(orden), c.sections) << static_cast<int>(c.corte);
    EXPECT_EQ(s.asignacion.size(), 3u);  // stored, not merely derived
    EXPECT_EQ(informe.sin_asignar, 3u);
    EXPECT_TRUE(informe.partidas.empty());
  }
}

TEST(SeccionesNormalizar, ASectionMetAgainAfterItsRunEndedSplitsOff) {
  crypto::SeededRandom random(3);
  Secciones s;
  for (const auto& [atomo, seccion] : {std::pair{A, S}, {B, T}, {C, S}, {D, S}, {E, S}})
    s.etiquetar(atomo, seccion);
  s.set_rotulo(S, "primera");
  const std::vector<Uuid> orden = {A, B, C, D, E};
  // Reaching B closes S. C, D and E are each recorded as S, which is closed and differs from the
  // new id given to the atom before, so each is split off alone and adds one S to partidas.
  const auto informe = s.normalizar(orden, Corte::Atomo, random);

  EXPECT_EQ(informe.partidas, (std::vector{S, S, S}));
  const auto por_indice = s.seccion_por_indice(orden);
  EXPECT_EQ(por_indice[0], S);
  EXPECT_EQ(por_indice[1], T);
  const std::set<Uuid> later(por_indice.begin() + 2, por_indice.end());
  EXPECT_EQ(later.size(), 3u);  // three one-atom sections
  EXPECT_FALSE(later.contains(S));
  EXPECT_EQ(s.rotulo(S), "primera");
  EXPECT_EQ(s.secciones(orden).size(), 5u);

  // [a, b, c] in S, T, S lists S once.
  Secciones short_one;
  for (const auto& [atomo, seccion] : {std::pair{A, S}, {B, T}, {C, S}}) short_one.etiquetar(atomo, seccion);
  // C is the only atom that meets S after its run ended, hence a single entry.
  EXPECT_EQ(short_one.normalizar(std::vector{A, B, C}, Corte::Atomo, random).partidas, std::vector{S});
}

TEST(SeccionesNormalizar, DropsEntriesOfAbsentAtomsAndLabelsOfVanishedSections) {
  Secciones s;
  s.etiquetar(A, S);
  s.etiquetar(B, S);
  s.etiquetar(C, T);
  s.set_rotulo(S, "queda");
  s.set_rotulo(T, "se va");
  const std::vector<Uuid> orden = {A, D};
  // B and C lose their entries and D gains one, so the map goes from three entries to two and the
  // report says 1. T disappears with C and takes its label along.
  const auto informe = s.normalizar(orden, Corte::Atomo);
  EXPECT_EQ(s.asignacion, (std::map<Uuid, Uuid>{{A, S}, {D, derivada(D)}}));
  EXPECT_EQ(s.rotulos, (std::map<Uuid, std::string>{{S, "queda"}}));
  EXPECT_EQ(informe.sin_asignar, 1u);
  EXPECT_EQ(informe.asignaciones_quitadas, 1u);
  EXPECT_EQ(informe.rotulos_quitados, 1u);
}

TEST(Secciones, ListingGivesRunsWithLabelsAndStarts) {
  Secciones s;
  for (const auto& [atomo, seccion] : {std::pair{A, S}, {B, S}, {C, T}, {D, S}}) s.etiquetar(atomo, seccion);
  s.set_rotulo(S, "ese");
  const std::vector<Uuid> orden = {A, B, C, D};
  const std::vector<Seccion> expected = {
      {S, "ese", {A, B}, 0}, {T, std::nullopt, {C}, 2}, {S, "ese", {D}, 3},  // a second run is a second entry
  };
  EXPECT_EQ(s.secciones(orden), expected);
  // Only A and B share a section; the pairs B, C and C, D each cross a boundary, although D is in
  // S again.
  EXPECT_EQ(s.junctions(orden), (std::vector<bool>{true, false, false}));
  EXPECT_TRUE(s.junctions(std::vector{A}).empty());
  EXPECT_TRUE(s.secciones({}).empty());
}

TEST(Secciones, SetRotuloRemovesOnEmptyOrAbsent) {
  Secciones s;
  // Only a zero-length string counts as empty, so a single space is stored as a real label.
  s.set_rotulo(S, " ");
  EXPECT_EQ(s.rotulo(S), " ");  // not trimmed
  s.set_rotulo(S, "");
  EXPECT_EQ(s.rotulo(S), std::nullopt);
  s.set_rotulo(S, "x");
  s.set_rotulo(S, std::nullopt);
  EXPECT_TRUE(s.rotulos.empty());
}

TEST(SeccionesEdicion, FundirAndSepararMoveTheRunAndItsLabel) {
  crypto::SeededRandom random(5);
  const std::vector<Uuid> orden = {A, B, C, D};
  Secciones s;
  for (const auto& [atomo, seccion] : {std::pair{A, S}, {B, T}, {C, T}, {D, S}}) s.etiquetar(atomo, seccion);
  s.set_rotulo(S, "ese");
  s.set_rotulo(T, "te");

  s.fundir(orden, 0);  // T's run joins S; the later S atom stays where it is
  // Only B and C change entries. D already had S, and now that nothing lies between, the whole
  // order reads as one run.
  EXPECT_EQ(s.seccion_por_indice(orden), (std::vector{S, S, S, S}));
  EXPECT_EQ(s.rotulo(T), std::nullopt);

  // The split takes everything after position 1 that is in S, so D moves together with C even
  // though it was never part of T.
  s.separar(orden, 1, random);
  const auto after = s.seccion_por_indice(orden);
  EXPECT_EQ(after[0], S);
  EXPECT_EQ(after[1], S);
  EXPECT_NE(after[2], S);
  EXPECT_EQ(after[2], after[3]);
  EXPECT_EQ(s.rotulo(S), "ese");
  EXPECT_EQ(s.rotulo(after[2]), std::nullopt);

  // Position 3 is the last atom, 4 is the size of the order, and SIZE_MAX would wrap to 0 if one
  // were added to it. All three must leave both maps as they were.
  for (std::size_t past : {std::size_t{3}, std::size_t{4}, SIZE_MAX}) {
    const auto before = s;
    s.fundir(orden, past);
    s.separar(orden, past, random);
    s.togglear(orden, past, random);
    EXPECT_EQ(s, before) << past;
  }
}

TEST(SeccionesEdicion, TogglearTwice) {
  crypto::SeededRandom random(6);
  const std::vector<Uuid> orden = {A, B, C};
  Secciones s;
  // Stores derivada(A) for all three atoms, giving the single shared section that the first toggle
  // splits.
  s.normalizar(orden, Corte::Continuo, random);
  s.rotulos.clear();
  const auto joined = s;
  // B and C move to one new id together, so the boundary appears after A while the junction
  // between B and C stays.
  s.togglear(orden, 0, random);
  EXPECT_EQ(s.junctions(orden), (std::vector<bool>{false, true}));
  s.togglear(orden, 0, random);
  EXPECT_EQ(s, joined);  // a shared section split and joined back

  Secciones apart;
  apart.normalizar(orden, Corte::Atomo, random);
  apart.set_rotulo(derivada(B), "be");
  // The first toggle joins B to the section of A and erases the label of derivada(B). The second
  // splits B off under a new random id, so toggling twice restores the boundaries here but not the
  // id or the label. C is never touched.
  apart.togglear(orden, 0, random);
  apart.togglear(orden, 0, random);
  EXPECT_EQ(apart.junctions(orden), (std::vector<bool>{false, false}));
  EXPECT_EQ(apart.de_o_derivada(A), derivada(A));
  EXPECT_NE(apart.de_o_derivada(B), derivada(B));  // a new id, its label gone
  EXPECT_TRUE(apart.rotulos.empty());
}

TEST(SeccionesEdicion, AplicarJunctionsRebuildsTheGrouping) {
  crypto::SeededRandom random(8);
  const std::vector<Uuid> orden = {A, B, C};
  Secciones s;
  s.etiquetar(A, S);
  s.etiquetar(B, S);
  s.etiquetar(C, S);
  s.set_rotulo(S, "ese");
  // A takes S, the first flag joins B to it, and the second makes C look for its own section; S is
  // already handed out, so C gets a new id. Three atoms have two junctions, so the flags at index
  // 2 and 3 are not read.
  s.aplicar_junctions(orden, {true, false, true, true}, random);  // extra flags ignored
  const auto por_indice = s.seccion_por_indice(orden);
  EXPECT_EQ(por_indice[0], S);  // the old section, handed out once
  EXPECT_EQ(por_indice[1], S);
  EXPECT_NE(por_indice[2], S);
  EXPECT_EQ(s.rotulo(S), "ese");

  // The flags junctions gives rebuild the same grouping; missing flags are false.
  const auto flags = s.junctions(orden);
  // A and C now start runs with different old sections, so each can keep its own.
  s.aplicar_junctions(orden, flags, random);
  EXPECT_EQ(s.junctions(orden), flags);
  // With no flags every atom starts a run: A keeps S, B finds S taken and gets a new id, and C
  // keeps the section it already had.
  s.aplicar_junctions(orden, {}, random);
  EXPECT_EQ(s.junctions(orden), (std::vector<bool>{false, false}));
}

TEST(SeccionesEdicion, ReaplicarUnderEachCutKind) {
  const std::vector<Uuid> orden = {A, B, C, D, E};
  Secciones s;
  for (const auto& atomo : orden) s.etiquetar(atomo, S);
  s.set_rotulo(S, "ese");
  auto atomo_cut = s;
  // A comes first in the order and keeps S, so the label survives; the other four fall back to
  // their derived sections.
  const auto informe = atomo_cut.reaplicar(orden, Corte::Atomo);
  EXPECT_EQ(atomo_cut.seccion_por_indice(orden),
            (std::vector{S, derivada(B), derivada(C), derivada(D), derivada(E)}));
  EXPECT_EQ(atomo_cut.rotulo(S), "ese");
  EXPECT_EQ(informe.sin_asignar, 0u);

  Secciones apart;
  apart.normalizar(orden, Corte::Atomo);
  // The single section is the stored one of the first atom, here derivada(A), because normalizar
  // had recorded it.
  apart.reaplicar(orden, Corte::Continuo);
  EXPECT_EQ(apart.seccion_por_indice(orden), std::vector<Uuid>(5, derivada(A)));
}

// Labels and sections laid out by hand, keys in ascending byte order.
TEST(SeccionesEncoding, MapsInKeyOrderAndReadInAnyOrder) {
  // Entered with the larger key first, so the expected bytes show that the output follows the
  // map's key order and not the order of insertion.
  Secciones s;
  s.etiquetar(id(0x02), id(0x20));
  s.etiquetar(id(0x01), id(0x10));
  s.set_rotulo(id(0x20), "ñ");
  std::vector<std::uint8_t> expected = {0x02};
  auto put_id = [&](std::uint8_t b) {
    // Each id is preceded by its length, 0x10 for 16 bytes.
    expected.push_back(0x10);
    expected.insert(expected.end(), 16, b);
  };
  put_id(0x01), put_id(0x10), put_id(0x02), put_id(0x20);
  expected.push_back(0x01);
  put_id(0x20);
  // The label's length counts bytes, not characters: ñ takes two in UTF-8.
  expected.insert(expected.end(), {0x02, 0xC3, 0xB1});
  EXPECT_EQ(compact::encode_compact(s), expected);
  EXPECT_EQ(compact::decode_compact<Secciones>(expected), s);

  // Reversed entries, then a repeat of the first key: the later one wins.
  std::vector<std::uint8_t> shuffled = {0x03};
  // put_id appends to expected, so that vector is emptied and reused to build the entries before
  // they are copied behind the count of three.
  expected.clear();
  put_id(0x02), put_id(0x20), put_id(0x01), put_id(0x10), put_id(0x02), put_id(0x30);
  shuffled.insert(shuffled.end(), expected.begin(), expected.end());
  // A count of zero closes the input with an empty label map.
  shuffled.push_back(0x00);
  const auto decoded = compact::decode_compact<Secciones>(shuffled);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->asignacion, (std::map<Uuid, Uuid>{{id(0x01), id(0x10)}, {id(0x02), id(0x30)}}));

  const std::vector<std::uint8_t> bad_label = {0x00, 0x01, 0x10, 0, 0, 0, 0, 0, 0,    0,   0,
                                               0,    0,    0,    0, 0, 0, 0, 0, 0x01, 0xFF};
  // There are no assignments and one label, keyed by 16 bytes, whose only byte is 0xFF. That byte
  // cannot occur in UTF-8, so the whole value is refused.
  EXPECT_FALSE(compact::decode_compact<Secciones>(bad_label));
  // The key declares 15 bytes where an id has 16, so decoding must fail rather than pad it.
  const std::vector<std::uint8_t> short_key = {0x01, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(compact::decode_compact<Secciones>(short_key));
}

}  // namespace

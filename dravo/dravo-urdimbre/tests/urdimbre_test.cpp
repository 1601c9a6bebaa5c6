/*
 * Checks the warp in two parts: first its operations on charts and links, then its compact
 * encoding. Charts carry a small tag in their alignment, so a test can tell which of several
 * charts for one pair survived. The encoding tests build bytes by hand, which lets them hold keys
 * and link kinds that the insertion calls would not produce.
 */
#include "dravo_urdimbre/urdimbre.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dravo_urdimbre;
using dravo_align::Alineamiento;
using dravo_align::OrigenAlineamiento;

// Every byte is the same, so ids sort by that byte: LOW, HIGH, OTHER, then AXIS, with NIL before
// them all.
Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

const Uuid NIL{};
const Uuid LOW = id(0x10), HIGH = id(0x20), OTHER = id(0x30);
const Uuid AXIS = id(0xE0);

// A chart between two canvases, told apart by the atoms of its one alignment.
CartaHebras chart(std::optional<Uuid> a, std::optional<Uuid> b, std::uint8_t tag = 1) {
  CartaHebras carta{a, b, {}, std::nullopt};
  // The tag is both the alignment's id and its first atom, and tag + 1 is the second: tag 5 gives
  // the thread (5, 6).
  carta.agregar(Alineamiento{
      id(tag), id(tag), id(static_cast<std::uint8_t>(tag + 1)), 1.0f, {OrigenAlineamiento::Manual{}}, true});
  return carta;
}

TEST(Urdimbre, EmptyWarpIsTwoZeroBytes) {
  const Urdimbre empty;
  // One zero is the chart count, the other the link count.
  EXPECT_EQ(compact::encode_compact(empty), (compact::Bytes{0x00, 0x00}));
  EXPECT_EQ(compact::decode_compact<Urdimbre>(compact::Bytes{0x00, 0x00}), empty);
}

TEST(Urdimbre, PairsAreNormalisedButChartsKeepTheirOwnOrder) {
  Urdimbre u;
  EXPECT_EQ(u.poner_carta(chart(HIGH, LOW)), std::nullopt);
  ASSERT_EQ(u.cartas.size(), 1u);
  const auto& [key, stored] = *u.cartas.begin();
  EXPECT_EQ(key, (ChartKey{{LOW, HIGH}, NIL}));
  EXPECT_EQ(stored.lienzo_a, HIGH);  // not rewritten
  // Comparing addresses shows that both argument orders reach the same stored entry, not a copy.
  EXPECT_EQ(u.carta(LOW, HIGH), &stored);
  EXPECT_EQ(u.carta(HIGH, LOW), &stored);
  EXPECT_TRUE(u.hay_carta(HIGH, LOW));
  EXPECT_FALSE(u.hay_carta(LOW, OTHER));
  EXPECT_EQ(u.carta(LOW, OTHER), nullptr);
}

TEST(Urdimbre, ThePairsFirstChartIsTheOneUnderTheSmallestAxis) {
  Urdimbre u;
  // The larger axis goes in first, so insertion order cannot be what puts NIL ahead.
  u.poner_carta_en(AXIS, chart(LOW, HIGH, 1));
  u.poner_carta_en(NIL, chart(HIGH, LOW, 3));
  EXPECT_EQ(u.ejes_del_par(HIGH, LOW), (std::vector{NIL, AXIS}));
  EXPECT_EQ(u.carta(LOW, HIGH)->alineamientos[0].id, id(3));
  EXPECT_EQ(u.carta_en(LOW, HIGH, AXIS)->alineamientos[0].id, id(1));
  EXPECT_EQ(u.carta_en(LOW, HIGH, OTHER), nullptr);

  // poner_carta replaces the nil-axis chart and hands it back.
  const auto replaced = u.poner_carta(chart(LOW, HIGH, 5));
  ASSERT_TRUE(replaced);
  EXPECT_EQ(replaced->alineamientos[0].id, id(3));
  u.carta_mut(HIGH, LOW)->contrato = dravo_fidelidad_tipos::ContratoHebra{};
  EXPECT_TRUE(u.carta_en(LOW, HIGH, NIL)->contrato);

  // Takes the nil-axis chart, tag 5 since the replacement above. The run then starts at AXIS,
  // whose chart still has tag 1.
  EXPECT_EQ(u.quitar_carta(LOW, HIGH)->alineamientos[0].id, id(5));
  EXPECT_EQ(u.ejes_del_par(LOW, HIGH), (std::vector{AXIS}));
  EXPECT_EQ(u.quitar_carta_en(LOW, HIGH, NIL), std::nullopt);
  EXPECT_EQ(u.quitar_carta_en(HIGH, LOW, AXIS)->alineamientos[0].id, id(1));
  EXPECT_TRUE(u.cartas.empty());
}

TEST(Urdimbre, ChartsWithoutBothCanvasesAreNeverStored) {
  Urdimbre u;
  EXPECT_EQ(u.poner_carta(chart(LOW, std::nullopt)), std::nullopt);
  EXPECT_EQ(u.poner_carta_en(AXIS, chart(std::nullopt, LOW)), std::nullopt);
  EXPECT_TRUE(u.cartas.empty());

  // The first chart is dropped, the second is stored under nil, and the third names the same pair
  // reversed and replaces it.
  auto built = Urdimbre::desde_cartas({chart(LOW, std::nullopt), chart(LOW, HIGH, 1), chart(HIGH, LOW, 3)});
  EXPECT_EQ(built.sin_lienzo, 1u);
  EXPECT_EQ(built.reemplazadas, 1u);
  ASSERT_EQ(built.urdimbre.cartas.size(), 1u);
  EXPECT_EQ(built.urdimbre.cartas.begin()->first.eje, NIL);
  EXPECT_EQ(built.urdimbre.carta(LOW, HIGH)->alineamientos[0].id, id(3));
}

TEST(Urdimbre, RelatedCanvasesAndThreadsOfAnAxis) {
  Urdimbre u;
  u.poner_carta_en(NIL, chart(LOW, HIGH, 1));
  u.poner_carta_en(AXIS, chart(OTHER, LOW, 3));
  // A chart from a canvas to itself makes LOW appear among its own related canvases below.
  u.poner_carta_en(AXIS, chart(LOW, LOW, 5));
  EXPECT_EQ(u.relacionados(LOW), (std::vector{LOW, HIGH, OTHER}));
  EXPECT_EQ(u.relacionados(HIGH), (std::vector{LOW}));
  // Key order: (LOW, LOW) before (LOW, OTHER).
  EXPECT_EQ(u.hebras_de_eje(AXIS), (std::vector<std::pair<Uuid, Uuid>>{{id(5), id(6)}, {id(3), id(4)}}));
  EXPECT_TRUE(u.hebras_de_eje(OTHER).empty());
}

TEST(Urdimbre, LinksRefuseRepeatsAndASecondContiene) {
  Urdimbre u;
  const Vinculo holds{OTHER, LOW, ClaseVinculo::Contiene, NIL};
  EXPECT_TRUE(u.poner_vinculo(holds));
  EXPECT_FALSE(u.poner_vinculo(holds));
  // Not equal to the stored link, so it is the one-Contiene rule that refuses it; the same canvas
  // under a reserved kind passes next.
  EXPECT_FALSE(u.poner_vinculo({OTHER, HIGH, ClaseVinculo::Contiene, NIL}));
  EXPECT_TRUE(u.poner_vinculo({OTHER, HIGH, ClaseVinculo::Reservada1, NIL}));
  EXPECT_TRUE(u.poner_vinculo({OTHER, HIGH, ClaseVinculo::Reservada1, AXIS}));  // dato differs
  EXPECT_EQ(u.lienzo_contenido(OTHER), LOW);
  EXPECT_EQ(u.lienzo_contenido(LOW), std::nullopt);

  EXPECT_TRUE(u.quitar_vinculo({OTHER, HIGH, ClaseVinculo::Reservada1, AXIS}));
  EXPECT_FALSE(u.quitar_vinculo({OTHER, HIGH, ClaseVinculo::Reservada2, NIL}));
  // Three links were stored and one removed. Pruning with no live sections then takes both that
  // remain.
  EXPECT_EQ(u.vinculos.size(), 2u);
  EXPECT_EQ(u.podar_secciones({}), 2u);
  EXPECT_TRUE(u.vinculos.empty());
}

TEST(Urdimbre, QuitarLienzoRemovesItsChartsUnderEveryAxisAndItsLinks) {
  Urdimbre u;
  u.poner_carta_en(NIL, chart(LOW, HIGH));
  u.poner_carta_en(AXIS, chart(HIGH, LOW));
  u.poner_carta_en(NIL, chart(LOW, OTHER));
  const Vinculo holds{OTHER, HIGH, ClaseVinculo::Contiene, NIL};
  const Vinculo named_by_section{HIGH, LOW, ClaseVinculo::Reservada2, NIL};  // its section is HIGH: kept
  u.poner_vinculo(holds);
  u.poner_vinculo(named_by_section);
  // Two charts of (LOW, HIGH), under NIL and AXIS, plus the link whose canvas is HIGH.
  EXPECT_EQ(u.quitar_lienzo(HIGH), 3u);
  EXPECT_EQ(u.lienzo_contenido(OTHER), std::nullopt);
  EXPECT_EQ(u.vinculos, (std::vector{named_by_section}));
  EXPECT_TRUE(u.hay_carta(LOW, OTHER));
  // The remaining link's section is HIGH, which is live, so nothing goes.
  EXPECT_EQ(u.podar_secciones({HIGH}), 0u);
}

// Appends a UUID in its encoded form: the byte 0x10, then its sixteen bytes.
void append_uuid(std::vector<std::uint8_t>& b, const Uuid& u) {
  b.push_back(0x10);
  b.insert(b.end(), u.bytes.begin(), u.bytes.end());
}

// Two charts stored under one key, the larger canvas first, then one link.
std::vector<std::uint8_t> warp_fixture(std::uint8_t link_kind) {
  std::vector<std::uint8_t> b{0x02};
  // Both entries have the key (HIGH, LOW, NIL). The first chart has no alignments and the second
  // has one, so the count tells which was kept.
  for (int i = 0; i < 2; ++i) {
    append_uuid(b, HIGH);
    append_uuid(b, LOW);
    append_uuid(b, NIL);
    // Marks the optional canvas that follows as present, as the 0x00 further down marks the
    // contract absent.
    b.push_back(0x01);
    append_uuid(b, HIGH);
    b.push_back(0x01);
    append_uuid(b, LOW);
    b.push_back(static_cast<std::uint8_t>(i));  // i alignments
    for (int k = 0; k < i; ++k) {
      for (const auto& u : {id(1), id(2), id(3)}) append_uuid(b, u);
      b.insert(b.end(), {0x00, 0x00, 0x80, 0x3F, 0x01, 0x00, 0x00, 0x01});  // 1.0, Manual("", 0), fresco
    }
    b.push_back(0x00);  // no contract
  }
  b.push_back(0x01);
  append_uuid(b, OTHER);
  append_uuid(b, LOW);
  b.push_back(link_kind);
  append_uuid(b, AXIS);
  return b;
}

TEST(UrdimbreEncoding, KeysAreTakenAsStored) {
  const auto decoded = compact::decode_compact<Urdimbre>(warp_fixture(2));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->cartas.size(), 1u);
  const auto& [key, carta] = *decoded->cartas.begin();
  EXPECT_EQ(key, (ChartKey{{HIGH, LOW}, NIL}));
  EXPECT_EQ(carta.alineamientos.size(), 1u);      // the later entry
  // The lookup normalises to (LOW, HIGH), but the stored key is (HIGH, LOW). The scans below
  // compare each side of the key and still find it.
  EXPECT_EQ(decoded->carta(LOW, HIGH), nullptr);  // out of the pair operations' reach
  EXPECT_EQ(decoded->relacionados(LOW), (std::vector{HIGH}));
  EXPECT_EQ(decoded->hebras_de_eje(NIL).size(), 1u);
  EXPECT_EQ(decoded->vinculos, (std::vector<Vinculo>{{OTHER, LOW, ClaseVinculo::Reservada2, AXIS}}));

  auto copy = *decoded;
  // Only the chart goes: the link runs from OTHER to LOW.
  EXPECT_EQ(copy.quitar_lienzo(HIGH), 1u);
}

TEST(UrdimbreEncoding, WritesChartKeysThenLinks) {
  Urdimbre u;
  u.poner_carta_en(AXIS, chart(LOW, HIGH, 1));
  u.poner_vinculo({OTHER, LOW, ClaseVinculo::Contiene, NIL});
  const auto bytes = compact::encode_compact(u);
  // The chart count, then the key as smaller canvas, larger canvas and axis: 1 + 3 * 17 = 52
  // bytes. Only this prefix is compared; the round trip covers the rest.
  std::vector<std::uint8_t> head{0x01};
  append_uuid(head, LOW);
  append_uuid(head, HIGH);
  append_uuid(head, AXIS);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), bytes.begin()));
  EXPECT_EQ(compact::decode_compact<Urdimbre>(bytes), u);
}

TEST(UrdimbreEncoding, ALinkKindAboveTwoFails) {
  // Shows that the fixture is otherwise valid, so the failure with 3 comes from the link kind
  // alone.
  EXPECT_TRUE(compact::decode_compact<Urdimbre>(warp_fixture(2)));
  EXPECT_FALSE(compact::decode_compact<Urdimbre>(warp_fixture(3)));
}

}  // namespace

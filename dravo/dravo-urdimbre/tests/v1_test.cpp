/*
 * Checks how the older warp is built from a chart list, upgraded to the current one and decoded
 * from bytes. The upgrade test fills the maps directly, to get keys and repeated links that the
 * building and insertion calls would not leave behind.
 */
#include "dravo_urdimbre/v1.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dravo_urdimbre;
using namespace dravo_urdimbre::v1;
using dravo_align::Alineamiento;
using dravo_align::OrigenAlineamiento;
using Bytes = compact::Bytes;

Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

const Uuid NIL{};
const Uuid LOW = id(0x10), HIGH = id(0x20), OTHER = id(0x30);

CartaHebras chart(std::optional<Uuid> a, std::optional<Uuid> b, std::uint8_t tag = 1) {
  CartaHebras carta{a, b, {}, std::nullopt};
  carta.agregar(Alineamiento{
      id(tag), id(tag), id(static_cast<std::uint8_t>(tag + 1)), 1.0f, {OrigenAlineamiento::Manual{}}, true});
  return carta;
}

TEST(UrdimbreV1, DesdeCartasKeepsTheLastChartOfAPairAndCountsTheDropped) {
  // Tags 1 and 4 each lack a canvas, and tag 3 replaces tag 2 because both name the pair (LOW,
  // HIGH).
  auto [warp, sin_lienzo, reemplazadas] = UrdimbreV1::desde_cartas(
      {chart(LOW, std::nullopt, 1), chart(LOW, HIGH, 2), chart(HIGH, LOW, 3), chart(std::nullopt, OTHER, 4)});
  EXPECT_EQ(sin_lienzo, 2u);
  EXPECT_EQ(reemplazadas, 1u);
  ASSERT_EQ(warp.cartas.size(), 1u);
  const auto& [par, stored] = *warp.cartas.begin();
  EXPECT_EQ(par, (ParLienzos{LOW, HIGH}));
  EXPECT_EQ(stored, chart(HIGH, LOW, 3));  // its own canvas order stays
}

TEST(UrdimbreV1, UpgradeFilesChartsUnderTheNilAxisByTheirOwnCanvases) {
  UrdimbreV1 old;
  // Keys as a decoder may hand them over: one that disagrees with its chart,
  // and a chart lacking a canvas. In key order (LOW, OTHER) comes after
  // (LOW, HIGH), so its chart takes the pair.
  old.cartas.emplace(ParLienzos{LOW, HIGH}, chart(LOW, HIGH, 3));
  old.cartas.emplace(ParLienzos{LOW, OTHER}, chart(HIGH, LOW, 1));
  old.cartas.emplace(ParLienzos{HIGH, OTHER}, chart(HIGH, std::nullopt, 2));
  // The upgrade keeps the first and last links. The second repeats the first, and the third is
  // another Contiene for the same section.
  old.vinculos = {{id(0x50), LOW, ClaseVinculo::Contiene},
                  {id(0x50), LOW, ClaseVinculo::Contiene},
                  {id(0x50), HIGH, ClaseVinculo::Contiene},
                  {id(0x50), HIGH, ClaseVinculo::Reservada2}};
  const auto warp = std::move(old).a_v2();
  // Three charts go in and one comes out: two share their own canvases, and the one lacking a
  // canvas is refused.
  ASSERT_EQ(warp.cartas.size(), 1u);
  EXPECT_EQ(warp.cartas.begin()->first, (ChartKey{{LOW, HIGH}, NIL}));
  EXPECT_EQ(warp.cartas.begin()->second, chart(HIGH, LOW, 1));
  const std::vector<Vinculo> links = {{id(0x50), LOW, ClaseVinculo::Contiene, NIL},
                                      {id(0x50), HIGH, ClaseVinculo::Reservada2, NIL}};
  EXPECT_EQ(warp.vinculos, links);
}

TEST(UrdimbreV1, BytesAreChartsByPairThenLinksOfThreeFields) {
  // One chart, then the key's two UUIDs, each as 0x10 and sixteen bytes. No axis follows them.
  Bytes bytes = {0x01, 0x10};
  bytes.insert(bytes.end(), 16, 0x10);
  bytes.push_back(0x10);
  bytes.insert(bytes.end(), 16, 0x20);
  // The chart's bytes come from the encoder, so this test fixes only the layout around them.
  const auto carta = compact::encode_compact(chart(LOW, HIGH));
  bytes.insert(bytes.end(), carta.begin(), carta.end());
  bytes.insert(bytes.end(), {0x01, 0x10});
  bytes.insert(bytes.end(), 16, 0x50);
  bytes.push_back(0x10);
  bytes.insert(bytes.end(), 16, 0x30);
  // The kind ends the input, as these links have no `dato`; that lets the last check change it
  // through back().
  bytes.push_back(0x02);

  UrdimbreV1 expected;
  expected.cartas.emplace(ParLienzos{LOW, HIGH}, chart(LOW, HIGH));
  expected.vinculos = {{id(0x50), OTHER, ClaseVinculo::Reservada2}};
  EXPECT_EQ(compact::decode_compact<UrdimbreV1>(bytes), expected);

  bytes.back() = 0x03;  // no fourth link kind
  EXPECT_FALSE(compact::decode_compact<UrdimbreV1>(bytes));
}

}  // namespace

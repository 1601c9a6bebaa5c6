/*
 * Checks the two builders, the clamping in `nuevo` and the compact encoding of charts. Bodies are
 * made from single-byte ids, so expected pairs can be read off directly, and seeded random sources
 * stand in for the system one. The encoding tests rest on two descriptions of one chart,
 * `chart_fixture` as bytes and `chart_of_fixture` as a value, which must be changed together. The
 * malformed cases alter the same bytes at computed offsets.
 */
#include "dravo_align/carta.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace dravo_align;
using dravo_cuerpo::Cuerpo;
using dravo_fidelidad_tipos::MedidaContrato;

// Sixteen equal bytes: distinct arguments give distinct ids, but the version bits are not those of
// a generated one.
Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

Cuerpo body(std::uint8_t canvas, std::initializer_list<std::uint8_t> atoms) {
  Cuerpo cuerpo;
  cuerpo.id = id(canvas);
  for (const auto a : atoms) cuerpo.atomos.push_back(id(a));
  return cuerpo;
}

const OrigenAlineamiento MANUAL{OrigenAlineamiento::Manual{"a mano", 7}};

// Three atoms against five give three pairs; atoms 14 and 15 of B stay unpaired.
TEST(Alinear, UnoAUnoPairsPositionsUpToTheShorterBody) {
  crypto::SeededRandom random(1);
  const auto a = body(0xA0, {1, 2, 3});
  const auto b = body(0xB0, {11, 12, 13, 14, 15});
  const auto carta = alinear_uno_a_uno(a, b, MANUAL, random);
  EXPECT_EQ(carta.lienzo_a, id(0xA0));
  EXPECT_EQ(carta.lienzo_b, id(0xB0));
  EXPECT_EQ(carta.contrato, std::nullopt);
  ASSERT_EQ(carta.alineamientos.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& al = carta.alineamientos[i];
    EXPECT_EQ(al.atomo_a, a.atomos[i]);
    EXPECT_EQ(al.atomo_b, b.atomos[i]);
    EXPECT_EQ(al.confianza, 1.0f);
    EXPECT_EQ(al.origen, MANUAL);
    EXPECT_TRUE(al.fresco);
    // The high half of byte 6 holds the UUID version, so this shows the id was generated and not
    // copied from an atom.
    EXPECT_EQ(al.id.bytes[6] >> 4, 4);  // version 4
  }
  // The source has moved on since the first chart, so the same input gets new ids.
  const auto again = alinear_uno_a_uno(a, b, MANUAL, random);
  EXPECT_NE(again.alineamientos[0].id, carta.alineamientos[0].id);

  // An empty body gives no pairs, yet the chart still names both canvases.
  const auto empty = alinear_uno_a_uno(body(0xA0, {}), b, MANUAL, random);
  EXPECT_TRUE(empty.alineamientos.empty());
  EXPECT_EQ(empty.lienzo_a, id(0xA0));
  EXPECT_EQ(empty.lienzo_b, id(0xB0));
}

TEST(Alinear, ExplicitoKeepsPairsInsideTheBodiesWithClampedConfidence) {
  crypto::SeededRandom random(2);
  const auto a = body(0xA0, {1, 2});
  const auto b = body(0xB0, {11, 12});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Covers clamping above and below, both ways to be dropped, NaN and a repeat. Four of the six
  // survive, so `al[2]` is the NaN pair and `al[3]` the repeat.
  const ParPropuesto pares[] = {
      {id(1), id(11), 1.7f}, {id(2), id(12), -0.2f}, {id(11), id(1), 0.5f},  // reversed: dropped
      {id(1), id(99), 0.5f},                                                 // not in B: dropped
      {id(2), id(11), nan},  {id(1), id(11), 0.25f},                         // a repeat
  };
  const auto carta = alinear_explicito(a, b, pares, MANUAL, random);
  ASSERT_EQ(carta.alineamientos.size(), 4u);
  const auto& al = carta.alineamientos;
  EXPECT_EQ(al[0].confianza, 1.0f);
  EXPECT_EQ(al[1].confianza, 0.0f);
  EXPECT_TRUE(std::isnan(al[2].confianza));
  EXPECT_EQ(al[3].confianza, 0.25f);
  EXPECT_EQ(std::pair(al[3].atomo_a, al[3].atomo_b), std::pair(id(1), id(11)));
  // The repeat has the same atoms as the first pair but its own id.
  EXPECT_NE(al[0].id, al[3].id);
  EXPECT_EQ(carta.lienzo_a, id(0xA0));
  EXPECT_EQ(carta.lienzo_b, id(0xB0));
}

TEST(Alinear, NuevoClampsLikeTheBuilder) {
  crypto::SeededRandom random(3);
  // The last case pins the upper bound itself, which must pass unchanged.
  const std::pair<float, float> cases[] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.5f, 0.5f}, {1.0f, 1.0f}};
  for (const auto& [given, stored] : cases) {
    EXPECT_EQ(Alineamiento::nuevo(id(1), id(2), given, MANUAL, random).confianza, stored) << given;
  }
  // NaN is unequal to itself, so an equality check would fail here even on the right result.
  EXPECT_TRUE(std::isnan(
      Alineamiento::nuevo(id(1), id(2), std::numeric_limits<float>::quiet_NaN(), MANUAL, random).confianza));
}

// A UUID is written as its length, 16, and then its bytes, 17 bytes in total.
void append_uuid(std::vector<std::uint8_t>& b, std::uint8_t fill) {
  b.push_back(0x10);
  b.insert(b.end(), 16, fill);
}

// lienzo_a present, lienzo_b absent, one Derivado alignment, a contract using
// every measure kind.
std::vector<std::uint8_t> chart_fixture() {
  std::vector<std::uint8_t> b;
  b.push_back(0x01);
  append_uuid(b, 0xA0);                         // lienzo_a
  b.push_back(0x00);                            // lienzo_b
  b.push_back(0x01);                            // one alignment
  append_uuid(b, 0x01);                         // id
  append_uuid(b, 0x02);                         // atomo_a
  append_uuid(b, 0x03);                         // atomo_b
  b.insert(b.end(), {0x00, 0x00, 0x00, 0x3F});  // 0.5
  b.push_back(0x02);                            // Derivado
  append_uuid(b, 0x04);                         // fuente
  // Seven bits per byte, low group first, the high bit meaning more follow: 0x2C is 44, plus 2 *
  // 128 makes 300.
  b.insert(b.end(), {0xAC, 0x02});              // marca 300
  b.push_back(0x01);                            // fresco
  b.push_back(0x01);                            // contract
  // Five measures in field order, each an index byte: 0 for Ninguna, 1 for Valor followed by its
  // float, 2 for Completa. That makes 1 + 5 + 1 + 1 + 1 = 9 bytes.
  b.insert(b.end(), {0x00, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x02, 0x00, 0x02});
  return b;
}

// `lienzo_b` stays unset, which the builders cannot produce; the chart is therefore put together
// by hand.
CartaHebras chart_of_fixture() {
  CartaHebras carta;
  carta.lienzo_a = id(0xA0);
  carta.agregar(Alineamiento{id(1), id(2), id(3), 0.5f, {OrigenAlineamiento::Derivado{id(4), 300}}, true});
  carta.contrato = dravo_fidelidad_tipos::ContratoHebra{{MedidaContrato::Ninguna{}},
                                                        {MedidaContrato::Valor{1.0f}},
                                                        {MedidaContrato::Completa{}},
                                                        {MedidaContrato::Ninguna{}},
                                                        {MedidaContrato::Completa{}}};
  return carta;
}

TEST(CartaEncoding, WritesTheFixtureAndReadsItBackIgnoringTrailingBytes) {
  // An `expected` equals a plain value only when it holds one, so a failed encoding fails this
  // check too.
  EXPECT_EQ(chart_of_fixture().serializar(), chart_fixture());
  auto bytes = chart_fixture();
  bytes.insert(bytes.end(), {0xFF, 0xFF});
  EXPECT_EQ(CartaHebras::deserializar(bytes), chart_of_fixture());
}

TEST(CartaEncoding, ContractTailBytes) {
  crypto::SeededRandom random(4);
  auto carta = alinear_uno_a_uno(body(0xA0, {1}), body(0xB0, {2}), MANUAL, random);
  // The contract is the last field, so its absence is the chart's final byte.
  EXPECT_EQ(carta.serializar()->back(), 0x00);
  carta.contrato = dravo_fidelidad_tipos::ContratoHebra{};
  const auto bytes = *carta.serializar();
  // One presence byte and five zero indices: a default contract holds five Ninguna measures and
  // differs from no contract.
  EXPECT_EQ(std::vector(bytes.end() - 6, bytes.end()), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(CartaHebras::deserializar(bytes), carta);
}

TEST(CartaEncoding, RefusesMalformedCharts) {
  const auto fixture = chart_fixture();
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto b = fixture;
    b[at] = value;
    return b;
  };
  // Offset of the origin's index byte: presence byte, `lienzo_a` (17), absent `lienzo_b`,
  // alignment count, three UUIDs of 17 and a float of 4 make 75.
  const std::size_t origin_at = 1 + 17 + 1 + 1 + 3 * 17 + 4;
  // The contract's presence byte and its nine bytes end the fixture.
  const std::size_t contract_at = fixture.size() - 10;
  // These two checks guard the offsets: if the fixture's layout changes, the test stops here and
  // does not go on to corrupt the wrong byte.
  ASSERT_EQ(fixture[origin_at], 0x02);
  ASSERT_EQ(fixture[contract_at], 0x01);
  // Index 1 is the length byte of `lienzo_a` and index 0 its presence byte. The other cases give
  // an index past the last alternative or end the input early.
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"UUID of length 15", with(1, 0x0F)},
      {"option byte 2", with(0, 0x02)},
      {"origin index 3", with(origin_at, 0x03)},
      {"measure index 3", with(contract_at + 1, 0x03)},
      {"cut in the contract", {fixture.begin(), fixture.end() - 1}},
      {"empty", {}},
  };
  for (const auto& [what, bytes] : cases) {
    const auto decoded = CartaHebras::deserializar(bytes);
    // Must stop the test on failure, since `error()` may not be read from a result that holds a
    // value.
    ASSERT_FALSE(decoded) << what;
    EXPECT_EQ(to_string(decoded.error()), "carta :: deserializacion fallida") << what;
  }
}

}  // namespace

/*
 * Exercises style overlays, the canvas store, zone migration and the byte encoding. Small helpers
 * build ids from one repeated byte and styles that set only a size, so each expectation can be
 * written by hand. Several tests look at emptiness as well as at values, because an entry in
 * either map counts even when its style sets nothing. The encoding test spells out the bytes one
 * by one, so a reordered field fails there even though a round trip would still succeed.
 */
#include "dravo_estilo/estilo.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using dravo_estilo::EstiloLienzo;
using dravo_estilo::EstiloTexto;
using dravo_estilo::SpanEstilo;
using dravo_estilo::Uuid;

Uuid id(std::uint8_t b) {
  Uuid u;
  u.bytes.fill(b);
  return u;
}

EstiloTexto sized(float px) {
  EstiloTexto e;
  e.size_px = px;
  return e;
}

// NaN never compares equal, itself included, so a NaN result has to be checked with isnan.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(EstiloTexto, MergeLetsTheArgumentWinFieldByField) {
  EstiloTexto under;
  under.color = dravo_estilo::Color{1, 2, 3, 4};
  under.fuente = "Inter";
  under.size_px = 12;
  under.marca_1 = true;
  EstiloTexto over;
  over.fondo = dravo_estilo::Color{9, 9, 9, 9};
  over.size_px = 20;
  // An explicit false must beat the true underneath; only an unset attribute lets the lower value
  // through.
  over.marca_1 = false;

  const auto merged = under.merge(over);
  EXPECT_EQ(merged.color, under.color);
  EXPECT_EQ(merged.fondo, over.fondo);
  EXPECT_EQ(merged.fuente, "Inter");
  EXPECT_EQ(merged.size_px, 20);
  EXPECT_EQ(merged.marca_1, false);
  EXPECT_EQ(merged.marca_2, std::nullopt);
  EXPECT_EQ(over.merge(under).size_px, 12);  // not commutative
  // An empty style is neutral as the argument of a merge.
  EXPECT_EQ(under.merge(EstiloTexto{}), under);

  EstiloLienzo lienzo;
  lienzo.set_base(under);
  EstiloTexto fondo_only;
  fondo_only.fondo = dravo_estilo::Color{5, 5, 5, 5};
  // The second call overlays the base instead of replacing it, so the font from the first call
  // remains.
  lienzo.set_base(fondo_only);
  EXPECT_EQ(lienzo.base, under.merge(fondo_only));
  EXPECT_EQ(lienzo.base.fuente, "Inter");
}

TEST(EstiloLienzo, SectionStylesOverlayTheBase) {
  EstiloLienzo lienzo;
  EXPECT_TRUE(lienzo.es_vacio());
  lienzo.base.fuente = "DejaVu";
  lienzo.base.size_px = 11;
  EXPECT_EQ(lienzo.estilo_de_seccion(id(1)), lienzo.base);  // no entry: a copy, font included

  EstiloLienzo empty_entry;
  // Even an empty style creates the section's entry, and that entry makes the canvas count as not
  // empty.
  empty_entry.set_seccion(id(1), EstiloTexto{});
  EXPECT_FALSE(empty_entry.es_vacio());
  EXPECT_EQ(empty_entry.secciones.size(), 1u);

  lienzo.set_seccion(id(2), sized(16));
  EstiloTexto bold;
  bold.marca_1 = true;
  // The second call on the same section adds to its entry: the size 16 survives beside marca_1,
  // and the font still comes from the base.
  lienzo.set_seccion(id(2), bold);
  const auto efectivo = lienzo.estilo_de_seccion(id(2));
  EXPECT_EQ(efectivo.fuente, "DejaVu");
  EXPECT_EQ(efectivo.size_px, 16);
  EXPECT_EQ(efectivo.marca_1, true);
}

TEST(EstiloLienzo, SpansAreKeptAsGivenAndEmptyOnesDropped) {
  EstiloLienzo lienzo;
  // An empty range, a reversed one and one whose style sets nothing are all ignored, without
  // leaving an entry for the atom.
  lienzo.set_span(id(1), 3, 3, sized(10));
  lienzo.set_span(id(1), 4, 3, sized(10));
  lienzo.set_span(id(1), 0, 3, EstiloTexto{});
  EXPECT_TRUE(lienzo.es_vacio());
  EXPECT_TRUE(lienzo.spans_de(id(1)).empty());

  lienzo.set_span(id(1), 5, 9, sized(10));
  lienzo.set_span(id(1), 2, 7, sized(12));  // overlapping, earlier: kept after
  const std::vector<SpanEstilo> expected = {{5, 9, sized(10)}, {2, 7, sized(12)}};
  const auto spans = lienzo.spans_de(id(1));
  EXPECT_EQ(std::vector(spans.begin(), spans.end()), expected);
  EXPECT_FALSE(lienzo.es_vacio());
  lienzo.limpiar_spans(id(1));
  // Clearing an atom that has no ranges does nothing.
  lienzo.limpiar_spans(id(2));
  EXPECT_TRUE(lienzo.es_vacio());
}

TEST(EstiloLienzo, MaxSizeIgnoresNaN) {
  struct Case {
    const char* what;
    std::optional<float> base;
    std::vector<float> sections;
    std::vector<float> ranges;
    std::optional<float> expected;
  };
  // NaN is tried in the base, in a section and in a range, both before and after a number, because
  // the running maximum must not depend on where it turns up.
  const Case cases[] = {
      {"nothing set", std::nullopt, {}, {}, std::nullopt},
      {"base 12, range 18", 12, {}, {18}, 18},
      {"section above range", std::nullopt, {30, 2}, {18}, 30},
      {"NaN beside 14", std::nullopt, {NaN}, {14}, 14},
      {"NaN base", NaN, {14}, {}, 14},
      {"14 beside NaN", 14, {NaN}, {NaN}, 14},
  };
  for (const auto& c : cases) {
    EstiloLienzo lienzo;
    lienzo.base.size_px = c.base;
    // Each size gets its own section id, since a repeated id would overlay the earlier size;
    // ranges can share one atom because they are appended.
    for (std::size_t i = 0; i < c.sections.size(); ++i)
      lienzo.set_seccion(id(static_cast<std::uint8_t>(i)), sized(c.sections[i]));
    for (float px : c.ranges) lienzo.set_span(id(9), 0, 1, sized(px));
    EXPECT_EQ(lienzo.max_size_px(), c.expected) << c.what;
  }
  EstiloLienzo only_nan;
  only_nan.base.size_px = NaN;
  only_nan.set_span(id(1), 0, 1, sized(NaN));
  // With NaN sizes alone the result is a set NaN, not nullopt.
  ASSERT_TRUE(only_nan.max_size_px());
  EXPECT_TRUE(std::isnan(*only_nan.max_size_px()));
}

TEST(EstiloLienzo, MigrarZonasOverlaysZonesInAscendingOrder) {
  EstiloTexto zone0 = sized(10);
  zone0.fuente = "Inter";
  EstiloTexto zone2 = sized(20);
  zone2.marca_2 = true;
  // Listed out of order on purpose: the map sorts the zones to 0, 1, 2, 7.
  const std::map<std::uint64_t, EstiloTexto> zonas = {{2, zone2}, {0, zone0}, {1, sized(15)}, {7, sized(1)}};

  const auto none = EstiloLienzo::migrar_zonas(zonas, {});
  EXPECT_TRUE(none.secciones.empty());
  EXPECT_EQ(none.unplaced, (std::vector<std::uint64_t>{0, 1, 2, 7}));

  // Positions 0 and 2 name the same section, so zones 0 and 2 both land on id(1), with size 20
  // from zone 2 and the font from zone 0. Zone 7 lies past the three positions and stays unplaced.
  const std::vector<Uuid> secciones = {id(1), id(2), id(1)};
  const auto moved = EstiloLienzo::migrar_zonas(zonas, secciones);
  ASSERT_EQ(moved.secciones.size(), 2u);
  EXPECT_EQ(moved.secciones.at(id(1)), zone0.merge(zone2));
  EXPECT_EQ(moved.secciones.at(id(1)).size_px, 20);  // zone 2 wins
  EXPECT_EQ(moved.secciones.at(id(1)).fuente, "Inter");
  EXPECT_EQ(moved.secciones.at(id(2)), sized(15));
  EXPECT_EQ(moved.unplaced, std::vector<std::uint64_t>{7});
}

TEST(EstiloEncoding, HandLaidBytes) {
  // One zero byte per unset attribute makes 8; the canvas adds one zero count for each of its two
  // maps, making 10.
  EXPECT_EQ(compact::encode_compact(EstiloTexto{}), std::vector<std::uint8_t>(8, 0));
  EXPECT_EQ(compact::encode_compact(EstiloLienzo{}), std::vector<std::uint8_t>(10, 0));

  EstiloTexto full;
  full.color = dravo_estilo::Color{0x11, 0x22, 0x33, 0x44};
  full.fuente = "ñ";
  full.size_px = 14.0f;
  full.marca_2 = false;
  full.marca_3 = true;
  // A set attribute is a 0x01 byte and its value. The colour has no length prefix, the text counts
  // bytes (2 for "ñ" in UTF-8), and 14.0f is 0x41600000 stored low byte first.
  const std::vector<std::uint8_t> full_bytes = {0x01, 0x11, 0x22, 0x33, 0x44,   // color
                                                0x00,                           // fondo
                                                0x01, 0x02, 0xC3, 0xB1,         // fuente
                                                0x01, 0x00, 0x00, 0x60, 0x41,   // size_px 14.0
                                                0x00,                           // segunda_medida
                                                0x00, 0x01, 0x00, 0x01, 0x01};  // marcas
  EXPECT_EQ(compact::encode_compact(full), full_bytes);
  EXPECT_EQ(compact::decode_compact<EstiloTexto>(full_bytes), full);

  EstiloLienzo lienzo;
  // Inserted in reverse, yet expected in ascending id order below, because the map decides the
  // order of the bytes.
  lienzo.set_seccion(id(2), EstiloTexto{});
  lienzo.set_seccion(id(1), EstiloTexto{});
  lienzo.set_span(id(3), 1, 300, full);
  std::vector<std::uint8_t> expected(8, 0);
  auto put_id = [&](std::uint8_t b) {
    expected.push_back(0x10);
    expected.insert(expected.end(), 16, b);
  };
  expected.push_back(0x02);
  put_id(1);
  expected.insert(expected.end(), 8, 0);
  put_id(2);
  expected.insert(expected.end(), 8, 0);
  expected.push_back(0x01);
  put_id(3);
  // One range, from 1 to 300. Integers go out in groups of 7 bits, low group first: 300 = 2 * 128
  // + 44, so 0x80 | 44 = 0xAC and then 0x02.
  expected.insert(expected.end(), {0x01, 0x01, 0xAC, 0x02});
  expected.insert(expected.end(), full_bytes.begin(), full_bytes.end());
  EXPECT_EQ(compact::encode_compact(lienzo), expected);
  EXPECT_EQ(compact::decode_compact<EstiloLienzo>(expected), lienzo);

  const std::pair<const char*, std::vector<std::uint8_t>> bad[] = {
      {"option byte 2", {0x02, 0, 0, 0, 0, 0, 0, 0}},
      {"boolean byte 2", {0, 0, 0, 0, 0, 0x01, 0x02, 0}},
      {"cut short", {0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& [what, bytes] : bad) EXPECT_FALSE(compact::decode_compact<EstiloTexto>(bytes)) << what;
  // An empty base, then one section whose key claims 15 bytes instead of 16. The 15 key bytes, 8
  // style bytes and final range count are all there, so the key length is the only thing wrong.
  std::vector<std::uint8_t> short_key(8, 0);
  short_key.insert(short_key.end(), {0x01, 0x0F});
  short_key.insert(short_key.end(), 15 + 8 + 1, 0);
  EXPECT_FALSE(compact::decode_compact<EstiloLienzo>(short_key));
}

}  // namespace

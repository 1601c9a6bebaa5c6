/*
 * Pins the byte form of elements and of the map that holds them. Expected bytes are written by
 * hand, because a round trip alone would miss a change made alike in the writer and the reader.
 * Malformed inputs are matched to exact error codes, and a deep-copy check covers the point list.
 */
#include "tolmena_core/elemento.hpp"

#include <gtest/gtest.h>

#include "tolmena_core/doc.hpp"

namespace {

using compact::Bytes;
using compact::CompactError;
using namespace tolmena_core;

Bytes encode(const Elemento& e) {
  Bytes out;
  compact::Writer w(out);
  serialize(w, e);
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Floats take four bytes, low byte first: 1.0f is 0x3F800000 and is stored as 00 00 80 3F.
const Bytes F0{0x00, 0x00, 0x00, 0x00};    // 0.0f
const Bytes F1{0x00, 0x00, 0x80, 0x3F};    // 1.0f
const Bytes F2_5{0x00, 0x00, 0x20, 0x40};  // 2.5f
const Bytes F20{0x00, 0x00, 0xA0, 0x41};   // 20.0f

TEST(ElementoCodec, HandWrittenFixtures) {
  struct Case {
    const char* what;
    Elemento e;
    Bytes bytes;
  };
  // An element is its variant index followed by its fields. Point counts and text lengths come
  // first, the length in bytes, so "añ" has 3. An optional colour is 0x00, or 0x01 and four
  // channels.
  const Case cases[] = {
      {"arrow (0,0)->(1,0), no colour, width 2.5",
       Flecha{{0, 0}, {1, 0}, std::nullopt, 2.5f},
       {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x80, 0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x40}},
      {"stroke of one point, red", Trazo{{{1, 0}}, Rgba{255, 0, 0, 255}, 2.5f},
       cat({{0x00, 0x01}, F1, F0, {0x01, 0xFF, 0x00, 0x00, 0xFF}, F2_5})},
      {"text with a two-byte character", Texto{{0, 1}, "añ", 20, std::nullopt},
       cat({{0x01}, F0, F1, {0x03, 'a', 0xC3, 0xB1}, F20, {0x00}})},
      {"rectangle, stroke default, blue fill",
       Rectangulo{{0, 0}, {1, 1}, std::nullopt, 1, Rgba{0, 0, 255, 128}},
       cat({{0x03}, F0, F0, F1, F1, {0x00}, F1, {0x01, 0x00, 0x00, 0xFF, 0x80}})},
      {"ellipse without fill", Elipse{{1, 1}, {1, 0}, Rgba{1, 2, 3, 4}, 0, std::nullopt},
       cat({{0x04}, F1, F1, F1, F0, {0x01, 0x01, 0x02, 0x03, 0x04}, F0, {0x00}})},
      {"plot of x", Funcion{"x", 0, 1, {1, 0}, 20, std::nullopt},
       cat({{0x05, 0x01, 'x'}, F0, F1, F1, F0, F20, {0x00}})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.e), c.bytes) << c.what;
    auto back = deserialize(c.bytes);
    ASSERT_TRUE(back.has_value()) << c.what;
    EXPECT_EQ(*back, c.e) << c.what;
  }
  // 1 index byte, 16 for the two points, 1 for the absent colour and 4 for the width.
  EXPECT_EQ(encode(cases[0].e).size(), 22u);
}

TEST(ElementoCodec, MalformedInput) {
  struct Case {
    const char* what;
    Bytes bytes;
    CompactError error;
  };
  // The point count FF FF 03 decodes to 65535 with no bytes behind it, so reading must end with an
  // error at the end of input.
  const Case cases[] = {
      {"variant index 6", {0x06}, CompactError::RecordMismatch},
      {"empty", {}, CompactError::EndOfInput},
      {"truncated float", {0x02, 0x00, 0x00}, CompactError::EndOfInput},
      {"colour option byte 2", cat({{0x02}, F0, F0, F1, F0, {0x02}}), CompactError::InvalidOptionTag},
      {"text not UTF-8", cat({{0x01}, F0, F0, {0x01, 0xFF}, F1, {0x00}}), CompactError::InvalidUtf8},
      {"overlong index", {0x80, 0x80, 0x80, 0x80, 0x80, 0x01}, CompactError::VarintTooLong},
      {"point count past the input", {0x00, 0xFF, 0xFF, 0x03}, CompactError::EndOfInput},
  };
  for (const auto& c : cases) {
    auto r = deserialize(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

TEST(ElementoCodec, CopyIsDeep) {
  Elemento a = Trazo{{{1, 2}, {3, 4}}, std::nullopt, 1};
  Elemento b = a;
  std::get<Trazo>(b).puntos.push_back({5, 6});
  EXPECT_EQ(std::get<Trazo>(a).puntos.size(), 2u);
}

TEST(Doc, KeysOrderByActorThenCounterAndEncodeAsTwoVarints) {
  Doc d;
  d.set({2, 1}, Flecha{{0, 0}, {1, 0}, std::nullopt, 2.5f}, 3, 2);
  // Added second, yet it sorts first, since actor 1 comes before actor 2.
  d.remove({1, 9}, 2, 1);
  ASSERT_EQ(d.entries().begin()->first, (ElementoId{1, 9}));

  const Bytes arrow = encode(Flecha{{0, 0}, {1, 0}, std::nullopt, 2.5f});
  // Two entries: id (1, 9), tombstone, stamp (2, 1); then id (2, 1), live, the arrow, stamp (3,
  // 2).
  const Bytes expected = cat({{0x02, 0x01, 0x09, 0x00, 0x02, 0x01, 0x02, 0x01, 0x01}, arrow, {0x03, 0x02}});
  EXPECT_EQ(compact::encode_compact(d), expected);
  auto back = Doc::deserialize(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);

  Bytes bad = expected;
  // One count byte, five for the tombstone entry, two for the id and one live flag fill indexes 0
  // to 8.
  bad[9] = 0x06;  // the arrow's variant index
  EXPECT_EQ(Doc::deserialize(bad).error(), CompactError::RecordMismatch);
}

}  // namespace

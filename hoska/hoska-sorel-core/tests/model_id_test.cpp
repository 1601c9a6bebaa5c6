/*
 * Pins down the label, the equality and the byte encoding of model ids. The label shows only two
 * hash bytes while equality and encoding use the whole hash, so the cases include hashes that
 * differ where the label cannot show it.
 */
#include "hoska_sorel_core/model_id.hpp"

#include <gtest/gtest.h>

#include "compact/compact.hpp"

namespace {

using hoska_sorel_core::ModelHash;
using hoska_sorel_core::ModelId;

ModelHash hash_starting(std::uint8_t a, std::uint8_t b) {
  ModelHash h{};
  h[0] = a;
  h[1] = b;
  h[31] = 0xff;  // bytes past the second never show
  return h;
}

TEST(ModelId, DisplayIsTheStoredLabel) {
  struct Case {
    ModelId model;
    const char* text;
  } cases[] = {
      {{"m", 384, std::nullopt}, "m(384d)"},
      {{"m", 384, hash_starting(0x0a, 0xbc)}, "m(384d\u00b7b3:0abc)"},
      {{"m", 16, hash_starting(0x05, 0x00)}, "m(16d\u00b7b3:0500)"},
      {{"vormo-field", 0, std::nullopt}, "vormo-field(0d)"},
  };
  // The left side is a std::string, so the text is compared by content, not by pointer.
  for (const auto& c : cases) EXPECT_EQ(to_string(c.model), c.text);
}

TEST(ModelId, EqualityComparesNameDimAndHash) {
  const ModelId base{"m", 3, hash_starting(1, 2)};
  ModelId other_byte = base;
  (*other_byte.hash)[17] ^= 1;
  const ModelId cases[] = {
      {"M", 3, base.hash},
      {"m", 4, base.hash},
      {"m", 3, std::nullopt},
      other_byte,
  };
  EXPECT_EQ(base, (ModelId{"m", 3, hash_starting(1, 2)}));
  // Each case changes one thing: the name's letter case, the dim, the hash's presence, or hash
  // byte 17. The last prints the same label as base.
  for (const auto& c : cases) EXPECT_NE(base, c) << to_string(c);
  EXPECT_EQ((ModelId{"m", 3, std::nullopt}), (ModelId{"m", 3, std::nullopt}));
}

TEST(ModelId, CompactBytes) {
  const compact::Bytes plain = {0x01, 'm', 0x03, 0x00};
  EXPECT_EQ(compact::encode_compact(ModelId{"m", 3, std::nullopt}), plain);

  // Dim 384 takes two bytes, low seven bits first: 0x80 carries 0 and a continuation bit, 0x03
  // adds 3 × 128. The 0x01 after it marks a present hash.
  compact::Bytes hashed = {0x01, 'm', 0x80, 0x03, 0x01};
  ModelHash h{};
  for (std::size_t i = 0; i < h.size(); ++i) {
    // The largest value is 31 × 7 = 217, so none wraps and all 32 bytes differ, which would expose
    // a reordering.
    h[i] = static_cast<std::uint8_t>(i * 7);
    hashed.push_back(h[i]);
  }
  auto decoded = compact::decode_compact<ModelId>(hashed);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(*decoded, (ModelId{"m", 384, h}));
  EXPECT_EQ(compact::encode_compact(*decoded), hashed);
}

TEST(ModelId, DecodingRefusesBadOptionAndShortInput) {
  struct Case {
    compact::Bytes bytes;
    compact::CompactError error;
  } cases[] = {
      {{0x01, 'm', 0x03, 0x02}, compact::CompactError::InvalidOptionTag},
      {{0x01, 'm', 0x03}, compact::CompactError::EndOfInput},
      {{0x01, 'm', 0x03, 0x01, 0xaa}, compact::CompactError::EndOfInput},  // hash cut short
      {{0x05, 'm'}, compact::CompactError::EndOfInput},
  };
  // In order: an option tag that is neither 0 nor 1, input ending before the tag, one hash byte of
  // 32, and a name of five bytes with one supplied.
  for (const auto& c : cases) {
    auto decoded = compact::decode_compact<ModelId>(c.bytes);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error(), c.error);
  }
}

}  // namespace

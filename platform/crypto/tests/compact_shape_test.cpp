// The byte form that records holding our types get from the compact encoding.

#include <gtest/gtest.h>

#include <compact/compact.hpp>

#include "crypto/hash.hpp"
#include "crypto/uuid.hpp"

namespace {

// The order in COMPACT_FIELDS is the order on the wire, so swapping the two names would change the
// bytes of stored records.
struct Holder {
  crypto::Uuid id;
  crypto::Hash hash;
  COMPACT_FIELDS(id, hash)
};

TEST(CompactShape, UuidIsALength16ByteStringAndHashIs32RawBytes) {
  Holder h;
  for (std::uint8_t i = 0; i < 16; ++i) h.id.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
  for (std::uint8_t i = 0; i < 32; ++i) h.hash.bytes[i] = i;

  // 0x10 is the length 16 before the id. The hash has no prefix, which gives 1 + 16 + 32 = 49
  // bytes.
  compact::Bytes expected{0x10};
  expected.insert(expected.end(), h.id.bytes.begin(), h.id.bytes.end());
  expected.insert(expected.end(), h.hash.bytes.begin(), h.hash.bytes.end());
  const auto bytes = compact::encode_compact(h);
  EXPECT_EQ(bytes, expected);

  const auto back = compact::decode_compact<Holder>(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->id, h.id);
  EXPECT_EQ(back->hash, h.hash);
}

TEST(CompactShape, UuidOfAnotherLengthIsRefused) {
  // The prefix says 15 and 15 bytes follow, so the string itself is well formed and only its
  // length is wrong for a Uuid.
  compact::Bytes fifteen{0x0F};
  fifteen.resize(16, 0xAB);
  EXPECT_EQ(compact::decode_compact<crypto::Uuid>(fifteen).error(), compact::CompactError::RecordMismatch);
  // Here the prefix promises 16 bytes but three follow.
  const compact::Bytes cut{0x10, 1, 2, 3};
  EXPECT_FALSE(compact::decode_compact<crypto::Uuid>(cut).has_value());
}

}  // namespace

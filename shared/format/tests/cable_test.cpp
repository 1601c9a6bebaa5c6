/*
 * Pins the cable layer's hash, its 12-byte header and the padded record against literal bytes and
 * sizes.
 */
#include "format/cable.hpp"

#include <gtest/gtest.h>

using Bytes = std::vector<std::uint8_t>;

TEST(CableHash, IsBlake3) {
  EXPECT_EQ(format::cable::hash({}).to_hex(), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  const Bytes abc = {'a', 'b', 'c'};
  EXPECT_EQ(format::cable::hash(abc).to_hex(), "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(CableHeader, TwelveBytesBigEndianOrNothing) {
  // One byte longer than the header: the last 0xee must survive, proving that nothing is written
  // past 12.
  Bytes buf(13, 0xee);
  EXPECT_EQ(format::cable::escribir_cabecera_cable(buf, 0x07, 0x0102030405060708),
            (format::cable::Escritura{true, 12}));
  EXPECT_EQ(buf, (Bytes{'A', 'S', 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xee}));

  // One byte short: the call fails, reports the 12 it needs and leaves the buffer untouched.
  Bytes small(11, 0xee);
  EXPECT_EQ(format::cable::escribir_cabecera_cable(small, 1, 1), (format::cable::Escritura{false, 12}));
  EXPECT_EQ(small, Bytes(11, 0xee));
}

TEST(PaddedRecord, LengthThenPayloadThenZerosToA512Multiple) {
  struct Case {
    std::size_t payload;
    std::size_t size;
  };
  // The 4-byte length counts towards the multiple: 508 + 4 fills 512 exactly, 509 spills into
  // 1024, and 1021 + 4 = 1025 needs 1536.
  const Case cases[] = {{0, 512}, {1, 512}, {508, 512}, {509, 1024}, {1020, 1024}, {1021, 1536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    const Bytes payload(c.payload, 0xab);
    const auto r = format::cable::componer_registro(payload);
    ASSERT_EQ(r.size(), c.size);
    // Little-endian: 1021 is 0x03fd, written fd 03 00 00.
    const Bytes len = {static_cast<std::uint8_t>(c.payload), static_cast<std::uint8_t>(c.payload >> 8), 0, 0};
    EXPECT_TRUE(std::equal(len.begin(), len.end(), r.begin()));
    EXPECT_TRUE(std::all_of(r.begin() + 4, r.begin() + 4 + static_cast<std::ptrdiff_t>(c.payload),
                            [](std::uint8_t b) { return b == 0xab; }));
    EXPECT_TRUE(std::all_of(r.begin() + 4 + static_cast<std::ptrdiff_t>(c.payload), r.end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
}

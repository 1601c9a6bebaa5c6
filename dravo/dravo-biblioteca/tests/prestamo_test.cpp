/*
 * Pins down a loan's byte layout and the input its reader and writer refuse. Hand-written bytes
 * are compared with the encoder's output and read back, then copies of one good record, each with
 * a single fault, must fail to decode.
 */
#include "dravo_biblioteca/prestamo.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_biblioteca::Prestamo;

crypto::Hash key(std::uint8_t b) {
  crypto::Hash h;
  h.bytes.fill(b);
  return h;
}

TEST(Prestamo, BareLoanBytes) {
  const Prestamo bare{"lib", "a/b.dravo", std::nullopt, {}};
  // The two closing zeros are the option byte of the absent document and the count of an empty pin
  // map.
  const compact::Bytes expected{0x03, 'l', 'i', 'b', 0x09, 'a', '/',  'b',
                                '.',  'd', 'r', 'a', 'v',  'o', 0x00, 0x00};
  EXPECT_EQ(compact::encode_compact(bare), expected);
  EXPECT_EQ(compact::decode_compact<Prestamo>(expected), bare);
}

TEST(Prestamo, PinsOrderByBytesAndTheLoanRoundTrips) {
  Prestamo loan{"lib", "/abs/ñ.dravo", crypto::Uuid{}, {}};
  loan.documento->bytes.fill(0x42);
  loan.fijados["eje:idioma"] = key(1);
  loan.fijados["b"] = key(2);
  loan.fijados["B"] = key(3);
  const auto bytes = compact::encode_compact(loan);
  const auto decoded = compact::decode_compact<Prestamo>(bytes);
  EXPECT_EQ(decoded, loan);

  // After the name, the path and the document: three pins, "B" before "b".
  const std::size_t pins_at = 4 + 1 + loan.ruta.native().size() + 1 + 17;
  // The path takes 13 bytes, since ñ is two in UTF-8, so the pin count sits at 4 + 1 + 13 + 1 + 17
  // = 36.
  ASSERT_EQ(bytes[pins_at], 0x03);
  EXPECT_EQ(bytes[pins_at + 1], 0x01);
  EXPECT_EQ(bytes[pins_at + 2], 'B');
  EXPECT_EQ(bytes[pins_at + 3], 0x03);  // the first key byte, raw
  // From the "B" this steps over its 32 raw key bytes and the next name's length byte.
  EXPECT_EQ(bytes[pins_at + 2 + 32 + 2], 'b');
}

TEST(Prestamo, APathThatIsNotUtf8CannotBeWritten) {
  const Prestamo loan{"lib", std::string("bad\xFF.dravo"), std::nullopt, {}};
  EXPECT_EQ(compact::try_encode_compact(loan).error(), compact::CompactError::InvalidUtf8);
}

TEST(Prestamo, MalformedLoansFailToRead) {
  // Offsets used below: name length 0, path length 2, option byte 4, UUID length 5, UUID bytes
  // from 6, pin count 22.
  const compact::Bytes good{0x01, 'n', 0x01, 'r', 0x01, 0x10, 1,  2,  3,  4,  5,   6,
                            7,    8,   9,    10,  11,   12,   13, 14, 15, 16, 0x00};
  ASSERT_TRUE(compact::decode_compact<Prestamo>(good));
  auto with = [&](std::size_t at, std::uint8_t value) {
    auto b = good;
    b[at] = value;
    return b;
  };
  const std::pair<const char*, compact::Bytes> cases[] = {
      {"name not UTF-8", with(1, 0xFF)},
      {"path not UTF-8", with(3, 0xC3)},
      {"option byte 2", with(4, 0x02)},
      {"UUID of length 15", with(5, 0x0F)},
      {"cut before the pins", {good.begin(), good.end() - 1}},
  };
  for (const auto& [what, bytes] : cases) EXPECT_FALSE(compact::decode_compact<Prestamo>(bytes)) << what;
}

}  // namespace

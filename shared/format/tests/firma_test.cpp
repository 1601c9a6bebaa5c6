/*
 * Pins the encodings of signed revocations, notebooks and capability grants, and the failures of
 * reading them. Byte arrays go in raw without a length, whereas lists carry a count and optional
 * values an option byte.
 */
#include "format/firma.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::firma;

TEST(RevocacionFirmada, GoldenBytesInsideAnOverlay) {
  // Reason 200 stays one raw byte; the time is a varint.
  const RevocacionFirmada bare{filled(0xaa), 200, 300, std::nullopt, {}};
  // The two leading 01 bytes expected below are the overlay's version and its count of
  // revocations. The two closing 00 are the absent option and the empty list.
  const OverlayRevocacion one{1, {bare}};
  EXPECT_EQ(hex(one.serializar().value()),
            "01"
            "01" +
                repeat("aa", 32) +
                "c8"
                "ac02"
                "00"
                "00");

  // Fills what the first left empty: the option becomes 01 07, and the list becomes a count of 1
  // with its 32 and 64 bytes. Records follow one another with no separator.
  const RevocacionFirmada full{filled(0xaa), 1, 0, 7, {{filled(0xbb), filled<64>(0xcc)}}};
  const OverlayRevocacion two{1, {bare, full}};
  const auto bytes = two.serializar().value();
  EXPECT_EQ(hex(bytes),
            "01"
            "02" +
                repeat("aa", 32) +
                "c8"
                "ac02"
                "00"
                "00" +
                repeat("aa", 32) +
                "01"
                "00"
                "0107" +
                "01" + repeat("bb", 32) + repeat("cc", 64));
  EXPECT_EQ(OverlayRevocacion::deserializar(bytes).value(), two);
}

TEST(OverlayRevocacion, EmptyVersionOneAndItsRefusals) {
  // A default overlay already has version 1 and no revocations.
  const OverlayRevocacion empty;
  const auto bytes = empty.serializar().value();
  EXPECT_EQ(bytes, unhex("01 00"));
  EXPECT_EQ(OverlayRevocacion::deserializar(bytes).value(), empty);

  struct Case {
    std::string bytes;
    std::string_view error;
  };
  // "02 00" decodes well and falls on the version, while a lone "01" ends before the count. The
  // count ffffffff0f is the varint for 4294967295, far more than the input could hold.
  const Case cases[] = {
      {"02 00", "overlay_revocacion :: version de format desconocida"},
      {"01", "overlay_revocacion :: deserializacion fallida"},
      // One revocation whose option byte is 2.
      {"01 01" + repeat("aa", 32) + "00 00 02", "overlay_revocacion :: deserializacion fallida"},
      // A list longer than the input.
      {"01 ffffffff0f", "overlay_revocacion :: deserializacion fallida"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OverlayRevocacion::deserializar(unhex(c.bytes)).error(), c.error) << c.bytes;
  }
  // Written as it stands, refused when read.
  EXPECT_EQ((OverlayRevocacion{2, {}}).serializar().value(), unhex("02 00"));
}

TEST(CuadernoFirmado, ExactlyOneHundredTwentyEightBytes) {
  // 32 + 32 + 64 with no lengths or counts, so the size does not depend on the content.
  const CuadernoFirmado c{hash_of(0x01), hash_of(0x02), filled<64>(0x03)};
  auto bytes = c.serializar().value();
  EXPECT_EQ(hex(bytes), repeat("01", 32) + repeat("02", 32) + repeat("03", 64));
  EXPECT_EQ(CuadernoFirmado::deserializar(std::span(bytes).first(127)).error(),
            "cuaderno_firmado :: deserializacion fallida");
  // Bytes after the record are ignored: 129 bytes read as the same value.
  bytes.push_back(0xee);
  EXPECT_EQ(CuadernoFirmado::deserializar(bytes).value(), c);
}

TEST(ConcesionCapacidad, GoldenBytes) {
  // The value is a varint, so the size varies with it: 300 takes two bytes, for 130 in all.
  const ConcesionCapacidad c{hash_of(0x01), 300, filled(0x02), filled<64>(0x03)};
  const auto bytes = c.serializar().value();
  EXPECT_EQ(hex(bytes), repeat("01", 32) + "ac02" + repeat("02", 32) + repeat("03", 64));
  EXPECT_EQ(ConcesionCapacidad::deserializar(bytes).value(), c);
  EXPECT_EQ(ConcesionCapacidad::deserializar(std::span(bytes).first(bytes.size() - 1)).error(),
            "concesion_capacidad :: deserializacion fallida");
}

}  // namespace

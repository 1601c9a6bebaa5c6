/*
 * Pins two byte layouts of a unit grant: the message built by mensaje_concesion_unidad, with
 * fixed-width little-endian integers, and the stored encoding from serializar, with varints.
 * ConcesionUnidad::mensaje gives the first layout for the grant's own fields and leaves out the
 * key and the signature.
 */
#include "format/unidad.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::unidad;

// "FORMAT-UNIT-GRANT-1": grants signed by one build must verify in every other.
constexpr std::string_view UNIT_TAG_HEX = "464f524d41542d554e49542d4752414e542d31";

TEST(MensajeConcesionUnidad, GoldenBytes) {
  // 19 tag bytes + 1 + 4 + 3 + 4 + 8 + 1 + 8 = 48. The length before the name keeps its bytes from
  // running into the number that follows.
  const auto with_end = mensaje_concesion_unidad("abc", 0x01020304, 0x1112131415161718, 0x2122232425262728);
  EXPECT_EQ(with_end.size(), 48u);
  EXPECT_EQ(hex(with_end), std::string(UNIT_TAG_HEX) +
                               "01"
                               "03000000"
                               "616263"
                               "04030201"
                               "1817161514131211"
                               "01" +
                               "2827262524232221");
  // nullopt writes only the byte 00, eight bytes fewer than a present value.
  const auto open = mensaje_concesion_unidad("", 0, 0, std::nullopt);
  EXPECT_EQ(hex(open), std::string(UNIT_TAG_HEX) +
                           "01"
                           "00000000"
                           "00000000"
                           "0000000000000000"
                           "00");
}

TEST(ConcesionUnidad, MessageOfTheGrantLeavesKeyAndSignatureOut) {
  const ConcesionUnidad g{"u", 3, 4, std::nullopt, filled(0x01), filled<64>(0x02)};
  EXPECT_EQ(g.mensaje(), mensaje_concesion_unidad("u", 3, 4, std::nullopt));
  EXPECT_EQ(g.mensaje().size(), 38u);
}

TEST(ConcesionUnidad, GoldenEncodingAndFixedFailures) {
  // 300 is ac 02 here, two bytes instead of the message's four.
  const ConcesionUnidad g{"u", 300, 1, std::nullopt, filled(0x01), filled<64>(0x02)};
  const auto bytes = g.serializar().value();
  EXPECT_EQ(hex(bytes),
            "0175"
            "ac02"
            "01"
            "00" +
                repeat("01", 32) + repeat("02", 64));
  EXPECT_EQ(ConcesionUnidad::deserializar(bytes).value(), g);
  EXPECT_EQ(ConcesionUnidad::deserializar(std::span(bytes).first(bytes.size() - 1)).error(),
            "concesion_unidad :: deserializacion fallida");
  // The byte 0xff is not valid UTF-8, so encoding fails instead of producing bytes.
  EXPECT_EQ((ConcesionUnidad{"\xff", 0, 0, {}, {}, {}}).serializar().error(),
            "concesion_unidad :: serializacion fallida");
}

}  // namespace

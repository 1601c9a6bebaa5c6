/*
 * Pins the agent grant's message and its stored encoding byte by byte, and tests which level a
 * grant gives to a name at a time. The two forms differ: the message uses fixed-width
 * little-endian integers, the encoding uses varints.
 */
#include "format/agente.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::agente;

// "FORMAT-AGENT-GRANT-1": grants signed by one build must verify in every other.
constexpr std::string_view AGENT_TAG_HEX = "464f524d41542d4147454e542d4752414e542d31";

TEST(MensajeConcesionAgente, GoldenBytes) {
  // 43 bytes: tag 20, version 1, length 4, "a" 1, level 4, empty text's length 4, start 8, option
  // byte 1.
  const auto bare = mensaje_concesion_agente("a", 1, "", 0, std::nullopt);
  EXPECT_EQ(bare.size(), 43u);
  EXPECT_EQ(hex(bare), std::string(AGENT_TAG_HEX) +
                           "01"
                           "01000000"
                           "61"
                           "01000000"
                           "00000000"
                           "0000000000000000"
                           "00");

  // Every byte of each integer differs, so a swapped order would show. The fixed part is 42 bytes
  // plus 8 for the end, and the texts add 2 and 3.
  const auto full = mensaje_concesion_agente("ab", 0x01020304, "xyz", 0x1112131415161718, 0x2122232425262728);
  EXPECT_EQ(full.size(), 50u + 2 + 3);
  EXPECT_EQ(hex(full), std::string(AGENT_TAG_HEX) +
                           "01"
                           "02000000"
                           "6162"
                           "04030201"
                           "03000000"
                           "78797a" +
                           "1817161514131211"
                           "01"
                           "2827262524232221");
}

TEST(ConcesionAgente, MessageLeavesKeyAndSignatureOut) {
  // The two grants differ in key and signature alone, so equal messages prove that neither enters.
  const ConcesionAgente g{"a", 1, "t", 5, 9, filled(0x01), filled<64>(0x02)};
  auto other = g;
  other.clave = filled(0x03);
  other.firma = filled<64>(0x04);
  EXPECT_EQ(g.mensaje(), other.mensaje());
  EXPECT_EQ(g.mensaje(), mensaje_concesion_agente("a", 1, "t", 5, 9));
}

TEST(ConcesionAgente, ConcedeTheLowByteOfTheLevel) {
  struct Case {
    const char* what;
    std::string agente;
    std::uint32_t nivel;
    std::optional<std::uint64_t> hasta;
    std::string_view nombre;
    std::uint64_t t;
    std::uint8_t granted;
  };
  // Each grant starts at 10, set in the loop below. The end is exclusive, and names match whole
  // unless the grant's is exactly "*". Levels are cut to one byte: 0x101 gives 1, while 0x100
  // gives 0, the same as no grant.
  const Case cases[] = {
      {"named agent at desde", "bot", 7, 20, "bot", 10, 7},
      {"before desde", "bot", 7, 20, "bot", 9, 0},
      {"at hasta", "bot", 7, 20, "bot", 20, 0},
      {"no end", "bot", 7, std::nullopt, "bot", UINT64_MAX, 7},
      {"every agent", "*", 7, std::nullopt, "otro", 10, 7},
      {"another agent", "bot", 7, std::nullopt, "bot2", 10, 0},
      {"no prefix patterns", "x.*", 7, std::nullopt, "x.a", 10, 0},
      {"a literal prefix name", "x.*", 7, std::nullopt, "x.*", 10, 7},
      {"level 0x101", "bot", 0x101, std::nullopt, "bot", 10, 1},
      {"level 0x100 reads as refusal", "bot", 0x100, std::nullopt, "bot", 10, 0},
  };
  for (const auto& c : cases) {
    // Key and signature are left zeroed and levels are still granted: concede decides without
    // verifying the signature.
    const ConcesionAgente g{c.agente, c.nivel, "", 10, c.hasta, {}, {}};
    EXPECT_EQ(g.concede(c.nombre, c.t), c.granted) << c.what;
  }
}

TEST(ConcesionAgente, GoldenEncodingAndFixedFailures) {
  // 300 is the varint ac 02: low seven bits 44 with the continuation bit, then 2. The end is an
  // option byte 01 followed by 02.
  const ConcesionAgente g{"a", 300, "t", 1, 2, filled(0x01), filled<64>(0x02)};
  const auto bytes = g.serializar().value();
  EXPECT_EQ(hex(bytes),
            "0161"
            "ac02"
            "0174"
            "01"
            "0102" +
                repeat("01", 32) + repeat("02", 64));
  EXPECT_EQ(ConcesionAgente::deserializar(bytes).value(), g);

  // Nothing beyond the encoding is checked: an empty window reads.
  const ConcesionAgente odd{"", 0, "", 9, 1, {}, {}};
  EXPECT_EQ(ConcesionAgente::deserializar(odd.serializar().value()).value(), odd);

  // The signature comes last, so dropping one byte cuts it short.
  EXPECT_EQ(ConcesionAgente::deserializar(std::span(bytes).first(bytes.size() - 1)).error(),
            "concesion_agente :: deserializacion fallida");
  auto bad_option = bytes;
  // Before it stand two bytes each for agent, level and text, and one for the start, so the option
  // byte is at index 7.
  bad_option[7] = 0x02;  // hasta's option byte
  EXPECT_EQ(ConcesionAgente::deserializar(bad_option).error(), "concesion_agente :: deserializacion fallida");
  // 0xc3 opens a two-byte UTF-8 sequence that never continues.
  EXPECT_EQ((ConcesionAgente{"\xc3", 0, "", 0, {}, {}, {}}).serializar().error(),
            "concesion_agente :: serializacion fallida");
}

}  // namespace

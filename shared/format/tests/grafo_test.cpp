/*
 * Pins the bytes of key messages, trees, conflicts and cells. Messages are built from fixed-width
 * little-endian fields, while the stored objects use the compact encoding with varints and counts.
 * For trees and conflicts it also checks the list of referenced hashes that goes with the bytes,
 * and where a rule applies: on building an object, on writing or on reading.
 */
#include "format/grafo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "format/firma.hpp"
#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::grafo;

// "FESKY-KEY-ROTATION" and "FESKY-KEY-REVOKE" in ASCII: signatures made over
// these messages depend on every byte, so the fixtures pin them.
constexpr std::string_view ROTATION_TAG_HEX = "4645534b592d4b45592d524f544154494f4e";
constexpr std::string_view REVOCATION_TAG_HEX = "4645534b592d4b45592d5245564f4b45";

TEST(KeyRotationMessage, GoldenBytes) {
  struct Case {
    std::uint64_t time;
    std::string_view time_hex;
  };
  const Case cases[] = {
      {0x0102030405060708, "0807060504030201"},
      {0, "0000000000000000"},
      {UINT64_MAX, "ffffffffffffffff"},
  };
  for (const auto& c : cases) {
    const auto m = mensaje_rotacion_clave(filled(0xaa), filled(0xbb), c.time);
    // Tag 18, version 1, two keys of 32 and a time of 8 make 91, fixed at compile time by the
    // array type.
    static_assert(std::tuple_size_v<decltype(m)> == 91);
    EXPECT_EQ(hex(m), std::string(ROTATION_TAG_HEX) + "01" + repeat("aa", 32) + repeat("bb", 32) +
                          std::string(c.time_hex));
    // The version sits directly after the 18-byte tag.
    EXPECT_EQ(m[18], 0x01);
  }
}

TEST(KeyRevocationMessage, GoldenBytesWithAndWithoutTheOptionalValue) {
  struct Case {
    std::optional<std::uint64_t> value;
    std::string_view tail_hex;
    std::size_t size;
  };
  // Without the value: tag 16, version 1, key 32, reason 1, time 8 and option byte 1 make 59; a
  // value adds 8. A present 0 must stay distinct from an absent one.
  const Case cases[] = {
      {std::nullopt, "00", 59},
      {0x1122334455667788, "018877665544332211", 67},
      {0, "010000000000000000", 67},
  };
  for (const auto& c : cases) {
    // The time's low bytes are 64 6f 6e 65 once written little-endian, followed by four zeros.
    const auto m = mensaje_revocacion_clave(filled(0xcc), 0xc8, 0x00000000656e6f64, c.value);
    ASSERT_EQ(m.size(), c.size);
    EXPECT_EQ(hex(m), std::string(REVOCATION_TAG_HEX) + "01" + repeat("cc", 32) + "c8" + "646f6e6500000000" +
                          std::string(c.tail_hex));
    // 16 + 1 + 32 + 1 + 8 = 58 bytes precede the option byte.
    EXPECT_EQ(m[58], c.value ? 0x01 : 0x00);
  }
}

TEST(MensajeAFirmar, PrefixThenValueThenHash) {
  const Bytes prefix = {'a', 'b'};
  EXPECT_EQ(hex(mensaje_a_firmar(prefix, 0x0102030405060708, hash_of(0x77))),
            "6162"
            "0807060504030201" +
                repeat("77", 32));
  // The prefix is joined without a length, so an empty one leaves just 8 + 32 bytes.
  EXPECT_EQ(mensaje_a_firmar({}, 0, hash_of(0x77)).size(), 40u);
}

TEST(MensajeCapacidad, IsTheFirstTwoFieldsOfTheGrant) {
  const format::firma::ConcesionCapacidad grant{hash_of(0x01), 42, filled(0x02), filled<64>(0x03)};
  // The grant's key and signature are not passed, so they have no part in the message.
  EXPECT_EQ(mensaje_capacidad(grant.hash, grant.valor), (MensajeCapacidad{hash_of(0x01), 42}));
}

EntradaArbol entry(std::string name, ModoEntrada mode, std::uint8_t hash) {
  return {std::move(name), mode, hash_of(hash)};
}

TEST(ObjetoArbol, EmptyTree) {
  const auto o = objeto_arbol(Arbol{}).value();
  EXPECT_EQ(o.bytes, unhex("01 00"));
  EXPECT_TRUE(o.referencias.empty());
}

TEST(ObjetoArbol, SortsStablyByNameBytesAndSetsVersionOne) {
  // Version 7 must come out as 01. The two entries named "a" have different hashes to show that
  // equal names keep their given order.
  const Arbol tree{7,
                   {entry("b", ModoEntrada::Archivo, 0xb0), entry("a", ModoEntrada::Ejecutable, 0xa1),
                    entry("a", ModoEntrada::Arbol, 0xa2)}};
  const auto o = objeto_arbol(tree).value();
  // References follow the sorted entries, not the order in which the tree was given.
  EXPECT_EQ(o.referencias, (std::vector{hash_of(0xa1), hash_of(0xa2), hash_of(0xb0)}));
  EXPECT_EQ(hex(o.bytes),
            "01"
            "03"
            "0161"
            "01" +
                repeat("a1", 32) +
                "0161"
                "03" +
                repeat("a2", 32) +
                "0162"
                "00" +
                repeat("b0", 32));

  // A prefix sorts first; bytes compare unsigned, so "é" (c3 a9) follows "z".
  const Arbol names{1,
                    {entry("\xc3\xa9", ModoEntrada::Archivo, 1), entry("z", ModoEntrada::Archivo, 2),
                     entry("ab", ModoEntrada::Archivo, 3), entry("a", ModoEntrada::Archivo, 4)}};
  // Hashes number the entries as given, so the sorted result reads exactly backwards.
  EXPECT_EQ(objeto_arbol(names).value().referencias,
            (std::vector{hash_of(4), hash_of(3), hash_of(2), hash_of(1)}));
}

TEST(Arbol, SerializesAsItIsAndReadsOnlyVersionOne) {
  // Unsorted and with version 2: serializar changes neither, unlike objeto_arbol.
  const Arbol tree{2, {entry("b", ModoEntrada::Conflicto, 1), entry("a", ModoEntrada::Enlace, 2)}};
  const auto bytes = tree.serializar().value();
  EXPECT_EQ(hex(bytes),
            "02"
            "02"
            "0162"
            "04" +
                repeat("01", 32) +
                "0161"
                "02" +
                repeat("02", 32));
  EXPECT_EQ(Arbol::deserializar(bytes).error(), "arbol :: version de format desconocida");

  auto v1 = bytes;
  // With just the version byte patched the same bytes read back, still with "b" before "a".
  v1[0] = 0x01;
  EXPECT_EQ(Arbol::deserializar(v1).value().entradas, tree.entradas);

  auto bad_mode = v1;
  // Version, count, name length and "b" take indices 0 to 3, so the first entry's mode is at 4.
  bad_mode[4] = 0x05;  // only five modes exist
  EXPECT_EQ(Arbol::deserializar(bad_mode).error(), "arbol :: deserializacion fallida");
  EXPECT_EQ(Arbol::deserializar(std::span(v1).first(v1.size() - 1)).error(),
            "arbol :: deserializacion fallida");
  // Building the object also encodes the tree, so a name that is not UTF-8 surfaces with the
  // tree's own text.
  EXPECT_EQ(objeto_arbol(Arbol{1, {entry("\xff", ModoEntrada::Archivo, 1)}}).error(),
            "arbol :: serializacion fallida");
}

TEST(ObjetoConflicto, FromThreeTermsListsSidesThenBase) {
  const TerminoConflicto base{ModoEntrada::Archivo, hash_of(0x0b)};
  const TerminoConflicto first{ModoEntrada::Enlace, hash_of(0x01)};
  const TerminoConflicto second{ModoEntrada::Archivo, hash_of(0x02)};
  // The base is the first argument but ends up in the second list, so swapping arguments would
  // change the meaning without a type error.
  const auto value = ValorConflictuado::de_tres(base, first, second);
  EXPECT_EQ(value, (ValorConflictuado{1, {first, second}, {base}}));

  const auto o = objeto_conflicto(value).value();
  EXPECT_EQ(o.referencias, (std::vector{hash_of(0x01), hash_of(0x02), hash_of(0x0b)}));
  // Two counted lists follow the version: 02 with the sides, then 01 with the base. Each term is
  // its mode byte and its hash.
  EXPECT_EQ(hex(o.bytes),
            "01"
            "02"
            "02" +
                repeat("01", 32) + "00" + repeat("02", 32) +
                "01"
                "00" +
                repeat("0b", 32));
  EXPECT_EQ(ValorConflictuado::deserializar(o.bytes).value(), value);
}

TEST(ObjetoConflicto, OddInvariantGuardsObjectsAndReadsButNotWrites) {
  const TerminoConflicto t{ModoEntrada::Archivo, hash_of(0x01)};
  // Two sides over two bases are refused, whereas two over one and one over none are accepted in
  // these tests.
  const ValorConflictuado even{1, {t, t}, {t, t}};
  EXPECT_EQ(objeto_conflicto(even).error(), "conflicto :: invariante impar violado");
  // Writing does not test the invariant, which is what makes these bytes available to try the
  // reader.
  const auto bytes = even.serializar().value();
  EXPECT_EQ(ValorConflictuado::deserializar(bytes).error(), "conflicto :: invariante impar violado");

  // The version is checked before the invariant; a decoding failure before both.
  auto v2 = bytes;
  // Now both version and invariant are wrong, and the version is what must be reported.
  v2[0] = 0x02;
  EXPECT_EQ(ValorConflictuado::deserializar(v2).error(), "conflicto :: version de format desconocida");
  // Three bytes hold version, count and the first mode, and end before that term's hash.
  EXPECT_EQ(ValorConflictuado::deserializar(std::span(v2).first(3)).error(),
            "conflicto :: deserializacion fallida");

  // A lone side over no base is sound; the object keeps the version it was given.
  const ValorConflictuado single{9, {t}, {}};
  // objeto_arbol differs here: it replaces the version with 1.
  EXPECT_EQ(objeto_conflicto(single).value().bytes[0], 0x09);
}

TEST(Celdas, GoldenBytesWithZigzagAndRawMark) {
  struct Case {
    std::optional<std::int32_t> entero;
    std::string_view field_hex;
  };
  // Zigzag puts the sign in the lowest bit: 0 is 0, -1 is 1, 1 is 2, and INT32_MIN is 4294967295,
  // which takes five varint bytes.
  const Case cases[] = {
      {-1, "0101"}, {1, "0102"}, {0, "0100"}, {std::nullopt, "00"}, {INT32_MIN, "01ffffffff0f"}};
  for (const auto& c : cases) {
    // The expected 01 is the count of cells. 300 is a varint and the absent hash a single 00,
    // while the closing 200 stays one raw byte, c8.
    const std::vector<CeldaZunt> cells = {{300, hash_of(0x11), std::nullopt, c.entero, 200}};
    const auto bytes = serializar_celdas(cells).value();
    EXPECT_EQ(hex(bytes),
              "01"
              "ac02" +
                  repeat("11", 32) + "00" + std::string(c.field_hex) + "c8");
    EXPECT_EQ(deserializar_celdas(bytes).value(), cells);
  }

  // The second cell is all defaults and still takes 36 bytes: 1, the 32 of its hash, and one each
  // for the last three fields.
  const std::vector<CeldaZunt> two = {{1, hash_of(0x22), hash_of(0x33), std::nullopt, 0}, {}};
  const auto bytes = serializar_celdas(two).value();
  EXPECT_EQ(hex(bytes),
            "02"
            "01" +
                repeat("22", 32) + "01" + repeat("33", 32) +
                "00"
                "00"
                "00" +
                repeat("00", 32) +
                "00"
                "00"
                "00");
  EXPECT_EQ(deserializar_celdas(bytes).value(), two);
  // A cell list has no version byte, so an empty one is just its count.
  EXPECT_EQ(serializar_celdas({}).value(), unhex("00"));
  EXPECT_EQ(deserializar_celdas(std::span(bytes).first(bytes.size() - 1)).error(),
            "celdas :: deserializacion fallida");
}

}  // namespace

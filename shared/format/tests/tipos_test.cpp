/*
 * Fixes the stored bytes of the format's record types and the error texts their readers return. In
 * serializar's output integers are varints, lists and texts carry a count first, and hashes, keys
 * and signatures are raw. SelloEpoca also has mensaje, a fixed-width layout that hash works on and
 * that leaves the signature out. Checks differ by type and direction: Canal limits its name both
 * ways but tests the version only when reading, while SuperBloque tests neither its magic nor its
 * version.
 */
#include "format/tipos.hpp"

#include <gtest/gtest.h>

#include "compact/compact.hpp"
#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::tipos;

// "FORMAT-EPOCH-SEAL": seals signed by one build must verify in every other.
constexpr std::string_view SEAL_TAG_HEX = "464f524d41542d45504f43482d5345414c";

SelloEpoca sample_seal() {
  SelloEpoca s;
  s.epoca = 1;
  s.gastado = 2;
  s.cabeza = hash_of(0x11);
  // Eight different bytes, so a wrong byte order can't go unnoticed in the layouts below.
  s.entradas = 0x0102030405060708;
  s.ancla = hash_of(0x22);
  s.clave = filled(0x33);
  s.firma = filled<64>(0x44);
  return s;
}

TEST(Objeto, GoldenBytesAndRoundTrip) {
  const Objeto sin_referencias{{0x0a, 0x0b, 0x0c}, {}};
  // The byte count 3 comes before the data, and the final 00 is the empty list of references.
  EXPECT_EQ(hex(sin_referencias.serializar().value()), "030a0b0c00");

  const Objeto con_referencia{{}, {hash_of(0x5a)}};
  const auto bytes = con_referencia.serializar().value();
  EXPECT_EQ(hex(bytes), "0001" + repeat("5a", 32));
  EXPECT_EQ(Objeto::deserializar(bytes).value(), con_referencia);

  EXPECT_EQ(Objeto::deserializar(unhex("0301 02")).error(), "objeto :: deserializacion fallida");
  // A reference count far beyond the input.
  EXPECT_EQ(Objeto::deserializar(unhex("00 ffffffff0f")).error(), "objeto :: deserializacion fallida");
}

TEST(Canal, GoldenBytesWithASignedRoot) {
  // 300 becomes the varint ac 02: 44 with the continuation bit set, then 2 * 128.
  const Canal canal{1, "c", hash_of(0x11), {{300, hash_of(0x22), filled<64>(0x33)}}};
  const auto bytes = canal.serializar().value();
  EXPECT_EQ(hex(bytes),
            "01"
            "0163" +
                repeat("11", 32) +
                "01"
                "ac02" +
                repeat("22", 32) + repeat("33", 64));
  EXPECT_EQ(Canal::deserializar(bytes).value(), canal);
}

TEST(Canal, NameAndVersionChecksInTheirOrder) {
  const auto stored = [](std::uint32_t version, std::size_t name_bytes) {
    // Written past serializar's own check, as another writer might have.
    return compact::encode_compact(Canal{version, std::string(name_bytes, 'n'), {}, {}});
  };
  struct Case {
    const char* what;
    std::uint32_t version;
    std::size_t name_bytes;
    std::string_view write_error;  // empty: written
    std::string_view read_error;   // empty: read back
  };
  // A 70-byte name with version 2 shows how the two sides differ: serializar complains of the
  // name, while deserializar looks at the version first and never gets to the name. They also word
  // the length error differently, so the texts can't be swapped.
  const Case cases[] = {
      {"64-byte name", 1, 64, "", ""},
      {"65-byte name", 1, 65, "canal :: nombre demasiado largo", "canal :: nombre excede el techo"},
      {"version 2 with a long name", 2, 70, "canal :: nombre demasiado largo",
       "canal :: version de format desconocida"},
      {"version 2 written as it stands", 2, 3, "", "canal :: version de format desconocida"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Canal canal{c.version, std::string(c.name_bytes, 'n'), {}, {}};
    const auto written = canal.serializar();
    if (c.write_error.empty()) {
      ASSERT_TRUE(written.has_value());
      EXPECT_EQ(*written, stored(c.version, c.name_bytes));
    } else {
      EXPECT_EQ(written.error(), c.write_error);
    }
    const auto read = Canal::deserializar(stored(c.version, c.name_bytes));
    if (c.read_error.empty()) {
      EXPECT_EQ(read.value(), canal);
    } else {
      EXPECT_EQ(read.error(), c.read_error);
    }
  }
}

TEST(Canal, UndecodableOrUnencodableBytes) {
  // Ends inside the root's signature.
  auto bytes = Canal{1, "c", {}, {{1, {}, {}}}}.serializar().value();
  bytes.pop_back();
  EXPECT_EQ(Canal::deserializar(bytes).error(), "canal :: deserializacion fallida");
  EXPECT_EQ(Canal::deserializar(unhex("01 01ff")).error(), "canal :: deserializacion fallida");
  // A name that is not UTF-8 would be written and then refused by every reader.
  EXPECT_EQ(Canal({1, "\xff", {}, {}}).serializar().error(), "canal :: serializacion fallida");
}

TEST(Manifiesto, GoldenBytesAndOnlyVersionSevenReads) {
  EntradaApp app;
  app.nombre = "a";
  app.hash = hash_of(0x11);
  // Distinct values 1 to 6 would expose two swapped fields, and 300 shows that entero_7 is a
  // varint.
  app.entero_1 = 1;
  app.entero_2 = 2;
  app.entero_3 = 3;
  app.entero_4 = 4;
  app.entero_5 = 5;
  app.entero_6 = 6;
  app.entero_7 = 300;
  app.hash_2 = hash_of(0x22);
  // version is left alone here and comes out as 07, its default.
  Manifiesto manifiesto;
  manifiesto.apps = {app};
  manifiesto.hash_3 = hash_of(0x33);

  // The 00 bytes belong to fields the test leaves at their defaults.
  const auto bytes = manifiesto.serializar().value();
  EXPECT_EQ(hex(bytes),
            "07"
            "01"
            "0161" +
                repeat("11", 32) +
                "010203040506"
                "00"
                "ac02"
                "01" +
                repeat("22", 32) +
                "00"
                "00"
                "01" +
                repeat("33", 32));
  EXPECT_EQ(Manifiesto::deserializar(bytes).value(), manifiesto);

  // The layout stays the same and serializar writes the version as it stands, so the refusal comes
  // from the version check alone.
  manifiesto.version = 1;
  const auto old = manifiesto.serializar().value();
  EXPECT_EQ(old[0], 0x01);
  EXPECT_EQ(Manifiesto::deserializar(old).error(), "manifiesto :: version de format desconocida");
  EXPECT_EQ(Manifiesto::deserializar(unhex("07 01")).error(), "manifiesto :: deserializacion fallida");
}

TEST(SelloEpoca, MessageLayout) {
  const auto m = sample_seal().mensaje();
  // 17 tag bytes + 2 + 8 + 8 + 32 + 8 + 32 + 32 = 139. The fields all have a fixed width, so no
  // lengths are written; integers are little-endian.
  static_assert(std::tuple_size_v<decltype(m)> == 139);
  EXPECT_EQ(hex(m), std::string(SEAL_TAG_HEX) +
                        "0100"
                        "0100000000000000"
                        "0200000000000000" +
                        repeat("11", 32) + "0807060504030201" + repeat("22", 32) + repeat("33", 32));
}

TEST(SelloEpoca, HashIsB3sumOfTheMessageWhateverTheSignature) {
  const auto seal = sample_seal();
  auto resigned = seal;
  resigned.firma = filled<64>(0x99);
  EXPECT_EQ(resigned.mensaje(), seal.mensaje());
  EXPECT_EQ(resigned.hash(), seal.hash());
  // mensaje is the exact input of the hash, with nothing added to it.
  EXPECT_EQ(seal.hash().to_hex(), b3sum(seal.mensaje()));

  auto later = seal;
  later.epoca = 2;
  EXPECT_NE(later.hash(), seal.hash());
}

TEST(SuperBloque, GoldenBytesWithASealAndNoHeaderChecks) {
  SuperBloque sb;
  // The magic is written as eight raw bytes without a length.
  sb.magia = {'V', 'O', 'R', 'M', 'O', 'S', 'B', '1'};
  sb.version = 3;
  sb.valor_1 = 300;
  sb.hash_2 = hash_of(0x55);
  sb.valor_3 = 1;
  // The largest value takes ten varint bytes, nine ff and then 01.
  sb.valor_4 = UINT64_MAX;
  sb.sello = sample_seal();

  // The seal is stored field by field with varints, so entradas takes nine bytes instead of the
  // eight it has in mensaje. The stored seal is therefore not the message that hash works on.
  const auto bytes = sb.serializar().value();
  EXPECT_EQ(hex(bytes),
            "564f524d4f534231"
            "03"
            "ac02"
            "00"
            "00"
            "01" +
                repeat("55", 32) +
                "01"
                "ffffffffffffffffff01" +
                "01"
                "01"
                "02" +
                repeat("11", 32) + "888e98a8c0e0808101" + repeat("22", 32) + repeat("33", 32) +
                repeat("44", 64));
  EXPECT_EQ(SuperBloque::deserializar(bytes).value(), sb);

  // Magic and version are whatever the writer put there.
  sb.magia = {};
  sb.version = 0xffffffff;
  sb.sello.reset();
  EXPECT_EQ(SuperBloque::deserializar(sb.serializar().value()).value(), sb);

  auto cut = bytes;
  cut.pop_back();  // inside the seal's signature
  EXPECT_EQ(SuperBloque::deserializar(cut).error(), "superbloque :: deserializacion fallida");
  auto bad_option = bytes;
  // 8 magic bytes, 1 for version, 2 for valor_1 and one 00 byte come before offset 12.
  bad_option[12] = 0x02;  // hash_1's option byte
  EXPECT_EQ(SuperBloque::deserializar(bad_option).error(), "superbloque :: deserializacion fallida");
}

TEST(Configuracion, SixteenBitValueAndVersion) {
  // 0xffff needs three varint bytes: 127 + 127 * 128 + 3 * 16384 = 65535.
  const Configuracion c{1, 0xffff, filled<20>(0x07)};
  const auto bytes = c.serializar().value();
  EXPECT_EQ(hex(bytes),
            "01"
            "ffff03" +
                repeat("07", 20));
  EXPECT_EQ(Configuracion::deserializar(bytes).value(), c);

  // A varint past 16 bits, a missing data byte, another version.
  const auto too_wide = unhex("01 ffff04" + repeat("07", 20));
  EXPECT_EQ(Configuracion::deserializar(too_wide).error(), "configuracion :: deserializacion fallida");
  EXPECT_EQ(Configuracion::deserializar(std::span(bytes).first(bytes.size() - 1)).error(),
            "configuracion :: deserializacion fallida");
  EXPECT_EQ(Configuracion::deserializar(Configuracion{2, 0, {}}.serializar().value()).error(),
            "configuracion :: version de format desconocida");
}

TEST(ManifiestoFirmado, ExactlyOneHundredTwentyEightBytes) {
  const ManifiestoFirmado m{hash_of(0x01), hash_of(0x02), filled<64>(0x03)};
  auto bytes = m.serializar().value();
  // 32 + 32 + 64 = 128, with no lengths or version in front.
  ASSERT_EQ(bytes.size(), ManifiestoFirmado::TAMANO);
  EXPECT_EQ(hex(bytes), repeat("01", 32) + repeat("02", 32) + repeat("03", 64));

  EXPECT_EQ(ManifiestoFirmado::deserializar(std::span(bytes).first(127)).error(),
            "manifiesto_firmado :: deserializacion fallida");
  // Bytes past the 128th are ignored, so a buffer of 129 still reads.
  bytes.push_back(0xee);
  EXPECT_EQ(ManifiestoFirmado::deserializar(bytes).value(), m);
}

TEST(ServiceClasses, NamesOfSingleKnownBits) {
  struct Case {
    std::uint32_t bits;
    std::optional<std::string_view> name;
  };
  // A name belongs to exactly one bit. 0x300 is dns and tls-certs together and has no name, and
  // 0x80 and 0x2000 lie just outside the known range.
  const Case cases[] = {
      {0x100, "dns"},         {0x200, "tls-certs"},       {0x400, "random"},    {0x800, "tz"},
      {0x1000, "syslog"},     {0, std::nullopt},          {0x80, std::nullopt}, {0x300, std::nullopt},
      {0x2000, std::nullopt}, {0x80000000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(nombre_de_clase_servicio(c.bits), c.name);
    if (c.name) {
      EXPECT_EQ(clase_servicio_desde_nombre(*c.name), c.bits);
    }
  }
  // Lookup is exact: case, the hyphen and a trailing space all count.
  for (std::string_view unknown : {"DNS", "", "tls_certs", "dns "}) {
    EXPECT_EQ(clase_servicio_desde_nombre(unknown), std::nullopt) << unknown;
  }
}

}  // namespace

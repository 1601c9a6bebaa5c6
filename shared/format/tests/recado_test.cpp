/*
 * Pins the encoding of Recado, a body followed by a 64-byte signature, and the checks on that
 * body. validar judges a body in memory, while deserializar decodes first and then reports the
 * same errors in the same order. The identity is a hash of the encoded body alone, so the
 * signature plays no part in it. Bytes that can't be decoded, and names that can't be encoded,
 * give Codificacion.
 */
#include "format/recado.hpp"

#include <gtest/gtest.h>

#include "compact/compact.hpp"
#include "test_support.hpp"

namespace {

using namespace format_test;
using namespace format::recado;

CuerpoRecado body(std::uint8_t version, std::string nombre, std::uint32_t valor) {
  return {version, filled(0xc1), destino::Local{}, std::move(nombre), {}, valor, std::nullopt, std::nullopt};
}

TEST(Destino, EachVariantAsItsIndexThenItsData) {
  struct Case {
    Destino destino;
    std::string hex;
  };
  // The index is the variant's position: Par 0, Servicio 1, Local 2. Local has no data, so its
  // index is the whole encoding.
  const Case cases[] = {
      {destino::Local{}, "02"},
      {destino::Par{filled(0xd0)}, "00" + repeat("d0", 32)},
      {destino::Servicio{"ab"},
       "01"
       "026162"},
  };
  for (const auto& c : cases) {
    const auto bytes = compact::encode_compact(c.destino);
    EXPECT_EQ(hex(bytes), c.hex);
    EXPECT_EQ(compact::decode_compact<Destino>(bytes).value(), c.destino);
  }
}

TEST(CuerpoRecado, ChecksInOrderAndTheDecoderAgrees) {
  struct Case {
    const char* what;
    CuerpoRecado cuerpo;
    std::optional<ErrorRecado> error;
  };
  // Rows with several faults fix the order: version 2, value 0 and the name ab together give the
  // version error. A name is split at its first dot and needs text on both sides, so a.b. passes
  // with b. after the dot while ab. has nothing there.
  const Case cases[] = {
      {"sound", body(1, "svc.leer", 1), std::nullopt},
      {"stars are not restricted", body(1, "a.*", 1), std::nullopt},
      {"double dot", body(1, "a..b", 1), std::nullopt},
      {"version first", body(2, "ab", 0), error::VersionDesconocida{2}},
      {"then the value", body(1, "ab", 0), error::ValorCero{}},
      {"then the name", body(1, "ab", 1), error::NombreInvalido{}},
      {"empty name", body(1, "", 1), error::NombreInvalido{}},
      {"leading dot", body(1, ".ab", 1), error::NombreInvalido{}},
      {"trailing dot", body(1, "ab.", 1), error::NombreInvalido{}},
      {"only the first dot counts", body(1, "a.b.", 1), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Recado recado{c.cuerpo, filled<64>(0x51)};
    // serializar encodes even a body that validar refuses; the table relies on this to hand such
    // bytes to the decoder.
    const auto read = Recado::deserializar(recado.serializar().value());
    if (c.error) {
      EXPECT_EQ(c.cuerpo.validar().error(), *c.error);
      EXPECT_EQ(read.error(), *c.error);
    } else {
      EXPECT_TRUE(c.cuerpo.validar().has_value());
      EXPECT_EQ(read.value(), recado);
    }
  }
}

TEST(Recado, GoldenBytesAndIdentityOfTheBodyAlone) {
  CuerpoRecado cuerpo = body(1, "svc.leer", 300);
  cuerpo.destino = destino::Par{filled(0xd0)};
  cuerpo.datos = {0x01, 0x02};
  cuerpo.hash_2 = hash_of(0x33);
  const Recado recado{cuerpo, filled<64>(0x51)};

  const std::string body_hex = "01" + repeat("c1", 32) + "00" + repeat("d0", 32) +
                               "08"
                               "7376632e6c656572" +
                               "020102"
                               "ac02"
                               "00"
                               "01" +
                               repeat("33", 32);
  EXPECT_EQ(hex(recado.serializar().value()), body_hex + repeat("51", 64));

  auto resigned = recado;
  resigned.firma = filled<64>(0x52);
  EXPECT_EQ(resigned.id().value(), recado.id().value());
  EXPECT_EQ(recado.id().value().to_hex(), b3sum(unhex(body_hex)));
}

TEST(Recado, UndecodableBytesAreCodificacion) {
  const auto bytes = Recado{body(2, "ab", 0), {}}.serializar().value();
  const auto codificacion = ErrorRecado{error::Codificacion{}};
  // Ends inside the signature: Codificacion comes before the body's own checks.
  EXPECT_EQ(Recado::deserializar(std::span(bytes).first(bytes.size() - 1)).error(), codificacion);
  auto bad_destination = bytes;
  // Offset 33 follows one version byte and a 32-byte array.
  bad_destination[33] = 0x03;  // Destino has three variants
  EXPECT_EQ(Recado::deserializar(bad_destination).error(), codificacion);
  auto bad_option = Recado{body(1, "a.b", 1), {}}.serializar().value();
  // The last 64 bytes are the signature, and both empty options are single bytes just before it,
  // hash_1 then hash_2.
  bad_option[bad_option.size() - 64 - 2] = 0x02;  // hash_1's option byte
  EXPECT_EQ(Recado::deserializar(bad_option).error(), codificacion);

  // The name has a dot with text on both sides, so only the UTF-8 rule can refuse it. id fails too
  // because it hashes the encoding.
  const auto not_utf8 = body(1, "a.\xff", 1);
  EXPECT_EQ(not_utf8.id().error(), codificacion);
  EXPECT_EQ((Recado{not_utf8, {}}).serializar().error(), codificacion);
}

}  // namespace

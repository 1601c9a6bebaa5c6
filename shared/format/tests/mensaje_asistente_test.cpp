/*
 * Pins the byte encoding of MensajeAsistente by comparing serializar with bytes written out by
 * hand, then reading the same bytes back. One table serves both directions, so a case needs only a
 * value and its bytes. The second test feeds broken bytes and expects the codec's CompactError to
 * reach the caller.
 */
#include "format/mensaje_asistente.hpp"

#include <gtest/gtest.h>

using namespace format::cable;
using Bytes = std::vector<std::uint8_t>;

TEST(MensajeAsistente, HandWrittenBytesForEachVariant) {
  crypto::Hash h;
  h.bytes.fill(0x33);
  Bytes consulta = {0x00, 0x05, 0x01, 'q', 0x02, 0x01, 'a', 0x00, 0x01};
  consulta.insert(consulta.end(), 32, 0x33);
  consulta.push_back(0x00);
  Bytes propuesta = {0x01, 0x80, 0x01, 0x01};
  propuesta.insert(propuesta.end(), 32, 0x33);
  // Floats are four little-endian bytes: 0x3f400000 goes out as 00 00 40 3f.
  propuesta.insert(propuesta.end(), {0x01, 't', 0x00, 0x00, 0x40, 0x3f});  // 0.75f
  struct Case {
    const char* name;
    MensajeAsistente mensaje;
    Bytes bytes;
  };
  const Case cases[] = {
      {"error", {mensaje::Error{1, "x"}}, {0x02, 0x01, 0x01, 0x78}},
      {"consulta", {mensaje::Consulta{5, "q", Contexto{{"a", ""}, h, std::nullopt}}}, consulta},
      {"propuesta", {mensaje::Propuesta{128, accion::LanzarApp{h}, "t", 0.75f}}, propuesta},
      {"instalar", {mensaje::Propuesta{0, accion::InstalarApp{300}, "", 0.0f}},
       {0x01, 0x00, 0x00, 0xac, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"configurar", {mensaje::Propuesta{0, accion::CambiarConfiguracion{"k"}, "", 0.0f}},
       {0x01, 0x00, 0x03, 0x01, 'k', 0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.mensaje.serializar(), c.bytes);
    Bytes trailing = c.bytes;
    // A byte left over after a complete message doesn't make reading fail, so the extra 0x99 must
    // not change the result.
    trailing.push_back(0x99);
    EXPECT_EQ(MensajeAsistente::deserializar(trailing), c.mensaje);
  }
}

TEST(MensajeAsistente, MalformedBytesGiveTheEncodingsError) {
  EXPECT_EQ(MensajeAsistente::deserializar(Bytes{0x03, 0x01}).error(), compact::CompactError::RecordMismatch);
  EXPECT_EQ(MensajeAsistente::deserializar(Bytes{0x01, 0x00, 0x04}).error(), compact::CompactError::RecordMismatch);
  EXPECT_EQ(MensajeAsistente::deserializar(Bytes{0x02, 0x01, 0x05, 'x'}).error(), compact::CompactError::EndOfInput);
  // After tag 0 and the value 1 come an empty text and an empty list, so 0x02 lands where an
  // option allows 0 or 1.
  EXPECT_EQ(MensajeAsistente::deserializar(Bytes{0x00, 0x01, 0x00, 0x00, 0x02}).error(),
            compact::CompactError::InvalidOptionTag);
}

/*
 * Exercises both layers of the bridge format: messages cut into fragments with a 16-byte header
 * and put together again, and the request and response encodings. trocear_puente makes the
 * fragments and ArmadorPuente takes them one at a time, copying payloads into a buffer the caller
 * passes on each call. The assembler keeps state between calls, so fragments must arrive in index
 * order from 0. Writers return an Escritura that tells whether they wrote and how many bytes that
 * took or would take.
 */
#include "format/puente.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <string>

using namespace format::cable;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The i / 251 term stops the pattern from repeating every 256 bytes: m[0] is 0 but m[256] is 1793
// mod 256 = 1. That helps a payload copied to a wrong offset show up in the comparisons.
Bytes message(std::size_t n) {
  Bytes m(n);
  for (std::size_t i = 0; i < n; ++i) m[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return m;
}

}  // namespace

TEST(PuenteHeader, SixteenBytesBigEndianOrNothing) {
  Bytes buf(16);
  // The kind ends up in byte 3, the id in bytes 4 to 11, the index in 12 and 13 and the count in
  // 14 and 15. Tests below patch fragments at these offsets.
  EXPECT_EQ(escribir_cabecera_puente(buf, 2, 0x1122334455667788, 0x0304, 0x0040), (Escritura{true, 16}));
  EXPECT_EQ(buf, (Bytes{'P', 'R', 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x03, 0x04, 0x00, 0x40}));
  Bytes small(15, 0xee);
  // One byte short: nothing is written, and the result still gives the 16 bytes needed.
  EXPECT_EQ(escribir_cabecera_puente(small, 2, 1, 0, 1), (Escritura{false, 16}));
  EXPECT_EQ(small, Bytes(15, 0xee));
}

TEST(PuenteFragments, CountsAtTheLimits) {
  struct Case {
    std::size_t length;
    std::optional<std::size_t> fragments;
    std::size_t last_payload;
  };
  // A fragment carries up to 1400 payload bytes and a message up to 64 fragments, so 64 * 1400 =
  // 89600 is the longest; one byte more gives nullopt. An empty message still takes one fragment,
  // which lets a receiver see it complete.
  const Case cases[] = {
      {0, 1, 0}, {1, 1, 1}, {1400, 1, 1400}, {1401, 2, 1}, {2800, 2, 1400}, {89'600, 64, 1400}, {89'601, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const auto m = message(c.length);
    const auto frags = trocear_puente(3, 0xabcdef, m);
    ASSERT_EQ(frags.has_value(), c.fragments.has_value());
    if (!frags) continue;
    ASSERT_EQ(frags->size(), *c.fragments);
    Bytes joined;
    for (std::size_t i = 0; i < frags->size(); ++i) {
      const auto& f = (*frags)[i];
      Bytes header(16);
      escribir_cabecera_puente(header, 3, 0xabcdef, static_cast<std::uint16_t>(i),
                               static_cast<std::uint16_t>(frags->size()));
      ASSERT_TRUE(std::equal(header.begin(), header.end(), f.begin()));
      EXPECT_EQ(f.size(), 16 + (i + 1 == frags->size() ? c.last_payload : 1400));
      joined.insert(joined.end(), f.begin() + 16, f.end());
    }
    EXPECT_EQ(joined, m);
  }
}

TEST(PuenteReassembly, InOrderFragmentsCompleteTheMessage) {
  for (std::size_t n : {0, 1400, 1401, 89'600}) {
    SCOPED_TRACE(n);
    const auto m = message(n);
    const auto frags = *trocear_puente(1, 42, m);
    ArmadorPuente armador;
    Bytes buf(89'600);
    // Stops before the last fragment, which is the one to answer Completo. Lengths 0 and 1400 give
    // a single fragment and skip the loop.
    for (std::size_t i = 0; i + 1 < frags.size(); ++i) {
      ASSERT_EQ(armador.absorber(frags[i], buf), ResultadoAbsorcion(absorcion::Incompleto{}));
    }
    ASSERT_EQ(armador.absorber(frags.back(), buf), ResultadoAbsorcion(absorcion::Completo{1, 42, n}));
    EXPECT_TRUE(std::equal(m.begin(), m.end(), buf.begin()));
    EXPECT_FALSE(armador.activo);
  }
}

TEST(PuenteReassembly, MisfitsAreRejected) {
  const auto frags = *trocear_puente(2, 7, message(3000));  // three fragments
  Bytes buf(4000);
  const ResultadoAbsorcion rechazado = absorcion::Rechazado{};
  const ResultadoAbsorcion incompleto = absorcion::Incompleto{};

  {  // a later fragment first
    ArmadorPuente a;
    EXPECT_EQ(a.absorber(frags[1], buf), rechazado);
  }
  {  // fragment 0 twice restarts the message
    ArmadorPuente a;
    EXPECT_EQ(a.absorber(frags[0], buf), incompleto);
    EXPECT_EQ(a.absorber(frags[0], buf), incompleto);
    // 1400 rather than 2800: the second fragment 0 starts filling from the beginning again.
    EXPECT_EQ(a.llenado, 1400u);
    EXPECT_EQ(a.absorber(frags[1], buf), incompleto);
    EXPECT_EQ(a.absorber(frags[2], buf), ResultadoAbsorcion(absorcion::Completo{2, 7, 3000}));
  }
  {  // a repeat or a gap abandons the message
    ArmadorPuente a;
    a.absorber(frags[0], buf);
    a.absorber(frags[1], buf);
    EXPECT_EQ(a.absorber(frags[1], buf), rechazado);
    EXPECT_FALSE(a.activo);
    // Even the fragment after the last good one is refused now, since only index 0 can start a
    // message.
    EXPECT_EQ(a.absorber(frags[2], buf), rechazado);
  }
  {  // kind 4, a bad magic or a short fragment leave the message in progress alone
    ArmadorPuente a;
    a.absorber(frags[0], buf);
    auto kind4 = frags[1];
    kind4[3] = 4;
    auto magic = frags[1];
    magic[0] = 'X';
    Bytes short_one(frags[1].begin(), frags[1].begin() + 15);
    // These three are turned away without touching the assembler's state, so fragment 1 still fits
    // afterwards.
    for (const auto* f : {&kind4, &magic, &short_one}) EXPECT_EQ(a.absorber(*f, buf), rechazado);
    EXPECT_TRUE(a.activo);
    EXPECT_EQ(a.absorber(frags[1], buf), incompleto);
  }
  {  // count 65 (or 0) abandons it
    ArmadorPuente a;
    a.absorber(frags[0], buf);
    auto bad = frags[1];
    bad[15] = 65;
    EXPECT_EQ(a.absorber(bad, buf), rechazado);
    EXPECT_FALSE(a.activo);
    EXPECT_EQ(a.absorber(frags[1], buf), rechazado);
  }
  {  // another id, kind or count in the middle abandons it
    // Offset 3 is the kind, 11 the low byte of the id and 15 the low byte of the count. The new
    // values, kind 1, id 8 and count 4, are valid by themselves, so the refusal comes from
    // disagreeing with fragment 0.
    for (std::size_t at : {std::size_t{3}, std::size_t{11}, std::size_t{15}}) {
      ArmadorPuente a;
      a.absorber(frags[0], buf);
      auto other = frags[1];
      other[at] = at == 3 ? 1 : static_cast<std::uint8_t>(other[at] + 1);
      EXPECT_EQ(a.absorber(other, buf), rechazado) << at;
      EXPECT_FALSE(a.activo);
    }
  }
}

TEST(PuenteReassembly, KindsOutsideOneToThreeAreNeverAssembled) {
  Bytes buf(100);
  for (std::uint8_t kind : {0, 4, 255}) {
    // trocear_puente cuts these kinds without complaint; the check sits in absorber.
    const auto frags = *trocear_puente(kind, 1, message(10));
    ArmadorPuente a;
    EXPECT_EQ(a.absorber(frags[0], buf), ResultadoAbsorcion(absorcion::Rechazado{})) << int(kind);
  }
}

TEST(PuenteReassembly, ABufferOneByteShortOverflowsThenIndexZeroStartsAfresh) {
  const auto m = message(2000);
  const auto frags = *trocear_puente(1, 9, m);
  Bytes buf(1999);
  ArmadorPuente a;
  EXPECT_EQ(a.absorber(frags[0], buf), ResultadoAbsorcion(absorcion::Incompleto{}));
  // 1400 + 600 = 2000 bytes don't fit in 1999. The assembler drops the message, so the same object
  // can take a new fragment 0 below.
  EXPECT_EQ(a.absorber(frags[1], buf), ResultadoAbsorcion(absorcion::Desborde{}));
  EXPECT_FALSE(a.activo);

  const auto small = *trocear_puente(1, 10, message(5));
  EXPECT_EQ(a.absorber(small[0], buf), ResultadoAbsorcion(absorcion::Completo{1, 10, 5}));
}

TEST(PuenteRequest, HandWrittenBytesBothWays) {
  const Bytes cuerpo = {0xde, 0xad};
  const SolicitudPuente s{3, "ab", "ñ", cuerpo};
  // One method byte, then each text behind a two-byte big-endian length, then the body up to the
  // end with no length of its own. Lengths count bytes, so ñ gives 2.
  const Bytes expected = {0x03, 0x00, 0x02, 'a', 'b', 0x00, 0x02, 0xc3, 0xb1, 0xde, 0xad};
  Bytes buf(expected.size());
  EXPECT_EQ(escribir_solicitud_puente(buf, s), (Escritura{true, expected.size()}));
  EXPECT_EQ(buf, expected);

  const auto back = leer_solicitud_puente(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->metodo, 3);
  EXPECT_EQ(back->texto_1, "ab");
  EXPECT_EQ(back->texto_2, "ñ");
  EXPECT_TRUE(std::ranges::equal(back->cuerpo, cuerpo));
  // The body starts after 1 + 2 + 2 + 2 + 2 = 9 bytes. Because it points into the input, that
  // input must outlive the result.
  EXPECT_EQ(back->cuerpo.data(), expected.data() + 9);  // a view, not a copy

  Bytes empty(5);
  EXPECT_EQ(escribir_solicitud_puente(empty, SolicitudPuente{1, "", "", {}}), (Escritura{true, 5}));
  EXPECT_EQ(empty, (Bytes{0x01, 0, 0, 0, 0}));
  ASSERT_TRUE(leer_solicitud_puente(empty).has_value());
  EXPECT_TRUE(leer_solicitud_puente(empty)->cuerpo.empty());
}

TEST(PuenteRequest, MalformedInputReadsAsNothing) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // Four bytes can't hold the method and two lengths, which take five. In the last case 0xc3 opens
  // a two-byte UTF-8 sequence that the text cuts off.
  const Case cases[] = {
      {"method 0", {0x00, 0, 0, 0, 0}},
      {"method 6", {0x06, 0, 0, 0, 0}},
      {"too short", {0x01, 0, 0, 0}},
      {"first length past the end", {0x01, 0x00, 0x03, 'a', 'b', 0, 0}},
      {"second length one past the end", {0x01, 0x00, 0x01, 'a', 0x00, 0x02, 'b'}},
      {"bad utf-8", {0x01, 0x00, 0x01, 0xff, 0x00, 0x00}},
      {"bad utf-8 in the second text", {0x01, 0x00, 0x00, 0x00, 0x01, 0xc3}},
  };
  for (const auto& c : cases) EXPECT_FALSE(leer_solicitud_puente(c.bytes).has_value()) << c.name;
}

TEST(PuenteRequest, WritersRefuseWithoutWritingPart) {
  Bytes small(6, 0xee);
  // 1 + 2 + 2 + 2 = 7 bytes are needed, and a caller can retry with that size.
  EXPECT_EQ(escribir_solicitud_puente(small, SolicitudPuente{1, "ab", "", {}}), (Escritura{false, 7}));
  EXPECT_EQ(small, Bytes(6, 0xee));
  const std::string huge(65'536, 'x');
  Bytes big(70'000);
  // 65536 doesn't fit a 16-bit length, so no buffer would do and the size given is 0, unlike the 7
  // above. The 70000-byte buffer rules out lack of room as the cause.
  EXPECT_EQ(escribir_solicitud_puente(big, SolicitudPuente{1, huge, "", {}}), (Escritura{false, 0}));
  EXPECT_EQ(escribir_solicitud_puente(big, SolicitudPuente{1, "", huge, {}}), (Escritura{false, 0}));
  EXPECT_EQ(escribir_respuesta_puente(big, RespuestaPuente{200, huge, {}}), (Escritura{false, 0}));
  EXPECT_EQ(escribir_respuesta_puente(small, RespuestaPuente{200, "abc", {}}), (Escritura{false, 7}));
  EXPECT_EQ(small, Bytes(6, 0xee));
  const std::string longest(65'535, 'y');
  EXPECT_EQ(escribir_solicitud_puente(big, SolicitudPuente{1, longest, "", {}}), (Escritura{true, 65'540}));
  // Only the written bytes are passed, because the rest of big would be read as body.
  EXPECT_EQ(leer_solicitud_puente(std::span(big).first(65'540))->texto_1, longest);
}

TEST(PuenteResponse, HandWrittenBytesAndMalformedInput) {
  const Bytes cuerpo = {0x01};
  const Bytes expected = {0x01, 0xf4, 0x00, 0x02, 'o', 'k', 0x01};
  Bytes buf(expected.size());
  EXPECT_EQ(escribir_respuesta_puente(buf, RespuestaPuente{500, "ok", cuerpo}), (Escritura{true, 7}));
  EXPECT_EQ(buf, expected);
  const auto back = leer_respuesta_puente(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->codigo, 500);
  EXPECT_EQ(back->texto, "ok");
  EXPECT_TRUE(std::ranges::equal(back->cuerpo, cuerpo));

  EXPECT_FALSE(leer_respuesta_puente(Bytes{0x00, 0x01, 0x00}).has_value());
  EXPECT_FALSE(leer_respuesta_puente(Bytes{0x00, 0x01, 0x00, 0x02, 'a'}).has_value());
  // 0x80 is a UTF-8 continuation byte with no lead byte before it.
  EXPECT_FALSE(leer_respuesta_puente(Bytes{0x00, 0x01, 0x00, 0x01, 0x80}).has_value());
  EXPECT_TRUE(leer_respuesta_puente(Bytes{0x00, 0x01, 0x00, 0x00})->cuerpo.empty());
}

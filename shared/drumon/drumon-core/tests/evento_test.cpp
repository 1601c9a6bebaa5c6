/*
 * Holds event ids and the compact layouts to bytes written out by hand, so a change to either
 * shows up even if encoder and decoder still agree with each other. Ids are compared with the
 * digest b3sum gives for the same bytes, or with a one-shot hash of them. Search, origins and
 * slugs are checked through their edge cases. The codec tests share one layout and one event,
 * which must be changed together.
 */
#include "drumon_core/evento.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/blake3.hpp"
#include "outside_tool/outside_tool.hpp"

using drumon_core::Archivo;
using drumon_core::Clase;
using drumon_core::Estado;
using drumon_core::Evento;
using drumon_core::Payload;
using drumon_core::Texto;
using drumon_core::Vacio;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::string_view H = "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262";

void append(Bytes& b, std::string_view s) {
  for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
}

crypto::Hash filled(std::uint8_t v) {
  crypto::Hash h;
  h.bytes.fill(v);
  return h;
}

using outside_tool::b3sum;

// The bytes behind the id of checkpoint("vormo", "nota:1", "t", H, none, 1), written out by hand.
Bytes checkpoint_id_input() {
  Bytes b = {0x04,                                                        // class checkpoint (3) + 1
             0,    0, 0, 0, 0, 0, 0, 0x01,                                // ts_us
             0,    0, 0, 0, 0, 0, 0, 0x05, 'v', 'o', 'r', 'm', 'o',       // origen
             0,    0, 0, 0, 0, 0, 0, 0x01, 't',                           // titulo
             0,    0, 0, 0, 0, 0, 0, 0x06, 'n', 'o', 't', 'a', ':', '1',  // sujeto
             0x03};                                                       // Archivo
  // The hash enters as its 64 hex characters, not as 32 decoded bytes, and no length goes before
  // it.
  append(b, H);
  b.push_back(0x00);  // separator
  b.push_back(0x00);  // no padre
  return b;
}

}  // namespace

TEST(EventoId, CheckpointIdIsBlake3OfTheHandBuiltBytesAsB3sumComputesIt) {
  const auto e = Evento::checkpoint("vormo", "nota:1", "t", std::string(H), std::nullopt, 1);
  EXPECT_EQ(e.clase, Clase::Checkpoint);
  EXPECT_EQ(e.origen, "vormo");
  EXPECT_EQ(e.sujeto, "nota:1");
  EXPECT_EQ(e.version_id, 1);
  EXPECT_FALSE(e.causa.has_value());
  EXPECT_EQ(e.payload, Payload(Archivo{std::string(H), std::nullopt}));
  EXPECT_EQ(e.id_hex(), b3sum(checkpoint_id_input()));

  // Version 2: 0x02, the same content, the cause's length 32 and its bytes.
  const auto causa = filled(0x5a);
  Bytes v2 = {0x02};
  const auto v1 = checkpoint_id_input();
  v2.insert(v2.end(), v1.begin(), v1.end());
  v2.insert(v2.end(), {0, 0, 0, 0, 0, 0, 0, 0x20});
  v2.insert(v2.end(), causa.bytes.begin(), causa.bytes.end());
  // Called on a const event, this takes the copying overload, so e still holds its version 1 id.
  const auto c = e.con_causa(causa);
  EXPECT_EQ(c.version_id, 2);
  EXPECT_EQ(c.causa, causa);
  EXPECT_EQ(c.id_hex(), b3sum(v2));
}

TEST(EventoId, EachPayloadHashesItsTagAndUnprefixedTexts) {
  struct Case {
    const char* name;
    Payload payload;
    Bytes contribution;
  };
  const Case cases[] = {
      {"vacio", Vacio{}, {0x00}},
      {"texto vacio", Texto{""}, {0x01}},
      {"texto", Texto{"ab"}, {0x01, 'a', 'b'}},
      {"estado", Estado{"n", "v"}, {0x02, 'n', 0x00, 'v'}},
      {"archivo sin padre", Archivo{"h", std::nullopt}, {0x03, 'h', 0x00, 0x00}},
      {"archivo padre vacio", Archivo{"h", ""}, {0x03, 'h', 0x00, 0x01}},
      {"archivo con padre", Archivo{"h", "p"}, {0x03, 'h', 0x00, 0x01, 'p'}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An event whose texts are empty still hashes their three zero lengths.
    Bytes input(1 + 8 + 3 * 8, 0x00);
    input[0] = 0x01;  // notificacion (0) + 1
    input.insert(input.end(), c.contribution.begin(), c.contribution.end());
    Evento e;
    e.payload = c.payload;
    crypto::Blake3Hasher h;
    // One class byte, eight time bytes and three lengths of eight make 33 bytes, all that comes
    // before the payload. hash_en supplies the rest, so equal digests show that it adds just the
    // listed bytes.
    Bytes prefix(input.begin(), input.begin() + 33);
    h.update(prefix);
    drumon_core::hash_en(c.payload, h);
    EXPECT_EQ(h.finalize(), crypto::blake3(input));
  }
  // The two events differ only in the payload tag, 0x00 against 0x01, since an empty Texto adds no
  // text. Their ids must differ all the same, with the same cause on both.
  Evento vacio;
  Evento texto;
  texto.payload = Texto{""};
  EXPECT_NE(vacio.con_causa(filled(1)).id, texto.con_causa(filled(1)).id);
}

TEST(EventoId, ASecondCauseReplacesTheFirst) {
  const auto e = Evento::checkpoint("a", "k", "t", "h", "p", 42);
  // The second call runs on a temporary and so takes the overload that changes the event in place,
  // which covers both overloads in one chain.
  const auto twice = e.con_causa(filled(1)).con_causa(filled(2));
  const auto once = e.con_causa(filled(2));
  EXPECT_EQ(twice, once);
  EXPECT_NE(once.id, e.con_causa(filled(1)).id);
  // Everything but id, causa and version_id stays.
  auto back = once;
  // Puts back by hand the three members con_causa changes; any other difference would make the
  // comparison fail.
  back.id = e.id;
  back.causa.reset();
  back.version_id = 1;
  EXPECT_EQ(back, e);
}

namespace {
// id 11.., captura, ts 300, origen "a", titulo "", sujeto "s", Estado{n, v}.
Bytes v1_layout() {
  Bytes b(32, 0x11);
  // Integers are varints, texts carry their length and the payload starts with its variant index.
  // 300 becomes ac 02: its low seven bits are 0x2c, plus 0x80 because more follows, and 300 >> 7
  // is 2.
  b.insert(b.end(), {0x01, 0xac, 0x02, 0x01, 'a', 0x00, 0x01, 's', 0x02, 0x01, 'n', 0x01, 'v'});
  return b;
}
Evento fixture_event() {
  Evento e;
  // A filler id that is not the hash of the content, so a decoder that recomputed ids would fail
  // the codec tests.
  e.id = filled(0x11);
  e.clase = Clase::Captura;
  e.ts_us = 300;
  e.origen = "a";
  e.sujeto = "s";
  e.payload = Estado{"n", "v"};
  e.causa = filled(0x22);
  e.version_id = 2;
  return e;
}
}  // namespace

TEST(EventoCodec, CurrentLayoutMatchesHandWrittenBytes) {
  Bytes bytes = v1_layout();
  // The option byte 0x01 announces a cause, whose 32 bytes follow without a length; the final byte
  // is version_id.
  bytes.push_back(0x01);
  bytes.insert(bytes.end(), 32, 0x22);
  bytes.push_back(0x02);
  EXPECT_EQ(compact::encode_compact(fixture_event()), bytes);

  bytes.push_back(0xff);  // trailing bytes are ignored
  const auto back = Evento::desde_compacto(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, fixture_event());
}

TEST(EventoCodec, OlderSevenFieldLayoutDecodesWithoutCause) {
  // These bytes end after the payload, where the current layout still needs the cause's option
  // byte, so the first attempt fails and the older layout is read.
  const auto back = Evento::desde_compacto(v1_layout());
  ASSERT_TRUE(back.has_value()) << compact::to_string(back.error());
  auto expected = fixture_event();
  expected.causa.reset();
  expected.version_id = 1;
  EXPECT_EQ(*back, expected);  // the stored id is kept, not recomputed
}

TEST(EventoCodec, MalformedBytesFailWithTheFirstAttemptsError) {
  // Builds a current-layout event with no cause and version 1, then overwrites one byte. Offset 32
  // is the class, 33 and 34 the time, 35 the length of origen, 36 its only letter and 40 the
  // payload index.
  auto with = [](std::size_t at, std::uint8_t value) {
    Bytes b = v1_layout();
    b.push_back(0x00);
    b.push_back(0x01);
    b[at] = value;
    return b;
  };
  // Option bytes of the payload fail both layouts; the cause's would fall back to the older one.
  Bytes bad_padre(32, 0);
  // Class checkpoint, time 0, three empty texts, then an Archivo with an empty hash and a 2 where
  // the option byte of padre must be 0 or 1.
  bad_padre.insert(bad_padre.end(), {0x03, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x02});
  Bytes truncated = v1_layout();
  // Dropping the last letter of valor cuts a field both layouts share, so falling back to the
  // older one cannot succeed.
  truncated.pop_back();
  Bytes too_long_ts = Bytes(32, 0);
  too_long_ts.push_back(0x00);
  // Eleven bytes that all have the continuation bit set. A 64-bit varint needs at most ten, since
  // ten groups of seven bits already hold 70.
  too_long_ts.insert(too_long_ts.end(), 11, 0x80);
  struct Case {
    const char* name;
    Bytes bytes;
    compact::CompactError error;
  };
  const Case cases[] = {
      {"truncated", truncated, compact::CompactError::EndOfInput},
      {"class 13", with(32, 13), compact::CompactError::RecordMismatch},
      {"payload 4", with(40, 4), compact::CompactError::RecordMismatch},
      {"option byte 2", bad_padre, compact::CompactError::InvalidOptionTag},
      {"bad utf-8", with(36, 0xff), compact::CompactError::InvalidUtf8},
      {"long varint", too_long_ts, compact::CompactError::VarintTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = Evento::desde_compacto(c.bytes);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(EventoSearch, CoincideLowerCasesTheFieldsButNotTheNeedle) {
  Evento e;
  // The accented capital checks that lower-casing goes beyond ASCII; otherwise "árbol" would not
  // be found.
  e.titulo = "ÁRBOL Grande";
  e.sujeto = "Nota:7";
  e.origen = "@Casa/Vormo";
  struct Case {
    std::string_view aguja;
    bool hit;
  };
  const Case cases[] = {
      {"", true},       {"árbol", true}, {"Árbol", false}, {"nota:7", true}, {"@casa/vormo", true},
      {"grande", true}, {"nada", false},
  };
  for (const auto& c : cases) EXPECT_EQ(e.coincide(c.aguja), c.hit) << c.aguja;
}

TEST(EventoOrigin, ForeignOriginsSplitIntoHostAndTag) {
  struct Case {
    std::string_view origen;
    bool ajeno;
    std::optional<std::string> host;
    std::string limpio;
  };
  // "@casa" is foreign but has no host, while "@/vormo" has an empty one. An '@' after the first
  // character does not make an origin foreign.
  const Case cases[] = {
      {"vormo", false, std::nullopt, "vormo"}, {"", false, std::nullopt, ""},
      {"@casa/vormo", true, "casa", "vormo"},  {"@casa/a/b", true, "casa", "a/b"},
      {"@casa", true, std::nullopt, "casa"},   {"@/vormo", true, "", "vormo"},
      {"a@b/c", false, std::nullopt, "a@b/c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.origen));
    Evento e;
    e.origen = c.origen;
    EXPECT_EQ(drumon_core::es_ajeno(e), c.ajeno);
    EXPECT_EQ(e.host_ajeno(), c.host);
    EXPECT_EQ(e.origen_limpio(), c.limpio);
  }
}

TEST(Clase, SlugsMapBothWaysExactly) {
  // Also catches two classes sharing a slug, because de_slug returns the first match and the later
  // class would not come back.
  for (std::size_t i = 0; i < drumon_core::CLASES; ++i) {
    const auto clase = static_cast<Clase>(i);
    EXPECT_EQ(drumon_core::de_slug(drumon_core::slug(clase)), clase);
    EXPECT_EQ(drumon_core::desde_slug(drumon_core::slug(clase)), clase);
  }
  // A table in the wrong order would still pass the round trip above, so two slugs are tied to
  // their classes by name.
  EXPECT_EQ(drumon_core::slug(Clase::Checkpoint), "checkpoint");
  EXPECT_EQ(drumon_core::slug(Clase::Energia), "energia");
  // Neither a capital letter nor a trailing space is forgiven.
  EXPECT_EQ(drumon_core::de_slug("Clip"), std::nullopt);
  EXPECT_EQ(drumon_core::desde_slug("clip "), std::nullopt);
}

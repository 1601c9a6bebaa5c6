/*
 * Checks a note on its own: its exact byte form and that of a cord, the errors broken input gives,
 * and the answers it draws from its text, tags and drawing. The codec tests share the note built
 * by hola and its bytes in HOLA_BYTES. The malformed cases overwrite or cut those same bytes at
 * fixed offsets, so a change of layout moves the offsets too. The later tests fill in only a few
 * fields of a bare note.
 */
#include "vormo_core/note.hpp"

#include <gtest/gtest.h>

namespace {

using compact::Bytes;
using compact::CompactError;
using namespace vormo_core::note;

Note hola() {
  Note n;
  n.id = 7;
  n.title = "hola";
  n.tags = {"x"};
  n.created = n.updated = n.touched = 1'700'000'000;
  return n;
}

// Id at offset 0, title from 1, body at 6, tags from 7, three times of five bytes from 10, mass
// from 25. Then one byte each for cord, mark, origin and drawing, at 29 to 32.
const Bytes HOLA_BYTES{0x07, 0x04, 0x68, 0x6F, 0x6C, 0x61, 0x00, 0x01, 0x01, 0x78, 0x80,
                       0xE2, 0xCF, 0xAA, 0x06, 0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x80, 0xE2,
                       0xCF, 0xAA, 0x06, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x00};

TEST(NoteCodec, WorkedExample) {
  EXPECT_EQ(compact::encode_compact(hola()), HOLA_BYTES);
  EXPECT_EQ(compact::decode_compact<Note>(HOLA_BYTES), hola());
}

TEST(NoteCodec, TiedAndDoneWithoutTags) {
  Note n = hola();
  n.tags.clear();
  n.cuerda = 3;
  n.estado = EstadoNudo::Hecho;
  const Bytes bytes = compact::encode_compact(n);
  const Bytes tail{0x00, 0x00, 0x80, 0x3F, 0x01, 0x03, 0x02, 0x00, 0x00};
  // The 33 bytes of hola lose two with the tag and gain one for the cord id: 33 - 2 + 1 = 32.
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - static_cast<long>(tail.size())));
  EXPECT_EQ(compact::decode_compact<Note>(bytes), n);
}

TEST(NoteCodec, OriginAndDrawingSurviveRoundTrip) {
  Note n = hola();
  n.origen = Origen{"red", "par 12"};
  Dibujo d;
  d.set({1, 1}, tolmena_core::Texto{{4, 5}, "sí", 16, tolmena_core::Rgba{1, 2, 3, 255}}, 1, 1);
  // Element {1, 2} was never set, yet its removal is recorded as a tombstone, and the codec has to
  // carry it along with the live element.
  d.remove({1, 2}, 2, 1);
  n.dibujo = d;
  auto back = compact::decode_compact<Note>(compact::encode_compact(n));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, n);
  EXPECT_TRUE(back->dibujo->entries().at({1, 2}).tombstone());
}

TEST(CuerdaCodec, WorkedExample) {
  const Cuerda c{1, "idea", 1'700'000'000, std::nullopt};
  const Bytes bytes{0x01, 0x04, 0x69, 0x64, 0x65, 0x61, 0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x00};
  EXPECT_EQ(compact::encode_compact(c), bytes);
  EXPECT_EQ(compact::decode_compact<Cuerda>(bytes), c);
}

TEST(NoteCodec, MalformedInput) {
  auto with = [](std::size_t at, std::uint8_t b) {
    Bytes bytes = HOLA_BYTES;
    bytes[at] = b;
    return bytes;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    CompactError error;
  };
  // Offsets point into HOLA_BYTES: 2 is the "h" of the title, and 0xFF cannot occur in UTF-8.
  const Case cases[] = {
      {"mark 3", with(30, 0x03), CompactError::RecordMismatch},
      {"cord option 2", with(29, 0x02), CompactError::InvalidOptionTag},
      {"drawing option 7", with(32, 0x07), CompactError::InvalidOptionTag},
      {"truncated", Bytes(HOLA_BYTES.begin(), HOLA_BYTES.end() - 1), CompactError::EndOfInput},
      {"title not UTF-8", with(2, 0xFF), CompactError::InvalidUtf8},
  };
  for (const auto& c : cases) {
    auto r = compact::decode_compact<Note>(c.bytes);
    ASSERT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
  }
}

// A count that the rest of the input cannot hold is read item by item all the
// same: the error is the one its first broken item gives, not a bare end of input.
TEST(NoteCodec, ACountPastTheInputFailsAsItsFirstItem) {
  const Bytes drawing{0x02, 0x01, 0x01, 0x02, 0x05, 0x01};  // two entries; the first's option byte is 2
  EXPECT_EQ(compact::decode_compact<Dibujo>(drawing).error(), CompactError::InvalidOptionTag);
  // Five tags are announced and only one follows. C3 opens a two-byte character that 28 cannot
  // complete, and that error must win over the shortage.
  const Bytes five_tags{0x07, 0x04, 0x68, 0x6F, 0x6C, 0x61, 0x00, 0x05, 0x02, 0xC3, 0x28};
  EXPECT_EQ(compact::decode_compact<Note>(five_tags).error(), CompactError::InvalidUtf8);
}

TEST(NoteMatches, FullUnicodeLowercasing) {
  Note n;
  n.title = "hola mundo";
  n.body = "bajo el árbol";
  n.tags = {"secreto"};
  struct Case {
    const char* query;
    bool want;
  };
  // "secreto" stands only in a tag, which matches does not read. "arbol" fails because case is
  // folded but accents are not removed.
  const Case cases[] = {{"", true},      {"HOLA", true},     {"ÁRBOL", true},
                        {"Mundo", true}, {"secreto", false}, {"arbol", false}};
  for (const auto& c : cases) EXPECT_EQ(n.matches(c.query), c.want) << c.query;
}

// Too big for the normal run (about 4.5 GiB of memory and several seconds):
// run by hand with --gtest_also_run_disabled_tests.
TEST(NoteLongBody, DISABLED_ABodyPastTwoGibibytesIsSearchedAndParsed) {
  Note n;
  const std::string tail = " [[Ñandú]] ";
  // The length is past what a signed 32-bit integer holds, and the link starts at 2^31 + 19, so
  // code that shortened the length would miss it.
  n.body.assign((std::size_t{1} << 31) + 32, 'a');
  n.body.replace(n.body.size() - tail.size(), tail.size(), tail);
  EXPECT_TRUE(n.matches("ÑANDÚ"));
  EXPECT_EQ(n.outgoing_links(), std::vector<std::string>{"Ñandú"});
}

TEST(NoteHasTag, AsciiFoldingOnly) {
  struct Case {
    const char* tag;
    const char* query;
    bool want;
  };
  const Case cases[] = {
      {"salud", "Salud", true},
      {"salud ", "Salud", false},
      {"ñandú", "ÑANDÚ", false},
      {"ñandú", "ñANDú", true},  // the ASCII letters fold, ñ and ú match as bytes
      {"Ñandú", "Ñandú", true},
      {"ab", "a", false},
  };
  for (const auto& c : cases) {
    Note n;
    // Another tag comes first, so the search has to go on past it.
    n.tags = {"otro", c.tag};
    EXPECT_EQ(n.has_tag(c.query), c.want) << c.tag << " / " << c.query;
  }
}

TEST(NoteDibujado, OnlyLiveElementsCount) {
  Note n;
  EXPECT_FALSE(n.dibujado());
  n.dibujo = Dibujo{};
  n.dibujo->set({1, 1}, tolmena_core::Trazo{}, 1, 1);
  EXPECT_TRUE(n.dibujado());
  // The entry stays behind as a tombstone, so a test for a present drawing, or for one with
  // entries, would wrongly say yes.
  n.dibujo->remove({1, 1}, 2, 1);
  EXPECT_FALSE(n.dibujado());
}

TEST(NoteCopy, DrawingIsDeepCopied) {
  Note a;
  a.dibujo = Dibujo{};
  a.dibujo->set({1, 1}, tolmena_core::Trazo{}, 1, 1);
  // If the copy shared its drawing with a, the removal below would empty both.
  Note b = a;
  b.dibujo->remove({1, 1}, 2, 1);
  EXPECT_TRUE(a.dibujado());
  EXPECT_FALSE(b.dibujado());
}

TEST(NoteOutgoingLinks, ReadsBody) {
  Note n;
  // A link in the title must not be reported, as only the body is read.
  n.title = "[[no]]";
  n.body = "ver [[Plan]] y [[otro]]";
  EXPECT_EQ(n.outgoing_links(), (std::vector<std::string>{"Plan", "otro"}));
}

}  // namespace

/*
 * Checks the byte layout of a signed envelope, which changes stop it from opening, and what an
 * import puts into a note store. The envelopes are built from one fixed key and time, so their
 * bytes can be compared with literals and with the answers of outside tools. The envelope tests
 * encode, alter or hand-write bytes and mostly reduce the outcome to a text through verdict, which
 * decodes before it opens. The import tests open an envelope, pass it to import_into with a
 * NoteStore, and compare the ids created, the counts of notes left out and the stored tags.
 */
#include "vormo_share/bundle.hpp"

#include <gtest/gtest.h>

#include "crypto/blake3.hpp"
#include "crypto/hex.hpp"
#include "outside_tool/outside_tool.hpp"
#include "test_bytes.hpp"
#include "vormo_core/note_store.hpp"

namespace {

using fesky_core::identity::Keypair;
using vormo_core::store::NoteStore;
using vormo_share::Bytes;
using vormo_share::open;
using vormo_share::seal;
using vormo_share::SharedNote;
using vormo_share::ShareError;
using vormo_share::SignedBundle;
using vormo_share_testing::hex;

// Fixed so that encodings are reproducible. The hand-written cases repeat it as the varint
// 80e2cfaa06, so changing it means changing those literals too.
constexpr std::uint64_t SEALED_AT = 1'700'000'000;

// RFC 8032, test 1.
Keypair rfc_key() {
  std::array<std::uint8_t, 32> seed{};
  crypto::from_hex_into("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60", seed);
  return Keypair::from_seed(seed);
}

// Precondition: the notes must be sealable, because the result of seal is dereferenced without a
// test. Failures of seal itself can't be examined through this helper.
SignedBundle sealed(std::vector<SharedNote> notes) {
  return *seal(rfc_key(), std::move(notes), SEALED_AT);
}

Bytes bytes_of(const SignedBundle& envelope) {
  return *envelope.to_bytes();
}

// Success, or which error: decoding first, then opening.
std::string verdict(std::span<const std::uint8_t> bytes) {
  const auto decoded = SignedBundle::from_bytes(bytes);
  if (!decoded) return std::string(to_string(decoded.error()));
  // What open returns refers to the bundle inside decoded, so decoded has to stay alive while
  // opened is in use.
  const auto opened = open(*decoded);
  return opened ? "abierto" : std::string(to_string(opened.error()));
}

// Spelled out here instead of taken from to_string, so that a changed message makes the tests
// fail.
const std::string DECODE_TEXT = "no se pudo (de)serializar el sobre";
const std::string SIGNATURE_TEXT = "la firma no corresponde al contenido y la clave del autor";

TEST(Envelope, EmptyOneIsKeyTimeCountAndSignatureAndOutsideToolsAgree) {
  const SignedBundle envelope = sealed({});
  const Bytes bytes = bytes_of(envelope);
  // 32 bytes of key, 5 of time, 1 of note count and 64 of signature make 102. The signed part is
  // therefore the first 38 bytes.
  ASSERT_EQ(bytes.size(), 102u);
  const Bytes head(bytes.begin(), bytes.begin() + 38);
  EXPECT_EQ(crypto::to_hex(head),
            "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"  // public key
            "80e2cfaa06"                                                        // 1,700,000,000 as a varint
            "00");                                                              // no notes
  // The signature follows the last note directly, with no length in front of it.
  EXPECT_EQ(Bytes(bytes.begin() + 38, bytes.end()),
            Bytes(envelope.signature.begin(), envelope.signature.end()));
  EXPECT_EQ(verdict(bytes), "abierto");

  // The signature covers the BLAKE3 of rows 1 to 3, which is also the content address.
  const std::string hash = outside_tool::b3sum(head);
  EXPECT_EQ(envelope.content_address()->to_hex(), hash);
  // The message being verified is the 32-byte hash, not the 38 bytes it was made from. A bad
  // signature makes verify raise, so the script exits with a nonzero code before it can print ok.
  const auto python = outside_tool::run_tool(
      {"python3", "-c",
       "import sys\n"
       "from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey\n"
       "key = Ed25519PublicKey.from_public_bytes(bytes.fromhex(sys.argv[1]))\n"
       "key.verify(bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]))\n"
       "print('ok')\n",
       crypto::to_hex(envelope.bundle.author), crypto::to_hex(envelope.signature), hash});
  ASSERT_EQ(python.exit_code, 0) << python.error << python.out << " (package python3-cryptography)";
  EXPECT_EQ(outside_tool::words(python.out), std::vector<std::string>{"ok"});
}

TEST(Envelope, NotesTravelInOrderAndTheAddressIgnoresTheSignature) {
  // Accented letters take two bytes in UTF-8, so a length counted in characters would break the
  // round trip. The second note checks that empty texts and an empty tag list survive it.
  const std::vector<SharedNote> notes{{"Café", "con leche\n", {"bebida", "mañana"}}, {"", "", {}}};
  SignedBundle envelope = sealed(notes);
  EXPECT_EQ(envelope.bundle.notes, notes);
  EXPECT_EQ(envelope.bundle.author, rfc_key().public_key());
  EXPECT_EQ(envelope.bundle.time, SEALED_AT);

  const auto back = SignedBundle::from_bytes(bytes_of(envelope));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, envelope);
  const auto opened = open(*back);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(&opened->bundle(), &back->bundle);  // a view, not a copy

  const auto address = envelope.content_address();
  // One changed bit would spoil the signature, yet the address stays the same because it is the
  // hash of the bundle alone.
  envelope.signature[0] ^= 1;
  EXPECT_EQ(envelope.content_address(), address);
  EXPECT_EQ(envelope.content_address(), envelope.bundle.content_hash());
}

TEST(Envelope, EveryChangedBundleByteFailsToDecodeOrToOpen) {
  const Bytes good = bytes_of(sealed({{"Idea", "cuerpo", {"a", "bc"}}, {"Otra", "", {}}}));
  const std::size_t signature_at = good.size() - 64;
  for (std::size_t i = 0; i < good.size(); ++i) {
    // The masks change the lowest bit, the highest bit and all eight. In a varint the highest bit
    // says that another byte follows: the note count 02 becomes 82 and takes in the title length
    // 04 after it, giving 2 + 4 * 128 = 514 notes, far more than the bytes left can hold.
    for (const std::uint8_t flip : {0x01, 0x80, 0xff}) {
      Bytes bad = good;
      bad[i] ^= flip;
      const std::string result = verdict(bad);
      if (i < signature_at) {
        // Either error will do here. A changed length can run past the end, while a changed letter
        // may still decode and then fail the signature check.
        EXPECT_TRUE(result == DECODE_TEXT || result == SIGNATURE_TEXT) << "byte " << i << ": " << result;
      } else {
        // Signature bytes have no structure to decode, so a change there can surface only when
        // opening.
        EXPECT_EQ(result, SIGNATURE_TEXT) << "signature byte " << i - signature_at;
      }
    }
  }
}

TEST(Envelope, TrailingBytesAreIgnoredAndEveryTruncationFails) {
  const SignedBundle envelope = sealed({{"Idea", "cuerpo", {"t"}}});
  const Bytes good = bytes_of(envelope);
  Bytes longer = good;
  longer.insert(longer.end(), {0x00, 0xff, 0x42});
  EXPECT_EQ(SignedBundle::from_bytes(longer), envelope);
  // Starts at zero bytes and ends one short of the whole, so cuts inside the signature are covered
  // as well as cuts inside the bundle.
  for (std::size_t size = 0; size < good.size(); ++size) {
    EXPECT_EQ(SignedBundle::from_bytes(std::span(good).first(size)),
              std::unexpected(ShareError::Serializacion))
        << "first " << size << " bytes";
  }
}

// Envelopes written by another writer and signed as written: opening hashes
// the decoded values re-encoded, so a longer form than necessary no longer
// matches its signature.
TEST(Envelope, HandWrittenFormsAreCheckedByTheirValues) {
  const Keypair key = rfc_key();
  const Bytes author(key.public_key().begin(), key.public_key().end());
  // Signs exactly the bytes given, always with the same key, whatever author they name. A rejected
  // row therefore fails because of its form or its author, not because the signature was made over
  // other bytes.
  const auto signed_as_written = [&](const Bytes& author_bytes, std::string_view rest) {
    Bytes out = author_bytes;
    const Bytes r = hex(rest);
    out.insert(out.end(), r.begin(), r.end());
    const auto signature = key.sign(crypto::blake3(out).bytes);
    out.insert(out.end(), signature.begin(), signature.end());
    return out;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    std::string expected;
  };
  // In the longer forms the last group carries a continuation bit and a zero group follows: 06
  // becomes 86 00, still 1,700,000,000, and 8000 is still 0. They decode, but are hashed again in
  // the short form and so miss the signature. The rows that fail to decode break earlier: a 64-bit
  // varint has at most 10 bytes, ff is no UTF-8 text, and ff7f announces 127 + 127 * 128 = 16,383
  // tags with only the signature left to read.
  const Case cases[] = {
      {"as sealed", signed_as_written(author, "80e2cfaa06 00"), "abierto"},
      {"time in a longer form", signed_as_written(author, "80e2cfaa8600 00"), SIGNATURE_TEXT},
      {"note count in a longer form", signed_as_written(author, "80e2cfaa06 8000"), SIGNATURE_TEXT},
      {"one empty note", signed_as_written(author, "80e2cfaa06 01 00 00 00"), "abierto"},
      {"a title length in a longer form", signed_as_written(author, "80e2cfaa06 01 8000 00 00"), SIGNATURE_TEXT},
      {"a tag count in a longer form", signed_as_written(author, "80e2cfaa06 01 00 00 8080808000"), SIGNATURE_TEXT},
      {"author of small order", signed_as_written(Bytes(32, 0), "80e2cfaa06 00"), SIGNATURE_TEXT},
      {"time varint of 11 bytes", signed_as_written(author, "8080808080808080808001 00"), DECODE_TEXT},
      {"title not UTF-8", signed_as_written(author, "80e2cfaa06 01 01ff 00 00"), DECODE_TEXT},
      {"tag count past the end", signed_as_written(author, "80e2cfaa06 01 00 00 ff7f"), DECODE_TEXT},
  };
  for (const Case& c : cases) EXPECT_EQ(verdict(c.bytes), c.expected) << c.what;
  // Ties the hand-written form to the real one: the first row must equal what seal produces, byte
  // for byte.
  EXPECT_EQ(cases[0].bytes, bytes_of(sealed({})));
}

// What opening hashes is always the encoding of the bundle as it is now,
// whether the envelope was sealed here or read from bytes and then changed.
TEST(Envelope, AChangedBundleNoLongerOpensAndARestoredOneDoes) {
  const SignedBundle sealed_here = sealed({{"Idea", "cuerpo", {"a"}}, {"Otra", "", {}}});
  const auto read_back = SignedBundle::from_bytes(bytes_of(sealed_here));
  ASSERT_TRUE(read_back.has_value());
  // The loop variable is a copy, so the edits below leave sealed_here and read_back as they were.
  for (SignedBundle envelope : {sealed_here, *read_back}) {
    ASSERT_TRUE(open(envelope).has_value());
    envelope.bundle.notes[1].body = "cambiado";
    EXPECT_EQ(open(envelope).error(), ShareError::FirmaInvalida);
    EXPECT_EQ(envelope.content_address(), envelope.bundle.content_hash());
    // The second note was sealed with an empty body, so this restores the signed content and the
    // old signature fits again. An outcome remembered from the failed attempt would show here.
    envelope.bundle.notes[1].body = "";
    EXPECT_TRUE(open(envelope).has_value());
    // The time is under the signature too, so a single second's difference is enough to refuse the
    // envelope.
    envelope.bundle.time += 1;
    EXPECT_EQ(open(envelope).error(), ShareError::FirmaInvalida);
  }
}

TEST(Envelope, ErrorTextsAndDebugNames) {
  EXPECT_EQ(to_string(ShareError::Serializacion), DECODE_TEXT);
  EXPECT_EQ(to_string(ShareError::FirmaInvalida), SIGNATURE_TEXT);
  EXPECT_EQ(vormo_share::debug_name(ShareError::Serializacion), "Serializacion");
  EXPECT_EQ(vormo_share::debug_name(ShareError::FirmaInvalida), "FirmaInvalida");
}

TEST(Envelope, SharedNoteCopiesOnlyTheTexts) {
  vormo_core::note::Note note;
  note.id = 9;
  note.title = "t";
  note.body = "b";
  note.tags = {"x", "y"};
  note.cuerda = 3;
  // The id and cuerda above are set to nonzero values but have no counterpart in the expected
  // note.
  EXPECT_EQ(SharedNote::from_note(note), (SharedNote{"t", "b", {"x", "y"}}));
}

TEST(Import, NewTitlesOnlyCaseFoldedWithTheAuthorTagOnce) {
  const std::string tag = vormo_share::tag_de(rfc_key().public_key());
  ASSERT_EQ(tag, "de:d75a9801");
  NoteStore store;
  // Takes id 1, so imported notes start at 2. Its title also blocks "ÉCOLE" below, which shows
  // that case folding reaches beyond ASCII.
  ASSERT_TRUE(store.create("École", "ya estaba", {}, 5).has_value());
  const SignedBundle envelope = sealed({
      {"Idea", "primera", {"x"}},
      {"IDEA", "repetida en otra caja", {}},
      {"", "sin título", {}},
      {"ÉCOLE", "ya la tiene la libreta", {}},
      {"Etiquetada", "", {tag, "y"}},
      {"", "sin título", {}},
  });
  const auto opened = open(envelope);
  ASSERT_TRUE(opened.has_value());

  const auto first = vormo_share::import_into(store, *opened, 100);
  // Idea becomes 2, the first untitled note 3, Etiquetada 4 and the second untitled one 5. IDEA is
  // skipped because of a note made earlier in the same import, and ÉCOLE because of the one
  // already stored. Empty titles don't count as duplicates of one another.
  EXPECT_EQ(first.created, (std::vector<std::uint64_t>{2, 3, 4, 5}));
  EXPECT_EQ(first.skipped, 2u);
  const auto& notes = store.notes();
  EXPECT_EQ(notes.at(2).title, "Idea");
  EXPECT_EQ(notes.at(2).body, "primera");
  // The signer's tag goes after the tags that were sent. If it was already among them, as in note
  // 4, it keeps its place and isn't added twice.
  EXPECT_EQ(notes.at(2).tags, (std::vector<std::string>{"x", tag}));
  EXPECT_EQ(notes.at(3).tags, std::vector<std::string>{tag});
  EXPECT_EQ(notes.at(4).tags, (std::vector<std::string>{tag, "y"}));
  // Both times are the import time passed in, not the time the envelope was sealed.
  EXPECT_EQ(notes.at(2).created, 100u);
  EXPECT_EQ(notes.at(2).touched, 100u);

  const auto second = vormo_share::import_into(store, *opened, 200);
  EXPECT_EQ(second.created, (std::vector<std::uint64_t>{6, 7}));  // the two untitled notes again
  // Idea, IDEA, ÉCOLE and Etiquetada all match stored titles by now.
  EXPECT_EQ(second.skipped, 4u);
  EXPECT_EQ(notes.at(6).body, "sin título");
}

// A sender may write any "de:" tag; only the signer's is vouched for.
TEST(Import, AuthorTagsOtherThanTheSignersAreDropped) {
  const std::string signer = vormo_share::tag_de(rfc_key().public_key());
  // The prefix is compared case-sensitively, unlike titles, so "De:luis" and "DE:ana" stay as
  // ordinary tags. Beginning with the signer's tag isn't enough either: "de:" + signer reads
  // "de:de:d75a9801" and is dropped. Kept tags hold their order.
  const struct {
    std::vector<std::string> sent;
    std::vector<std::string> kept;
  } cases[] = {
      {{"de:deadbeef", "x", "de:5cf4da66"}, {"x", signer}},
      {{"de:deadbeef", signer, "y"}, {signer, "y"}},
      {{"de:", "de:" + signer}, {signer}},
      {{"De:luis", "dear", "de", "DE:ana"}, {"De:luis", "dear", "de", "DE:ana", signer}},  // not author tags
  };
  NoteStore store;
  std::vector<SharedNote> notes;
  // The numbered titles differ, so no note is skipped as a duplicate and created[i] belongs to
  // cases[i].
  for (std::size_t i = 0; i < std::size(cases); ++i)
    notes.push_back({"nota " + std::to_string(i), "", cases[i].sent});
  const SignedBundle envelope = sealed(notes);
  const auto result = vormo_share::import_into(store, *open(envelope), 1);
  ASSERT_EQ(result.created.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(store.notes().at(result.created[i]).tags, cases[i].kept) << i;
  }
  // What was sealed is untouched: the tags travel as the signature covers them.
  EXPECT_EQ(envelope.bundle.notes[0].tags, cases[0].sent);
}

// Each limit holds at its value and refuses one past it; a refused note is
// counted apart and takes no id, and a later note with its title still comes in.
TEST(Import, NotesPastASizeNoEditorMakesAreCountedAndLeftOut) {
  const std::string n_acute = "ñ";  // two bytes, one code point
  // The first title has 500 one-byte and 500 two-byte letters: 1,500 bytes but 1,000 code points,
  // so a limit counted in bytes would refuse it. The 64 tags are all alike, so repeated tags count
  // towards their limit.
  const struct {
    const char* what;
    SharedNote note;
    bool in;
  } cases[] = {
      {"title of 1,000 code points", {std::string(500, 'a') + [&] {
                                        std::string s;
                                        for (int i = 0; i < 500; ++i) s += n_acute;
                                        return s;
                                      }(), "", {}}, true},
      {"title of 1,001", {std::string(1'001, 'a'), "", {}}, false},
      {"body of 1 MiB", {"b", std::string(1u << 20, 'x'), {}}, true},
      {"body of 1 MiB and a byte", {"c", std::string((1u << 20) + 1, 'x'), {}}, false},
      {"64 tags", {"d", "", std::vector<std::string>(64, "t")}, true},
      {"65 tags", {"e", "", std::vector<std::string>(65, "t")}, false},
      {"a tag of 1,001", {"f", "", {std::string(1'001, 't')}}, false},
      {"8 MiB title", {std::string(8u << 20, 'z'), "", {}}, false},
  };
  std::vector<SharedNote> notes;
  for (const auto& c : cases) notes.push_back(c.note);
  notes.push_back({std::string(1'000, 'a'), "", {}});  // the refused title, cut to fit
  const SignedBundle envelope = sealed(notes);
  NoteStore store;
  const auto result = vormo_share::import_into(store, *open(envelope), 1);
  std::size_t in = 0;
  for (const auto& c : cases) {
    // Asks the size rule directly as well, so that it and the import are held to the same table.
    EXPECT_EQ(vormo_share::within(c.note), c.in) << c.what;
    in += c.in ? 1 : 0;
  }
  // Three of the eight rows fit, so five are too big. With the shortened title added, four notes
  // are created.
  EXPECT_EQ(result.too_big, std::size(cases) - in);
  EXPECT_EQ(result.created.size(), in + 1);
  EXPECT_EQ(result.skipped, 0u);
  // Notes are ordered by id, so the last one is the shortened title. It isn't skipped, because the
  // refused note left no title behind.
  EXPECT_EQ(store.notes().rbegin()->second.title, std::string(1'000, 'a'));
  // Ids 1 to 4 are used and the next is 5; an id spent on a refused note would make it higher.
  EXPECT_EQ(store.next_id(), in + 2);  // ids only for what came in
}

TEST(Import, AnEmptyEnvelopeCreatesNothing) {
  NoteStore store;
  const SignedBundle envelope = sealed({});
  const auto result = vormo_share::import_into(store, *open(envelope), 1);
  EXPECT_TRUE(result.created.empty());
  EXPECT_EQ(result.skipped, 0u);
  EXPECT_TRUE(store.notes().empty());
}

TEST(Hex8, FirstFourBytesInLowercase) {
  const struct {
    std::string_view key_start;
    std::string hex8;
  } cases[] = {{"00010203", "00010203"}, {"0aff007b", "0aff007b"}, {"ABCDEF99", "abcdef99"}};
  for (const auto& c : cases) {
    std::array<std::uint8_t, 32> key{};
    // The filler makes a fifth byte visible: if hex8 read past the first four, "ee" would appear
    // in its text.
    key.fill(0xee);
    crypto::from_hex_into(c.key_start, std::span(key).first<4>());
    EXPECT_EQ(vormo_share::hex8(key), c.hex8);
    EXPECT_EQ(vormo_share::tag_de(key), "de:" + c.hex8);
  }
}

}  // namespace

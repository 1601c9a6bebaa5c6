/*
 * Checks how atoms are made, copied and encoded. Digests are compared with those of the external
 * sha256sum program, so that tool must be installed. The encoding tests revolve around one record
 * laid out by hand: it is compared with the encoder's output, decoded back, and then damaged a
 * byte at a time or cut short to see what the reader refuses.
 */
#include "dravo_core/narrative_atom.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "compact/compact.hpp"
#include "crypto/hex.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_core::InConflict;
using dravo_core::NarrativeAtom;

// Sixteen bytes counting up from `first`, so 0x30 gives 0x30 to 0x3F; the hand-written record uses
// the same runs for its ids.
crypto::Uuid uuid_of(std::uint8_t first) {
  crypto::Uuid u;
  for (std::size_t i = 0; i < 16; ++i) u.bytes[i] = static_cast<std::uint8_t>(first + i);
  return u;
}

std::string sha256sum_of(std::string_view text) {
  const auto run = outside_tool::run_tool(
      {"sha256sum"}, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  EXPECT_EQ(run.exit_code, 0) << "sha256sum (Debian package coreutils) is needed: " << run.error;
  // The tool prints the digest first and the input's name after it, so the first word is the
  // digest.
  return outside_tool::words(run.out).at(0);
}

TEST(NarrativeAtom, NewHashesTheTextBytesAsSha256sumDoes) {
  crypto::SeededRandom random(7);
  for (std::string text : {"", "añejo", "una línea\ny otra"}) {
    const NarrativeAtom atom(text, "vormo", random);
    EXPECT_EQ(atom.hash.to_hex(), sha256sum_of(text)) << text;
    EXPECT_TRUE(atom.hash_matches());
    EXPECT_EQ(atom.text.view(), text);
    EXPECT_EQ(atom.origin, "vormo");
    EXPECT_TRUE(atom.scores.empty());
    EXPECT_TRUE(atom.depends_on.empty());
    EXPECT_TRUE(std::holds_alternative<dravo_core::Unchecked>(atom.coherence));
  }
  // The well-known SHA-256 of no bytes, a fixed value that does not depend on the tool.
  EXPECT_EQ(NarrativeAtom("", "vormo", random).hash.to_hex(),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(NarrativeAtom, TwoNewAtomsDifferOnlyInTheirId) {
  NarrativeAtom a("misma nota", "vormo");  // the system's random source
  NarrativeAtom b("misma nota", "vormo");
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.id.bytes[6] >> 4, 4);  // version 4
  // With the ids made equal, the comparison covers every other field.
  b.id = a.id;
  EXPECT_EQ(a, b);
}

TEST(NarrativeAtom, DependsOnKeepsCallOrderWithoutDuplicates) {
  crypto::SeededRandom random(1);
  auto atom = NarrativeAtom("x", "vormo", random);
  atom = depends_on(std::move(atom), uuid_of(0x20));
  atom = depends_on(std::move(atom), uuid_of(0x10));
  // The repeated 0x20 adds nothing and does not move the earlier one, so the order stays 0x20,
  // 0x10.
  atom = depends_on(std::move(atom), uuid_of(0x20));
  EXPECT_EQ(atom.depends_on, (std::vector{uuid_of(0x20), uuid_of(0x10)}));
}

TEST(NarrativeAtom, CopiesShareTheTextButNotTheScores) {
  crypto::SeededRandom random(2);
  const NarrativeAtom original(std::string(1000, 'z'), "vormo", random);
  NarrativeAtom copy = original;
  EXPECT_TRUE(copy.text.shares_buffer_with(original.text));
  // The map belongs to each copy, so writing to one must leave the other empty.
  copy.scores["peso"] = 0.5f;
  EXPECT_TRUE(original.scores.empty());
}

// The record laid out by hand: id, hash, text, scores in key order, the
// dependencies, the origin and an InConflict state.
const std::vector<std::uint8_t> CONFLICT_FIXTURE = [] {
  std::vector<std::uint8_t> b;
  auto append = [&](std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); };
  // Ids carry a length byte, 0x10 for 16, whereas the hash below is written raw without one.
  append({0x10});
  for (std::uint8_t i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(0x01 + i));  // id
  const auto hash = *crypto::from_hex("b221d9dbb083a7f33428d7c2a3c3198ae925614d70210e28716ccaa7cd4ddb79");
  b.insert(b.end(), hash.begin(), hash.end());  // sha256("hola"), raw
  append({0x04, 'h', 'o', 'l', 'a'});           // text
  append({0x02});                               // two scores
  // Floats are stored with the low byte first: 00 00 00 C0 is 0xC0000000, which is -2.0.
  append({0x01, 'a', 0x00, 0x00, 0x00, 0xC0});  // "a" -2.0
  append({0x01, 'b', 0x00, 0x00, 0x80, 0x3F});  // "b" 1.0
  append({0x01, 0x10});                         // one dependency
  for (std::uint8_t i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(0x30 + i));
  append({0x05, 'v', 'o', 'r', 'm', 'o'});  // origin
  // 0x01 is the state's index in the variant, counted from zero, and 0x10 the length of the UUID
  // that follows.
  append({0x01, 0x10});                     // InConflict, with
  for (std::uint8_t i = 0; i < 16; ++i) b.push_back(static_cast<std::uint8_t>(0x40 + i));
  append({0x05, 'c', 'h', 'o', 'c', 'a'});  // reason
  return b;
}();

// The same atom with its scores inserted in either order, to show that insertion order leaves no
// trace in the bytes.
NarrativeAtom conflict_atom(bool a_first) {
  NarrativeAtom atom;
  atom.id = uuid_of(0x01);
  atom.hash = dravo_core::sha256("hola");
  atom.text = dravo_core::SharedText("hola");
  if (a_first) {
    atom.scores.emplace("a", -2.0f);
    atom.scores.emplace("b", 1.0f);
  } else {
    atom.scores.emplace("b", 1.0f);
    atom.scores.emplace("a", -2.0f);
  }
  atom.depends_on = {uuid_of(0x30)};
  atom.origin = "vormo";
  atom.coherence = InConflict{uuid_of(0x40), "choca"};
  return atom;
}

TEST(NarrativeAtomEncoding, WritesTheFieldsInOrderWithScoresByKey) {
  EXPECT_EQ(compact::encode_compact(conflict_atom(true)), CONFLICT_FIXTURE);
  EXPECT_EQ(compact::encode_compact(conflict_atom(false)), CONFLICT_FIXTURE);
  auto decoded = compact::decode_compact<NarrativeAtom>(CONFLICT_FIXTURE);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(*decoded, conflict_atom(true));
  EXPECT_TRUE(decoded->hash_matches());
}

TEST(NarrativeAtomEncoding, ScoreKeysOrderByUnsignedBytes) {
  NarrativeAtom atom;
  atom.scores = {{"\xC3\xB1", 1.0f}, {"z", 1.0f}};  // "ñ" starts with a byte above 0x7F
  const auto bytes = compact::encode_compact(atom);
  // The count of two, then "z" before "ñ". Comparing bytes as signed would put 0xC3 first, as a
  // negative number.
  const std::uint8_t z_then_enye[] = {0x02, 0x01, 'z', 0, 0, 0x80, 0x3F, 0x02, 0xC3, 0xB1, 0, 0, 0x80, 0x3F};
  EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), std::begin(z_then_enye), std::end(z_then_enye)) !=
              bytes.end());
}

TEST(NarrativeAtomEncoding, ReadsScoresInAnyOrderTheLaterDuplicateWinning) {
  NarrativeAtom atom;
  auto bytes = compact::encode_compact(atom);
  // Zero scores sit right after id (17), hash (32) and the empty text (1).
  const std::size_t at = 17 + 32 + 1;
  ASSERT_EQ(bytes[at], 0x00);
  // Three entries out of key order: "b" 1.0, "a" 2.0, then "b" again with 8.0, whose value must
  // replace the first.
  const std::uint8_t scores[] = {0x03, 0x01, 'b',  0,    0,   0x80, 0x3F, 0x01, 'a', 0,
                                 0,    0,    0x40, 0x01, 'b', 0,    0,    0,    0x41};
  // The old zero count goes out and the new count and entries take its place, leaving the fields
  // around them intact.
  bytes.erase(bytes.begin() + at);
  bytes.insert(bytes.begin() + at, std::begin(scores), std::end(scores));
  auto decoded = compact::decode_compact<NarrativeAtom>(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->scores, (std::map<std::string, float>{{"a", 2.0f}, {"b", 8.0f}}));
}

TEST(NarrativeAtomEncoding, AWrongHashLoadsAndIsReported) {
  auto bytes = CONFLICT_FIXTURE;
  // The id takes bytes 0 to 16. Decoding does not check the digest against the text, so the record
  // still loads and only hash_matches() tells.
  bytes[17] ^= 0xFF;  // first hash byte
  auto decoded = compact::decode_compact<NarrativeAtom>(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text.view(), "hola");
  EXPECT_FALSE(decoded->hash_matches());
}

TEST(NarrativeAtomEncoding, RefusesMalformedRecords) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // Each call alters a fresh copy, so a case has just the one fault it is named for.
  auto with = [](std::size_t at, std::uint8_t value) {
    auto b = CONFLICT_FIXTURE;
    b[at] = value;
    return b;
  };
  // Counted back from the end: 6 bytes of reason, 17 of UUID with its length, and the index byte
  // itself.
  const std::size_t coherence_at = CONFLICT_FIXTURE.size() - 6 - 17 - 1;
  ASSERT_EQ(CONFLICT_FIXTURE[coherence_at], 0x01);
  // In the last case 30 bytes hold the 17 of the id and only 13 of the hash's 32. The text case
  // overwrites the "h" at offset 50, just after the length byte.
  const Case cases[] = {
      {"coherence index 3", with(coherence_at, 0x03)},
      {"id of length 15", with(0, 0x0F)},
      {"text not UTF-8", with(17 + 32 + 1, 0xFF)},
      {"cut inside the reason", {CONFLICT_FIXTURE.begin(), CONFLICT_FIXTURE.end() - 1}},
      {"cut inside the hash", {CONFLICT_FIXTURE.begin(), CONFLICT_FIXTURE.begin() + 30}},
  };
  for (const auto& c : cases) EXPECT_FALSE(compact::decode_compact<NarrativeAtom>(c.bytes)) << c.what;
}

}  // namespace

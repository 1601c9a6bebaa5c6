/*
 * Pins the compact encoding byte by byte, then checks that decoding gives the values back and that
 * malformed input gives the right error. The small types at the top cover the shapes a record can
 * take: plain fields, an enumeration, a variant, an empty struct, a fixed-size id and a type that
 * contains itself. Expected bytes are mostly spelled out by hand, so a mistake shared by writer
 * and reader still shows. Later tests turn to the Writer and Reader themselves, to prefix decoding
 * and to encodes_as.
 */
#include "compact/compact.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using compact::Bytes;
using compact::CompactError;
using compact::decode_compact;
using compact::encode_compact;

// Takes ints so that one list can mix numbers and character literals such as 'a' without narrowing
// errors.
Bytes hex(std::initializer_list<int> bytes) {
  Bytes out;
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

struct Cuerda {
  std::uint64_t id = 0;
  std::string name;
  std::uint64_t created_at = 0;
  std::optional<std::uint64_t> woven;
  // The order here is the order on the wire, and no names or tags are written, so moving a field
  // changes the bytes.
  COMPACT_FIELDS(id, name, created_at, woven)
  bool operator==(const Cuerda&) const = default;
};

enum class Tono : std::uint8_t { Claro, Oscuro, Alto };
// The 3 must match the number of enumerators: index 2 is the last that reads, and 3 is a
// RecordMismatch.
COMPACT_ENUM(Tono, 3)

struct Punto {
  float x = 0;
  float y = 0;
  COMPACT_FIELDS(x, y)
  bool operator==(const Punto&) const = default;
};
// Encodes to no bytes at all, so inside Forma just the index byte 00 is left, and a list of these
// can claim any count without holding any item bytes.
struct Nada {
  bool operator==(const Nada&) const = default;
};
using Forma = std::variant<Nada, Punto, std::string>;

// The shape of a last-writer-wins slot: a value or a tombstone, then its stamp.
struct Slot {
  std::optional<std::string> value;
  std::uint64_t timestamp = 0;
  std::uint64_t actor = 0;
  COMPACT_FIELDS(value, timestamp, actor)
};
using SlotMap = std::map<std::pair<std::uint64_t, std::uint64_t>, Slot>;

struct Id16 {
  // Makes the 16 bytes travel as a byte string with a length in front; a plain std::array of bytes
  // is written without one.
  static constexpr bool compact_uuid = true;
  std::array<std::uint8_t, 16> bytes{};
  bool operator==(const Id16&) const = default;
};

TEST(Compact, WorkedExampleCordRecord) {
  Cuerda c{1, "idea", 1'700'000'000, std::nullopt};
  // In order: id 01, name length 04, the four letters of "idea", five bytes of varint for
  // created_at, and 00 for the absent `woven`.
  Bytes expected = hex({0x01, 0x04, 0x69, 0x64, 0x65, 0x61, 0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x00});
  EXPECT_EQ(encode_compact(c), expected);
  EXPECT_EQ(decode_compact<Cuerda>(expected), c);
}

TEST(Compact, UnsignedVarintBytes) {
  struct Case {
    std::uint64_t value;
    Bytes bytes;
  };
  // Each byte carries seven bits, lowest first, with the top bit set while more follow. 300 is 2 *
  // 128 + 44, so it becomes 44 | 80 = AC, then 02. The values 127 and 128 sit on either side of
  // the step to two bytes.
  const Case cases[] = {
      {0, hex({0x00})},
      {127, hex({0x7F})},
      {128, hex({0x80, 0x01})},
      {300, hex({0xAC, 0x02})},
      {16'384, hex({0x80, 0x80, 0x01})},
      {1'700'000'000, hex({0x80, 0xE2, 0xCF, 0xAA, 0x06})},
      {std::numeric_limits<std::uint64_t>::max(),
       hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_compact(c.value), c.bytes) << c.value;
    EXPECT_EQ(decode_compact<std::uint64_t>(c.bytes), c.value) << c.value;
  }
}

// Zigzag maps 0, -1, 1, -2 to 0, 1, 2, 3, so small negative numbers stay short.
TEST(Compact, SignedIntegersAreZigzag) {
  EXPECT_EQ(encode_compact(std::int32_t{0}), hex({0x00}));
  EXPECT_EQ(encode_compact(std::int32_t{-1}), hex({0x01}));
  EXPECT_EQ(encode_compact(std::int32_t{1}), hex({0x02}));
  EXPECT_EQ(encode_compact(std::int32_t{-2}), hex({0x03}));
  // The minimum maps to 2^32 - 1: four bytes carry 28 bits, and the last four bits make 0F.
  EXPECT_EQ(encode_compact(std::numeric_limits<std::int32_t>::min()), hex({0xFF, 0xFF, 0xFF, 0xFF, 0x0F}));
  for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{12345}, std::int64_t{-98765},
                         std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    EXPECT_EQ(decode_compact<std::int64_t>(encode_compact(v)), v);
  }
  // Maps to 65535, the greatest 16-bit value, so it needs the full range of the three-byte varint.
  EXPECT_EQ(decode_compact<std::int16_t>(encode_compact(std::int16_t{-32768})), std::int16_t{-32768});
}

TEST(Compact, RawAndFixedWidthValues) {
  // Floats are their IEEE bits, low byte first: 1.0f is 3F800000.
  EXPECT_EQ(encode_compact(1.0f), hex({0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(encode_compact(1.0), hex({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
  // Single-byte integers are raw. As a varint 200 would take two bytes, C8 01, and in zigzag the
  // -1 below would be 01.
  EXPECT_EQ(encode_compact(std::uint8_t{200}), hex({200}));
  EXPECT_EQ(encode_compact(std::int8_t{-1}), hex({0xFF}));
  EXPECT_EQ(encode_compact(true), hex({1}));
  // The size is part of the type, so no count is written, unlike the string and the vector below.
  EXPECT_EQ(encode_compact(std::array<std::uint8_t, 3>{7, 8, 9}), hex({7, 8, 9}));
  EXPECT_EQ(encode_compact(std::string()), hex({0x00}));
  EXPECT_EQ(encode_compact(std::vector<std::uint32_t>{}), hex({0x00}));
  EXPECT_EQ(encode_compact(U'ñ'), hex({0x02, 0xC3, 0xB1}));
  EXPECT_EQ(decode_compact<char32_t>(hex({0x04, 0xF0, 0x9F, 0x98, 0x80})), U'\U0001F600');
  // NaN is unequal to itself, so EXPECT_EQ could not check this.
  EXPECT_TRUE(std::isnan(*decode_compact<float>(hex({0x00, 0x00, 0xC0, 0x7F}))));
}

TEST(Compact, EnumerationsAndVariants) {
  EXPECT_EQ(encode_compact(Tono::Alto), hex({0x02}));
  EXPECT_EQ(decode_compact<Tono>(hex({0x01})), Tono::Oscuro);
  // One past the last enumerator: a well-formed number that names no value.
  EXPECT_EQ(decode_compact<Tono>(hex({0x03})).error(), CompactError::RecordMismatch);

  EXPECT_EQ(encode_compact(Forma{Nada{}}), hex({0x00}));
  // The index of the alternative comes first, then the alternative's own encoding: two floats of
  // four bytes each.
  EXPECT_EQ(encode_compact(Forma{Punto{1.0f, 0.0f}}), hex({0x01, 0, 0, 0x80, 0x3F, 0, 0, 0, 0}));
  EXPECT_EQ(encode_compact(Forma{std::string("a")}), hex({0x02, 0x01, 'a'}));
  EXPECT_EQ(decode_compact<Forma>(hex({0x02, 0x01, 'a'})), Forma{std::string("a")});
  EXPECT_EQ(decode_compact<Forma>(hex({0x03})).error(), CompactError::RecordMismatch);
}

TEST(Compact, UuidIsSixteenByteString) {
  Id16 id;
  for (int i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(i);
  Bytes bytes = encode_compact(id);
  ASSERT_EQ(bytes.size(), 17u);
  EXPECT_EQ(bytes[0], 0x10);
  EXPECT_EQ(decode_compact<Id16>(bytes), id);
  // Fifteen bytes that match their own length prefix, so the input is not cut short; it just does
  // not fit a 16-byte id.
  Bytes short_form = hex({0x0F, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14});
  EXPECT_EQ(decode_compact<Id16>(short_form).error(), CompactError::RecordMismatch);
}

TEST(Compact, MapsWriteInKeyOrderAndKeepTheLaterRepeat) {
  // Built with "b" first to show that the output follows key order, not insertion order.
  std::map<std::string, std::uint32_t> m{{"b", 2}, {"a", 1}};
  EXPECT_EQ(encode_compact(m), hex({0x02, 0x01, 'a', 0x01, 0x01, 'b', 0x02}));
  // "k" comes with 1 and then with 5. The second must overwrite the first, where a plain map
  // insert would have kept 1.
  auto repeated = decode_compact<std::map<std::string, std::uint32_t>>(
      hex({0x02, 0x01, 'k', 0x01, 0x01, 'k', 0x05}));
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->size(), 1u);
  EXPECT_EQ(repeated->at("k"), 5u);
}

TEST(Compact, MapsReadKeysInAnyOrder) {
  // Descending, then a repeat of the first: the map is the same as from ascending pairs.
  auto m = decode_compact<std::map<std::uint32_t, std::string>>(
      hex({0x03, 0x09, 0x01, 'z', 0x02, 0x01, 'b', 0x09, 0x01, 'y'}));
  ASSERT_TRUE(m);
  EXPECT_EQ(*m, (std::map<std::uint32_t, std::string>{{2, "b"}, {9, "y"}}));
}

// A record of many short fields and long texts: the bytes are the same whether
// they gather in the writer or go straight to the output, at any place.
TEST(Compact, LongRecordsOfShortAndLongFieldsKeepTheirBytes) {
  std::vector<Cuerda> cords;
  Bytes expected{0x00};  // the count, patched below
  for (std::uint64_t i = 0; i < 130; ++i) {
    // Name lengths run from 0 to 69 and every third cord has no `woven`, so the field boundaries
    // keep shifting. Names stay under 128 bytes and `woven` under 100, which lets both be appended
    // below as single bytes.
    Cuerda c{i * 1000, std::string(i % 70, static_cast<char>('a' + i % 26)), 1'700'000'000 + i,
             i % 3 ? std::optional<std::uint64_t>(i % 100) : std::nullopt};
    // Writes the id varint by hand, so the expected bytes do not rest on the encoder under test.
    for (std::uint64_t v = c.id;; v >>= 7) {
      expected.push_back(static_cast<std::uint8_t>(v < 0x80 ? v : (v & 0x7F) | 0x80));
      if (v < 0x80) break;
    }
    expected.push_back(static_cast<std::uint8_t>(c.name.size()));
    expected.insert(expected.end(), c.name.begin(), c.name.end());
    const Bytes t = encode_compact(c.created_at);
    expected.insert(expected.end(), t.begin(), t.end());
    expected.push_back(c.woven ? 1 : 0);
    if (c.woven) expected.push_back(static_cast<std::uint8_t>(*c.woven));
    // Moved last, since the lines above still read the fields of `c`.
    cords.push_back(std::move(c));
  }
  // 130 is 128 + 2, so its low seven bits with the continuation bit give 82 and the rest gives 01.
  // The second byte is inserted, which shifts all the records by one.
  expected[0] = 0x82;
  expected.insert(expected.begin() + 1, 0x01);  // 130 as a varint
  EXPECT_EQ(encode_compact(cords), expected);
  auto back = decode_compact<std::vector<Cuerda>>(expected);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, cords);
  // Primitives used on their own reach the output at once.
  Bytes out;
  compact::Writer w(out);
  w.varint(300);
  // Compared while `w` is still alive, so the bytes cannot depend on its destructor.
  EXPECT_EQ(out, hex({0xAC, 0x02}));
  w.text("ñ");
  EXPECT_EQ(out, hex({0xAC, 0x02, 0x02, 0xC3, 0xB1}));
}

TEST(Compact, TrailingBytesAreIgnored) {
  Bytes bytes = hex({0x01, 0x04, 'i', 'd', 'e', 'a', 0x05, 0x00, 0xAA, 0xBB});
  auto d = compact::decode_compact_prefix<Cuerda>(bytes);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->value.name, "idea");
  // One byte of id, five of name, one of created_at and one of option tag; AA BB stay unread.
  EXPECT_EQ(d->consumed, 8u);
}

// Gives functions of different T the same signature, so that one table can hold them all. Nothing
// returned means the decode succeeded, which then fails the comparison with the expected error.
template <class T>
std::optional<CompactError> error_of(const Bytes& bytes) {
  auto r = decode_compact<T>(bytes);
  if (r) return std::nullopt;
  return r.error();
}

TEST(Compact, MalformedInputErrors) {
  struct Case {
    const char* what;
    std::optional<CompactError> (*decode)(const Bytes&);
    Bytes bytes;
    CompactError error;
  };
  // The varint cases go one step past each width: a 32-bit value has four bits left for its fifth
  // byte, so 0F is the limit and 10 fails; a 16-bit value has two left, so 04 fails. The count
  // 2^40 is five 80 bytes and then 20, as 2^5 << 35. It must fail for items that take no bytes
  // too, where running out of item data could never end the loop.
  const Case cases[] = {
      {"u64 ten bytes last 02", error_of<std::uint64_t>,
       hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02}), CompactError::VarintTooLong},
      {"u64 eleven FF", error_of<std::uint64_t>,
       hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), CompactError::VarintTooLong},
      {"u64 stops after 80", error_of<std::uint64_t>, hex({0x80}), CompactError::EndOfInput},
      {"u64 empty", error_of<std::uint64_t>, hex({}), CompactError::EndOfInput},
      {"u32 fifth byte 10", error_of<std::uint32_t>, hex({0xFF, 0xFF, 0xFF, 0xFF, 0x10}),
       CompactError::VarintTooLong},
      {"u16 third byte 04", error_of<std::uint16_t>, hex({0xFF, 0xFF, 0x04}), CompactError::VarintTooLong},
      {"text short", error_of<std::string>, hex({0x03, 'a', 'b'}), CompactError::EndOfInput},
      {"text bad utf8", error_of<std::string>, hex({0x02, 0xC3, 0x28}), CompactError::InvalidUtf8},
      {"bool 2", error_of<bool>, hex({0x02}), CompactError::InvalidBool},
      {"option tag 2", error_of<std::optional<std::uint8_t>>, hex({0x02, 0x00}),
       CompactError::InvalidOptionTag},
      {"char length 0", error_of<char32_t>, hex({0x00}), CompactError::InvalidChar},
      {"char length 5", error_of<char32_t>, hex({0x05, 'a', 'a', 'a', 'a', 'a'}), CompactError::InvalidChar},
      {"char surrogate", error_of<char32_t>, hex({0x03, 0xED, 0xA0, 0x80}), CompactError::InvalidChar},
      {"char two chars", error_of<char32_t>, hex({0x02, 'a', 'b'}), CompactError::InvalidChar},
      {"count 2^40", error_of<std::vector<std::uint64_t>>,
       hex({0x80, 0x80, 0x80, 0x80, 0x80, 0x20, 0x01, 0x02}), CompactError::EndOfInput},
      {"count 2^40 of empty items", error_of<std::vector<Nada>>, hex({0x80, 0x80, 0x80, 0x80, 0x80, 0x20}),
       CompactError::EndOfInput},
      // A count larger than the input holds: the first item that cannot be read says why.
      {"map count 2, option tag 2", error_of<SlotMap>, hex({0x02, 0x01, 0x01, 0x02, 0x05, 0x01}),
       CompactError::InvalidOptionTag},
      {"list count 5, bad utf8", error_of<std::vector<std::string>>, hex({0x05, 0x02, 0xC3, 0x28}),
       CompactError::InvalidUtf8},
      {"set count 3, bool 2", error_of<std::set<bool>>, hex({0x03, 0x02}), CompactError::InvalidBool},
      {"list count 9, bad index", error_of<std::vector<Tono>>, hex({0x09, 0x01, 0x07}),
       CompactError::RecordMismatch},
      {"record cut short", error_of<Cuerda>, hex({0x01, 0x04, 'i', 'd'}), CompactError::EndOfInput},
  };
  for (const auto& c : cases) EXPECT_EQ(c.decode(c.bytes), c.error) << c.what;
}

TEST(Compact, OnlyScalarValuesAreWrittenAsCharacters) {
  EXPECT_EQ(compact::try_encode_compact(U'\U0010FFFF'), hex({0x04, 0xF4, 0x8F, 0xBF, 0xBF}));
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
    // Printed as a number, because C++20 deletes the stream operator for char32_t.
    EXPECT_EQ(compact::try_encode_compact(c), std::unexpected(CompactError::InvalidChar)) << std::uint32_t{c};
  }
  // The bad character stands between two good ones: one failure inside a list fails the whole
  // encoding.
  const std::vector<char32_t> inside_a_list{U'a', char32_t{0xDC00}, U'b'};
  EXPECT_EQ(compact::try_encode_compact(inside_a_list), std::unexpected(CompactError::InvalidChar));
  // encode_compact has no error to return, so it aborts. The text is matched against what the
  // child process prints to stderr.
  EXPECT_DEATH(encode_compact(inside_a_list), "Found an invalid unicode char");
}

TEST(Compact, LongerThanNeededVarintsAreAccepted) {
  EXPECT_EQ(decode_compact<std::uint64_t>(hex({0x80, 0x00})), 0u);
  EXPECT_EQ(decode_compact<std::uint64_t>(hex({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})),
            std::numeric_limits<std::uint64_t>::max());
  // The greatest 16-bit value: two bytes carry 14 bits and the third the last two, so 03 is as
  // high as it goes.
  EXPECT_EQ(decode_compact<std::uint16_t>(hex({0xFF, 0xFF, 0x03})), 0xFFFF);
}

// A node is nothing but its child count followed by the children, so each level of nesting costs a
// single byte of input.
struct Arbol {
  std::vector<Arbol> hijos;
  COMPACT_FIELDS(hijos)
};

TEST(Compact, DeepNestingFailsInsteadOfOverflowingTheStack) {
  // 100,000 nested one-child lists.
  Bytes bytes(100'000, 0x01);
  // Closes the innermost list, so the input is well formed and the depth limit is the reason it
  // fails.
  bytes.push_back(0x00);
  auto r = decode_compact<Arbol>(bytes);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CompactError::RecordMismatch);
  // A shallow tree reads back.
  Arbol a{{Arbol{}, Arbol{{Arbol{}}}}};
  // The root has two children (02): a leaf (00), and a node with one child (01) that is itself a
  // leaf (00).
  EXPECT_EQ(encode_compact(a), hex({0x02, 0x00, 0x01, 0x00}));
  EXPECT_TRUE(decode_compact<Arbol>(encode_compact(a)));
}

TEST(Compact, ErrorTexts) {
  EXPECT_EQ(compact::to_string(CompactError::EndOfInput), "Hit the end of buffer, expected more data");
  EXPECT_EQ(compact::to_string(CompactError::VarintTooLong),
            "Found a varint that didn't terminate. Is the usize too big for this platform?");
  EXPECT_EQ(compact::to_string(CompactError::InvalidOptionTag), "Found an Option discriminant that wasn't 0 or 1");
}

// Varints of a longer form than needed read their value but are noted, at
// the front of the input (the checked path) and near its end (the slow one).
TEST(Compact, ReaderNotesVarintsLongerThanNeeded) {
  struct Case {
    Bytes bytes;
    bool shortest;
  };
  // The fourth case is ten bytes long and still the shortest form of its value. The false ones end
  // in a zero byte that adds nothing: 81 80 00 is just 1.
  const Case cases[] = {
      {hex({0x00}), true},
      {hex({0x7f}), true},
      {hex({0x80, 0x01}), true},
      {hex({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}), true},
      {hex({0x80, 0x00}), false},
      {hex({0x81, 0x80, 0x00}), false},
      {hex({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), false},
  };
  for (const Case& c : cases) {
    for (const bool padded : {false, true}) {
      Bytes in = c.bytes;
      if (padded) in.insert(in.end(), 12, 0x00);  // room for the unchecked loop
      // A new reader for each input, so that a note from one case cannot carry over to the next.
      compact::Reader r(in);
      (void)r.varint64();
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(r.all_shortest(), c.shortest) << in.size() << " bytes";
    }
  }
}

TEST(Compact, EncodesAsComparesWithoutBuildingTheEncoding) {
  // The 500-letter name makes the encoding far longer than the other fields would.
  const Cuerda c{300, std::string(500, 'n'), 1'700'000'000, 7};
  const Bytes bytes = encode_compact(c);
  EXPECT_TRUE(compact::encodes_as(c, bytes));
  // A match must cover the bytes exactly: one extra byte fails, and so does a missing last one.
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(compact::encodes_as(c, longer));
  EXPECT_FALSE(compact::encodes_as(c, std::span(bytes).first(bytes.size() - 1)));
  // These fall on the first byte of the id, the second byte of the name length (500 is F4 03) and
  // the final byte, which is `woven`.
  for (const std::size_t at : {std::size_t{0}, std::size_t{3}, bytes.size() - 1}) {
    Bytes changed = bytes;
    changed[at] ^= 1;
    EXPECT_FALSE(compact::encodes_as(c, changed)) << "byte " << at;
  }
  EXPECT_FALSE(compact::encodes_as(c, Bytes{}));
}

}  // namespace

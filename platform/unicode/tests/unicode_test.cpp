#include "unicode/unicode.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <vector>

#include "chunks.hpp"

namespace {

using unicode::MappedText;

TEST(CaseMapping, FullMappingsOfTheRootLocale) {
  struct Case {
    const char* in;
    const char* lower;
    const char* upper;
  };
  const std::vector<Case> cases = {
      {"", "", ""},
      {"Hola Mundo", "hola mundo", "HOLA MUNDO"},
      {"straße", "straße", "STRASSE"},
      {"İstanbul", "i\u0307stanbul", "İSTANBUL"},
      {"ÁRBOL ñandú", "árbol ñandú", "ÁRBOL ÑANDÚ"},
      // final sigma takes its word-final form only at the end of a word
      {"ΟΔΟΣ ΣΑ", "οδος σα", "ΟΔΟΣ ΣΑ"},
      {"ŉ", "ŉ", "ʼN"},
      {"ﬁ", "ﬁ", "FI"},
      {"𐐀", "𐐨", "𐐀"},  // outside the BMP
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::to_lower(std::string_view(c.in)), c.lower) << c.in;
    EXPECT_EQ(unicode::to_upper(std::string_view(c.in)), c.upper) << c.in;
    EXPECT_EQ(unicode::to_lower(unicode::decode_utf8(c.in)), unicode::decode_utf8(c.lower)) << c.in;
    EXPECT_EQ(unicode::to_upper(unicode::decode_utf8(c.in)), unicode::decode_utf8(c.upper)) << c.in;
  }
}

TEST(CaseMapping, IllFormedInputReadsAsReplacement) {
  EXPECT_EQ(unicode::to_lower(std::string_view("A\xFF" "B")), "a\uFFFDb");
}

TEST(CaseMapping, MappedLowercaseRecordsTheSourceOfEveryCharacter) {
  struct Case {
    std::u32string in;
    std::u32string lower;
    std::vector<std::size_t> origin;
  };
  const std::vector<Case> cases = {
      {U"", U"", {}},
      {U"AbC", U"abc", {0, 1, 2}},
      {U"aİb", U"ai\u0307b", {0, 1, 1, 2}},
      {U"İİ", U"i\u0307i\u0307", {0, 0, 1, 1}},
      {U"x𐐀y", U"x𐐨y", {0, 1, 2}},
      {U"ΑΣ", U"ας", {0, 1}},
  };
  for (const auto& c : cases) {
    const MappedText m = unicode::to_lower_mapped(c.in);
    EXPECT_EQ(m.text, c.lower);
    EXPECT_EQ(m.origin, c.origin);
  }
}

TEST(Properties, TableOfCodePoints) {
  struct Case {
    char32_t c;
    bool alphabetic, white_space, numeric, number_category, uppercase;
  };
  const std::vector<Case> cases = {
      {U'a', true, false, false, false, false},
      {U'Z', true, false, false, false, true},
      {U'ñ', true, false, false, false, false},
      {U'_', false, false, false, false, false},
      {U'7', false, false, true, true, false},
      {U'٣', false, false, true, true, false},   // Arabic-Indic digit (Nd)
      {U'Ⅻ', true, false, true, true, true},    // Roman numeral (Nl, Alphabetic)
      {U'½', false, false, true, true, false},   // No
      {U'四', true, false, true, false, false},  // numeric ideograph, category Lo
      {U' ', false, true, false, false, false},
      {U'\t', false, true, false, false, false},
      {U'\n', false, true, false, false, false},
      {U'\u0085', false, true, false, false, false},
      {U'\u00A0', false, true, false, false, false},
      {U'\u2028', false, true, false, false, false},
      {U'\u3000', false, true, false, false, false},
      {U'\u200B', false, false, false, false, false},  // zero width space is not White_Space
      {U'.', false, false, false, false, false},
      {U'\U0001F600', false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(unicode::is_alphabetic(c.c), c.alphabetic);
    EXPECT_EQ(unicode::is_white_space(c.c), c.white_space);
    EXPECT_EQ(unicode::is_numeric(c.c), c.numeric);
    EXPECT_EQ(unicode::is_number_category(c.c), c.number_category);
    EXPECT_EQ(unicode::is_uppercase(c.c), c.uppercase);
  }
}

TEST(Properties, TrimWhiteSpace) {
  struct Case {
    std::string_view in, out;
  };
  const Case cases[] = {
      {" natural\n", "natural"},
      {"\u3000\u00a0x y\u2029", "x y"},
      {"   ", ""},
      {"", ""},
      {"a\xe2\x80", "a\xe2\x80"},  // a cut-off sequence is kept
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::trim_white_space(c.in), c.out) << c.in;
}

TEST(Utf8, DecodeReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string bytes;
    std::u32string chars;
  };
  const std::vector<Case> cases = {
      {"", U""},
      {"aé€𝄞", U"aé€𝄞"},
      {"\xFF", U"\uFFFD"},
      {"a\xC3", U"a\uFFFD"},               // truncated at the end
      {"\xE2\x82x", U"\uFFFDx"},           // truncated three-byte sequence: one replacement
      {"\xC0\xAF", U"\uFFFD\uFFFD"},       // overlong
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unicode::decode_utf8(c.bytes), c.chars);
    EXPECT_EQ(unicode::count_chars(c.bytes), c.chars.size());
  }
  EXPECT_EQ(unicode::to_valid_utf8("ok é"), "ok é");
  EXPECT_EQ(unicode::to_valid_utf8("a\xC3"), "a\uFFFD" "");
}

TEST(Utf8, EncodeWidthsAndNonScalars) {
  struct Case {
    char32_t c;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {U'\0', std::string(1, '\0')}, {0x7F, "\x7F"},  {0x80, "\xC2\x80"},       {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},       {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0xD800, "\xEF\xBF\xBD"}, {0x110000, "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    std::string out;
    unicode::append_utf8(out, c.c);
    EXPECT_EQ(out, c.bytes) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(unicode::utf8_width(c.c), c.bytes.size());
  }
  EXPECT_EQ(unicode::encode_utf8(U"aé€𝄞"), "aé€𝄞");
}

TEST(AsciiFolding, OnlyAsciiLettersFold) {
  EXPECT_EQ(unicode::ascii_lower("ÁbC-Ñ"), "Ábc-Ñ");
  EXPECT_EQ(unicode::ascii_upper("ábc-ñ"), "áBC-ñ");
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"", "", true},          {"Rust", "rUST", true}, {"ñ", "Ñ", false},
      {"abc", "abcd", false},  {"a-b", "A_B", false},  {"[", "{", false},  // 0x5B vs 0x7B
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::ascii_iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
}

TEST(Graphemes, BoundariesOfClusters) {
  struct Case {
    std::string text;
    std::vector<std::size_t> bytes;
  };
  const std::vector<Case> cases = {
      {"", {0}},
      {"ab", {0, 1, 2}},
      {"e\u0301x", {0, 3, 4}},  // combining acute stays with its base
      {"\r\n\n", {0, 2, 3}},    // CR LF is one cluster
      {"\U0001F1EA\U0001F1F8\U0001F1F2", {0, 8, 12}},  // a flag, then a lone indicator
      {"\U0001F469\u200D\U0001F4BBz", {0, 11, 12}},    // ZWJ sequence
      {"\xFF" "a", {0, 1, 2}},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::grapheme_boundaries(std::string_view(c.text)), c.bytes);

  EXPECT_EQ(unicode::grapheme_boundaries(std::u32string_view(U"e\u0301x\U0001F1EA\U0001F1F8")),
            (std::vector<std::size_t>{0, 2, 3, 5}));
  EXPECT_EQ(unicode::grapheme_boundaries(std::u32string_view(U"")), (std::vector<std::size_t>{0}));
}

// UTF-8 texts are lowered a character at a time where no character needs its context;
// the UTF-32 texts go through ICU's case mapper, and every code point lowers the same
// both ways, each run of them beside its neighbours.
TEST(CaseMapping, EveryCodePointLowersInUtf8AsTheCaseMapperLowersIt) {
  std::size_t differing = 0;
  std::u32string run;
  auto check = [&] {
    const std::string lowered = unicode::to_lower(std::string_view(unicode::encode_utf8(run)));
    if (lowered != unicode::encode_utf8(unicode::to_lower(std::u32string_view(run)))) {
      if (++differing <= 5) ADD_FAILURE() << "from U+" << std::hex << static_cast<std::uint32_t>(run[0]);
    }
    run.clear();
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    run.push_back(c);
    if (run.size() == 48) check();
  }
  check();
  EXPECT_EQ(differing, 0u);
}

// Texts longer than ICU's int32_t lengths are handled in pieces; small piece
// sizes cut these texts in many places, and the results must not change.
TEST(LongTexts, PiecesGiveTheWholeTextsResults) {
  std::string words;
  for (int i = 0; i < 6; ++i) {
    words += "ΟΔΟΣ ΣΑ ΑΣ. Σ İstanbul ŉ ﬁ\n\U0001F469\u200D\U0001F4BB e\u0301 \r\n𐐀 ΑΣ' x ";
  }
  const std::u32string chars = unicode::decode_utf8(words);
  const std::size_t whole = words.size();
  const auto graphemes = unicode::detail::grapheme_boundaries(words, whole);
  const auto lower = unicode::detail::to_lower(words, whole);
  const auto lower32 = unicode::detail::to_lower(std::u32string_view(chars), whole);
  const auto upper32 = unicode::detail::to_upper(std::u32string_view(chars), whole);
  const auto mapped = unicode::detail::to_lower_mapped(chars, whole);
  ASSERT_NE(lower.find("οδος σα ας. σ"), std::string::npos);  // final sigma where it belongs
  for (std::size_t most : {40u, 48u, 57u, 64u, 100u}) {
    SCOPED_TRACE(most);
    EXPECT_EQ(unicode::detail::grapheme_boundaries(words, most), graphemes);
    EXPECT_EQ(unicode::detail::to_lower(words, most), lower);
    EXPECT_EQ(unicode::detail::to_lower(std::u32string_view(chars), most), lower32);
    EXPECT_EQ(unicode::detail::to_upper(std::u32string_view(chars), most), upper32);
    const auto m = unicode::detail::to_lower_mapped(chars, most);
    EXPECT_EQ(m.text, mapped.text);
    EXPECT_EQ(m.origin, mapped.origin);
  }
}

// Without a space or line break to cut after, a piece still ends between
// characters, never inside one.
TEST(LongTexts, PiecesWithoutSpacesEndBetweenCharacters) {
  std::string text;
  for (int i = 0; i < 20; ++i) text += "ÁÉ€𐐀a";
  const std::string lower = unicode::to_lower(text);
  for (std::size_t most = 1; most <= 9; ++most) {
    SCOPED_TRACE(most);
    EXPECT_EQ(unicode::detail::to_lower(text, most), lower);
    EXPECT_EQ(unicode::detail::grapheme_boundaries(text, most), unicode::grapheme_boundaries(text));
    for (std::size_t start = 0; start < text.size();) {
      const std::size_t end = unicode::detail::piece_end(text, start, most);
      ASSERT_GT(end, start);
      ASSERT_TRUE(end == text.size() || (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) << end;
      start = end;
    }
  }
}

// A text past 2 GiB, reserved but never written except near its end: only the
// pages touched take memory.
class HugeText {
 public:
  explicit HugeText(std::size_t size) : size_(size) {
    void* p =
        ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap");
    data_ = static_cast<char*>(p);
  }
  ~HugeText() { ::munmap(data_, size_); }
  HugeText(const HugeText&) = delete;
  HugeText& operator=(const HugeText&) = delete;
  void put(std::size_t at, std::string_view bytes) { std::memcpy(data_ + at, bytes.data(), bytes.size()); }
  std::string_view view() const { return {data_, size_}; }

 private:
  char* data_;
  std::size_t size_;
};

TEST(LongTexts, DecodingPastTwoGibibytes) {
  const std::size_t size = (std::size_t{1} << 31) + 64;
  HugeText huge(size);
  const std::size_t at = size - 7;
  huge.put(0, "x");
  huge.put(at, "é\u3000 \xC3");  // é, an ideographic space, a space and a cut-off sequence
  std::size_t pos = at;
  EXPECT_EQ(unicode::decode_next(huge.view(), pos), U'é');
  EXPECT_EQ(pos, at + 2);
  pos = size - 1;
  EXPECT_EQ(unicode::decode_next(huge.view(), pos), unicode::REPLACEMENT);
  EXPECT_EQ(pos, size);
  // Trimming reads both ends only.
  const std::string_view tail = huge.view().substr(at - 1);
  EXPECT_EQ(unicode::trim_white_space(tail.substr(0, 7)), std::string_view("\0é", 3));
}

}  // namespace

namespace {

TEST(Capped, KeepsShortTextsAndCutsLongOnesBetweenCharacters) {
  const struct {
    std::string text;
    std::size_t max;
    std::string expected;
  } cases[] = {
      {"hola", 4, "hola"},
      {"hola mundo", 7, "hola\u2026"},
      {"a\u00f1\u00f1\u00f1", 6, "a\u00f1\u2026"},  // ñ is two bytes: the cut falls before the one it would split
      {"\u00f1\u00f1\u00f1", 2, ""},              // no room even for the mark
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode::capped(c.text, c.max), c.expected) << c.text << " " << c.max;
}

}  // namespace

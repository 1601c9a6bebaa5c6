/*
 * Checks how emoji are told from text, at two levels: rangos_emoji gives half-open byte ranges for
 * a whole string, and presentacion_emoji answers for a single code point.
 */
#include "quorbel_text/emoji.hpp"

#include <gtest/gtest.h>

namespace {

using quorbel_text::ByteRange;
using quorbel_text::rangos_emoji;
namespace emoji = quorbel_text::emoji;

TEST(Emoji, RangesFollowPresentation) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<ByteRange> ranges;
  };
  // Offsets are UTF-8 bytes and touching emoji share one range. The keycap is 1 + 3 + 3 = 7 bytes;
  // the flag is two four-byte indicators after "x", hence 1 to 9.
  const Case cases[] = {
      {"plain letters", "hola", {}},
      {"a grinning face b", "a\U0001F600b", {{1, 5}}},
      {"two in a row merge", "\U0001F600\U0001F601", {{0, 8}}},
      {"a space keeps them apart", "\U0001F600 \U0001F601", {{0, 4}, {5, 9}}},
      {"umbrella with rain drops", "\u2614", {{0, 3}}},
      {"umbrella with text selector", "\u2614\uFE0E", {}},
      {"smiling face alone", "\u263A", {}},
      {"smiling face with emoji selector", "\u263A\uFE0F", {{0, 6}}},
      {"a flag is one cluster", "x\U0001F1EA\U0001F1F8", {{1, 9}}},
      {"skin tone stays with its base", "\U0001F44D\U0001F3FD!", {{0, 8}}},
      {"digit alone is text", "1", {}},
      {"keycap", "1\uFE0F\u20E3", {{0, 7}}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rangos_emoji(c.text), c.ranges) << c.name;
}

TEST(Emoji, MalformedUtf8NeverYieldsARangeOffABoundary) {
  // A four-byte sequence without its last byte, a whole emoji, then a stray byte: 8 bytes in all.
  const std::string bad = std::string("\xF0\x9F\x98", 3) + "\U0001F600" + "\xFF";
  for (const ByteRange& r : rangos_emoji(bad)) {
    EXPECT_LE(r.end, bad.size());
    EXPECT_LT(r.start, r.end);
  }
}

TEST(Emoji, PresentationTableEdges) {
  struct Case {
    std::uint32_t cp;
    bool emoji;
  };
  // U+263A is false here although it forms a range when U+FE0F follows: the selector counts in
  // rangos_emoji.
  const Case cases[] = {{0x2319, false}, {0x231A, true},   {0x231B, true},   {0x231C, false},
                        {0x263A, false}, {0x1F1E6, true},  {0x1F1FF, true},  {0x1F600, true},
                        {0x1FAF8, true}, {0x1FAF9, false}, {0x1F336, false}, {'a', false}};
  for (const Case& c : cases) EXPECT_EQ(emoji::presentacion_emoji(c.cp), c.emoji) << std::hex << c.cp;
}

}  // namespace

/*
 * Finds the byte ranges of a text to be drawn with an emoji font and marks them on a style
 * builder. ICU cuts the text into grapheme clusters, each is classified by its first character and
 * its variation selectors, and accepted clusters that touch are joined into one range. The calls
 * of one thread share a break iterator, which refers to the text while it is walked and is
 * detached afterwards.
 */
#include "quorbel_text/emoji.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <array>
#include <memory>

#include "utf8.hpp"

namespace quorbel_text {
namespace {

// Both ends belong to the range.
struct CpRange {
  std::uint32_t lo, hi;
};

// Code points shown as emoji by default, closed ranges in ascending order.
constexpr std::array<CpRange, 81> PRESENTATION = {{
    {0x231A, 0x231B},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},
    {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},   {0x26D4, 0x26D4},
    {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},   {0x26FA, 0x26FA},   {0x26FD, 0x26FD},
    {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},
    {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F1E6, 0x1F1FF}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A},
    {0x1F22F, 0x1F22F}, {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F320},
    {0x1F32D, 0x1F335}, {0x1F337, 0x1F37C}, {0x1F37E, 0x1F393}, {0x1F3A0, 0x1F3CA}, {0x1F3CF, 0x1F3D3},
    {0x1F3E0, 0x1F3F0}, {0x1F3F4, 0x1F3F4}, {0x1F3F8, 0x1F43E}, {0x1F440, 0x1F440}, {0x1F442, 0x1F4FC},
    {0x1F4FF, 0x1F53D}, {0x1F54B, 0x1F54E}, {0x1F550, 0x1F567}, {0x1F57A, 0x1F57A}, {0x1F595, 0x1F596},
    {0x1F5A4, 0x1F5A4}, {0x1F5FB, 0x1F64F}, {0x1F680, 0x1F6C5}, {0x1F6CC, 0x1F6CC}, {0x1F6D0, 0x1F6D2},
    {0x1F6D5, 0x1F6D7}, {0x1F6DC, 0x1F6DF}, {0x1F6EB, 0x1F6EC}, {0x1F6F4, 0x1F6FC}, {0x1F7E0, 0x1F7EB},
    {0x1F7F0, 0x1F7F0}, {0x1F90C, 0x1F93A}, {0x1F93C, 0x1F945}, {0x1F947, 0x1F9AF}, {0x1F9B4, 0x1F9FF},
    {0x1FA70, 0x1FA7C}, {0x1FA80, 0x1FA89}, {0x1FA8F, 0x1FAC6}, {0x1FACE, 0x1FADC}, {0x1FADF, 0x1FAE9},
    {0x1FAF0, 0x1FAF8},
}};

// None means the first character is no emoji at all; Text and Emoji are forced by a variation
// selector; Default leaves the choice to the table.
enum class Presentation { None, Default, Text, Emoji };

// unique_ptr calls its deleter only for a non-null pointer, so no check is needed.
struct GraphemeIteratorCloser {
  void operator()(UBreakIterator* b) const { ubrk_close(b); }
};

// One grapheme iterator per thread with the root (Latin) rules; opening one is slow.
UBreakIterator* grapheme_iterator() {
  thread_local std::unique_ptr<UBreakIterator, GraphemeIteratorCloser> it = [] {
    UErrorCode err = U_ZERO_ERROR;
    UBreakIterator* b = ubrk_open(UBRK_CHARACTER, "en", nullptr, 0, &err);
    // A failed open is kept as null for the rest of the thread, and rangos_emoji() then finds no
    // ranges.
    return std::unique_ptr<UBreakIterator, GraphemeIteratorCloser>(U_SUCCESS(err) ? b : nullptr);
  }();
  return it.get();
}

Presentation classify(std::string_view text, std::size_t start, std::size_t end) {
  const std::uint32_t first = utf8::decode_at(text, start);
  const bool emoji_char = u_hasBinaryProperty(static_cast<UChar32>(first), UCHAR_EMOJI);
  // Digits pass this test, as Unicode gives them the Emoji property. A plain "1" ends as Default
  // and the table turns it down, while "1" followed by U+FE0F counts as Emoji.
  if (!emoji_char) return Presentation::None;
  for (std::size_t i = start; i < end;) {
    const std::uint32_t cp = utf8::decode_at(text, i);
    // The first selector found decides. U+2764 with U+FE0F is an emoji although the table does not
    // list U+2764.
    if (cp == 0xFE0F) return Presentation::Emoji;
    if (cp == 0xFE0E) return Presentation::Text;
    i = utf8::next(text, i);
  }
  return Presentation::Default;
}

}  // namespace

bool emoji::presentacion_emoji(std::uint32_t cp) {
  // Finds the first range that does not end before `cp`, so the table must stay sorted and free of
  // overlaps. For 0x231C that is 0x23E9 to 0x23EC, whose low end is above it: not an emoji.
  auto it = std::lower_bound(PRESENTATION.begin(), PRESENTATION.end(), cp,
                             [](const CpRange& r, std::uint32_t c) { return r.hi < c; });
  return it != PRESENTATION.end() && it->lo <= cp;
}

// The ranges come out ascending and never touch one another. Any ICU failure gives an empty list.
std::vector<ByteRange> rangos_emoji(std::string_view text) {
  std::vector<ByteRange> out;
  if (text.empty()) return out;
  UBreakIterator* bi = grapheme_iterator();
  if (!bi) return out;
  UErrorCode err = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &err);
  if (U_FAILURE(err)) return out;
  ubrk_setUText(bi, ut, &err);
  if (U_FAILURE(err)) {
    utext_close(ut);
    return out;
  }
  auto add = [&](std::size_t s, std::size_t e) {
    if (!out.empty() && out.back().end == s) {
      out.back().end = e;
    } else {
      out.push_back({s, e});
    }
  };
  std::int32_t start = ubrk_first(bi);
  for (std::int32_t end = ubrk_next(bi); end != UBRK_DONE; start = end, end = ubrk_next(bi)) {
    const auto s = static_cast<std::size_t>(start), e = static_cast<std::size_t>(end);
    // Malformed UTF-8 can leave a cluster edge off a character boundary.
    if (s >= e || e > text.size() || !utf8::is_boundary(text, s) || !utf8::is_boundary(text, e)) continue;
    switch (classify(text, s, e)) {
      case Presentation::Emoji: add(s, e); break;
      case Presentation::Default: {
        bool shown = false;
        // One listed code point anywhere in the cluster is enough: U+261D is not in the table, but
        // followed by the skin tone U+1F3FD it is accepted.
        for (std::size_t i = s; i < e && !shown; i = utf8::next(text, i)) {
          shown = emoji::presentacion_emoji(utf8::decode_at(text, i));
        }
        if (shown) add(s, e);
        break;
      }
      case Presentation::Text:
      case Presentation::None: break;
    }
  }
  // The iterator outlives this call, so it must let go of the caller's text.
  ubrk_setText(bi, nullptr, 0, &err);
  utext_close(ut);
  return out;
}

// Only the family changes over these ranges. As later pushes win, a family pushed over the same
// bytes afterwards would undo this.
void empujar_familia_emoji(RangedBuilder& builder, std::string_view text) {
  for (const ByteRange& r : rangos_emoji(text)) builder.push(prop::FontStack{"emoji"}, r.start, r.end);
}

}  // namespace quorbel_text

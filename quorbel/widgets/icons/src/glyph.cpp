// The icon a one-character glyph stands for.

#include <algorithm>
#include <iterator>

#include "quorbel_icons/icon.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_icons {

namespace {

// One row of the lookup table. Several rows may share an icon, as U+23F9 and U+25A0 both give
// Stop, so the table maps a glyph to an icon and cannot be read backwards to a single glyph.
struct GlyphEntry {
  // The sort key. It holds a whole code point rather than UTF-8 bytes, so U+002B and U+1F30D
  // compare as plain numbers.
  char32_t code;
  Icon::Id icon;
};

// Sorted by code point for the binary search.
constexpr GlyphEntry GLYPHS[] = {
    {U'\u002B', Icon::Plus},
    {U'\u00D7', Icon::X},
    {U'\u2039', Icon::ChevronLeft},
    {U'\u203A', Icon::ChevronRight},
    {U'\u2139', Icon::Info},
    {U'\u21BB', Icon::Refresh},
    {U'\u2261', Icon::Rows},
    {U'\u2263', Icon::Rows},
    {U'\u229E', Icon::Grid},
    {U'\u231A', Icon::Clock},
    {U'\u2328', Icon::Keyboard},
    {U'\u2398', Icon::Copy},
    {U'\u23E9', Icon::SkipForward},
    {U'\u23EA', Icon::SkipBack},
    {U'\u23ED', Icon::SkipForward},
    {U'\u23EE', Icon::SkipBack},
    {U'\u23F0', Icon::Clock},
    {U'\u23F5', Icon::Play},
    {U'\u23F8', Icon::Pause},
    {U'\u23F9', Icon::Stop},
    {U'\u23FA', Icon::Record},
    {U'\u23FB', Icon::Power},
    {U'\u23FC', Icon::Power},
    {U'\u24D8', Icon::Info},
    {U'\u25A0', Icon::Stop},
    {U'\u25A4', Icon::Grid},
    {U'\u25A6', Icon::Grid},
    {U'\u25B2', Icon::ChevronUp},
    {U'\u25B3', Icon::ChevronUp},
    {U'\u25B6', Icon::Play},
    {U'\u25B7', Icon::ChevronRight},
    {U'\u25BA', Icon::Play},
    {U'\u25BC', Icon::ChevronDown},
    {U'\u25BD', Icon::ChevronDown},
    {U'\u25C0', Icon::ChevronLeft},
    {U'\u25C1', Icon::ChevronLeft},
    {U'\u25C9', Icon::Record},
    {U'\u25CF', Icon::Record},
    {U'\u25D0', Icon::Moon},
    {U'\u25F4', Icon::Clock},
    {U'\u25F5', Icon::Clock},
    {U'\u25F6', Icon::Clock},
    {U'\u25F7', Icon::Clock},
    {U'\u2601', Icon::Cloud},
    {U'\u2605', Icon::Sparkle},
    {U'\u2606', Icon::Sparkle},
    {U'\u2630', Icon::Rows},
    {U'\u263E', Icon::Moon},
    {U'\u266A', Icon::Music},
    {U'\u266B', Icon::Music},
    {U'\u2699', Icon::Settings},
    {U'\u26A0', Icon::Warning},
    {U'\u26AB', Icon::Record},
    {U'\u2709', Icon::Mail},
    {U'\u2713', Icon::Check},
    {U'\u2714', Icon::Check},
    {U'\u2715', Icon::X},
    {U'\u2716', Icon::X},
    {U'\u2717', Icon::X},
    {U'\u2726', Icon::Sparkle},
    {U'\u2728', Icon::Sparkle},
    {U'\u2729', Icon::Sparkle},
    {U'\u2736', Icon::Sparkle},
    {U'\u2737', Icon::Sparkle},
    {U'\u2747', Icon::Sparkle},
    {U'\u274B', Icon::Sparkle},
    {U'\u276D', Icon::ChevronRight},
    {U'\u276F', Icon::ChevronRight},
    {U'\u2795', Icon::Plus},
    {U'\u27E9', Icon::ChevronRight},
    {U'\u27F3', Icon::Refresh},
    {U'\u2941', Icon::Refresh},
    {U'\u29C9', Icon::Copy},
    {U'\u2B58', Icon::Power},
    {U'\U00010A55', Icon::Grid},
    {U'\U0001D362', Icon::Rows},
    {U'\U0001F30D', Icon::Globe},
    {U'\U0001F30E', Icon::Globe},
    {U'\U0001F30F', Icon::Globe},
    {U'\U0001F310', Icon::Globe},
    {U'\U0001F319', Icon::Moon},
    {U'\U0001F31A', Icon::Moon},
    {U'\U0001F399', Icon::Mic},
    {U'\U0001F39A', Icon::Equalizer},
    {U'\U0001F39B', Icon::Equalizer},
    {U'\U0001F39E', Icon::Film},
    {U'\U0001F3A4', Icon::Mic},
    {U'\U0001F3A8', Icon::Palette},
    {U'\U0001F3AC', Icon::Film},
    {U'\U0001F3B5', Icon::Music},
    {U'\U0001F3B6', Icon::Music},
    {U'\U0001F464', Icon::User},
    {U'\U0001F4BB', Icon::Monitor},
    {U'\U0001F4BE', Icon::Save},
    {U'\U0001F4C1', Icon::Folder},
    {U'\U0001F4C2', Icon::Folder},
    {U'\U0001F4C3', Icon::FileText},
    {U'\U0001F4C4', Icon::FileText},
    {U'\U0001F4CB', Icon::Copy},
    {U'\U0001F4DD', Icon::FileText},
    {U'\U0001F4E7', Icon::Mail},
    {U'\U0001F4E8', Icon::Mail},
    {U'\U0001F4E9', Icon::Mail},
    {U'\U0001F4F7', Icon::Camera},
    {U'\U0001F4F8', Icon::Camera},
    {U'\U0001F4FD', Icon::Film},
    {U'\U0001F500', Icon::Shuffle},
    {U'\U0001F501', Icon::Repeat},
    {U'\U0001F502', Icon::Repeat},
    {U'\U0001F503', Icon::Refresh},
    {U'\U0001F504', Icon::Refresh},
    {U'\U0001F507', Icon::VolumeMute},
    {U'\U0001F508', Icon::Volume},
    {U'\U0001F509', Icon::Volume},
    {U'\U0001F50A', Icon::Volume},
    {U'\U0001F50D', Icon::Search},
    {U'\U0001F50E', Icon::Search},
    {U'\U0001F50F', Icon::Lock},
    {U'\U0001F510', Icon::Lock},
    {U'\U0001F511', Icon::Key},
    {U'\U0001F512', Icon::Lock},
    {U'\U0001F514', Icon::Bell},
    {U'\U0001F527', Icon::Settings},
    {U'\U0001F550', Icon::Clock},
    {U'\U0001F552', Icon::Clock},
    {U'\U0001F5A5', Icon::Monitor},
    {U'\U0001F5B1', Icon::Mouse},
    {U'\U0001F5B3', Icon::Monitor},
    {U'\U0001F5BC', Icon::Image},
    {U'\U0001F5D1', Icon::Trash},
    {U'\U0001F5DD', Icon::Key},
    {U'\U0001F64D', Icon::User},
    {U'\U0001F6E0', Icon::Settings},
    {U'\U0001F9D1', Icon::User},
    {U'\U0001F9E9', Icon::Puzzle},
};

// Walks neighbouring pairs once. Being constexpr, it runs inside the static_assert below and costs
// nothing at run time.
constexpr bool sorted_by_code() {
  for (std::size_t i = 1; i < std::size(GLYPHS); ++i) {
    // Equal codes fail as well as descending ones: of two rows with the same code the binary
    // search would only ever reach the first, leaving the second dead.
    if (GLYPHS[i - 1].code >= GLYPHS[i].code) return false;
  }
  return true;
}
// std::lower_bound needs an ordered range and gives wrong answers without complaint on an
// unordered one, so a row added in the wrong place stops the build instead.
static_assert(sorted_by_code(), "the glyph table must be sorted and without repeats");
// Pins the row count, so adding or dropping a row must be matched by a change to this number.
static_assert(std::size(GLYPHS) == 135);

// U+FE0F, the emoji presentation selector, in UTF-8.
constexpr std::string_view EMOJI_SELECTOR = "\xEF\xB8\x8F";

}  // namespace

// Reduces the text to a single code point, then looks it up by binary search. For U+25B6 followed
// by the selector, the six bytes shrink to three, decode to U+25B6 and give Play. Text that is
// empty, longer than one character or not in the table gives nullopt.
std::optional<Icon> Icon::from_glyph(std::string_view glyph) {
  // Trimming comes before the selectors are cut, so a glyph with blanks around it still matches.
  std::string_view rest = unicode::trim_white_space(glyph);
  // Only the selectors go from the end; white space they uncover stays and makes it no glyph.
  while (rest.ends_with(EMOJI_SELECTOR)) rest.remove_suffix(EMOJI_SELECTOR.size());
  // Blank text and text made of selectors alone both end here, before anything is decoded.
  if (rest.empty()) return std::nullopt;
  std::size_t end = 0;
  // Decoding starts at offset 0 and moves `end` past the character it read.
  const char32_t c = unicode::decode_next(rest, end);
  // Bytes left over mean more than one character: "++" stops at offset 1 of 2 and is refused
  // rather than read as Plus.
  if (end != rest.size()) return std::nullopt;
  // Finds the first row whose code is not below `c`. The comparison takes a row and a bare code in
  // that order, as lower_bound calls it, so no dummy row has to be built for the search.
  const auto* hit = std::lower_bound(std::begin(GLYPHS), std::end(GLYPHS), c,
                                     [](const GlyphEntry& e, char32_t code) { return e.code < code; });
  // The end test must come first, since a code above U+1F9E9 leaves no row to read. A code that
  // falls between rows lands on the next higher one, as U+00D8 lands on U+2039, so equality still
  // has to be checked.
  if (hit == std::end(GLYPHS) || hit->code != c) return std::nullopt;
  return Icon(hit->icon);
}

}  // namespace quorbel_icons

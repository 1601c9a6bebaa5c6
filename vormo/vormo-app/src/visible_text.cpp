/*
 * Makes characters that would act on a line unseen readable, by writing a visible name in their
 * place. Text is decoded one code point at a time: a bidirectional control becomes its short name
 * in ‹›, another control or line separator its code, and the rest is encoded back as UTF-8.
 */
#include "vormo_app/visible_text.hpp"

#include <cstdio>
#include <optional>

#include "unicode/unicode.hpp"

namespace vormo_app {
namespace {

struct BidiControl {
  char32_t c;
  std::string_view name;
};

// The characters of the Bidi_Control property.
constexpr BidiControl BIDI_CONTROLS[] = {
    {U'\u061C', "ALM"}, {U'\u200E', "LRM"}, {U'\u200F', "RLM"}, {U'\u202A', "LRE"},
    {U'\u202B', "RLE"}, {U'\u202C', "PDF"}, {U'\u202D', "LRO"}, {U'\u202E', "RLO"},
    {U'\u2066', "LRI"}, {U'\u2067', "RLI"}, {U'\u2068', "FSI"}, {U'\u2069', "PDI"},
};

std::optional<std::string_view> bidi_control_name(char32_t c) {
  for (const auto& control : BIDI_CONTROLS) {
    if (control.c == c) return control.name;
  }
  return std::nullopt;
}

// Controls (general category Cc) and the two separators that break a line.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == U'\u2028' || c == U'\u2029';
}

}  // namespace

std::string visible_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // No step in the loop header: decode_next moves `at` past what it read.
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = unicode::decode_next(text, at);
    if (const auto name = bidi_control_name(c)) {
      out += "‹";
      out += *name;
      out += "›";
    } else if (is_control(c)) {
      char code[8];
      // A line feed gives 000A, so ‹U+000A›. The highest code that gets here is 2029, so four
      // digits and the terminator fit in the buffer.
      std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(c));
      out += "‹U+";
      out += code;
      out += "›";
    } else {
      unicode::append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace vormo_app

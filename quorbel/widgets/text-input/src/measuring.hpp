#pragma once
// What every measurement of a field shares: one layout per width, characters
// taken by count, and the rule for a prefix ending in white space.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "unicode/unicode.hpp"

namespace quorbel_text {
class Typesetter;
}

namespace quorbel_widget_text_input::detail {

// The typesetter of the calling thread, made on first use and kept.
quorbel_text::Typesetter& measure_ts();
// The width of `text` on one line at `size` in `family` (none: the default family).
float width_with(quorbel_text::Typesetter& ts, std::string_view text, float size,
                 const std::optional<std::string>& family);

struct Prefix {
  std::string_view text;
  char32_t last = 0;  // its last character; 0 when empty
};

// The first `n` characters of `text` (all of it when shorter).
inline Prefix take_chars(std::string_view text, std::size_t n) {
  Prefix p;
  std::size_t pos = 0;
  for (std::size_t k = 0; k < n && pos < text.size(); ++k) p.last = unicode::decode_next(text, pos);
  p.text = text.substr(0, pos);
  return p;
}

// The characters [from, to) of `text`.
inline std::string_view char_range(std::string_view text, std::size_t from, std::size_t to) {
  if (from >= to) return {};
  const std::size_t a = take_chars(text, from).text.size();
  return text.substr(a, take_chars(text.substr(a), to - from).text.size());
}

// The width of the first `n` characters by `measure(string_view) -> float`. A
// layout's width leaves trailing white space out, so a prefix ending in it is
// measured with a "0" after it and the width of "0" taken off again.
template <class Measure>
float prefix_width_by(std::string_view text, std::size_t n, const Measure& measure) {
  if (n == 0) return 0.0f;
  const Prefix p = take_chars(text, n);
  if (!p.text.empty() && unicode::is_white_space(p.last)) {
    std::string padded(p.text);
    padded.push_back('0');
    return measure(std::string_view(padded)) - measure(std::string_view("0"));
  }
  return measure(p.text);
}

}  // namespace quorbel_widget_text_input::detail

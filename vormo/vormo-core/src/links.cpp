/*
 * Scans a text from left to right for double-bracket pairs, trims what lies between them and keeps
 * each non-empty result once.
 */
#include "vormo_core/links.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace vormo_core::links {
namespace {

// `s` without leading and trailing Unicode White_Space.
std::string_view trim(std::string_view s) {
  // Starting at the size means no visible character was met yet; a blank text leaves start past
  // end and yields an empty view.
  std::size_t start = s.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t at = pos;
    if (!unicode::is_white_space(unicode::decode_next(s, pos))) {
      if (start == s.size()) start = at;
      end = pos;
    }
  }
  return start < end ? s.substr(start, end - start) : std::string_view{};
}

}  // namespace

std::vector<std::string> parse_links(std::string_view text) {
  std::vector<std::string> out;
  const std::size_t n = text.size();
  if (n < 4) return out;
  std::size_t i = 0;
  while (i + 3 < n) {
    if (text[i] == '[' && text[i + 1] == '[') {
      // In "[[a [[b]]" the opening at 0 meets another at 4 and is given up; the scan resumes at 1
      // and finds "b".
      std::size_t next = i + 1;  // where to go on when this opening is given up
      for (std::size_t j = i + 2; j + 1 < n; ++j) {
        if (text[j] == '[' && text[j + 1] == '[') break;
        if (text[j] == ']' && text[j + 1] == ']') {
          std::string_view link = trim(text.substr(i + 2, j - (i + 2)));
          if (!link.empty() && std::find(out.begin(), out.end(), link) == out.end()) out.emplace_back(link);
          next = j + 2;
          break;
        }
      }
      i = next;
    } else {
      unicode::decode_next(text, i);
    }
  }
  return out;
}

}  // namespace vormo_core::links

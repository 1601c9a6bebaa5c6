/*
 * Finds "@" mentions in a text, turns names into slugs and decides whether a text names an entry.
 * The last question first tries the name as a whole word with case ignored, then compares the
 * name's slug with the mentions found. Slugs are lower-cased but mentions keep their case, so only
 * a mention already in lower case can match a slug.
 */
#include "dravo_catalogo/mencion.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace dravo_catalogo::mencion {
namespace {

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return unicode::is_alphabetic(c) || unicode::is_number_category(c);
}

bool is_name_char(char32_t c) {
  return c == '-' || c == '/' || c == '_' || is_alphanumeric(c);
}

// The full lower-case mapping of each character on its own: no context, so a
// capital sigma is always σ, even at the end of a word.
std::u32string lower_each(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = unicode::decode_next(text, pos);
    if (c < 0x80) {
      out.push_back(static_cast<char32_t>(unicode::ascii_lower(static_cast<char>(c))));
    } else {
      out += unicode::to_lower(std::u32string_view(&c, 1));
    }
  }
  return out;
}

// The whole-word test on lower-cased character sequences.
bool holds_word(std::u32string_view text, std::u32string_view word) {
  if (word.size() > text.size()) return false;
  // Moving on by one character, not by the word's length, also tries overlapping hits. In "xana
  // ana" the hit at 1 fails because of the "x", and the one at 5 succeeds.
  for (std::size_t at = text.find(word); at != std::u32string_view::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    const bool free_before = at == 0 || !is_alphanumeric(text[at - 1]);
    const bool free_after = end == text.size() || !is_alphanumeric(text[end]);
    if (free_before && free_after) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> menciones(std::string_view texto) {
  std::vector<std::string> found;
  // "@" is one byte that never occurs inside another character's UTF-8 form.
  for (std::size_t at = texto.find('@'); at != std::string_view::npos; at = texto.find('@', at)) {
    const std::size_t start = at + 1;
    std::size_t end = start;
    while (end < texto.size()) {
      std::size_t next = end;
      if (!is_name_char(unicode::decode_next(texto, next))) break;
      end = next;
    }
    if (end > start) found.emplace_back(texto.substr(start, end - start));
    // Resuming at the end, not past it, lets an "@" that closed one mention open the next: "@a@b"
    // gives both, and "@@x" gives "x".
    at = end > start ? end : start;
  }
  // Sorting puts equal mentions side by side, which std::unique needs to drop them all.
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  return found;
}

std::string slug(std::string_view nombre) {
  std::string out;
  for (char32_t c : lower_each(unicode::trim_white_space(nombre))) {
    if (!unicode::is_white_space(c)) {
      unicode::append_utf8(out, c);
    } else if (out.empty() || out.back() != '-') {
      // Only white space is merged into a preceding "-"; written hyphens are all kept, so "a - b"
      // becomes "a--b".
      out.push_back('-');
    }
  }
  const std::size_t first = out.find_first_not_of('-');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of('-') + 1 - first);
}

bool menciona(std::string_view texto, std::string_view nombre) {
  const std::string_view trimmed = unicode::trim_white_space(nombre);
  if (trimmed.empty()) return false;
  if (holds_word(lower_each(texto), lower_each(trimmed))) return true;

  const std::string s = slug(trimmed);
  // A name such as "--" has an empty slug, which would otherwise equal the empty part after the
  // slash in "@lib/".
  if (s.empty()) return false;
  for (const std::string& m : menciones(texto)) {
    const std::size_t slash = m.rfind('/');
    const std::string_view last =
        slash == std::string::npos ? std::string_view(m) : std::string_view(m).substr(slash + 1);
    // The whole mention is compared too, because a slug may hold a slash itself: for the name
    // "a/b" the last part is only "b".
    if (m == s || last == s) return true;
  }
  return false;
}

}  // namespace dravo_catalogo::mencion

/*
 * Splits text into words with their character positions, and builds comparison and tolerant search
 * on that split. Decoding advances by bytes while a separate counter follows characters, so
 * results are in characters although the cutting is done on bytes. Comparison and search look only
 * at the words, which is why the kind and amount of spacing between them has no effect.
 */
#include "dravo_recorte/texto.hpp"

#include <vector>

#include "unicode/unicode.hpp"
#include "words.hpp"

namespace dravo_recorte {
namespace {

bool is_space(char32_t c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return unicode::is_white_space(c);
}

}  // namespace

// The words are views into `text`, which must outlive them. One pass tracks the byte and character
// where the current word began; white space closes it.
std::vector<Word> split_words(std::string_view text) {
  std::vector<Word> out;
  std::size_t chars = 0;
  std::size_t word_byte = 0;
  std::size_t word_char = 0;
  bool in_word = false;
  for (std::size_t pos = 0; pos < text.size(); ++chars) {
    const std::size_t at = pos;
    const char32_t c = unicode::decode_next(text, pos);
    const bool space = is_space(c);
    if (!space && !in_word) {
      in_word = true;
      word_byte = at;
      word_char = chars;
    } else if (space && in_word) {
      in_word = false;
      out.push_back({word_char, chars, text.substr(word_byte, at - word_byte)});
    }
  }
  // A word that runs to the end of the text has no white space after it to close it.
  if (in_word) out.push_back({word_char, chars, text.substr(word_byte)});
  return out;
}

std::optional<std::string> sub_chars(std::string_view texto, std::size_t desde, std::size_t hasta) {
  // Needed because advance_to only moves forward: with hasta below desde it would succeed at once
  // and give an empty string.
  if (hasta < desde) return std::nullopt;
  std::size_t pos = 0;
  std::size_t chars = 0;
  std::size_t start_byte = 0;
  // Steps to the byte where character `target` begins; false past the end.
  auto advance_to = [&](std::size_t target) {
    while (chars < target) {
      if (pos >= texto.size()) return false;
      unicode::decode_next(texto, pos);
      ++chars;
    }
    return true;
  };
  if (!advance_to(desde)) return std::nullopt;
  start_byte = pos;
  // Continues from desde. For "añejo" and [1, 3) the bytes run from 1 to 4, since ñ takes two.
  if (!advance_to(hasta)) return std::nullopt;
  return std::string(texto.substr(start_byte, pos - start_byte));
}

bool iguales(std::string_view a, std::string_view b) {
  const auto wa = split_words(a);
  const auto wb = split_words(b);
  if (wa.size() != wb.size()) return false;
  for (std::size_t i = 0; i < wa.size(); ++i) {
    if (wa[i].bytes != wb[i].bytes) return false;
  }
  return true;
}

std::optional<std::pair<std::size_t, std::size_t>> buscar_tolerante(std::string_view texto,
                                                                    std::string_view fragmento) {
  const auto pieces = split_words(fragmento);
  if (pieces.empty()) return std::nullopt;
  const auto words = split_words(texto);

  // A single word may be cut at both ends, so it is searched for anywhere inside each word; the
  // window below would miss "at" in "gato".
  if (pieces.size() == 1) {
    const std::string_view w = pieces.front().bytes;
    for (const auto& word : words) {
      const std::size_t at = word.bytes.find(w);
      if (at == std::string_view::npos) continue;
      // find gives a byte offset, so the characters before it are counted to get a position.
      const std::size_t start = word.first + unicode::count_chars(word.bytes.substr(0, at));
      return std::pair{start, start + unicode::count_chars(w)};
    }
    return std::nullopt;
  }

  const std::size_t k = pieces.size();
  if (words.size() < k) return std::nullopt;
  const std::string_view head = pieces.front().bytes;
  const std::string_view tail = pieces.back().bytes;
  for (std::size_t w = 0; w + k <= words.size(); ++w) {
    // The first word may lack its beginning and the last its end, hence a suffix test and a prefix
    // test.
    if (!words[w].bytes.ends_with(head) || !words[w + k - 1].bytes.starts_with(tail)) continue;
    bool inner_equal = true;
    for (std::size_t i = 1; i + 1 < k && inner_equal; ++i)
      inner_equal = words[w + i].bytes == pieces[i].bytes;
    if (!inner_equal) continue;
    // In "el  gato\nnegro", "to neg" starts at 8 - 2 = 6 and ends at 9 + 3 = 12.
    return std::pair{words[w].end - unicode::count_chars(head),
                     words[w + k - 1].first + unicode::count_chars(tail)};
  }
  return std::nullopt;
}

}  // namespace dravo_recorte

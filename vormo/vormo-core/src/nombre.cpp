/*
 * Splits titles and tags into lowercase tokens, counts them over a group of notes and turns the
 * winner into a name. Each piece passes one filter before it is counted, so short words, bare
 * numbers and stopwords cannot win. The counts live in a map sorted by token, and the final choice
 * relies on that order to settle ties.
 */
#include "vormo_core/nombre.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "unicode/unicode.hpp"

namespace vormo_core::nombre {
namespace {

// Compared after lowercasing, without accent folding (so both "más" and "mas").
constexpr std::array<std::string_view, 41> STOPWORDS = {
    "los",  "las",   "una",  "unos",  "unas",   "del",   "por",    "para", "con",  "sin",  "que",
    "como", "más",   "mas",  "pero",  "sus",    "este",  "esta",   "esto", "estos", "estas", "ese",
    "esa",  "eso",   "esos", "esas",  "the",    "and",   "for",    "with", "you",  "muy",  "son",
    "fue",  "han",   "hay",  "sobre", "entre",  "cuando", "donde", "porque"};

bool alfanumerico(char32_t c) { return unicode::is_alphabetic(c) || unicode::is_number_category(c); }

void tomar(std::u32string_view pieza, std::vector<std::string>& out) {
  const std::u32string lower = unicode::to_lower(pieza);
  // Length is counted in code points, not bytes: "año" passes with three, though it takes four
  // bytes in UTF-8.
  if (lower.size() < 3) return;
  if (std::none_of(lower.begin(), lower.end(), [](char32_t c) { return unicode::is_alphabetic(c); })) return;
  std::string token = unicode::encode_utf8(lower);
  if (std::find(STOPWORDS.begin(), STOPWORDS.end(), token) != STOPWORDS.end()) return;
  out.push_back(std::move(token));
}

struct Cuenta {
  std::size_t notas = 0;
  std::size_t veces = 0;
};

}  // namespace

std::vector<std::string> note_tokens(std::string_view text) {
  std::vector<std::string> out;
  const std::u32string chars = unicode::decode_utf8(text);
  std::size_t start = 0;
  // Runs one step past the last character so that a token ending the text is taken too;
  // neighbouring separators give empty pieces, which tomar drops.
  for (std::size_t i = 0; i <= chars.size(); ++i) {
    if (i == chars.size() || !alfanumerico(chars[i])) {
      tomar(std::u32string_view(chars).substr(start, i - start), out);
      start = i + 1;
    }
  }
  return out;
}

std::optional<std::string> propose_cuerda_name(std::span<const note::Note* const> notes) {
  std::map<std::string, Cuenta> tabla;
  for (const note::Note* n : notes) {
    std::set<std::string> vistos;
    auto contar = [&](std::string_view text) {
      for (std::string& token : note_tokens(text)) {
        Cuenta& c = tabla[token];
        ++c.veces;
        // The token is moved away only after its table entry was found. A note titled "Luna luna"
        // with the tag "luna" adds 3 to veces but 1 to notas.
        if (vistos.insert(std::move(token)).second) ++c.notas;
      }
    };
    contar(n->title);
    for (const std::string& tag : n->tags) contar(tag);
  }
  if (tabla.empty()) return std::nullopt;

  auto best = tabla.begin();
  for (auto it = std::next(tabla.begin()); it != tabla.end(); ++it) {
    const Cuenta& c = it->second;
    const Cuenta& b = best->second;
    // Strict comparisons keep the earlier token on a full tie, which is the first in byte order.
    if (c.notas > b.notas || (c.notas == b.notas && c.veces > b.veces)) best = it;
  }

  const std::string& token = best->first;
  std::size_t pos = 0;
  const char32_t first = unicode::decode_next(token, pos);
  // The first character may take several bytes, so the rest is copied from pos: "ñandú" continues
  // at byte 2 and becomes "Ñandú".
  std::string out = unicode::encode_utf8(unicode::to_upper(std::u32string_view(&first, 1)));
  out.append(token, pos);
  return out;
}

}  // namespace vormo_core::nombre

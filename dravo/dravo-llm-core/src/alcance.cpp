/*
 * Maps a scope name in Spanish or English to its Alcance by exact comparison after normalizing the
 * text.
 */
#include "dravo_llm_core/alcance.hpp"

#include <string>

#include "unicode/unicode.hpp"

namespace dravo_llm_core {

std::optional<Alcance> parse_alcance(std::string_view text) {
  // Only the ends are trimmed: "  Workshop\n" becomes "workshop" and matches, while "ll ave" keeps
  // its inner blank and gives none.
  const std::string word = unicode::ascii_lower(unicode::trim_white_space(text));
  if (word == "chat" || word == "charla") return Alcance::Chat;
  if (word == "read" || word == "lectura") return Alcance::Lectura;
  if (word == "workshop" || word == "taller") return Alcance::Taller;
  if (word == "key" || word == "llave") return Alcance::Llave;
  return std::nullopt;
}

}  // namespace dravo_llm_core

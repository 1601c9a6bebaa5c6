#pragma once
// Text functions that count characters (Unicode scalar values), not bytes, and
// treat any run of White_Space as one gap between words.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace dravo_recorte {

// The characters [desde, hasta) of the text; none when hasta < desde or hasta
// is past the text's character count.
std::optional<std::string> sub_chars(std::string_view texto, std::size_t desde, std::size_t hasta);

// True when both have the same sequence of words.
bool iguales(std::string_view a, std::string_view b);

// Where the fragment's words occur in the text, as character positions (start,
// end exclusive): the spacing between words may differ and the first and last
// fragment words may be cut out of longer words. Case-sensitive; the first
// match wins.
std::optional<std::pair<std::size_t, std::size_t>> buscar_tolerante(std::string_view texto,
                                                                    std::string_view fragmento);

}  // namespace dravo_recorte

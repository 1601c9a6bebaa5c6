/*
 * Trims outer white space first, then lowercases ASCII letters only.
 */
#include "quorbel_hal/palabras.hpp"

#include "unicode/unicode.hpp"

namespace quorbel_hal {

std::string palabra(std::string_view texto) { return unicode::ascii_lower(unicode::trim_white_space(texto)); }

}  // namespace quorbel_hal

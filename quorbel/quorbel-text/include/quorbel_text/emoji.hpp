#pragma once
// Finding the emoji of a text so that layouts give them the platform's colour emoji font.

#include <cstdint>
#include <string_view>
#include <vector>

#include "quorbel_text/layout.hpp"
#include "quorbel_text/style.hpp"

namespace quorbel_text {

// Byte ranges of the emoji of a UTF-8 text, in text order; touching ranges are merged.
std::vector<ByteRange> rangos_emoji(std::string_view text);

// Sets the generic emoji family alone over every emoji range of `text`, replacing any family
// set earlier for those bytes.
void empujar_familia_emoji(RangedBuilder& builder, std::string_view text);

namespace emoji {
// True when the code point is shown as emoji by default (the emoji presentation table).
bool presentacion_emoji(std::uint32_t cp);
}  // namespace emoji

}  // namespace quorbel_text

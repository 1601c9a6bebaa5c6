#pragma once
// Line helpers over UTF-8 text, with the breaks of the text model: LF, VT, FF,
// CR, CR LF (one break), NEL, LS and PS.

#include <cstddef>
#include <string_view>
#include <vector>

namespace quorbel_widget_text_editor_core::detail {

// Bytes of the break that ends the text (2 for CR LF), 0 when none does.
std::size_t trailing_break(std::string_view text);
// The text cut after every break; each piece keeps its break, and a final
// piece without one is a line too (none when the text ends with a break).
std::vector<std::string_view> split_lines(std::string_view text);
// True when the text is empty or White_Space only.
bool is_blank(std::string_view text);
// Bytes of the leading White_Space characters.
std::size_t leading_white_space(std::string_view text);

}  // namespace quorbel_widget_text_editor_core::detail

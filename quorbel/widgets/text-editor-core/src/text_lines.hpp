#pragma once
// Line helpers over UTF-8 text, with the breaks of the text model: LF, VT, FF,
// CR, CR LF (one break), NEL, LS and PS.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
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

// The lines joined, to stand between the characters `before` and `after` (none
// at the ends of the text). A lone CR directly followed by an LF would read as
// one CR LF break and two lines would merge: such an LF gets a CR of its own.
std::string join_lines_apart(std::span<const std::string> lines, std::optional<char32_t> before,
                             std::optional<char32_t> after);

}  // namespace quorbel_widget_text_editor_core::detail

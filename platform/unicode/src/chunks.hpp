#pragma once
// ICU counts lengths and offsets in int32_t; longer texts go through it in
// pieces cut where no result can depend on what lies across the cut.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "unicode/unicode.hpp"

namespace unicode::detail {

// Code points or UTF-8 bytes per piece: even a threefold case mapping of a
// piece stays far inside int32_t.
inline constexpr std::size_t ICU_PIECE = std::size_t{1} << 28;

// The end of the piece that starts at `start`: text.size() when the rest fits
// in `most`, else a cut after a space or a line feed followed by ASCII (no
// case mapping context and no grapheme cluster reaches across it), else, in
// text without such a place, the last character boundary that fits.
std::size_t piece_end(std::string_view text, std::size_t start, std::size_t most);
std::size_t piece_end(std::u32string_view text, std::size_t start, std::size_t most);

// The public helpers with the piece size as a parameter, so that tests can
// cut small texts.
std::string to_lower(std::string_view text, std::size_t most);
std::u32string to_lower(std::u32string_view text, std::size_t most);
std::u32string to_upper(std::u32string_view text, std::size_t most);
MappedText to_lower_mapped(std::u32string_view text, std::size_t most);
std::vector<std::size_t> grapheme_boundaries(std::string_view bytes, std::size_t most);

}  // namespace unicode::detail

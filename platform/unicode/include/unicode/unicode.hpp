#pragma once
// Unicode helpers shared by the text components: case mapping, character
// properties, UTF-8 conversion and grapheme clusters.
//
// Text is UTF-8 in std::string / std::string_view, or code points in
// std::u32string. Ill-formed UTF-8 never fails: each maximal ill-formed
// subsequence reads as one U+FFFD. Code points that are not Unicode scalar
// values (surrogates, values past U+10FFFF) are written as U+FFFD.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace unicode {

inline constexpr char32_t REPLACEMENT = U'\uFFFD';

// ---- UTF-8 and code points -------------------------------------------------

// Number of UTF-8 bytes of the code point (1 to 4; 3 for a non-scalar, as U+FFFD).
std::size_t utf8_width(char32_t c);
// Appends the UTF-8 form of `c` to `out`.
void append_utf8(std::string& out, char32_t c);
std::string encode_utf8(std::u32string_view text);
std::u32string decode_utf8(std::string_view bytes);
// Decodes the code point starting at byte `pos` and moves `pos` past it.
// Requires pos < bytes.size().
char32_t decode_next(std::string_view bytes, std::size_t& pos);
// Number of code points `decode_utf8` would give.
std::size_t count_chars(std::string_view bytes);
// The bytes unchanged when they are valid UTF-8, else with U+FFFD substituted.
std::string to_valid_utf8(std::string_view bytes);
// `text` when it has at most `max_bytes` bytes; else its longest start that,
// with "…" after it, fits in `max_bytes`, cut between characters.
std::string capped(std::string_view text, std::size_t max_bytes);

// ---- Character properties --------------------------------------------------

bool is_alphabetic(char32_t c);    // Alphabetic
bool is_white_space(char32_t c);   // White_Space
bool is_numeric(char32_t c);       // Numeric_Type != None
bool is_number_category(char32_t c);  // general category Nd, Nl or No
bool is_uppercase(char32_t c);     // Uppercase

// `text` without leading and trailing White_Space characters.
std::string_view trim_white_space(std::string_view text);

// ---- Case mapping (root locale, full mappings, final sigma in context) -----

std::string to_lower(std::string_view text);
// to_lower(text) appended to `out`: a caller lowering many texts into one buffer
// makes no string of each.
void append_lower(std::string& out, std::string_view text);
std::string to_upper(std::string_view text);
std::u32string to_lower(std::u32string_view text);
std::u32string to_upper(std::u32string_view text);

// A lowercased text that remembers where each of its characters came from.
struct MappedText {
  std::u32string text;
  // origin[i]: index in the source of the character that produced text[i];
  // non-decreasing, one entry per character of `text`.
  std::vector<std::size_t> origin;
};
MappedText to_lower_mapped(std::u32string_view text);

// ---- ASCII-only case folding -----------------------------------------------

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
// Only A-Z / a-z change; every other byte stays.
std::string ascii_lower(std::string_view text);
std::string ascii_upper(std::string_view text);
// Equal when they differ at most in the case of ASCII letters.
bool ascii_iequals(std::string_view a, std::string_view b);

// ---- Grapheme clusters -----------------------------------------------------

// Extended grapheme cluster boundaries as byte offsets, from 0 to bytes.size()
// inclusive ({0} for the empty text). Ill-formed bytes each count as a cluster.
std::vector<std::size_t> grapheme_boundaries(std::string_view bytes);
// The same over code points: offsets from 0 to text.size() inclusive.
std::vector<std::size_t> grapheme_boundaries(std::u32string_view text);

}  // namespace unicode

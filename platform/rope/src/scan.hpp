#pragma once
// Counting characters and line breaks inside one chunk of valid UTF-8.
//
// A break-ending character is LF, VT, FF, NEL, LS, PS, or a CR that is not
// directly followed by LF (the LF of a CR LF pair ends that pair). Whether a
// CR ends a break depends on the byte after it, so every function takes the
// whole chunk and looks one byte past the range it counts.

#include <cstddef>
#include <string_view>
#include <utility>

namespace rope::scan {

struct Counts {
  std::size_t bytes = 0, chars = 0, breaks = 0;
};

inline bool is_continuation(char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; }

// Counts of the bytes [from, to) of `s`; both ends lie on character starts.
Counts count_range(std::string_view s, std::size_t from, std::size_t to);
inline Counts count(std::string_view s) { return count_range(s, 0, s.size()); }

// Byte offset of the character `chars` (<= the chunk's characters).
std::size_t char_to_byte(std::string_view s, std::size_t chars);
// Characters starting before `byte`, less one when `byte` is inside a character.
std::size_t byte_to_char(std::string_view s, std::size_t byte);
// (chars, bytes) just past the n-th break-ending character, 1 <= n <= breaks.
std::pair<std::size_t, std::size_t> after_break(std::string_view s, std::size_t n);

}  // namespace rope::scan

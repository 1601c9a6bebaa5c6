#pragma once
// Small UTF-8 helpers over byte offsets. Malformed bytes decode as U+FFFD, one byte each.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorbel_text::utf8 {

inline bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline bool is_boundary(std::string_view s, std::size_t i) {
  return i == 0 || i >= s.size() || !is_continuation(static_cast<unsigned char>(s[i]));
}

// The length of the well-formed sequence at i, or 0 when it is malformed.
inline std::size_t seq_len(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t min = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) n = 2, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, min = 0x10000;
  else return 0;
  if (i + n > s.size()) return 0;
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if (!is_continuation(d)) return 0;
    cp = cp << 6 | (d & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

inline std::uint32_t decode_at(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const std::size_t n = seq_len(s, i);
  if (n == 0) return 0xFFFD;
  const auto c = static_cast<unsigned char>(s[i]);
  if (n == 1) return c;
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

inline std::size_t next(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  const std::size_t n = seq_len(s, i);
  return i + (n == 0 ? 1 : n);
}

// The nearest character boundary at or before i.
inline std::size_t floor_boundary(std::string_view s, std::size_t i) {
  if (i >= s.size()) return s.size();
  while (i > 0 && !is_boundary(s, i)) --i;
  return i;
}

}  // namespace quorbel_text::utf8

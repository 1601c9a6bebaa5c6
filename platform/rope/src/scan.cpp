/*
 * Counts characters and line breaks in UTF-8 text sixteen bytes at a time, with a byte loop for
 * the rest. Each block is reduced to two bit masks: continuation bytes, whose complement gives the
 * characters, and bytes that may start a break, which are then checked against the bytes after
 * them. char_to_byte and after_break skip whole blocks by these counts and scan single bytes only
 * near the answer; byte_to_char is a plain scan. No state is kept between calls.
 */
#include "scan.hpp"

#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rope::scan {
namespace {

// True when the character starting at byte i ends a break (see the header).
bool ends_break(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  switch (at(i)) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
      return true;
    case 0x0D:
      // A CR on the last byte counts as a break, which fits the rope only because no chunk ends
      // between a CR and its LF.
      return i + 1 >= s.size() || s[i + 1] != '\n';
    case 0xC2:
      return i + 1 < s.size() && at(i + 1) == 0x85;
    case 0xE2:
      return i + 2 < s.size() && at(i + 1) == 0x80 && (at(i + 2) == 0xA8 || at(i + 2) == 0xA9);
    default:
      return false;
  }
}

// Only these bytes can start a break-ending character.
bool may_break(char b) {
  const auto u = static_cast<unsigned char>(b);
  return (u >= 0x0A && u <= 0x0D) || u == 0xC2 || u == 0xE2;
}

constexpr std::size_t BLOCK = 16;

// The x86-64 baseline has no popcount instruction; a table beats the library call.
constexpr auto POPCOUNT8 = [] {
  std::array<unsigned char, 256> t{};
  for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<unsigned char>(std::popcount(i));
  return t;
}();

std::size_t popcount16(unsigned m) { return POPCOUNT8[m & 0xFF] + POPCOUNT8[(m >> 8) & 0xFF]; }

struct BlockMasks {
  unsigned continuation;  // bit k: byte k is a continuation byte
  unsigned special;       // bit k: byte k may start a break-ending character
};

[[gnu::always_inline]] inline BlockMasks block_masks(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i cont = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                      _mm_set1_epi8(static_cast<char>(0x80)));
  // Wrap-around turns the range test into one comparison: 0x0A to 0x0D become 0 to 3, while 0x09
  // becomes 0xFF, and only values up to 3 equal their minimum with 3.
  const __m128i shifted = _mm_sub_epi8(v, _mm_set1_epi8(0x0A));
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(3)), shifted);
  const __m128i lead = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xC2))),
                                    _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(0xE2))));
  return {static_cast<unsigned>(_mm_movemask_epi8(cont)),
          static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(control, lead)))};
#else
  BlockMasks m{0, 0};
  for (unsigned k = 0; k < BLOCK; ++k) {
    if (is_continuation(p[k])) m.continuation |= 1u << k;
    if (may_break(p[k])) m.special |= 1u << k;
  }
  return m;
#endif
}

// Breaks ended by the special bytes of one block starting at byte i.
std::size_t block_breaks(std::string_view s, std::size_t i, unsigned special) {
  std::size_t n = 0;
  while (special != 0) {
    // The whole string is passed, so a break that starts on the last byte of a block is still read
    // to its end.
    n += ends_break(s, i + static_cast<std::size_t>(std::countr_zero(special)));
    special &= special - 1;
  }
  return n;
}

}  // namespace

// Characters and breaks are counted at their first byte, so one that spans two blocks counts once.
Counts count_range(std::string_view s, std::size_t from, std::size_t to) {
  Counts c;
  c.bytes = to - from;
  std::size_t i = from;
  for (; i + BLOCK <= to; i += BLOCK) {
    const BlockMasks m = block_masks(s.data() + i);
    c.chars += BLOCK - popcount16(m.continuation);
    if (m.special != 0) c.breaks += block_breaks(s, i, m.special);
  }
  for (; i < to; ++i) {
    if (is_continuation(s[i])) continue;
    ++c.chars;
    if (may_break(s[i]) && ends_break(s, i)) ++c.breaks;
  }
  return c;
}

std::size_t char_to_byte(std::string_view s, std::size_t chars) {
  std::size_t i = 0;
  for (; i + BLOCK <= s.size(); i += BLOCK) {
    const auto leads = BLOCK - popcount16(block_masks(s.data() + i).continuation);
    // On equality the block is skipped and chars drops to 0: 16 ASCII characters with chars 16 end
    // at byte 16. The byte loop then passes any continuation bytes that spill over.
    if (leads > chars) break;
    chars -= leads;
  }
  for (; i < s.size(); ++i) {
    if (is_continuation(s[i])) continue;
    if (chars == 0) return i;
    --chars;
  }
  return i;
}

std::size_t byte_to_char(std::string_view s, std::size_t byte) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < byte; ++i) chars += !is_continuation(s[i]);
  // In "aé", byte 2 is inside é: two characters start before it, and taking one off gives 1.
  if (byte < s.size() && is_continuation(s[byte]) && chars > 0) --chars;
  return chars;
}

std::pair<std::size_t, std::size_t> after_break(std::string_view s, std::size_t n) {
  std::size_t chars = 0, i = 0;
  for (; i + BLOCK <= s.size(); i += BLOCK) {
    const BlockMasks m = block_masks(s.data() + i);
    const std::size_t breaks = m.special != 0 ? block_breaks(s, i, m.special) : 0;
    // Stopping before the block with the n-th break keeps n at 1 or more for the byte loop.
    if (breaks >= n) break;
    n -= breaks;
    chars += BLOCK - popcount16(m.continuation);
  }
  for (; i < s.size(); ++i) {
    if (is_continuation(s[i])) continue;
    ++chars;
    if (may_break(s[i]) && ends_break(s, i) && --n == 0) {
      // NEL has two bytes, LS and PS three; the offset must land on the next character's start.
      std::size_t end = i + 1;
      while (end < s.size() && is_continuation(s[end])) ++end;
      return {chars, end};
    }
  }
  return {chars, s.size()};
}

}  // namespace rope::scan

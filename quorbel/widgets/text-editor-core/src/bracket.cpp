#include "text-editor-core/bracket.hpp"

namespace quorbel_widget_text_editor_core::bracket {
namespace {

using buffer::Buffer;

struct Kind {
  char32_t open, close;
};
constexpr Kind KINDS[] = {{U'(', U')'}, {U'[', U']'}, {U'{', U'}'}};

// The partner of an opening bracket, else none.
std::optional<char32_t> closing_of(char32_t c) {
  for (const Kind& k : KINDS) {
    if (k.open == c) return k.close;
  }
  return std::nullopt;
}

// The partner of a closing bracket, else none.
std::optional<char32_t> opening_of(char32_t c) {
  for (const Kind& k : KINDS) {
    if (k.close == c) return k.open;
  }
  return std::nullopt;
}

// Offset of the partner of the opening bracket `open`, scanning from `from` to the end.
std::optional<std::size_t> scan_forward(const Buffer& buf, std::size_t from, char32_t open, char32_t close) {
  std::size_t depth = 1;
  auto it = buf.chars_from(from);
  for (std::size_t at = from;; ++at) {
    const auto c = it.next();
    if (!c) return std::nullopt;
    if (*c == open) {
      ++depth;
    } else if (*c == close) {
      if (depth == 1) return at;
      --depth;
    }
  }
}

// Offset of the partner of the closing bracket `close`, scanning from `from` down to 0.
std::optional<std::size_t> scan_backward(const Buffer& buf, std::size_t from, char32_t open, char32_t close) {
  std::size_t depth = 1;
  auto it = buf.chars_from(from + 1);
  for (std::size_t at = from + 1; at-- > 0;) {
    const auto c = it.prev();
    if (!c) return std::nullopt;
    if (*c == close) {
      ++depth;
    } else if (*c == open) {
      if (depth == 1) return at;
      --depth;
    }
  }
  return std::nullopt;
}

// The partner of the bracket at offset `at`, scanning forward from `ahead`
// or backward from `behind_end` - 1 (nothing behind when it is 0).
std::optional<std::size_t> partner_of(const Buffer& buf, std::size_t at, std::size_t ahead,
                                      std::size_t behind_end) {
  const auto c = buf.char_at(at);
  if (!c) return std::nullopt;
  if (const auto close = closing_of(*c)) return scan_forward(buf, ahead, *c, *close);
  if (const auto open = opening_of(*c)) {
    if (behind_end == 0) return std::nullopt;
    return scan_backward(buf, behind_end - 1, *open, *c);
  }
  return std::nullopt;
}

}  // namespace

std::optional<BracketPair> find_bracket_pair(const Buffer& buf, const cursor::Cursor& cur) {
  const std::size_t o = cur.offset(buf);
  if (o < buf.len_chars()) {
    const auto c = *buf.char_at(o);
    // A closing bracket at the very start has nothing to pair with at all.
    if (o == 0 && opening_of(c)) return std::nullopt;
    if (const auto p = partner_of(buf, o, o + 1, o)) {
      return BracketPair{buf.offset_to_pos(o), buf.offset_to_pos(*p)};
    }
  }
  if (o > 0) {
    if (const auto p = partner_of(buf, o - 1, o, o - 1)) {
      return BracketPair{buf.offset_to_pos(o - 1), buf.offset_to_pos(*p)};
    }
  }
  return std::nullopt;
}

}  // namespace quorbel_widget_text_editor_core::bracket

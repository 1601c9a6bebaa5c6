#pragma once
// The bracket next to the caret and its partner. Only ( ), [ ] and { } pair;
// other kinds of bracket, quotes, strings and comments are not looked at.

#include <optional>

#include "text-editor-core/buffer.hpp"
#include "text-editor-core/cursor.hpp"
#include "text-editor-core/pos.hpp"

namespace quorbel_widget_text_editor_core::bracket {

struct BracketPair {
  Pos bracket;  // the one next to the caret (right of it is tried first)
  Pos partner;

  bool operator==(const BracketPair&) const = default;
};

std::optional<BracketPair> find_bracket_pair(const buffer::Buffer& buf, const cursor::Cursor& cur);

}  // namespace quorbel_widget_text_editor_core::bracket

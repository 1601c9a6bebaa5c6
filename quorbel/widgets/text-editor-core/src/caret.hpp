#pragma once
// Placing a cursor's caret at a char offset, shared by the moves, the edits and find.

#include <cstddef>

#include "text-editor-core/buffer.hpp"
#include "text-editor-core/cursor.hpp"

namespace quorbel_widget_text_editor_core::detail {

// The caret goes to the position of the offset; its column becomes the goal.
inline void caret_at_offset(cursor::Cursor& c, const buffer::Buffer& buf, std::size_t offset) {
  const Pos p = buf.offset_to_pos(offset);
  c.line = p.line;
  c.col = p.col;
  c.goal_col = p.col;
}

}  // namespace quorbel_widget_text_editor_core::detail

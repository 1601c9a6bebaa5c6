#pragma once
// Readable failure messages for the editor's value types.

#include <ostream>

#include "text-editor-core/cursor.hpp"
#include "text-editor-core/pos.hpp"

namespace quorbel_widget_text_editor_core {

inline void PrintTo(const Pos& p, std::ostream* os) {
  *os << "(" << p.line << ", " << p.col << ")";
}

namespace cursor {
inline void PrintTo(const Cursor& c, std::ostream* os) {
  *os << "caret (" << c.line << ", " << c.col << ") goal " << c.goal_col;
  if (c.anchor) *os << " anchor (" << c.anchor->line << ", " << c.anchor->col << ")";
}
}  // namespace cursor

}  // namespace quorbel_widget_text_editor_core

#pragma once
// Every change the editor makes at one cursor. Each operation changes the
// buffer and the cursor in place and returns the delta that records it; an
// optional result is none when nothing changed (and then neither changed).
// Positions are clamped as they are read; nothing fails. Line operations never
// merge two lines: an LF they would put right after a lone CR gets its own CR.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "text-editor-core/buffer.hpp"
#include "text-editor-core/cursor.hpp"

namespace quorbel_widget_text_editor_core::ops {

using buffer::Buffer;
using cursor::Cursor;

// One reversible edit: `removed` was taken out at `at`, then `inserted` put in
// at `at` (char offset). Either text may be empty.
struct EditDelta {
  Cursor before;
  Cursor after;
  std::string removed;
  std::string inserted;
  std::size_t at = 0;

  bool operator==(const EditDelta&) const = default;

  // Redoes the edit; the cursor becomes `after`. Ranges are clamped to the text.
  void apply(Buffer& buf, Cursor& cur) const;
  // Undoes the edit; the cursor becomes `before`.
  void undo(Buffer& buf, Cursor& cur) const;
};

enum class IndentWith : bool { Tabs = false, Spaces = true };

// `width` spaces, or one TAB whatever the width.
std::string indent_str(IndentWith with, std::size_t width);

// Typing, pasting, replacing the selection; the caret ends after the text.
EditDelta replace_selection(Buffer& buf, Cursor& cur, std::string_view text);
// Backspace: the selection, else exactly one character (after CR LF, the LF).
std::optional<EditDelta> delete_backward(Buffer& buf, Cursor& cur);
// Delete: the selection, else the character at the caret; the cursor stays.
std::optional<EditDelta> delete_forward(Buffer& buf, Cursor& cur);
// Ctrl+Backspace / Ctrl+Delete: the selection, else up to the next word move.
std::optional<EditDelta> delete_word_backward(Buffer& buf, Cursor& cur);
std::optional<EditDelta> delete_word_forward(Buffer& buf, Cursor& cur);
// Enter: LF and the leading spaces and TABs of the caret's line.
EditDelta insert_newline_auto_indent(Buffer& buf, Cursor& cur);
// Tab: indents every line of a selection over several lines, else types the unit.
EditDelta indent_or_insert_tab(Buffer& buf, Cursor& cur, IndentWith with, std::size_t width);
// Shift+Tab: removes up to one unit of indentation from each selected line.
std::optional<EditDelta> dedent(Buffer& buf, Cursor& cur, IndentWith with, std::size_t width);
// Ctrl+/: comments the selected lines with `prefix`, or uncomments them when all carry it.
std::optional<EditDelta> toggle_line_comment(Buffer& buf, Cursor& cur, std::string_view prefix);
// Ctrl+D: a copy of the caret's line below it; the caret moves onto the copy.
EditDelta duplicate_line(Buffer& buf, Cursor& cur);
// Alt+Up / Alt+Down: swaps the caret's line with its neighbour.
std::optional<EditDelta> move_line_up(Buffer& buf, Cursor& cur);
std::optional<EditDelta> move_line_down(Buffer& buf, Cursor& cur);

struct LineSwap {
  std::string removed;
  std::size_t at = 0;
  std::string inserted;

  bool operator==(const LineSwap&) const = default;
};
// The edit that swaps lines i and i + 1, each keeping its own break; none
// when line i + 1 does not exist.
std::optional<LineSwap> swap_lines_text(const Buffer& buf, std::size_t i);

}  // namespace quorbel_widget_text_editor_core::ops

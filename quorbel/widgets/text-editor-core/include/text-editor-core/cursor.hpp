#pragma once
// One caret with an optional selection anchor. Every operation reads the
// buffer and never changes it; positions past the end of a line or of the
// text are clamped as they are read.
//
// Every move first settles the anchor, then moves the caret: without Extend
// the anchor is dropped; with it, an unset anchor becomes the caret's position
// before the move and a set one stays.

#include <cstddef>
#include <optional>
#include <utility>

#include "text-editor-core/buffer.hpp"
#include "text-editor-core/pos.hpp"

namespace quorbel_widget_text_editor_core::cursor {

using buffer::Buffer;

// Whether a move extends the selection (Shift held).
enum class Extend : bool { No = false, Yes = true };

struct Cursor {
  std::optional<Pos> anchor;
  std::size_t line = 0;
  std::size_t col = 0;
  std::size_t goal_col = 0;  // the column vertical moves try to keep

  bool operator==(const Cursor&) const = default;

  Pos pos() const { return {line, col}; }
  // Char offset of the clamped caret.
  std::size_t offset(const Buffer& buf) const { return buf.pos_to_offset(line, col); }

  void move_left(const Buffer& buf, Extend extend);
  void move_right(const Buffer& buf, Extend extend);
  void move_up(const Buffer& buf, Extend extend);
  void move_down(const Buffer& buf, Extend extend);
  // To the first non-blank column of the line, or to column 0 when already there.
  void move_home(const Buffer& buf, Extend extend);
  void move_end(const Buffer& buf, Extend extend);
  void move_doc_start(const Buffer& buf, Extend extend);
  void move_doc_end(const Buffer& buf, Extend extend);
  // `page` is the number of lines of a page.
  void move_page_up(const Buffer& buf, std::size_t page, Extend extend);
  void move_page_down(const Buffer& buf, std::size_t page, Extend extend);
  void move_word_left(const Buffer& buf, Extend extend);
  void move_word_right(const Buffer& buf, Extend extend);

  // A plain caret at the clamped position.
  void set_caret(const Buffer& buf, std::size_t line, std::size_t col);
  // Selects the run of one character class around the position (double click).
  void select_word(const Buffer& buf, std::size_t line, std::size_t col);
  // Selects the block of non-blank lines around the line (triple click).
  void select_paragraph(const Buffer& buf, std::size_t line, std::size_t col);

  bool has_selection() const { return anchor.has_value() && *anchor != pos(); }
  // (start, end) char offsets, start <= end; both the caret's offset without an anchor.
  std::pair<std::size_t, std::size_t> selection_range(const Buffer& buf) const;
};

}  // namespace quorbel_widget_text_editor_core::cursor

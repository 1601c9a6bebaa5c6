#pragma once
// The undo and redo history of one editor: a list of edit deltas with a cap
// on the number of steps, and the merging of consecutive typed text into one
// step.

#include <cstddef>
#include <vector>

#include "text-editor-core/ops.hpp"

namespace quorbel_widget_text_editor_core::undo {

using buffer::Buffer;
using cursor::Cursor;
using ops::EditDelta;

// Whether a push may merge into the previous step (typed text, one cursor).
enum class Coalesce : bool { No = false, Yes = true };

class UndoStack {
 public:
  static constexpr std::size_t DEFAULT_LIMIT = 256;

  UndoStack() : UndoStack(DEFAULT_LIMIT) {}
  // At most `limit` steps are kept; 0 keeps none.
  static UndoStack with_capacity(std::size_t limit) { return UndoStack(limit); }

  // Appends the delta, empties the redo list, drops the oldest steps past the limit.
  void push(EditDelta delta);
  // Merges typed text into the last step when it continues it; else as push.
  void push_coalesce(EditDelta delta, Coalesce coalesce);
  // Undoes the last step (the cursor becomes its `before`); false when there is none.
  bool undo(Buffer& buf, Cursor& cur);
  // Redoes the step undone last (the cursor becomes its `after`); false when none.
  bool redo(Buffer& buf, Cursor& cur);
  // Empties both lists; the limit stays.
  void clear();

  const std::vector<EditDelta>& undo_steps() const { return undo_steps_; }
  const std::vector<EditDelta>& redo_steps() const { return redo_steps_; }
  std::size_t limit() const { return limit_; }

 private:
  explicit UndoStack(std::size_t limit);

  // Characters inserted by the last undo step, so that a long run of typing
  // is merged without counting its text again at every key.
  void count_top();

  std::vector<EditDelta> undo_steps_;  // oldest first
  std::vector<EditDelta> redo_steps_;  // the step undone last at the back
  std::size_t limit_;
  std::size_t top_inserted_chars_ = 0;
};

}  // namespace quorbel_widget_text_editor_core::undo

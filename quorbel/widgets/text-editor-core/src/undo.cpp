/*
 * Keeps one list of edits to take back and one to reapply, and moves a step between them as it is
 * undone or redone. A new edit empties the redo list, whether it is pushed or merged into the top
 * step. The character count of the top step's inserted text is kept beside the lists and must be
 * renewed whenever that step changes.
 */
#include "text-editor-core/undo.hpp"

#include <algorithm>

#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::undo {

UndoStack::UndoStack(std::size_t limit) : limit_(limit) {
  // Room for the first edits, so they do not grow the list.
  undo_steps_.reserve(std::min<std::size_t>(limit, 64));
}

void UndoStack::push(EditDelta delta) {
  undo_steps_.push_back(std::move(delta));
  redo_steps_.clear();
  // With a limit of 0 this drops even the step just pushed, so the recount below must cope with an
  // empty list.
  if (undo_steps_.size() > limit_) {
    undo_steps_.erase(undo_steps_.begin(),
                      undo_steps_.begin() + static_cast<std::ptrdiff_t>(undo_steps_.size() - limit_));
  }
  count_top();
}

void UndoStack::count_top() {
  top_inserted_chars_ = undo_steps_.empty() ? 0 : unicode::count_chars(undo_steps_.back().inserted);
}

void UndoStack::push_coalesce(EditDelta delta, Coalesce coalesce) {
  if (coalesce == Coalesce::Yes && !undo_steps_.empty()) {
    EditDelta& top = undo_steps_.back();
    const bool top_is_typing = top.removed.empty() && !top.inserted.empty() && !top.inserted.ends_with('\n');
    const bool new_is_typing =
        delta.removed.empty() && !delta.inserted.empty() && delta.inserted.find('\n') == std::string::npos;
    // A top step at 3 that inserted "é" takes in typing at 4, as 3 + 1 == 4: characters count
    // here, not the 2 bytes.
    if (top_is_typing && new_is_typing && delta.at == top.at + top_inserted_chars_) {
      top.inserted += delta.inserted;
      top_inserted_chars_ += unicode::count_chars(delta.inserted);
      top.after = delta.after;
      redo_steps_.clear();
      return;
    }
  }
  push(std::move(delta));
}

bool UndoStack::undo(Buffer& buf, Cursor& cur) {
  if (undo_steps_.empty()) return false;
  EditDelta step = std::move(undo_steps_.back());
  undo_steps_.pop_back();
  step.undo(buf, cur);
  redo_steps_.push_back(std::move(step));
  count_top();
  return true;
}

bool UndoStack::redo(Buffer& buf, Cursor& cur) {
  if (redo_steps_.empty()) return false;
  EditDelta step = std::move(redo_steps_.back());
  redo_steps_.pop_back();
  step.apply(buf, cur);
  undo_steps_.push_back(std::move(step));
  count_top();
  return true;
}

void UndoStack::clear() {
  undo_steps_.clear();
  redo_steps_.clear();
  top_inserted_chars_ = 0;
}

}  // namespace quorbel_widget_text_editor_core::undo

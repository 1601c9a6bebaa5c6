#pragma once
// Editing one cursor among several: every other cursor is shifted by the
// edit's effect, so each keeps its place in the text.

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "text-editor/state.hpp"

namespace quorbel_widget_text_editor::state {

class EditorState::Edits {
 public:
  // Cursor i: 0 is the primary, i > 0 the extra cursor i - 1.
  static Cursor& nth(EditorState& s, std::size_t i) { return i == 0 ? s.cursor : s.extra_cursors[i - 1]; }
  static std::size_t count(const EditorState& s) { return 1 + s.extra_cursors.size(); }

  // Runs `op(buffer, cursor i)`, which returns an optional delta, and shifts
  // the other cursors by it. Neither records nor pushes the delta.
  template <class Op>
  static std::optional<EditDelta> at_one(EditorState& s, std::size_t i, Op&& op) {
    const std::size_t n = count(s);
    std::vector<Marks> marks;
    if (n > 1) {
      marks.reserve(n);
      for (std::size_t j = 0; j < n; ++j) marks.push_back(marks_of(s.buffer, nth(s, j)));
    }
    std::optional<EditDelta> d = op(s.buffer, nth(s, i));
    if (d && n > 1) shift_others(s, marks, i, *d);
    return d;
  }

  // Runs `op` at every cursor, highest caret offset first (ties: the primary,
  // then the extra cursors in order), recording and pushing each delta as its
  // own step; then dedupes. True when any cursor produced an edit.
  template <class Op>
  static bool at_every_cursor(EditorState& s, Op&& op, Coalesce coalesce) {
    const std::size_t n = count(s);
    std::vector<std::pair<std::size_t, std::size_t>> order;  // (cursor, caret offset)
    order.reserve(n);
    for (std::size_t i = 0; i < n; ++i) order.emplace_back(i, nth(s, i).offset(s.buffer));
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    bool changed = false;
    for (const auto& [i, offset] : order) {
      std::optional<EditDelta> d = at_one(s, i, op);
      if (!d) continue;
      record(s, *d);
      s.undo.push_coalesce(std::move(*d), coalesce);
      changed = true;
    }
    s.dedupe_cursors();
    return changed;
  }

  // Appends the delta's input edit to the pending ones.
  static void record(EditorState& s, const EditDelta& d) { record(s, d.at, d.removed, d.inserted); }
  static void record(EditorState& s, std::size_t at, std::string_view removed, std::string_view inserted);
  // Forgets the pending edits and the parse trees: the next highlight parses from nothing.
  static void drop_trees(EditorState& s);

 private:
  struct Marks {
    std::size_t caret;
    std::optional<std::size_t> anchor;
  };
  static Marks marks_of(const Buffer& buf, const Cursor& c);
  static void shift_others(EditorState& s, const std::vector<Marks>& before, std::size_t edited,
                           const EditDelta& d);
};

// The input edit of `removed` replaced by `inserted` at byte `b` (line r, byte column c).
InputEdit input_edit_of(std::size_t b, std::size_t r, std::size_t c, std::string_view removed,
                        std::string_view inserted);

}  // namespace quorbel_widget_text_editor::state

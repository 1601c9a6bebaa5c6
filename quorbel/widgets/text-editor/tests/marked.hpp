/*
 * Turns marked strings into editor states and back, and gives googletest readable output for types
 * the tests compare. Marks are placed by character offset into the text without its marks, so
 * state and render must count UTF-8 characters the same way. The three mark characters can't occur
 * in the text itself, and anchors of extra cursors aren't rendered.
 */
#pragma once
// Editor states written as marked texts, for tables of cases: "|" is the
// primary caret, "<" the primary's anchor and "^" an extra caret. A state is
// rendered back in the same notation (at one offset: "<", then "|", then "^").

#include <algorithm>
#include <ostream>
#include <string>
#include <string_view>

#include "text-editor/state.hpp"

namespace quorbel_widget_text_editor::state {
// googletest finds PrintTo by argument-dependent lookup, so the overloads have to stand in the
// namespaces of their types.
inline void PrintTo(KeyResult r, std::ostream* os) {
  *os << "KeyResult " << static_cast<int>(r);
}
}  // namespace quorbel_widget_text_editor::state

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

namespace marked {

using quorbel_widget_text_editor::state::EditorOptions;
using quorbel_widget_text_editor::state::EditorState;
using quorbel_widget_text_editor_core::cursor::Cursor;

inline Cursor caret_at(const EditorState& s, std::size_t offset) {
  Cursor c;
  const auto p = s.buffer.offset_to_pos(offset);
  c.line = p.line;
  c.col = p.col;
  c.goal_col = p.col;
  return c;
}

inline EditorState state(std::string_view marked, EditorOptions options = {}) {
  std::string text;
  std::size_t caret = 0;
  std::optional<std::size_t> anchor;
  std::vector<std::size_t> extras;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < marked.size(); ++i) {
    const char ch = marked[i];
    if (ch == '|') {
      caret = chars;
    } else if (ch == '<') {
      anchor = chars;
    } else if (ch == '^') {
      extras.push_back(chars);
    } else {
      text += ch;
      // Continuation bytes (10xxxxxx) don't count: "é" is two bytes but one character.
      if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++chars;
    }
  }
  EditorState s = EditorState::with_options(options);
  // The buffer is filled first, since the offsets are resolved against it. Bypassing
  // EditorState::set_text keeps the revision at 0.
  s.buffer.set_text(text);
  s.cursor = caret_at(s, caret);
  if (anchor) s.cursor.anchor = s.buffer.offset_to_pos(*anchor);
  for (std::size_t e : extras) s.extra_cursors.push_back(caret_at(s, e));
  return s;
}

inline std::string render(const EditorState& s) {
  const std::string text = s.buffer.text();
  std::vector<std::pair<std::size_t, char>> marks;  // (char offset, mark)
  if (s.cursor.anchor) marks.emplace_back(s.buffer.pos_to_offset(*s.cursor.anchor), '<');
  marks.emplace_back(s.cursor.offset(s.buffer), '|');
  for (const Cursor& c : s.extra_cursors) marks.emplace_back(c.offset(s.buffer), '^');
  // Marks were added in the order "<", "|", "^", and a stable sort keeps it at equal offsets.
  std::stable_sort(marks.begin(), marks.end(), [](auto a, auto b) { return a.first < b.first; });
  std::string out;
  std::size_t chars = 0, next = 0;
  // Runs one step past the last byte, so that marks at the end of the text are written too.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    const bool boundary = i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (boundary) {
      while (next < marks.size() && marks[next].first == chars) out += marks[next++].second;
      ++chars;
    }
    if (i < text.size()) out += text[i];
  }
  return out;
}

}  // namespace marked

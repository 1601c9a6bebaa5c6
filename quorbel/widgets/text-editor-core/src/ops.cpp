/*
 * Carries out the editing commands: each changes the buffer and the cursor together and returns an
 * EditDelta that can replay or reverse the change. A delta holds the cursor before and after, the
 * removed and inserted text, and the character offset where both begin. Commands therefore copy
 * the cursor and slice the old text before they touch the buffer. An empty optional means that
 * nothing was changed. Small edits go through replace_selection or remove_range, while line
 * commands rebuild a whole block. Deltas hold absolute offsets, so they must be undone in the
 * reverse of the order they were made.
 */
#include "text-editor-core/ops.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "caret.hpp"
#include "text_lines.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::ops {
namespace {

// Buffer offsets count characters while string sizes count bytes, so text lengths pass through
// here before they are added to an offset.
std::size_t chars(std::string_view t) {
  return unicode::count_chars(t);
}

std::size_t last_line(const Buffer& buf) {
  return buf.len_lines() - 1;
}

// A plain caret at the offset, its column kept as the goal.
void caret_to(Cursor& cur, const Buffer& buf, std::size_t offset) {
  detail::caret_at_offset(cur, buf, offset);
  cur.anchor.reset();
}

// A plain caret on the line at min(column, its length).
void caret_on_line(Cursor& cur, const Buffer& buf, std::size_t line, std::size_t col) {
  cur.line = line;
  cur.col = std::min(col, buf.line_len_chars(line));
  cur.goal_col = cur.col;
  cur.anchor.reset();
}

struct Block {
  std::size_t first, last;  // lines, inclusive
  std::size_t start, end;   // char offsets: first line's start to the next line's start
};

Block block_of(const Buffer& buf, std::size_t a, std::size_t b) {
  const std::size_t first = std::min({a, b, last_line(buf)});
  const std::size_t last = std::min(std::max(a, b), last_line(buf));
  return {first, last, buf.line_to_char(first), buf.line_to_char(last + 1)};
}

// The lines joined to replace the text [start, end) of the buffer, kept apart
// from the characters on either side.
std::string lines_for(const Buffer& buf, std::size_t start, std::size_t end,
                      std::span<const std::string> lines) {
  // Looks at the characters just outside the range, so it must run while the buffer still holds
  // the old text that `start` and `end` refer to.
  return detail::join_lines_apart(lines, start > 0 ? buf.char_at(start - 1) : std::nullopt, buf.char_at(end));
}

EditDelta delta_of(const Cursor& before, const Cursor& after, std::string removed, std::string inserted,
                   std::size_t at) {
  return EditDelta{before, after, std::move(removed), std::move(inserted), at};
}

// `caret` is an offset in the text as it is after the deletion.
std::optional<EditDelta> remove_range(Buffer& buf, Cursor& cur, std::size_t from, std::size_t to,
                                      std::size_t caret) {
  const Cursor before = cur;
  std::string removed = buf.slice(from, to);
  buf.delete_range(from, to);
  caret_to(cur, buf, caret);
  return delta_of(before, cur, std::move(removed), {}, from);
}

}  // namespace

// Expects the buffer as it was before the edit. With `at` 3, "ab" removed and "xyz" inserted, it
// deletes 3 to 5 and inserts at 3; undo then deletes 3 to 6 and puts "ab" back. The clamps keep
// the ranges inside a buffer that is shorter than expected.
void EditDelta::apply(Buffer& buf, Cursor& cur) const {
  const std::size_t end = std::min(at + chars(removed), buf.len_chars());
  if (at < end) buf.delete_range(at, end);
  if (!inserted.empty()) buf.insert(std::min(at, buf.len_chars()), inserted);
  cur = after;
}

void EditDelta::undo(Buffer& buf, Cursor& cur) const {
  const std::size_t end = std::min(at + chars(inserted), buf.len_chars());
  if (at < end) buf.delete_range(at, end);
  if (!removed.empty()) buf.insert(std::min(at, buf.len_chars()), removed);
  cur = before;
}

std::string indent_str(IndentWith with, std::size_t width) {
  // The width matters only for spaces; a TAB indent is a single character.
  return with == IndentWith::Spaces ? std::string(width, ' ') : std::string("\t");
}

// With no selection `s` equals `e` and this is a plain insertion; with empty text it is a plain
// deletion. Replacing 1 to 3 of "hello" by "XYZ" records "el" as removed and leaves the caret at
// 4.
EditDelta replace_selection(Buffer& buf, Cursor& cur, std::string_view text) {
  const Cursor before = cur;
  // What goes into the buffer is what the delta records.
  std::string t = unicode::to_valid_utf8(text);
  const auto [s, e] = cur.selection_range(buf);
  std::string removed = buf.slice(s, e);
  if (s != e) buf.delete_range(s, e);
  if (!t.empty()) buf.insert(s, t);
  caret_to(cur, buf, std::min(s + chars(t), buf.len_chars()));
  return delta_of(before, cur, std::move(removed), std::move(t), s);
}

std::optional<EditDelta> delete_backward(Buffer& buf, Cursor& cur) {
  if (cur.has_selection()) return replace_selection(buf, cur, {});
  const std::size_t o = cur.offset(buf);
  if (o == 0) return std::nullopt;
  return remove_range(buf, cur, o - 1, o, o - 1);
}

std::optional<EditDelta> delete_forward(Buffer& buf, Cursor& cur) {
  if (cur.has_selection()) return replace_selection(buf, cur, {});
  const std::size_t o = cur.offset(buf);
  if (o >= buf.len_chars()) return std::nullopt;
  std::string removed = buf.slice(o, o + 1);
  buf.delete_range(o, o + 1);
  // Text after the caret goes away, so the caret's own position stays valid and one cursor serves
  // as both before and after.
  return delta_of(cur, cur, std::move(removed), {}, o);
}

std::optional<EditDelta> delete_word_backward(Buffer& buf, Cursor& cur) {
  if (cur.has_selection()) return replace_selection(buf, cur, {});
  const std::size_t o = cur.offset(buf);
  if (o == 0) return std::nullopt;
  // The word movement runs on a copy, which finds the boundary while the real cursor stays
  // unchanged for the delta.
  Cursor probe = cur;
  probe.move_word_left(buf, cursor::Extend::No);
  const std::size_t p = probe.offset(buf);
  if (p == o) return std::nullopt;
  return remove_range(buf, cur, p, o, p);
}

std::optional<EditDelta> delete_word_forward(Buffer& buf, Cursor& cur) {
  if (cur.has_selection()) return replace_selection(buf, cur, {});
  const std::size_t o = cur.offset(buf);
  if (o >= buf.len_chars()) return std::nullopt;
  Cursor probe = cur;
  probe.move_word_right(buf, cursor::Extend::No);
  const std::size_t p = probe.offset(buf);
  if (p == o) return std::nullopt;
  const Cursor before = cur;
  std::string removed = buf.slice(o, p);
  buf.delete_range(o, p);
  // Cleared only after `before` was copied, so an undo restores the anchor as it was.
  cur.anchor.reset();
  return delta_of(before, cur, std::move(removed), {}, o);
}

EditDelta insert_newline_auto_indent(Buffer& buf, Cursor& cur) {
  const std::string line = buf.line(cur.line);
  const std::size_t n = line.find_first_not_of(" \t");
  std::string text = "\n";
  // Copies the leading spaces and TABs of the cursor's line, read before any selection is
  // replaced: on "    foo" the inserted text is a break and four spaces. A line of nothing else is
  // copied whole.
  text.append(line, 0, n == std::string::npos ? line.size() : n);
  return replace_selection(buf, cur, text);
}

EditDelta indent_or_insert_tab(Buffer& buf, Cursor& cur, IndentWith with, std::size_t width) {
  const std::string unit = indent_str(with, width);
  // Only a selection across lines indents them; within one line the unit replaces the selection.
  if (!cur.anchor || cur.anchor->line == cur.line) return replace_selection(buf, cur, unit);

  const Cursor before = cur;
  const Block b = block_of(buf, cur.anchor->line, cur.line);
  std::string removed = buf.slice(b.start, b.end);
  // Bottom up, so the starts of the lines still to do stay where they are.
  for (std::size_t l = b.last + 1; l-- > b.first;) buf.insert(buf.line_to_char(l), unit);
  // The unit is ASCII, so its byte size is also its character count: three lines with four spaces
  // each grow the block by 12, and the slice below must reach that much further.
  const std::size_t grown = unit.size() * (b.last - b.first + 1);
  cur.anchor->col += unit.size();
  cur.col += unit.size();
  cur.goal_col = cur.col;
  return delta_of(before, cur, std::move(removed), buf.slice(b.start, b.end + grown), b.start);
}

std::optional<EditDelta> dedent(Buffer& buf, Cursor& cur, IndentWith with, std::size_t width) {
  const Block b = cur.anchor ? block_of(buf, cur.anchor->line, cur.line) : block_of(buf, cur.line, cur.line);
  const Cursor before = cur;
  std::string old_block = buf.slice(b.start, b.end);
  std::vector<std::string> lines;
  std::string removed;
  for (std::size_t l = b.first; l <= b.last; ++l) {
    std::string text = buf.line(l);
    std::size_t n = 0;
    // Takes at most `width` spaces, or fewer if the line has fewer; the TAB mode takes one TAB at
    // most.
    if (with == IndentWith::Spaces) {
      while (n < width && n < text.size() && text[n] == ' ') ++n;
    } else if (text.starts_with('\t')) {
      n = 1;
    }
    removed.append(text, 0, n);
    lines.push_back(text.substr(n));
  }
  const std::size_t total = removed.size();  // spaces and TABs: one byte each
  // Leaves before the buffer is touched when no line had indentation to lose.
  if (total == 0) return std::nullopt;
  std::string new_block = lines_for(buf, b.start, b.end, lines);
  buf.delete_range(b.start, b.end);
  buf.insert(b.start, new_block);

  const std::size_t h = total / (b.last - b.first + 1);
  // Has to run after the insertion, because it clamps against the new line lengths. The test
  // against `h` keeps the unsigned column from wrapping below zero.
  auto shifted = [&](std::size_t col, std::size_t line) {
    return std::min(col > h ? col - h : 0, buf.line_len_chars(line));
  };
  cur.col = shifted(cur.col, cur.line);
  cur.goal_col = cur.col;
  if (cur.anchor) cur.anchor->col = shifted(cur.anchor->col, cur.anchor->line);
  // If one line lost nothing but its indentation, the delta records just that: "    x" at width 4
  // stores four removed spaces and no inserted text. Otherwise the whole block is stored, before
  // and after.
  if (b.first == b.last && old_block == removed + new_block)
    return delta_of(before, cur, std::move(removed), {}, b.start);
  return delta_of(before, cur, std::move(old_block), std::move(new_block), b.start);
}

std::optional<EditDelta> toggle_line_comment(Buffer& buf, Cursor& cur, std::string_view prefix_text) {
  const std::string prefix = unicode::to_valid_utf8(prefix_text);
  // Each line starts with an empty prefix, so there would be nothing to toggle.
  if (prefix.empty()) return std::nullopt;
  const auto [s, e] = cur.selection_range(buf);
  const std::size_t first = buf.char_to_line(s);
  const std::size_t last = e > s ? buf.char_to_line(e - 1) : first;
  const Block b = block_of(buf, first, last);
  const std::string old_block = buf.slice(b.start, b.end);
  const auto lines = detail::split_lines(old_block);

  // Uncomments only if each non-blank line already has the prefix after its indentation; a single
  // line without it makes the whole block get commented.
  bool uncomment = true;
  for (std::string_view l : lines) {
    if (!detail::is_blank(l) && !l.substr(detail::leading_white_space(l)).starts_with(prefix)) {
      uncomment = false;
      break;
    }
  }
  std::vector<std::string> new_lines;
  new_lines.reserve(lines.size());
  for (std::string_view l : lines) {
    std::string& line = new_lines.emplace_back();
    if (detail::is_blank(l)) {
      line = l;
      continue;
    }
    const std::size_t ws = detail::leading_white_space(l);
    line = l.substr(0, ws);
    std::string_view rest = l.substr(ws);
    if (uncomment) {
      // The check above proved that the prefix is there. One space goes with it, matching the one
      // added below: "  x" becomes "  // x" and returns to "  x".
      rest.remove_prefix(prefix.size());
      if (rest.starts_with(' ')) rest.remove_prefix(1);
    } else {
      line += prefix;
      line += ' ';
    }
    line += rest;
  }
  std::string new_block = lines_for(buf, b.start, b.end, new_lines);
  if (new_block == old_block) return std::nullopt;

  const Cursor before = cur;
  buf.delete_range(b.start, b.end);
  buf.insert(b.start, new_block);
  caret_on_line(cur, buf, std::min(cur.line, last_line(buf)), cur.col);
  return delta_of(before, cur, old_block, std::move(new_block), b.start);
}

EditDelta duplicate_line(Buffer& buf, Cursor& cur) {
  const Cursor before = cur;
  const std::size_t l = std::min(cur.line, last_line(buf));
  const std::string t = buf.line(l);
  // A line that ends with its break is copied whole; the last line gets one.
  const std::size_t at = buf.line_to_char(l) + chars(t);
  const std::string copy[] = {detail::trailing_break(t) > 0 ? t : "\n" + t};
  std::string insertion = lines_for(buf, at, at, copy);
  buf.insert(at, insertion);
  caret_on_line(cur, buf, l + 1, cur.col);
  return delta_of(before, cur, {}, std::move(insertion), at);
}

std::optional<LineSwap> swap_lines_text(const Buffer& buf, std::size_t i) {
  if (i + 1 >= buf.len_lines()) return std::nullopt;
  const std::string a = buf.line(i);
  const std::string b = buf.line(i + 1);
  LineSwap swap{a + b, buf.line_to_char(i), {}};
  std::array<std::string, 2> swapped{b, a};
  if (detail::trailing_break(b) == 0) {
    // B is the last line: it takes A's break, and A goes last without one.
    const std::size_t br = detail::trailing_break(a);
    // With "one\n" and "two" the break moves to the front of A, so the joined result is "two\none"
    // and the text still ends without a break.
    swapped[1] = a.substr(a.size() - br) + a.substr(0, a.size() - br);
  }
  swap.inserted = lines_for(buf, swap.at, buf.line_to_char(i + 2), swapped);
  return swap;
}

namespace {

// Swaps line `swap_at` with the one below it and puts the caret on `target`, so it follows the
// moved line.
std::optional<EditDelta> move_line(Buffer& buf, Cursor& cur, std::size_t swap_at, std::size_t target) {
  auto swap = swap_lines_text(buf, swap_at);
  if (!swap) return std::nullopt;
  const Cursor before = cur;
  buf.delete_range(swap->at, swap->at + chars(swap->removed));
  buf.insert(swap->at, swap->inserted);
  caret_on_line(cur, buf, target, cur.col);
  return delta_of(before, cur, std::move(swap->removed), std::move(swap->inserted), swap->at);
}

}  // namespace

std::optional<EditDelta> move_line_up(Buffer& buf, Cursor& cur) {
  const std::size_t l = std::min(cur.line, last_line(buf));
  // Without this, `l - 1` would wrap, and `i + 1` in swap_lines_text would wrap back to 0 and pass
  // its bounds check.
  if (l == 0) return std::nullopt;
  return move_line(buf, cur, l - 1, l - 1);
}

std::optional<EditDelta> move_line_down(Buffer& buf, Cursor& cur) {
  const std::size_t l = std::min(cur.line, last_line(buf));
  // The last line needs no test here: swap_lines_text finds no line below it and returns nothing.
  return move_line(buf, cur, l, l + 1);
}

}  // namespace quorbel_widget_text_editor_core::ops

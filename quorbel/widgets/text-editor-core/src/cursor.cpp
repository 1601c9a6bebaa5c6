/*
 * Moves a caret through a buffer and sets the selection, which runs between the anchor and the
 * caret. A move settles the anchor first and changes line and column afterwards. Horizontal moves
 * and jumps also store the new column as the goal column; vertical and page moves only read it, so
 * the caret can return to that column after crossing shorter lines. Word moves work on character
 * offsets and turn the result back into a position at the end.
 */
#include "text-editor-core/cursor.hpp"

#include <algorithm>

#include "caret.hpp"
#include "text-editor-core/char_class.hpp"
#include "text_lines.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::cursor {
namespace {

// Must run before the caret moves, since a new anchor takes the current position. An anchor
// already set is kept, so repeated extending moves grow the selection from the same end.
void settle_anchor(Cursor& c, Extend extend) {
  if (extend == Extend::No) {
    c.anchor.reset();
  } else if (!c.anchor) {
    c.anchor = c.pos();
  }
}

std::size_t last_line(const Buffer& buf) {
  return buf.len_lines() - 1;
}

}  // namespace

void Cursor::move_left(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  if (col > 0) {
    --col;
  } else if (line > 0) {
    --line;
    col = buf.line_len_chars(line);
  }
  goal_col = col;
}

void Cursor::move_right(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  if (line < buf.len_lines() && col < buf.line_len_chars(line)) {
    ++col;
  } else if (line + 1 < buf.len_lines()) {
    ++line;
    col = 0;
  }
  goal_col = col;
}

void Cursor::move_up(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  if (line > 0) {
    --line;
    // The goal column stays as it was: with a goal of 10, a line of 3 characters puts the caret at
    // 3, and a line of 20 above it puts it back at 10.
    col = std::min(buf.line_len_chars(line), goal_col);
  } else {
    // The goal column is not reset here, so a later move down still aims for it.
    col = 0;
  }
}

void Cursor::move_down(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  if (line + 1 < buf.len_lines()) {
    ++line;
    col = std::min(buf.line_len_chars(line), goal_col);
  } else {
    col = buf.line_len_chars(line);
  }
}

void Cursor::move_home(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  std::size_t first = 0;
  for (char32_t c : unicode::decode_utf8(buf.line(line))) {
    // LF counts as white space, so it needs its own test to end the indentation.
    if (c == U'\n' || !unicode::is_white_space(c)) break;
    ++first;
  }
  first = std::min(first, buf.line_len_chars(line));
  // Toggles between the indentation and column 0: with 3 leading spaces, column 3 goes to 0 and
  // any other column goes to 3.
  col = col == first ? 0 : first;
  goal_col = col;
}

void Cursor::move_end(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  col = buf.line_len_chars(line);
  goal_col = col;
}

void Cursor::move_doc_start(const Buffer&, Extend extend) {
  settle_anchor(*this, extend);
  line = 0;
  col = 0;
  goal_col = 0;
}

void Cursor::move_doc_end(const Buffer& buf, Extend extend) {
  settle_anchor(*this, extend);
  line = last_line(buf);
  col = buf.line_len_chars(line);
  goal_col = col;
}

void Cursor::move_page_up(const Buffer& buf, std::size_t page, Extend extend) {
  settle_anchor(*this, extend);
  line = line > page ? line - page : 0;
  col = std::min(buf.line_len_chars(line), goal_col);
}

void Cursor::move_page_down(const Buffer& buf, std::size_t page, Extend extend) {
  settle_anchor(*this, extend);
  const std::size_t last = last_line(buf);
  line = page >= last || line >= last - page ? last : line + page;  // min(last, line + page), no overflow
  col = std::min(buf.line_len_chars(line), goal_col);
}

void Cursor::move_word_left(const Buffer& buf, Extend extend) {
  std::size_t o = offset(buf);
  settle_anchor(*this, extend);
  auto it = buf.chars_from(o);
  // Skip what lies between words (not across an LF), then the word itself.
  for (auto c = it.prev(); c && *c != U'\n' && !is_word_char(*c); c = it.prev()) --o;
  // The first loop's iterator has already stepped over the character that stopped it, so a fresh
  // one starts at the new offset. In "foo  bar" from offset 5, the loops reach 3 and then 0.
  it = buf.chars_from(o);
  for (auto c = it.prev(); c && is_word_char(*c); c = it.prev()) --o;
  detail::caret_at_offset(*this, buf, o);
}

void Cursor::move_word_right(const Buffer& buf, Extend extend) {
  std::size_t o = offset(buf);
  settle_anchor(*this, extend);
  auto it = buf.chars_from(o);
  // The reverse order of the move left: the rest of the word first, then the gap, so the caret
  // lands on the start of the next word. In "foo  bar" it goes from 0 to 3, then to 5.
  for (auto c = it.next(); c && is_word_char(*c); c = it.next()) ++o;
  it = buf.chars_from(o);
  for (auto c = it.next(); c && *c != U'\n' && !is_word_char(*c); c = it.next()) ++o;
  detail::caret_at_offset(*this, buf, o);
}

void Cursor::set_caret(const Buffer& buf, std::size_t l, std::size_t c) {
  line = std::min(l, last_line(buf));
  col = std::min(c, buf.line_len_chars(line));
  goal_col = col;
  anchor.reset();
}

void Cursor::select_word(const Buffer& buf, std::size_t l, std::size_t c) {
  const std::size_t o = buf.pos_to_offset(l, c);
  const std::size_t len = buf.len_chars();
  const auto before = o > 0 ? buf.char_at(o - 1) : std::nullopt;
  const auto at = buf.char_at(o);

  // The class picked here decides how far the selection spreads both ways. In "foo bar" at offset
  // 3 the word before wins over the space, which selects 0 to 3.
  std::optional<CharClass> cls;
  if (at) {
    if (before && *before != U'\n' && is_word_char(*before)) {
      cls = CharClass::Word;  // right after a word, that word wins
    } else if (*at != U'\n') {
      cls = char_class(*at);
    }
  } else if (o == len && before && *before != U'\n') {
    // At the end of the text there is no character ahead, so the one before decides.
    cls = char_class(*before);
  }
  // Reached in an empty text, or beside an LF with no word before it: the caret is placed and
  // nothing is selected.
  if (!cls) {
    detail::caret_at_offset(*this, buf, o);
    anchor.reset();
    return;
  }

  std::size_t start = o, end = o;
  auto it = buf.chars_from(o);
  for (auto ch = it.prev(); ch && char_class(*ch) == *cls && *ch != U'\n'; ch = it.prev()) --start;
  it = buf.chars_from(o);
  for (auto ch = it.next(); ch && char_class(*ch) == *cls && *ch != U'\n'; ch = it.next()) ++end;
  anchor = buf.offset_to_pos(start);
  detail::caret_at_offset(*this, buf, end);
}

void Cursor::select_paragraph(const Buffer& buf, std::size_t l, std::size_t) {
  const std::size_t last = last_line(buf);
  const std::size_t at = std::min(l, last);
  std::size_t first = at, end = at;
  // A blank line is selected alone; otherwise the range grows both ways up to the nearest blank
  // lines or the ends of the text.
  if (!detail::is_blank(buf.line(at))) {
    while (first > 0 && !detail::is_blank(buf.line(first - 1))) --first;
    while (end + 1 < buf.len_lines() && !detail::is_blank(buf.line(end + 1))) ++end;
  }
  anchor = Pos{first, 0};
  line = end;
  col = buf.line_len_chars(end);
  goal_col = col;
}

std::pair<std::size_t, std::size_t> Cursor::selection_range(const Buffer& buf) const {
  const std::size_t caret = offset(buf);
  if (!anchor) return {caret, caret};
  // The caret may lie before the anchor, so the two offsets are put in order.
  const std::size_t a = buf.pos_to_offset(*anchor);
  return {std::min(a, caret), std::max(a, caret)};
}

}  // namespace quorbel_widget_text_editor_core::cursor

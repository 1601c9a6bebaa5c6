/*
 * Checks where each caret move lands, what it does to the selection anchor and which goal column
 * it leaves behind. Most tests build a buffer, place the caret and compare its position after one
 * or more moves. A move that extends keeps or sets the anchor, a plain move drops it, and a
 * selection exists when the anchor differs from the caret.
 */
#include "text-editor-core/cursor.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::cursor::Cursor;
using quorbel_widget_text_editor_core::cursor::Extend;

Cursor at(const Buffer& b, std::size_t line, std::size_t col) {
  Cursor c;
  c.set_caret(b, line, col);
  return c;
}

// Takes the move as a member pointer so that one table can cover both directions, and compares
// offsets, so a case needs no line and column.
std::size_t offset_after(const Buffer& b, std::size_t from, void (Cursor::*move)(const Buffer&, Extend)) {
  const Pos p = b.offset_to_pos(from);
  Cursor c = at(b, p.line, p.col);
  (c.*move)(b, Extend::No);
  return c.offset(b);
}

TEST(Cursor, ExtendingAtTheStartSetsAnEqualAnchor) {
  const Buffer b = Buffer::from_str("abc");
  Cursor c;
  // The caret cannot move here, yet the anchor is set; being equal to the caret, it selects
  // nothing.
  c.move_left(b, Extend::Yes);
  EXPECT_EQ(c.anchor, (Pos{0, 0}));
  EXPECT_EQ(c.pos(), (Pos{0, 0}));
  EXPECT_FALSE(c.has_selection());

  Cursor d = at(b, 0, 1);
  d.move_right(b, Extend::Yes);
  d.move_left(b, Extend::Yes);
  EXPECT_EQ(d.anchor, (Pos{0, 1}));
  EXPECT_FALSE(d.has_selection());
  // The anchor stayed at column 1 while the caret went to 2 and back, so this step selects from 0
  // to 1.
  d.move_left(b, Extend::Yes);
  EXPECT_TRUE(d.has_selection());
  EXPECT_EQ(d.selection_range(b), (std::pair<std::size_t, std::size_t>{0, 1}));
  d.move_right(b, Extend::No);
  EXPECT_EQ(d.anchor, std::nullopt);
}

TEST(Cursor, WordMoves) {
  struct Case {
    const char* text;
    std::size_t from;
    bool right;
    std::size_t to;
  };
  // Moving right passes the word and then what separates it from the next: "foo  bar" goes from 0
  // to 5. Moving left passes the separators first, so "x (y)" goes from 5 over the ")" to 3.
  const std::vector<Case> cases = {
      {"foo  bar", 0, true, 5},  {"foo  bar", 8, false, 5}, {"foo  bar", 5, false, 0},
      {"a.b", 0, true, 2},       {"ab\ncd", 3, false, 3},  // column 0 of a later line stays
      {"ab \ncd", 2, true, 3},   {"ab \ncd", 3, true, 3},  // stops before an LF
      {"ñandú_9 x", 0, true, 8}, {"x (y)", 5, false, 3},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    auto move = c.right ? &Cursor::move_word_right : &Cursor::move_word_left;
    EXPECT_EQ(offset_after(b, c.from, move), c.to) << c.text << " from " << c.from;
  }
}

TEST(Cursor, HomeTogglesBetweenIndentAndColumnZero) {
  struct Case {
    const char* text;
    std::size_t line, from, to;
  };
  // On a blank line the indent is the whole line, so Home goes to its end first. The no-break
  // space counts as indent as well.
  const std::vector<Case> cases = {
      {"    x", 0, 2, 4},     {"    x", 0, 4, 0},  {"    x", 0, 0, 4},
      {"a\n   ", 1, 1, 3},    {"a\n   ", 1, 3, 0},  // a blank last line
      {"\t\u00A0y", 0, 0, 2},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    Cursor cur = at(b, c.line, c.from);
    cur.move_home(b, Extend::No);
    EXPECT_EQ(cur.col, c.to) << c.text << " from " << c.from;
    EXPECT_EQ(cur.goal_col, c.to);
  }
}

TEST(Cursor, VerticalMovesKeepTheGoalColumn) {
  const Buffer b = Buffer::from_str("abcdef\nxy\nlonger line");
  Cursor c = at(b, 0, 5);
  c.move_up(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{0, 0}));
  // Going up from the first line puts the caret at column 0 but must not lose the goal, which the
  // long last line needs to return to column 5.
  EXPECT_EQ(c.goal_col, 5u);
  c.move_down(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{1, 2}));
  c.move_down(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{2, 5}));
  c.move_down(b, Extend::No);  // on the last line: to its end
  EXPECT_EQ(c.pos(), (Pos{2, 11}));
  EXPECT_EQ(c.goal_col, 5u);
}

TEST(Cursor, PageMovesStopAtTheEnds) {
  const Buffer b = Buffer::from_str("0\n1\n2\n3333333\n4\n5\n6\n7\n8\n9999");
  Cursor c = at(b, 3, 6);
  c.move_page_down(b, 12, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{9, 4}));
  c.move_page_up(b, 5, Extend::Yes);
  EXPECT_EQ(c.pos(), (Pos{4, 1}));
  EXPECT_EQ(c.anchor, (Pos{9, 4}));
  c.move_page_up(b, 100, Extend::Yes);
  EXPECT_EQ(c.pos(), (Pos{0, 1}));
  // The largest possible count must also stop at the last line.
  c.move_page_down(b, SIZE_MAX, Extend::No);
  EXPECT_EQ(c.line, 9u);
}

TEST(Cursor, DocumentEndsAndLineEnds) {
  const Buffer b = Buffer::from_str("ab\ncde");
  Cursor c = at(b, 0, 1);
  c.move_doc_end(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{1, 3}));
  c.move_doc_start(b, Extend::Yes);
  EXPECT_EQ(c.pos(), (Pos{0, 0}));
  EXPECT_EQ(c.anchor, (Pos{1, 3}));
  c.move_end(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{0, 2}));
  // The end of a line and the start of the next are one step apart, as the break between them is a
  // single move.
  c.move_right(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{1, 0}));
  c.move_left(b, Extend::No);
  EXPECT_EQ(c.pos(), (Pos{0, 2}));
}

TEST(Cursor, SelectWord) {
  struct Case {
    const char* text;
    std::size_t line, col;
    std::optional<Pos> anchor;
    Pos caret;
  };
  // Each case gives the expected anchor and caret. Next to a word the word wins over what follows
  // it, while between two characters of another kind the whole run is taken: column 2 of "a,,b"
  // selects 1 to 3.
  const std::vector<Case> cases = {
      {"foo bar", 0, 7, Pos{0, 4}, {0, 7}},   // at the end: the word before
      {"foo bar", 0, 3, Pos{0, 0}, {0, 3}},   // right after a word, that word
      {"foo  bar", 0, 4, Pos{0, 3}, {0, 5}},  // the run of spaces
      {"a,,b", 0, 1, Pos{0, 0}, {0, 1}},      {"a,,b", 0, 2, Pos{0, 1}, {0, 3}},
      {"x\n\ny", 1, 0, std::nullopt, {1, 0}},  // an empty line: a plain caret
      {"ab\ncd", 0, 2, Pos{0, 0}, {0, 2}},     // before the LF, after a word
      {"ab \ncd", 0, 3, Pos{0, 3}, {0, 3}},    // before the LF, after a space
      {"", 0, 0, std::nullopt, {0, 0}},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    Cursor cur;
    cur.select_word(b, c.line, c.col);
    // A missing anchor and one equal to the caret both mean no selection, so the test accepts
    // either.
    if (c.anchor == std::nullopt || *c.anchor == c.caret) {
      EXPECT_FALSE(cur.has_selection()) << c.text << " " << c.col;
    } else {
      EXPECT_EQ(cur.anchor, c.anchor) << c.text << " " << c.col;
    }
    EXPECT_EQ(cur.pos(), c.caret) << c.text << " " << c.col;
    EXPECT_EQ(cur.goal_col, c.caret.col);
  }
}

TEST(Cursor, SelectParagraph) {
  const Buffer b = Buffer::from_str("a\nbb\n  \nccc\ndd\n");
  Cursor c;
  c.select_paragraph(b, 2, 9);  // a blank line selects itself
  EXPECT_EQ(c.anchor, (Pos{2, 0}));
  EXPECT_EQ(c.pos(), (Pos{2, 2}));
  c.select_paragraph(b, 3, 0);
  EXPECT_EQ(c.anchor, (Pos{3, 0}));
  EXPECT_EQ(c.pos(), (Pos{4, 2}));  // excludes the last line's break
  c.select_paragraph(b, 0, 0);
  EXPECT_EQ(c.anchor, (Pos{0, 0}));
  EXPECT_EQ(c.pos(), (Pos{1, 2}));
  c.select_paragraph(b, 99, 0);  // past the end: the last (empty) line
  EXPECT_EQ(c.anchor, (Pos{5, 0}));
  EXPECT_EQ(c.pos(), (Pos{5, 0}));
}

TEST(Cursor, SelectionRangeClampsAStaleAnchor) {
  Buffer b = Buffer::from_str("long line\nx");
  Cursor c = at(b, 1, 1);
  c.anchor = Pos{0, 9};
  b.set_text("ab\nx");
  EXPECT_EQ(c.selection_range(b), (std::pair<std::size_t, std::size_t>{2, 4}));
  Cursor plain = at(b, 1, 0);
  EXPECT_EQ(plain.selection_range(b), (std::pair<std::size_t, std::size_t>{3, 3}));
}

TEST(Cursor, SetCaretClamps) {
  const Buffer b = Buffer::from_str("ab\ncde");
  Cursor c;
  c.anchor = Pos{0, 0};
  c.set_caret(b, 7, 9);
  EXPECT_EQ(c.pos(), (Pos{1, 3}));
  // The goal takes the clamped column, not the 9 that was asked for, and the old anchor is
  // dropped.
  EXPECT_EQ(c.goal_col, 3u);
  EXPECT_EQ(c.anchor, std::nullopt);
}

}  // namespace

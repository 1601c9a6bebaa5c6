/*
 * Checks the editing operations that change a Buffer and a Cursor together, in place, and describe
 * the change in an EditDelta. The tests build a buffer from a string, place a cursor, run one
 * operation and compare the text and position left behind. Operations that may find nothing to do
 * return an empty optional instead of a delta. Many results then go through expect_reversible,
 * which needs the buffer and cursor exactly as the operation left them. Lines and columns count
 * from 0, and columns count characters, not bytes. Many cases guard line breaks, because an LF
 * that lands after a lone CR would merge two breaks into one.
 */
#include "text-editor-core/ops.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::cursor::Cursor;
using namespace quorbel_widget_text_editor_core::ops;

// Sets goal_col together with col, so a cursor compared as a whole does not differ by a stale
// goal. The anchor keeps its default, which means no selection.
Cursor caret(std::size_t line, std::size_t col) {
  Cursor c;
  c.line = line;
  c.col = col;
  c.goal_col = col;
  return c;
}

// The line and column give the caret end of the selection. The anchor may lie before or after it:
// selection({0, 4}, 0, 1) covers the same text as selection({0, 1}, 0, 4).
Cursor selection(Pos anchor, std::size_t line, std::size_t col) {
  Cursor c = caret(line, col);
  c.anchor = anchor;
  return c;
}

// Undo gives back the text and cursor before; apply after that, those after.
void expect_reversible(Buffer& b, Cursor& c, const EditDelta& d, const std::string& before_text) {
  // The state after the operation has to be saved first, since the undo below overwrites both the
  // buffer and the cursor. On return they are back in that state.
  const std::string after_text = b.text();
  const Cursor after = c;
  EXPECT_EQ(d.after, after);
  d.undo(b, c);
  EXPECT_EQ(b.text(), before_text);
  EXPECT_EQ(c, d.before);
  d.apply(b, c);
  EXPECT_EQ(b.text(), after_text);
  EXPECT_EQ(c, after);
}

TEST(Ops, NothingToDeleteAtTheEnds) {
  Buffer b = Buffer::from_str("ab\ncd");
  Cursor start = caret(0, 0), end = caret(1, 2);
  EXPECT_EQ(delete_backward(b, start), std::nullopt);
  EXPECT_EQ(delete_forward(b, end), std::nullopt);
  EXPECT_EQ(delete_word_backward(b, start), std::nullopt);
  EXPECT_EQ(delete_word_forward(b, end), std::nullopt);
  // Word deletion does not cross a line break: at the start of a line or just before its LF there
  // is nothing to delete, although delete_backward would join the lines there.
  Cursor line_start = caret(1, 0), before_lf = caret(0, 2);
  EXPECT_EQ(delete_word_backward(b, line_start), std::nullopt);
  EXPECT_EQ(delete_word_forward(b, before_lf), std::nullopt);
  // An empty result must also mean that the text was left untouched.
  EXPECT_EQ(b.text(), "ab\ncd");
  EXPECT_EQ(line_start, caret(1, 0));
}

TEST(Ops, BackspaceAfterCrLfRemovesOneCharacterAtATime) {
  Buffer b = Buffer::from_str("a\r\nb");
  Cursor c = caret(1, 0);
  const auto d = delete_backward(b, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->removed, "\n");
  EXPECT_EQ(b.text(), "a\rb");
  EXPECT_EQ(b.len_lines(), 2u);  // the CR still ends the line
  EXPECT_EQ(c.pos(), (Pos{1, 0}));
  delete_backward(b, c);
  EXPECT_EQ(b.text(), "ab");
}

// An anchor equal to the caret selects nothing, so backspace removes the character before the
// caret, here "b", and clears the anchor.
TEST(Ops, BackspaceWithAnEmptySelection) {
  Buffer b = Buffer::from_str("abc");
  Cursor c = selection({0, 2}, 0, 2);
  const auto d = delete_backward(b, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(b.text(), "ac");
  EXPECT_EQ(c.anchor, std::nullopt);
  expect_reversible(b, c, *d, "abc");
}

TEST(Ops, DeletionsOfSelectionsAndWords) {
  // The deletions share one signature, so a plain function pointer can select the operation for
  // each case.
  struct Case {
    const char* text;
    Cursor cur;
    std::optional<EditDelta> (*op)(Buffer&, Cursor&);
    const char* after;
    Pos caret;
  };
  // Going back from column 9, the word deletion takes the two spaces and then "bar". Going forward
  // it takes the word and the space after it, or from column 3 of "foo, bar" the comma and the
  // space. With a selection, only the selected text goes and the caret lands on its lower end,
  // whichever end it was on.
  const std::vector<Case> cases = {
      {"foo bar  ", caret(0, 9), delete_word_backward, "foo ", {0, 4}},
      {"foo bar", caret(0, 0), delete_word_forward, "bar", {0, 0}},
      {"foo, bar", caret(0, 3), delete_word_forward, "foobar", {0, 3}},
      {"abcdef", selection({0, 1}, 0, 4), delete_forward, "aef", {0, 1}},
      {"abcdef", selection({0, 4}, 0, 1), delete_word_backward, "aef", {0, 1}},
      {"abc", caret(0, 1), delete_forward, "ac", {0, 1}},
      {"é€", caret(0, 2), delete_backward, "é", {0, 1}},
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = c.cur;
    const auto d = c.op(b, cur);
    ASSERT_TRUE(d) << c.text;
    EXPECT_EQ(b.text(), c.after) << c.text;
    EXPECT_EQ(cur.pos(), c.caret) << c.text;
    expect_reversible(b, cur, *d, c.text);
  }
}

TEST(Ops, DeleteForwardLeavesTheCursorAlone) {
  Buffer b = Buffer::from_str("abc");
  Cursor c = selection({0, 1}, 0, 1);
  // The goal of 7 differs from the column on purpose: an operation that reset it to the column
  // would give 1 and fail below.
  c.goal_col = 7;
  const auto d = delete_forward(b, c);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->before, d->after);
  EXPECT_EQ(c.goal_col, 7u);
}

TEST(Ops, EnterCopiesTheIndentation) {
  Buffer b = Buffer::from_str("    foo\n\tbar");
  // The caret stands inside the indentation, yet the new line gets all four spaces of the old one.
  // The two spaces right of the caret move down as well, so "foo" ends up six columns in.
  Cursor c = caret(0, 2);
  const auto d = insert_newline_auto_indent(b, c);
  EXPECT_EQ(d.inserted, "\n    ");
  EXPECT_EQ(b.text(),
            "  \n    "
            "  foo\n\tbar");
  EXPECT_EQ(c.pos(), (Pos{1, 4}));
  Cursor t = caret(2, 4);
  EXPECT_EQ(insert_newline_auto_indent(b, t).inserted, "\n\t");
}

TEST(Ops, TabInsertsOrIndentsABlock) {
  {
    Buffer b = Buffer::from_str("ab");
    Cursor c = caret(0, 1);
    // A full unit goes in whatever the column is: from column 1, a step to the next multiple of 2
    // would have been a single space.
    EXPECT_EQ(indent_or_insert_tab(b, c, IndentWith::Spaces, 2).inserted, "  ");
    Cursor t = caret(0, 0);
    EXPECT_EQ(indent_or_insert_tab(b, t, IndentWith::Tabs, 8).inserted, "\t");
    // The line is now "\ta  b". A selection within one line is replaced rather than indented:
    // columns 1 to 3 hold "a ", and two spaces take its place.
    Cursor s = selection({0, 1}, 0, 3);
    const auto d = indent_or_insert_tab(b, s, IndentWith::Spaces, 2);
    EXPECT_EQ(d.removed, "a ");
    EXPECT_EQ(b.text(), "\t   b");
  }
  {
    const std::string text = "zero\none\ntwo\nthree\nfour";
    Buffer b = Buffer::from_str(text);
    Cursor c = selection({1, 3}, 3, 0);
    const auto d = indent_or_insert_tab(b, c, IndentWith::Spaces, 2);
    EXPECT_EQ(b.text(), "zero\n  one\n  two\n  three\nfour");
    EXPECT_EQ(c.anchor, (Pos{1, 5}));
    EXPECT_EQ(c.pos(), (Pos{3, 2}));
    // The delta covers whole lines with their breaks, so it starts after the five characters of
    // "zero\n", and both ends of the selection move right by 2.
    EXPECT_EQ(d.at, 5u);
    EXPECT_EQ(d.removed, "one\ntwo\nthree\n");
    EXPECT_EQ(d.inserted, "  one\n  two\n  three\n");
    expect_reversible(b, c, d, text);
  }
}

TEST(Ops, Dedent) {
  struct Case {
    const char* text;
    Cursor cur;
    IndentWith with;
    std::size_t width;
    std::optional<const char*> after;
  };
  // At most one unit is removed: three spaces at width 2 leave one. In the last case, removing the
  // two spaces would put the LF right after the CR, and the pair would read as one break, so a CR
  // is added to keep three lines.
  const std::vector<Case> cases = {
      {"   x", caret(0, 3), IndentWith::Spaces, 2, " x"},
      {"\tx", caret(0, 1), IndentWith::Spaces, 2, std::nullopt},  // no TAB removed in space mode
      {"  x", caret(0, 1), IndentWith::Tabs, 4, std::nullopt},    // no space removed in TAB mode
      {"\t\tx", caret(0, 1), IndentWith::Tabs, 4, "\tx"},
      {"  x", caret(0, 1), IndentWith::Spaces, 0, std::nullopt},
      {"x", caret(0, 0), IndentWith::Spaces, 2, std::nullopt},
      {"a\r  \nb", caret(1, 2), IndentWith::Spaces, 2, "a\r\r\nb"},  // the lines stay apart
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = c.cur;
    const auto d = dedent(b, cur, c.with, c.width);
    ASSERT_EQ(d.has_value(), c.after.has_value()) << c.text;
    if (!d) {
      // A refused dedent must not have changed the text.
      EXPECT_EQ(b.text(), c.text);
      continue;
    }
    EXPECT_EQ(b.text(), *c.after);
    EXPECT_EQ(b.len_lines(), Buffer::from_str(c.text).len_lines());
    expect_reversible(b, cur, *d, c.text);
  }
}

TEST(Ops, DedentOverSeveralLinesMovesColumnsByTheAverage) {
  const std::string text = "a\n      b\nc";
  Buffer b = Buffer::from_str(text);
  Cursor c = selection({0, 1}, 2, 1);
  c.col = 1;
  const auto d = dedent(b, c, IndentWith::Spaces, 4);
  ASSERT_TRUE(d);
  EXPECT_EQ(b.text(), "a\n  b\nc");
  // 4 removed over 3 lines: columns move left by 1.
  EXPECT_EQ(c.anchor, (Pos{0, 0}));
  EXPECT_EQ(c.pos(), (Pos{2, 0}));
  // The delta replaces the three selected lines as a block, even though only the middle one lost
  // spaces; here that is the whole text.
  EXPECT_EQ(d->removed, text);
  expect_reversible(b, c, *d, text);
}

TEST(Ops, ToggleLineComment) {
  struct Case {
    const char* text;
    Cursor cur;
    std::optional<const char*> after;
  };
  // Markers are removed only when each non-blank line in the range has one. In "a\n// b" the first
  // line has none, so both gain one and the second becomes "// // b". Blank lines have no say and
  // stay as they are. The marker goes in after the indentation with one space behind it, and
  // removal also accepts a marker without that space, as in "//foo".
  const std::vector<Case> cases = {
      {"  foo", caret(0, 0), "  // foo"},
      {"  // foo", caret(0, 0), "  foo"},
      {"//foo", caret(0, 0), "foo"},
      {"a\n// b", selection({0, 0}, 1, 4), "// a\n// // b"},
      {"// a\n\n// b", selection({0, 0}, 2, 1), "a\n\nb"},
      {"  \n\t", selection({0, 0}, 1, 1), std::nullopt},                  // all blank
      {"x\nab\ncd\nef", selection({1, 2}, 3, 0), "x\n// ab\n// cd\nef"},  // ends at column 0: line 3 left out
      {"a\r\nb\rc", selection({0, 0}, 2, 1), "// a\r\n// b\r// c"},       // every break kind splits lines
      {"a\r//\nb", caret(1, 0), "a\r\r\nb"},                              // the lines stay apart
      {"//a\r//\nb", selection({0, 0}, 1, 1), "a\r\r\nb"},
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = c.cur;
    const auto d = toggle_line_comment(b, cur, "//");
    ASSERT_EQ(d.has_value(), c.after.has_value()) << c.text;
    if (!d) continue;
    EXPECT_EQ(b.text(), *c.after) << c.text;
    EXPECT_EQ(b.len_lines(), Buffer::from_str(c.text).len_lines()) << c.text;
    EXPECT_EQ(cur.anchor, std::nullopt);
    expect_reversible(b, cur, *d, c.text);
  }
  Buffer b = Buffer::from_str("x");
  Cursor c;
  EXPECT_EQ(toggle_line_comment(b, c, ""), std::nullopt);
}

TEST(Ops, ToggleKeepsTheCaretColumn) {
  Buffer b = Buffer::from_str("  foo");
  // The caret keeps its column number, not its place in the word: at column 3 it was after the
  // "f", and once "// " is inserted it stands inside the marker.
  Cursor c = caret(0, 3);
  toggle_line_comment(b, c, "//");
  EXPECT_EQ(c.pos(), (Pos{0, 3}));
  toggle_line_comment(b, c, "//");
  Cursor far = caret(0, 5);
  toggle_line_comment(b, far, "#");
  EXPECT_EQ(b.text(), "  # foo");
  toggle_line_comment(b, far, "#");
  EXPECT_EQ(far.pos(), (Pos{0, 5}));
}

TEST(Ops, DuplicateLine) {
  struct Case {
    const char* text;
    std::size_t line, col;
    const char* after;
    Pos caret;
  };
  // The caret moves to the copy and keeps its column, cut to the line's length: column 9 on "cd"
  // becomes 2. A last line without a break gets an LF between itself and the copy.
  const std::vector<Case> cases = {
      {"x", 0, 1, "x\nx", {1, 1}},
      {"ab\ncd", 0, 2, "ab\nab\ncd", {1, 2}},
      {"ab\r\ncd", 0, 1, "ab\r\nab\r\ncd", {1, 1}},
      {"ab\u2028cd", 0, 0, "ab\u2028ab\u2028cd", {1, 0}},  // the copy keeps its own break
      {"ab\ncd", 1, 9, "ab\ncd\ncd", {2, 2}},
      {"a\r", 1, 0, "a\r\r\n", {2, 0}},  // the copy's LF must not pair with the CR before it
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = caret(c.line, c.col);
    const auto d = duplicate_line(b, cur);
    EXPECT_EQ(b.text(), c.after) << c.text;
    EXPECT_EQ(cur.pos(), c.caret) << c.text;
    // Counting lines catches breaks that merged, which would leave the total unchanged instead of
    // one higher.
    EXPECT_EQ(b.len_lines(), Buffer::from_str(c.text).len_lines() + 1) << c.text;
    expect_reversible(b, cur, d, c.text);
  }
}

TEST(Ops, MoveLines) {
  struct Case {
    const char* text;
    std::size_t line;
    bool down;
    std::optional<const char*> after;
  };
  // A line normally travels with its own break. When the pair includes the unbroken last line, the
  // break stays between the two instead, so "a\nb" becomes "b\na". Moving past the top or the
  // bottom gives no delta.
  const std::vector<Case> cases = {
      {"a\nb", 0, true, "b\na"},
      {"a\nb", 1, false, "b\na"},
      {"a\nb", 0, false, std::nullopt},
      {"a\nb", 1, true, std::nullopt},
      {"a\nb\nc", 1, false, "b\na\nc"},
      {"a\r\nb", 1, false, "b\r\na"},           // the last line takes the pair's break
      {"a\nb\u2028c", 0, true, "b\u2028a\nc"},  // a line ending in LS keeps it
      // An LF that would land right after a lone CR gets a CR of its own, or
      // the two breaks would read as one CR LF and a line would vanish.
      {"a\rb\n", 1, true, "a\r\r\nb"},
      {"a\rb\n", 2, false, "a\r\r\nb"},
      {"a\rb\n\n", 0, true, "b\na\r\r\n"},
      {"\nb\rc", 0, true, "b\r\r\nc"},
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = caret(c.line, 1);
    const auto d = c.down ? move_line_down(b, cur) : move_line_up(b, cur);
    ASSERT_EQ(d.has_value(), c.after.has_value()) << c.text;
    if (!d) continue;
    EXPECT_EQ(b.text(), *c.after) << c.text;
    // The caret follows the moved line, so repeated moves keep carrying the same line.
    EXPECT_EQ(cur.line, c.down ? c.line + 1 : c.line - 1);
    EXPECT_LT(cur.line, b.len_lines());
    EXPECT_EQ(b.len_lines(), Buffer::from_str(c.text).len_lines());
    expect_reversible(b, cur, *d, c.text);
  }
}

TEST(Ops, SwapLinesText) {
  const Buffer b = Buffer::from_str("a\nb");
  EXPECT_EQ(swap_lines_text(b, 0), (LineSwap{"a\nb", 0, "b\na"}));
  EXPECT_EQ(swap_lines_text(b, 1), std::nullopt);
}

TEST(Ops, IndentStr) {
  // The width matters only for spaces; a tab indent is one TAB whatever the width.
  EXPECT_EQ(indent_str(IndentWith::Spaces, 4), "    ");
  EXPECT_EQ(indent_str(IndentWith::Spaces, 0), "");
  EXPECT_EQ(indent_str(IndentWith::Tabs, 4), "\t");
}

TEST(Ops, ReplaceSelectionStoresWhatWentIn) {
  Buffer b = Buffer::from_str("ab");
  Cursor c = caret(0, 1);
  // The byte FF is not valid UTF-8 and is stored as U+FFFD. The delta has to hold the stored text,
  // or redo would insert something else. Three characters went in at column 1, so the caret ends
  // at 4.
  const auto d = replace_selection(b, c, "x\xFFy");
  EXPECT_EQ(d.inserted, "x\uFFFDy");
  EXPECT_EQ(c.pos(), (Pos{0, 4}));
  expect_reversible(b, c, d, "ab");
}

TEST(Ops, ApplyAndUndoClampToTheText) {
  Buffer b = Buffer::from_str("abc");
  Cursor c;
  // This delta does not fit the text: it starts at 99 in a buffer of three characters and claims
  // to remove text that is not there. Apply finds nothing to take out and puts "q" at the end.
  const EditDelta d{caret(0, 0), caret(0, 1), "zzzzzz", "q", 99};
  d.apply(b, c);
  EXPECT_EQ(b.text(), "abcq");
  d.undo(b, c);
  EXPECT_EQ(b.text(), "abcqzzzzzz");  // nothing at 99 to take out; the removed text goes at the end
}

}  // namespace

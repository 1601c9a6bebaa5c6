/*
 * Runs the undo stack against a real buffer and cursor. An editing function changes both at once
 * and returns a step describing the change, which the test then hands to the stack, either to
 * stand alone or to merge with the step before it. Undo and redo apply the stored steps to the
 * same buffer and cursor, so steps have to be pushed in the order in which the edits were made.
 * Most checks count the steps or compare the text after going back and forth.
 */
#include "text-editor-core/undo.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::cursor::Cursor;
using namespace quorbel_widget_text_editor_core::ops;
using quorbel_widget_text_editor_core::undo::Coalesce;
using quorbel_widget_text_editor_core::undo::UndoStack;

// Starts from a default cursor, so nothing of an earlier caret, such as its anchor, is carried
// over.
Cursor caret(const Buffer& b, std::size_t line, std::size_t col) {
  Cursor c;
  c.set_caret(b, line, col);
  return c;
}

// Stands for a keystroke: the edit happens first, then its step is offered for merging with the
// last one.
void type(Buffer& b, Cursor& c, UndoStack& u, std::string_view text) {
  u.push_coalesce(replace_selection(b, c, text), Coalesce::Yes);
}

// Plain pushes never merge, so 300 edits make 300 steps and the oldest 44 are dropped. Their text
// stays in the buffer, out of reach of undo.
TEST(UndoStack, LimitKeepsTheNewestSteps) {
  Buffer b;
  Cursor c;
  UndoStack u;
  for (int i = 0; i < 300; ++i) u.push(replace_selection(b, c, "x"));
  ASSERT_EQ(u.undo_steps().size(), 256u);
  EXPECT_EQ(u.undo_steps().front().at, 44u);  // the 45th push is the oldest kept
  int undone = 0;
  while (u.undo(b, c)) ++undone;
  EXPECT_EQ(undone, 256);
  EXPECT_EQ(b.len_chars(), 44u);
}

// With no room for steps the edits still reach the buffer, and both ways of pushing keep nothing.
TEST(UndoStack, ZeroLimitKeepsNothing) {
  Buffer b;
  Cursor c;
  UndoStack u = UndoStack::with_capacity(0);
  u.push(replace_selection(b, c, "x"));
  u.push_coalesce(replace_selection(b, c, "y"), Coalesce::Yes);
  EXPECT_FALSE(u.undo(b, c));
  EXPECT_EQ(b.text(), "xy");
}

TEST(UndoStack, TypingMergesIntoOneStep) {
  Buffer b;
  Cursor c;
  UndoStack u;
  const Cursor first = c;
  for (auto ch : {"a", "b", "c"}) type(b, c, u, ch);
  ASSERT_EQ(u.undo_steps().size(), 1u);
  EXPECT_EQ(u.undo_steps()[0].inserted, "abc");
  // A merged step takes its earlier cursor from the first keystroke and its later one from the
  // last, so a single undo puts the caret back where typing began.
  EXPECT_EQ(u.undo_steps()[0].before, first);
  EXPECT_EQ(u.undo_steps()[0].after, c);
  EXPECT_TRUE(u.undo(b, c));
  EXPECT_EQ(b.text(), "");
  EXPECT_EQ(c, first);
  EXPECT_TRUE(u.redo(b, c));
  EXPECT_EQ(b.text(), "abc");
}

TEST(UndoStack, TypingStillMergesAfterUndoAndRedo) {
  Buffer b;
  Cursor c;
  UndoStack u;
  for (auto ch : {"ñ", "b"}) type(b, c, u, ch);
  Cursor elsewhere = caret(b, 0, 0);
  u.push(replace_selection(b, elsewhere, "xyz"));
  EXPECT_TRUE(u.undo(b, c));  // the run "ñb" is the last step again
  // Undoing the other edit leaves the caret elsewhere, and merging needs it at the end of the run.
  // That is column 2, as "ñ" counts as one character.
  c = caret(b, 0, 2);
  type(b, c, u, "c");
  ASSERT_EQ(u.undo_steps().size(), 1u);
  EXPECT_EQ(u.undo_steps()[0].inserted, "ñbc");
  EXPECT_TRUE(u.undo(b, c));
  EXPECT_TRUE(u.redo(b, c));
  type(b, c, u, "d");
  ASSERT_EQ(u.undo_steps().size(), 1u);
  EXPECT_EQ(b.text(), "ñbcd");
}

TEST(UndoStack, WhatEndsARunOfTyping) {
  struct Case {
    const char* name;
    // A plain function pointer, so the scripts capture nothing and work only on what they are
    // given.
    void (*script)(Buffer&, Cursor&, UndoStack&);
    std::size_t steps;
  };
  const std::vector<Case> cases = {
      {"caret jump",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         type(b, c, u, "ab");
         // The run ends at column 2, so text typed at column 0 does not continue it.
         c = caret(b, 0, 0);
         type(b, c, u, "c");
       },
       2},
      {"Enter on an indented line keeps merging",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         type(b, c, u, "  x");
         // The break starts a new step, but the indentation inserted after it lets "y" join: "  x"
         // is one step, the break with "y" the other.
         u.push_coalesce(insert_newline_auto_indent(b, c), Coalesce::No);
         type(b, c, u, "y");
       },
       2},
      {"Enter without indentation ends it",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         type(b, c, u, "x");
         // Nothing follows the break in this step, so "y" starts a third one.
         u.push_coalesce(insert_newline_auto_indent(b, c), Coalesce::No);
         type(b, c, u, "y");
       },
       3},
      {"typing over a selection stands alone",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         type(b, c, u, "abc");
         // Selects all of "abc", so the next step removes text as well as inserting it. It neither
         // joins the run before it nor takes in the "y" after it.
         c.anchor = Pos{0, 0};
         type(b, c, u, "x");
         type(b, c, u, "y");
       },
       3},
      {"deletions never merge",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         type(b, c, u, "abcd");
         // The result is optional and is read without a check, so there must be something to
         // delete. Four characters cover the four deletions, each a step of its own after the
         // typing.
         u.push_coalesce(*delete_backward(b, c), Coalesce::Yes);
         u.push_coalesce(*delete_backward(b, c), Coalesce::Yes);
         c = caret(b, 0, 0);
         u.push_coalesce(*delete_forward(b, c), Coalesce::Yes);
         u.push_coalesce(*delete_forward(b, c), Coalesce::Yes);
       },
       5},
      {"a paste with a line break starts a step, typing after it continues it",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         type(b, c, u, "a");
         type(b, c, u, "b\nc");
         type(b, c, u, "d");
       },
       2},
      {"spaces and punctuation do not end it",
       [](Buffer& b, Cursor& c, UndoStack& u) {
         for (auto ch : {"h", "i", ",", " ", "y", "o"}) type(b, c, u, ch);
       },
       1},
  };
  for (const auto& c : cases) {
    Buffer b;
    Cursor cur;
    UndoStack u;
    c.script(b, cur, u);
    EXPECT_EQ(u.undo_steps().size(), c.steps) << c.name;
  }
}

TEST(UndoStack, APushAfterUndoDropsTheRedoSteps) {
  Buffer b;
  Cursor c;
  UndoStack u;
  u.push(replace_selection(b, c, "a"));
  u.push(replace_selection(b, c, "b"));
  ASSERT_TRUE(u.undo(b, c));
  EXPECT_EQ(u.redo_steps().size(), 1u);
  // A push that may merge clears the redo steps just as a plain one does.
  type(b, c, u, "c");
  EXPECT_TRUE(u.redo_steps().empty());
  EXPECT_FALSE(u.redo(b, c));
  EXPECT_EQ(b.text(), "ac");
}

TEST(UndoStack, RedoDoesNotApplyTheLimit) {
  Buffer b;
  Cursor c;
  UndoStack u = UndoStack::with_capacity(2);
  // The third push drops the step for "a", so two undos leave that letter in the buffer.
  for (auto t : {"a", "b", "c"}) u.push(replace_selection(b, c, t));
  EXPECT_EQ(u.undo_steps().size(), 2u);
  EXPECT_TRUE(u.undo(b, c));
  EXPECT_TRUE(u.undo(b, c));
  EXPECT_FALSE(u.undo(b, c));
  EXPECT_EQ(b.text(), "a");
  EXPECT_TRUE(u.redo(b, c));
  EXPECT_TRUE(u.redo(b, c));
  EXPECT_EQ(b.text(), "abc");
  // Clearing empties the steps but keeps the limit.
  u.clear();
  EXPECT_FALSE(u.undo(b, c));
  EXPECT_EQ(u.limit(), 2u);
}

}  // namespace

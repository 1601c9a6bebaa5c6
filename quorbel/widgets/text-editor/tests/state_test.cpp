/*
 * Exercises EditorState's operations beyond single keys: editing at several cursors, clicks, guard
 * lines, folds, scrolling, replacing, and the record of edits that feeds highlighting. Edits
 * collect as pending input edits until highlighted_spans takes them for a parse, and the revision
 * ties the cached result to a text. Caret positions count characters but input edits count bytes,
 * so some texts hold characters of more than one byte.
 */
#include "text-editor/state.hpp"

#include <gtest/gtest.h>

#include "marked.hpp"

namespace {

using namespace quorbel_widget_text_editor::state;
using namespace std::chrono_literals;
using quorbel_widget_text_editor_core::highlight::Point;
using quorbel_widget_text_editor_core::highlight::SpanKind;

KeyResult type(EditorState& s, const std::string& text) {
  quorbel_entrada::KeyEvent k;
  k.key = quorbel_entrada::Character{text};
  k.text = text;
  return s.apply_key(k);
}

TEST(EditorState, EachLetterLandsAtItsOwnCaret) {
  EditorState s = marked::state("01234|56789^XYZ");
  // The first insertion shifts the other caret: after "a" the carets are at 6 and 12, and "b" has
  // to land there, not at the old 5 and 10.
  type(s, "a");
  type(s, "b");
  EXPECT_EQ(marked::render(s), "01234ab|56789ab^XYZ");
  // Lines added above a cursor move it down with its text.
  EditorState t = marked::state("a|b\nc^d");
  t.apply_edit_all(EditOp::InsertNewlineAutoIndent);
  EXPECT_EQ(marked::render(t), "a\n|b\nc\n^d");
  // Backspace at adjacent carets merges them.
  EditorState u = marked::state("abc|d^");
  // The deletions take "d" and "c" and leave both carets at offset 2, where only the primary
  // survives.
  EXPECT_TRUE(u.apply_edit_all(EditOp::DeleteBackward));
  EXPECT_EQ(marked::render(u), "ab|");
}

TEST(EditorState, CursorsAreEditedFromTheHighestOffsetDown) {
  EditorState s = marked::state("0123|456789^ab");
  // Working downwards keeps the lower offsets valid: inserting at 10 first doesn't move the caret
  // at 4.
  s.apply_edit_all_co("x", Coalesce::No);
  ASSERT_EQ(s.undo.undo_steps().size(), 2u);
  EXPECT_EQ(s.undo.undo_steps()[0].at, 10u);  // the extra cursor first
  EXPECT_EQ(s.undo.undo_steps()[1].at, 4u);

  // Equal offsets: the primary first. The extra caret sits past the line's
  // end and reads as the same offset.
  EditorState t = marked::state("0123456|");
  Cursor extra = t.cursor;
  extra.col = 99;
  t.extra_cursors.push_back(extra);
  const Cursor primary = t.cursor;
  t.apply_edit_all_co("x", Coalesce::No);
  ASSERT_EQ(t.undo.undo_steps().size(), 2u);
  // The step's saved cursor tells whose edit came first, since the extra cursor differs from the
  // primary by its column 99.
  EXPECT_EQ(t.undo.undo_steps()[0].before, primary);
  EXPECT_EQ(t.text(), "0123456xx");
}

TEST(EditorState, TypingWithSeveralCursorsUndoesOneCaretAtATime) {
  EditorState s = marked::state("a|\nb^");
  type(s, "x");
  EXPECT_EQ(s.text(), "ax\nbx");
  EXPECT_EQ(s.undo.undo_steps().size(), 2u);
  // The text is now "axz\nbxz", and the undo below takes back one caret's "z" only.
  EXPECT_EQ(type(s, "z"), KeyResult::Changed);
  quorbel_entrada::KeyEvent undo;
  undo.key = quorbel_entrada::Character{"z"};
  undo.modifiers.ctrl = true;
  EXPECT_EQ(s.apply_key(undo), KeyResult::Changed);
  EXPECT_EQ(s.text(), "ax\nbxz");  // the last step: the primary's, lowest in the text

  EditorState one = marked::state("|");
  for (const char* c : {"w", "o", "r", "d"}) type(one, c);
  EXPECT_EQ(one.undo.undo_steps().size(), 1u);
}

TEST(EditorState, DedupeKeepsTheFirstCursorAtEachCaret) {
  EditorState s = marked::state("ab|cd");
  Cursor same = s.cursor;
  same.anchor = Pos{0, 0};  // anchors are not compared
  // The move takes "same" onto the primary's caret and both copies at 0 to column 1, so one extra
  // cursor is left.
  s.extra_cursors = {same, marked::caret_at(s, 0), marked::caret_at(s, 0)};
  s.apply_move_all(Move::Right, Extend::No);
  ASSERT_EQ(s.extra_cursors.size(), 1u);
  EXPECT_EQ(s.extra_cursors[0].pos(), (Pos{0, 1}));

  s.add_cursor_at(0, 3);  // the primary's caret
  s.add_cursor_at(0, 1);  // an extra cursor's
  EXPECT_EQ(s.extra_cursors.size(), 1u);
  s.add_cursor_at(9, 9);  // clamped to the end
  EXPECT_EQ(s.extra_cursors.back().pos(), (Pos{0, 4}));
}

TEST(EditorState, ClickSeries) {
  auto clock = std::make_shared<env::FakeClock>();
  EditorState s = marked::state("one two\nthree four\n\nalpha beta gamma\nnext\n\nlast");
  s.set_clock(clock);
  struct Step {
    std::chrono::milliseconds after;
    std::size_t line, col;
    std::uint32_t count;
    const char* selected;  // none: a plain caret
  };
  // Clicks 400 ms apart and one column off still continue a series; 451 ms or another line starts
  // a new one. Two clicks select the word, three the block of lines between blank ones, and a
  // fourth starts again at 1.
  const Step steps[] = {
      {0ms, 3, 7, 1, nullptr},   {400ms, 3, 8, 2, "beta"},  {400ms, 3, 8, 3, "alpha beta gamma\nnext"},
      {400ms, 3, 8, 1, nullptr}, {451ms, 3, 8, 1, nullptr},  // too late
      {100ms, 4, 8, 1, nullptr},                             // another line
      {100ms, 4, 3, 1, nullptr},                             // two columns away
      {100ms, 4, 4, 2, "next"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.after.count());
    clock->advance(step.after);
    // The caret is hidden and a drag is under way, so the checks below can show that
    // register_click ends both.
    s.caret_shown = false;
    s.drag = quorbel_widget_text_editor::geometria::PointerDrag{};
    s.register_click(step.line, step.col);
    EXPECT_EQ(s.click_count, step.count);
    EXPECT_TRUE(s.caret_shown);
    EXPECT_FALSE(s.drag);
    if (step.selected) {
      EXPECT_EQ(s.selected_text(), step.selected);
    } else {
      EXPECT_FALSE(s.has_selection());
      EXPECT_EQ(s.cursor.pos(),
                (Pos{step.line, std::min<std::size_t>(step.col, s.buffer.line_len_chars(step.line))}));
    }
  }
  // A clock that went back counts as no time.
  const Instant then = *s.last_click_at;
  // The elapsed time is taken as zero, so the series goes on from 2 to 3.
  s.register_click_at(4, 4, then - 5s);
  EXPECT_EQ(s.click_count, 3u);
}

TEST(EditorState, SnappingOffGuardLines) {
  struct Case {
    std::vector<std::size_t> guards;
    std::size_t line;
    std::int32_t direction;
    std::size_t expected;
  };
  // Directions 0 and 1 look downwards first, -1 upwards. With no free line on that side the search
  // turns round: from 5 with {4, 5} guarded it ends on 3. If no line is free, the cursor stays
  // put.
  const Case cases[] = {
      {{3, 4}, 3, 0, 5},
      {{3, 4}, 3, 1, 5},
      {{3, 4}, 3, -1, 2},
      {{3, 4}, 2, 1, 2},
      {{4, 5}, 5, 1, 3},
      {{0, 1}, 0, -1, 2},
      {{0, 1, 2, 3, 4, 5}, 3, 0, 3},
  };
  const Buffer buf = Buffer::from_str("l0\nl1\nl2\nl3\nl4\nlong5");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Cursor cur;
    cur.line = c.line;
    cur.col = 2;
    cur.goal_col = 4;
    cur.anchor = Pos{0, 0};
    snap_cursor_off_guard(cur, buf, c.guards, c.direction);
    EXPECT_EQ(cur.line, c.expected);
    if (c.expected != c.line) {
      // The landing column comes from the goal, not from column 2: "long5" gives 4, while "l2" is
      // cut to its length, 2. Moving drops the anchor but keeps the goal.
      EXPECT_EQ(cur.col, std::min<std::size_t>(4, buf.line_len_chars(c.expected)));
      EXPECT_FALSE(cur.anchor);
      EXPECT_EQ(cur.goal_col, 4u);
    }
  }
  EditorState s = marked::state("a\nb\nc|");
  s.set_guard_lines({2, 1, 2});
  EXPECT_EQ(s.guard_lines, (std::vector<std::size_t>{1, 2}));
  s.set_caret_at(1, 0);
  EXPECT_EQ(s.cursor.pos(), (Pos{0, 0}));
}

TEST(EditorState, SetTextStartsAnotherDocument) {
  EditorState s;
  s.set_text("    x\n      y\nz");
  // State is filled in first; otherwise the later checks for emptiness would pass on a new editor
  // too.
  EXPECT_TRUE(s.alternar_pliegue(0));
  type(s, "q");
  s.add_cursor_at(0, 0);
  s.set_guard_lines({0});
  s.line_backgrounds = {scene::Color{}};
  s.set_diagnostics({{"fallo", std::nullopt, 0, 0, 0, 1, 0}});
  s.preedit = Preedit{std::nullopt, "ka"};
  const std::uint64_t revision = s.revision;

  s.set_text("uno\ndos");
  EXPECT_EQ(marked::render(s), "uno\ndos|");
  EXPECT_TRUE(s.extra_cursors.empty());
  EXPECT_TRUE(s.plegados.empty());
  EXPECT_FALSE(s.preedit);
  EXPECT_TRUE(s.guard_lines.empty());
  EXPECT_TRUE(s.line_backgrounds.empty());
  // Diagnostics outlive the change of text, unlike guard lines and line backgrounds.
  EXPECT_EQ(s.diagnostics.size(), 1u);
  EXPECT_TRUE(s.undo.undo_steps().empty());
  EXPECT_TRUE(s.pending_edits().empty());
  // The revision goes on counting instead of restarting, so a number remembered for the old text
  // can't match the new one.
  EXPECT_EQ(s.revision, revision + 1);
}

TEST(EditorState, InputEditsOfEveryChange) {
  // Input edits count bytes; rows and their columns restart after each line feed.
  struct Case {
    const char* removed;
    const char* inserted;
    Point old_end, new_end;
  };
  // Edits start at row 1, column 2. "é" is two bytes and ends at column 4. Removing "x\nyz" ends
  // one row down, at column 2 for the bytes after the line feed. "\n\nñ" ends two rows down, at
  // column 2 for the two bytes of "ñ".
  const Case cases[] = {
      {"", "é", {1, 2}, {1, 4}},
      {"x\nyz", "", {2, 2}, {1, 2}},
      {"ab", "\n\nñ", {1, 4}, {3, 2}},
  };
  for (const Case& c : cases) {
    EditDelta d;
    d.removed = c.removed;
    d.inserted = c.inserted;
    const InputEdit e = compute_input_edit(5, 1, 2, d);
    EXPECT_EQ(e.start_byte, 5u);
    EXPECT_EQ(e.old_end_byte, 5 + std::string(c.removed).size());
    EXPECT_EQ(e.new_end_byte, 5 + std::string(c.inserted).size());
    EXPECT_EQ(e.start_point, (Point{1, 2}));
    EXPECT_EQ(e.old_end_point, c.old_end);
    EXPECT_EQ(e.new_end_point, c.new_end);
  }

  // Typing, undo and redo are all recorded, so no parse tree misses them.
  EditorState s = marked::state("añ\nb|");
  type(s, "x");
  ASSERT_EQ(s.pending_edits().size(), 1u);
  const InputEdit typed = s.pending_edits()[0];
  // The caret is at character 4 but byte 5, because "ñ" takes two bytes.
  EXPECT_EQ(typed.start_byte, 5u);
  EXPECT_EQ(typed.start_point, (Point{1, 1}));
  EXPECT_EQ(typed.new_end_byte, 6u);
  quorbel_entrada::KeyEvent k;
  k.key = quorbel_entrada::Character{"z"};
  k.modifiers.ctrl = true;
  s.apply_key(k);
  ASSERT_EQ(s.pending_edits().size(), 2u);
  // Undo is recorded as the reverse edit: the same start, with the old and new ends exchanged.
  EXPECT_EQ(s.pending_edits()[1].start_byte, 5u);
  EXPECT_EQ(s.pending_edits()[1].old_end_byte, 6u);
  EXPECT_EQ(s.pending_edits()[1].new_end_byte, 5u);
  k.key = quorbel_entrada::Character{"y"};
  s.apply_key(k);
  ASSERT_EQ(s.pending_edits().size(), 3u);
  EXPECT_EQ(s.pending_edits()[2], typed);
}

TEST(EditorState, PendingEditsStayBoundedWithoutHighlighting) {
  EditorState s;
  // Nothing calls highlighted_spans here to take the edits, so the list has to stay within 4096 by
  // itself instead of growing with the 5000 keys.
  for (int i = 0; i < 5000; ++i) type(s, "x");
  EXPECT_EQ(s.text().size(), 5000u);
  EXPECT_LE(s.pending_edits().size(), 4096u);
  EXPECT_FALSE(s.pending_edits().empty());
}

TEST(EditorState, HighlightedSpans) {
  EditorState s = marked::state("fn a() {}\r\nb\rc\u2028d|");
  type(s, "x");
  // Plain text needs no parse: the edit stays pending and no cache is made.
  EXPECT_TRUE(s.highlighted_spans(Language::Text).empty());
  EXPECT_EQ(s.pending_edits().size(), 1u);
  EXPECT_FALSE(s.highlight_cache());

  const auto spans = s.highlighted_spans(Language::Rust);
  EXPECT_TRUE(s.pending_edits().empty());
  ASSERT_TRUE(s.highlight_cache());
  EXPECT_EQ(s.highlight_cache()->revision, s.revision);
  // One list per line of the buffer, each within its line.
  ASSERT_EQ(spans.size(), s.line_count());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    ASSERT_FALSE(spans[i].empty());
    for (const auto& span : spans[i]) EXPECT_LE(span.end, s.buffer.line_len_chars(i));
  }
  // The last line is just "dx", so U+2028 has split the text as a line break.
  EXPECT_EQ(spans.back().back().end, 2u);  // "dx"
  EXPECT_EQ(s.highlighted_spans(Language::Rust), spans);

  type(s, "yz");
  const auto again = s.highlighted_spans(Language::Rust);
  EXPECT_EQ(again.back().back(),
            (quorbel_widget_text_editor_core::highlight::Span{0, 4, SpanKind::Identifier}));
  EXPECT_EQ(s.highlight_cache()->revision, s.revision);
}

TEST(EditorState, LineScrolling) {
  EditorState s = marked::state("0\n1\n2\n3\n4\n5\n6\n7\n8\n9|");
  s.primera_fila = 3;
  s.desplazamiento_y = 4.0f;
  s.ensure_caret_visible(0);
  EXPECT_EQ(s.primera_fila, 3u);
  EXPECT_EQ(s.desplazamiento_y, 4.0f);
  s.ensure_caret_visible(4);
  EXPECT_EQ(s.primera_fila, 6u);
  EXPECT_EQ(s.desplazamiento_y, 0.0f);
  s.set_caret_at(1, 0);
  s.ensure_caret_visible(4);
  EXPECT_EQ(s.primera_fila, 1u);

  s.primera_fila = 3;
  s.scroll_by(-100);
  EXPECT_EQ(s.primera_fila, 0u);
  // Scrolling down is limited by the last line itself, 9, not by the last full screen.
  s.scroll_by(100);
  EXPECT_EQ(s.primera_fila, 9u);
  s.scroll_by(-2);
  EXPECT_EQ(s.primera_fila, 7u);
}

constexpr const char* FOLDS =
    "a\n"      // 0
    "b\n"      // 1: folds 1-10
    "  c\n"    // 2: folds 2-5
    "    d\n"  // 3
    "    e\n"  // 4
    "    f\n"  // 5
    "  g\n"    // 6
    "  h\n"    // 7
    "  i\n"    // 8
    "  j\n"    // 9
    "  k\n"    // 10
    "l";       // 11

TEST(EditorState, Folds) {
  EditorState s;
  s.set_text(FOLDS);
  ASSERT_EQ(s.plegables(), (std::vector<Plegable>{{1, 10}, {2, 5}}));
  s.plegar_todo();
  EXPECT_EQ(s.plegados, (std::vector<std::size_t>{1}));
  EXPECT_EQ(s.tramos_plegados(), (std::vector<std::pair<std::size_t, std::size_t>>{{2, 10}}));
  EXPECT_TRUE(s.alternar_pliegue(1));
  EXPECT_TRUE(s.plegados.empty());
  EXPECT_FALSE(s.alternar_pliegue(0));

  // Collapsing the fold around the caret takes the caret to its header.
  s.set_caret_at(4, 3);
  EXPECT_TRUE(s.alternar_pliegue(2));
  EXPECT_EQ(s.cursor.pos(), (Pos{2, 0}));
  EXPECT_TRUE(s.alternar_pliegue(1));
  EXPECT_EQ(s.plegados, (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(s.cursor.pos(), (Pos{1, 0}));
  s.revelar(4);
  EXPECT_TRUE(s.plegados.empty());

  EXPECT_EQ(s.lineas_pegajosas(4, 5), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(s.lineas_pegajosas(4, 1), (std::vector<std::size_t>{2}));
  EXPECT_TRUE(s.lineas_pegajosas(4, 0).empty());
}

TEST(EditorState, ReplaceAll) {
  EditorState s = marked::state("uno dos uno|");
  EXPECT_EQ(s.reemplazar_todo({"", false}, "x"), 0u);
  EXPECT_EQ(s.reemplazar_todo({"tres", false}, "x"), 0u);
  EXPECT_TRUE(s.undo.undo_steps().empty());
  EXPECT_EQ(s.revision, 0u);
  // With false the search ignores case, so "UNO" matches "uno". Both replacements share one undo
  // step and one revision.
  EXPECT_EQ(s.reemplazar_todo({"UNO", false}, "1"), 2u);
  EXPECT_EQ(s.text(), "1 dos 1");
  EXPECT_EQ(s.undo.undo_steps().size(), 1u);
  EXPECT_EQ(s.revision, 1u);

  s.set_caret_at(0, 0);
  EXPECT_FALSE(s.reemplazar_siguiente({"", false}, "x"));
  EXPECT_TRUE(s.reemplazar_siguiente({"dos", true}, "2"));
  EXPECT_EQ(s.text(), "1 2 1");
  EXPECT_EQ(s.revision, 2u);
}

TEST(EditorState, SelectionHelpers) {
  EditorState s = marked::state("ab|c\nde^");
  // The target is clamped to (1, 2) and the anchor is set at the old caret. The extra cursor
  // stays, even at the same offset, until select_all drops it.
  s.extend_selection_to(9, 9);
  EXPECT_EQ(marked::render(s), "ab<c\nde|^");
  EXPECT_EQ(s.selected_text(), "c\nde");
  s.select_all();
  EXPECT_EQ(marked::render(s), "<abc\nde|");
  s.set_caret_at(0, 1);
  EXPECT_FALSE(s.selected_text());
  EXPECT_EQ(s.all_cursors().size(), 1u);
}

}  // namespace

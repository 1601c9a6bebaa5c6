/*
 * Feeds key, clipboard and input-method events to an EditorState and checks the returned KeyResult
 * against the text, carets and revision left behind. States are built with marked::state and
 * turned back with marked::render, so a case reads as a before and an after. Changed goes with one
 * step of the revision, Handled with an event that was used without editing the text, and
 * Unhandled with one that was left alone. Later tests cover what single events can't show:
 * sequences over one state, guard lines and wrapped rows.
 */
#include <gtest/gtest.h>

#include "marked.hpp"
#include "text-editor/state.hpp"

namespace {

using namespace quorbel_widget_text_editor::state;
using quorbel_entrada::Character;
using quorbel_entrada::ImeCommit;
using quorbel_entrada::ImeDisabled;
using quorbel_entrada::ImeEnabled;
using quorbel_entrada::ImePreedit;
using quorbel_entrada::KeyEvent;
using quorbel_entrada::Modifiers;
using quorbel_entrada::Named;
using quorbel_entrada::NamedKeyCode;
using quorbel_widget_text_editor_core::clipboard::MemClipboard;
using K = NamedKeyCode;

constexpr Modifiers NONE{};
constexpr Modifiers SHIFT{.shift = true};
constexpr Modifiers CTRL{.ctrl = true};
constexpr Modifiers ALT{.alt = true};
constexpr Modifiers CTRL_ALT{.ctrl = true, .alt = true};
constexpr Modifiers CTRL_SHIFT{.shift = true, .ctrl = true};
constexpr Modifiers META{.meta = true};

// Without a third argument the event carries no text. The table passes one where it matters
// whether the text is inserted: plain Space types it, Ctrl+Space and a single-line Tab don't.
KeyEvent named(NamedKeyCode code, Modifiers m = NONE, std::optional<std::string> text = std::nullopt) {
  KeyEvent k;
  k.key = Named{code};
  k.modifiers = m;
  k.text = std::move(text);
  return k;
}

// Key and text hold the same string whatever the modifiers are, so the Ctrl cases also show that a
// shortcut keeps this text out of the buffer.
KeyEvent typed(std::string text, Modifiers m = NONE) {
  KeyEvent k;
  k.key = Character{text};
  k.text = text;
  k.modifiers = m;
  return k;
}

struct KeyCase {
  const char* name;
  const char* before;
  KeyEvent key;
  KeyResult result;
  const char* after;
  EditorOptions options = {};
};

EditorOptions single_line() {
  EditorOptions o;
  o.single_line = true;
  return o;
}

TEST(EditorKeys, KeyTable) {
  // Groups of rows pin down a limit. An opener gets its closer at the end of the text or before a
  // space, but not before a letter or an underscore, in single-line mode, with two cursors or over
  // a selection. Typing a closer or quote in front of the same character only steps over it, hence
  // Handled: "(|)" becomes "()|" with nothing inserted. Ctrl+/ on "a|b" leaves the caret at column
  // 1, which now lies inside the inserted "// ".
  const KeyCase cases[] = {
      {"backspace at the start", "|ab", named(K::Backspace), KeyResult::Unhandled, "|ab"},
      {"backspace", "ab|", named(K::Backspace), KeyResult::Changed, "a|"},
      {"ctrl backspace takes a word", "foo bar|", named(K::Backspace, CTRL), KeyResult::Changed, "foo |"},
      {"delete at the end", "ab|", named(K::Delete), KeyResult::Unhandled, "ab|"},
      {"ctrl delete takes a word", "|foo bar", named(K::Delete, CTRL), KeyResult::Changed, "|bar"},
      {"enter keeps the indentation", "  ab|", named(K::Enter), KeyResult::Changed, "  ab\n  |"},
      {"enter in single-line mode", "ab|", named(K::Enter), KeyResult::Unhandled, "ab|", single_line()},
      {"tab indents", "|a", named(K::Tab), KeyResult::Changed, "  |a"},
      {"shift tab dedents", "  |a", named(K::Tab, SHIFT), KeyResult::Changed, "|a"},
      {"shift tab with nothing to dedent", "|a", named(K::Tab, SHIFT), KeyResult::Unhandled, "|a"},
      {"tab in single-line mode", "a|b", named(K::Tab, NONE, "\t"), KeyResult::Unhandled, "a|b", single_line()},
      {"shift tab in single-line mode", "  |a", named(K::Tab, SHIFT), KeyResult::Unhandled, "  |a", single_line()},
      {"home goes to the first non-blank", "  ab|", named(K::Home), KeyResult::Handled, "  |ab"},
      {"ctrl home", "ab\ncd|", named(K::Home, CTRL), KeyResult::Handled, "|ab\ncd"},
      {"shift end selects", "|ab\ncd", named(K::End, SHIFT), KeyResult::Handled, "<ab|\ncd"},
      {"ctrl end", "|ab\ncd", named(K::End, CTRL), KeyResult::Handled, "ab\ncd|"},
      {"meta counts as ctrl", "|ab\ncd", named(K::End, META), KeyResult::Handled, "ab\ncd|"},
      {"ctrl left by word", "foo bar|", named(K::ArrowLeft, CTRL), KeyResult::Handled, "foo |bar"},
      {"alt up moves the line", "a\nb|", named(K::ArrowUp, ALT), KeyResult::Changed, "b|\na"},
      {"alt down on the last line", "a\nb|", named(K::ArrowDown, ALT), KeyResult::Unhandled, "a\nb|"},
      {"ctrl alt up on line 0", "a|b\ncd", named(K::ArrowUp, CTRL_ALT), KeyResult::Unhandled, "a|b\ncd"},
      {"ctrl alt down adds a cursor", "a|b\ncd", named(K::ArrowDown, CTRL_ALT), KeyResult::Handled,
       "a|b\nc^d"},
      {"ctrl alt down on the last line", "ab\nc|d", named(K::ArrowDown, CTRL_ALT), KeyResult::Unhandled,
       "ab\nc|d"},
      {"escape drops extra cursors", "a|b^c^", named(K::Escape), KeyResult::Handled, "a|bc"},
      {"escape without extra cursors", "a|b", named(K::Escape), KeyResult::Unhandled, "a|b"},
      {"space types its text", "a|b", named(K::Space, NONE, " "), KeyResult::Changed, "a |b"},
      {"ctrl space", "a|b", named(K::Space, CTRL, " "), KeyResult::Unhandled, "a|b"},
      {"a key without text", "a|b", named(K::F1), KeyResult::Unhandled, "a|b"},
      {"ctrl a selects all", "a|b\ncd", typed("a", CTRL), KeyResult::Handled, "<ab\ncd|"},
      {"ctrl alt a", "a|b", typed("a", CTRL_ALT), KeyResult::Unhandled, "a|b"},
      {"ctrl with a two-byte character", "a|b", typed("é", CTRL), KeyResult::Unhandled, "a|b"},
      {"ctrl capital letter", "a|b", typed("A", CTRL), KeyResult::Handled, "<ab|"},
      {"ctrl d duplicates the line", "ab|", typed("d", CTRL), KeyResult::Changed, "ab\nab|"},
      {"ctrl d in single-line mode", "ab|", typed("d", CTRL), KeyResult::Unhandled, "ab|", single_line()},
      {"ctrl slash comments", "a|b", typed("/", CTRL), KeyResult::Changed, "/|/ ab"},
      {"ctrl with an unbound letter", "a|b", typed("q", CTRL), KeyResult::Unhandled, "a|b"},
      {"undo with no history", "a|b", typed("z", CTRL), KeyResult::Unhandled, "a|b"},
      {"typing", "a|b", typed("x"), KeyResult::Changed, "ax|b"},
      {"alt does not stop typing", "a|b", typed("x", ALT), KeyResult::Changed, "ax|b"},
      {"a typed tab is filtered", "a|b", typed("\t"), KeyResult::Unhandled, "a|b"},
      {"a typed line feed is filtered", "a|b", typed("\n"), KeyResult::Unhandled, "a|b"},
      {"a typed C1 control is filtered", "a|b", typed("\u0085"), KeyResult::Unhandled, "a|b"},
      {"a typed line separator in single-line mode", "a|b", typed("\u2028"), KeyResult::Unhandled, "a|b",
       single_line()},
      {"a typed paragraph separator in single-line mode", "a|b", typed("x\u2029"), KeyResult::Unhandled,
       "a|b", single_line()},
      {"typing replaces the selection", "<ab|c", typed("x"), KeyResult::Changed, "x|c"},
      {"typing at two cursors", "a|b^", typed("x"), KeyResult::Changed, "ax|bx^"},
      {"an opener gets its closer", "|", typed("("), KeyResult::Changed, "(|)"},
      {"an opener before a space", "| x", typed("["), KeyResult::Changed, "[|] x"},
      {"an opener before a letter", "|a", typed("("), KeyResult::Changed, "(|a"},
      {"an opener before an underscore", "|_", typed("{"), KeyResult::Changed, "{|_"},
      {"a closer over its partner", "(|)", typed(")"), KeyResult::Handled, "()|"},
      {"a quote after a letter", "a|", typed("\""), KeyResult::Changed, "a\"|"},
      {"a quote after a space", "a |", typed("'"), KeyResult::Changed, "a '|'"},
      {"a quote over its partner", "`|`", typed("`"), KeyResult::Handled, "``|"},
      {"no pairs in single-line mode", "|", typed("("), KeyResult::Changed, "(|", single_line()},
      {"no pairs with two cursors", "|\n^", typed("("), KeyResult::Changed, "(|\n(^"},
      {"no pairs over a selection", "<a|", typed("("), KeyResult::Changed, "(|"},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s = marked::state(c.before, c.options);
    const std::uint64_t revision = s.revision;
    // Cleared first, since otherwise the last check couldn't tell a key that shows the caret from
    // one that leaves the flag as it was.
    s.caret_shown = false;
    EXPECT_EQ(s.apply_key(c.key), c.result);
    EXPECT_EQ(marked::render(s), c.after);
    // An edit counts once however many cursors it touches: "typing at two cursors" inserts two
    // letters and raises the revision by 1.
    EXPECT_EQ(s.revision, revision + (c.result == KeyResult::Changed ? 1 : 0));
    // Only a handled key shows the caret again.
    EXPECT_EQ(s.caret_shown, c.result != KeyResult::Unhandled);
  }
}

TEST(EditorKeys, ReleasesAreNeverHandledAndRepeatsActLikePresses) {
  EditorState s = marked::state("a|b");
  // ArrowRight would move this caret, as the repeat below does, so an unchanged "a|b" proves that
  // the release was ignored.
  KeyEvent release = named(K::ArrowRight);
  release.released = true;
  EXPECT_EQ(s.apply_key(release), KeyResult::Unhandled);
  EXPECT_EQ(marked::render(s), "a|b");
  KeyEvent repeat = named(K::ArrowRight);
  repeat.repeat = true;
  EXPECT_EQ(s.apply_key(repeat), KeyResult::Handled);
  EXPECT_EQ(marked::render(s), "ab|");
}

TEST(EditorKeys, CtrlAltUpAddsACursorAtTheGoalColumn) {
  EditorState s = marked::state("0\n1\n2\nabc\nlong line|");
  s.cursor.line = 4;
  s.cursor.col = 7;
  s.cursor.goal_col = 7;
  EXPECT_EQ(s.apply_key(named(K::ArrowUp, CTRL_ALT)), KeyResult::Handled);
  ASSERT_EQ(s.extra_cursors.size(), 1u);
  EXPECT_EQ(s.extra_cursors[0].pos(), (Pos{3, 3}));
}

TEST(EditorKeys, Clipboard) {
  {
    SCOPED_TRACE("copy");
    EditorState s = marked::state("a|bc");
    MemClipboard clip;
    EXPECT_EQ(s.apply_key_with_clipboard(typed("c", CTRL), clip), KeyResult::Unhandled);
    s = marked::state("<ab|c");
    EXPECT_EQ(s.apply_key_with_clipboard(typed("c", CTRL), clip), KeyResult::Handled);
    EXPECT_EQ(clip.text, "ab");
    EXPECT_EQ(s.revision, 0u);
  }
  {
    SCOPED_TRACE("cut with nowhere to put the text keeps it");
    EditorState s = marked::state("<ab|c");
    // apply_key gets no clipboard. Deleting the selection would lose the text, so the cut leaves
    // the buffer and the undo history untouched.
    EXPECT_EQ(s.apply_key(typed("x", CTRL)), KeyResult::Unhandled);
    EXPECT_EQ(marked::render(s), "<ab|c");
    EXPECT_TRUE(s.undo.undo_steps().empty());
  }
  {
    SCOPED_TRACE("cut, then paste and undo");
    EditorState s = marked::state("<ab|c");
    MemClipboard clip;
    EXPECT_EQ(s.apply_key_with_clipboard(typed("x", CTRL), clip), KeyResult::Changed);
    EXPECT_EQ(clip.text, "ab");
    EXPECT_EQ(marked::render(s), "|c");
    // The cut leaves the caret before "c"; End moves it behind, so the paste gives "cab" and not
    // "abc". End itself adds nothing to the revision, which is 2 after the cut and the paste.
    EXPECT_EQ(s.apply_key_with_clipboard(named(K::End), clip), KeyResult::Handled);
    EXPECT_EQ(s.apply_key_with_clipboard(typed("v", CTRL), clip), KeyResult::Changed);
    EXPECT_EQ(marked::render(s), "cab|");
    EXPECT_EQ(s.revision, 2u);
    EXPECT_EQ(s.apply_key(typed("z", CTRL)), KeyResult::Changed);
    EXPECT_EQ(s.text(), "c");
    EXPECT_EQ(s.apply_key(typed("z", CTRL_SHIFT)), KeyResult::Changed);
    EXPECT_EQ(s.text(), "cab");
    EXPECT_EQ(s.apply_key(typed("z", CTRL)), KeyResult::Changed);
    EXPECT_EQ(s.apply_key(typed("y", CTRL)), KeyResult::Changed);
    EXPECT_EQ(s.text(), "cab");
    // Nothing is left to redo. The four undo and redo steps before this raised the revision from 2
    // to 6: going back to an earlier text doesn't bring back its number.
    EXPECT_EQ(s.apply_key(typed("y", CTRL)), KeyResult::Unhandled);
    EXPECT_EQ(s.revision, 6u);
  }
  {
    SCOPED_TRACE("paste from nothing");
    EditorState s = marked::state("a|");
    MemClipboard clip;
    EXPECT_EQ(s.apply_key(typed("v", CTRL)), KeyResult::Unhandled);
    clip.text = "";
    EXPECT_EQ(s.apply_key_with_clipboard(typed("v", CTRL), clip), KeyResult::Unhandled);
    EXPECT_EQ(s.revision, 0u);
  }
}

TEST(EditorKeys, SingleLinePasteTurnsEveryBreakIntoASpace) {
  // Breaks are replaced character by character, so a carriage return with its line feed gives two
  // spaces: "a\r\nb" becomes "a  b". Vertical tab, form feed, U+0085, U+2028 and U+2029 count as
  // breaks as well.
  const std::pair<const char*, const char*> cases[] = {
      {"a\r\nb", "a  b"},
      {"a\nb\rc", "a b c"},
      {"a\vb\fc\u0085d\u2028e\u2029f", "a b c d e f"},
  };
  for (const auto& [pasted, inserted] : cases) {
    SCOPED_TRACE(pasted);
    EditorState s = marked::state("|", single_line());
    MemClipboard clip;
    clip.text = pasted;
    EXPECT_EQ(s.apply_key_with_clipboard(typed("v", CTRL), clip), KeyResult::Changed);
    EXPECT_EQ(s.text(), inserted);
    EXPECT_EQ(s.line_count(), 1u);
  }
}

TEST(EditorKeys, GuardLinesPushTheCaretOnInTheDirectionItMoved) {
  EditorState s = marked::state("ab|\ncd\nef");
  s.set_guard_lines({1});
  EXPECT_EQ(s.apply_key(named(K::ArrowDown)), KeyResult::Handled);
  EXPECT_EQ(s.cursor.pos(), (Pos{2, 2}));
  EXPECT_EQ(s.apply_key(named(K::ArrowUp)), KeyResult::Handled);
  EXPECT_EQ(s.cursor.pos(), (Pos{0, 2}));
  // A selection is left where the user extended it.
  EXPECT_EQ(s.apply_key(named(K::ArrowDown, SHIFT)), KeyResult::Handled);
  EXPECT_EQ(s.cursor.pos(), (Pos{1, 2}));
}

TEST(EditorKeys, InputMethod) {
  EditorState s = marked::state("<ab|c");
  EXPECT_EQ(s.apply_ime_event(ImeEnabled{}), KeyResult::Unhandled);
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"", std::nullopt}), KeyResult::Unhandled);
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"ka", std::pair<std::size_t, std::size_t>{2, 2}}),
            KeyResult::Handled);
  ASSERT_TRUE(s.preedit);
  EXPECT_EQ(s.preedit->text, "ka");
  // Composing text lives in preedit alone: the buffer still reads "abc", and the selection waits
  // for the commit, which replaces "ab".
  EXPECT_EQ(s.text(), "abc");
  EXPECT_EQ(s.apply_ime_event(ImeCommit{"か"}), KeyResult::Changed);
  EXPECT_FALSE(s.preedit);
  EXPECT_EQ(marked::render(s), "か|c");
  EXPECT_EQ(s.revision, 1u);

  EXPECT_EQ(s.apply_ime_event(ImePreedit{"x", std::nullopt}), KeyResult::Handled);
  // An empty commit inserts nothing but ends the open composition, so it's Handled. The second one
  // finds no composition and is Unhandled; ImeDisabled follows the same pattern below.
  EXPECT_EQ(s.apply_ime_event(ImeCommit{""}), KeyResult::Handled);
  EXPECT_EQ(s.apply_ime_event(ImeCommit{""}), KeyResult::Unhandled);
  EXPECT_EQ(s.apply_ime_event(ImePreedit{"x", std::nullopt}), KeyResult::Handled);
  EXPECT_EQ(s.apply_ime_event(ImeDisabled{}), KeyResult::Handled);
  EXPECT_EQ(s.apply_ime_event(ImeDisabled{}), KeyResult::Unhandled);
  EXPECT_EQ(s.revision, 1u);
}

TEST(EditorKeys, InputMethodCommitsAtEveryCursorWithoutFilterOrPairs) {
  EditorState s = marked::state("a|b^");
  // Committed text skips the filter that drops a typed tab in the key table, and the "(" gets no
  // closer. Both carets receive the string, with one undo step per cursor.
  EXPECT_EQ(s.apply_ime_event(ImeCommit{"(\t"}), KeyResult::Changed);
  EXPECT_EQ(marked::render(s), "a(\t|b(\t^");
  EXPECT_EQ(s.undo.undo_steps().size(), 2u);
}

TEST(EditorKeys, SingleLineInputMethodCommitBreaksNoLine) {
  EditorState s = marked::state("|", single_line());
  // The single-line rule for pasted breaks holds here too: one space for "\n", two for "\r\n" and
  // one for U+2028.
  EXPECT_EQ(s.apply_ime_event(ImeCommit{"a\nb\r\nc\u2028d"}), KeyResult::Changed);
  EXPECT_EQ(s.text(), "a b  c d");
  EXPECT_EQ(s.line_count(), 1u);
}

// One line wrapped into rows starting at columns 0, 40 and 80.
EditorState wrapped_line() {
  // 39 letters and a space fill 40 columns, so the rows break after the spaces. The last row holds
  // columns 80 to 99, and the line's end is column 100.
  const std::string line = std::string(39, 'a') + " " + std::string(39, 'b') + " " + std::string(20, 'c');
  EditorState s = marked::state(line + "\nshort|");
  // Both calls are needed: wrapping is turned on first, then preparar_ajuste makes the row map for
  // the given width.
  s.set_ajuste(true);
  s.preparar_ajuste(20.0f + 40.5f * 7.2f, {});  // 40 columns
  return s;
}

TEST(EditorKeys, WrappedRowsMoveByVisualRow) {
  struct Case {
    const char* name;
    std::size_t col;
    KeyEvent key;
    Pos after;
  };
  // Columns within a row carry over: 45 is column 5 of the second row, so Down gives 80 + 5 and Up
  // gives 0 + 5. End stops at 79 because column 80 already belongs to the next row, while on the
  // last row it reaches 100. Up from the first row has no row to go to and moves to the start of
  // the text.
  const Case cases[] = {
      {"end within a row", 45, named(K::End), {0, 79}},
      {"end on the last row", 85, named(K::End), {0, 100}},
      {"home within a row", 45, named(K::Home), {0, 40}},
      {"home on the first row is the line's home", 10, named(K::Home), {0, 0}},
      {"down one row", 45, named(K::ArrowDown), {0, 85}},
      {"up one row", 45, named(K::ArrowUp), {0, 5}},
      {"up from the first row", 5, named(K::ArrowUp), {0, 0}},
      {"down from the last row of the line", 85, named(K::ArrowDown), {1, 5}},
      {"page down past the last row", 5, named(K::PageDown), {1, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorState s = wrapped_line();
    ASSERT_TRUE(s.mapa_ajuste);
    s.set_caret_at(0, c.col);
    EXPECT_EQ(s.apply_key(c.key), KeyResult::Handled);
    EXPECT_EQ(s.cursor.pos(), c.after);
  }
  EditorState s = wrapped_line();  // caret on the last row, (1, 5)
  // PageUp reaches the first row and keeps column 5, unlike Up on that row, which goes to column
  // 0.
  EXPECT_EQ(s.apply_key(named(K::PageUp)), KeyResult::Handled);
  EXPECT_EQ(s.cursor.pos(), (Pos{0, 5}));
}

TEST(EditorKeys, RowMovesNeedSoftWrap) {
  EditorState s = marked::state("ab|");
  // The row moves report false and leave the caret alone when wrapping is off. Turning it on isn't
  // enough, as they work from the row map.
  EXPECT_FALSE(s.borde_de_renglon(RowEdge::Start, Extend::No));
  EXPECT_FALSE(s.mover_renglones(1, Extend::No));
  s.set_ajuste(true);  // on, but no map prepared
  EXPECT_FALSE(s.mover_renglones(1, Extend::No));
  EXPECT_EQ(marked::render(s), "ab|");
}

}  // namespace

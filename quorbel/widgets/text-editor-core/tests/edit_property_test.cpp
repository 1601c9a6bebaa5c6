// Every edit operation, on random texts and cursors: the delta says exactly
// what changed, undo gives back the text and cursor before, and redo the ones
// after.

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "printers.hpp"
#include "text-editor-core/find.hpp"
#include "text-editor-core/ops.hpp"
#include "text-editor-core/undo.hpp"
#include "unicode/unicode.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::cursor::Cursor;
using namespace quorbel_widget_text_editor_core::ops;
namespace find = quorbel_widget_text_editor_core::find;
using quorbel_widget_text_editor_core::undo::UndoStack;

using Op = std::function<std::optional<EditDelta>(Buffer&, Cursor&, std::mt19937&)>;

// Drawn on both for texts and for search queries, so queries often match; none is empty. "foo" and
// "FOO" differ only by case, and "é" and "İ" take more than one byte, which sets byte offsets
// apart from character offsets. "\n" is listed twice to make it twice as likely as any other
// piece. A "\r" that happens to land before a "\n" joins it into one break.
const std::vector<std::string> PIECES = {"a",  "foo", " ",    "  ", "\t",     "//", "# ", "(",   ")",
                                         "\n", "\n",  "\r\n", "\r", "\u2028", "é",  "İ",  "x_1", "FOO"};

// Joins 0 to most - 1 pieces, so a limit of 4 gives at most three and the text may be empty. A
// limit of 0 is not allowed, since it is used as a divisor.
std::string random_text(std::mt19937& rng, unsigned most) {
  std::string t;
  for (unsigned n = rng() % most; n > 0; --n) t += PIECES[rng() % PIECES.size()];
  return t;
}

// The cursor is deliberately not fitted to the buffer: columns run from 0 to 11 however short the
// line is, so the operations meet positions that don't exist.
Cursor random_cursor(const Buffer& b, std::mt19937& rng) {
  Cursor c;
  // With a one-line buffer this gives 0, 1 or 2, and the last two are no line of it.
  c.line = rng() % (b.len_lines() + 2);  // sometimes past the end
  c.col = rng() % 12;
  c.goal_col = rng() % 12;
  // Half of the cursors get an anchor, which may lie before, at or after the caret and at most one
  // line past the last.
  if (rng() % 2 == 0) c.anchor = Pos{rng() % (b.len_lines() + 1), rng() % 12};
  return c;
}

// Wraps each operation in the common Op signature, with the indent style, width or comment marker
// fixed where it takes one. The list is built once, on the first call, and the returned reference
// stays valid afterwards. All entries draw from the caller's single generator, so adding or moving
// one changes the random cases of those behind it.
const std::vector<std::pair<const char*, Op>>& operations() {
  static const std::vector<std::pair<const char*, Op>> ops = {
      {"replace_selection",
       [](Buffer& b, Cursor& c, std::mt19937& r) { return replace_selection(b, c, random_text(r, 4)); }},
      {"delete_backward", [](Buffer& b, Cursor& c, std::mt19937&) { return delete_backward(b, c); }},
      {"delete_forward", [](Buffer& b, Cursor& c, std::mt19937&) { return delete_forward(b, c); }},
      {"delete_word_backward",
       [](Buffer& b, Cursor& c, std::mt19937&) { return delete_word_backward(b, c); }},
      {"delete_word_forward", [](Buffer& b, Cursor& c, std::mt19937&) { return delete_word_forward(b, c); }},
      {"insert_newline_auto_indent",
       [](Buffer& b, Cursor& c, std::mt19937&) { return insert_newline_auto_indent(b, c); }},
      {"indent spaces",
       [](Buffer& b, Cursor& c, std::mt19937&) { return indent_or_insert_tab(b, c, IndentWith::Spaces, 2); }},
      {"indent tabs",
       [](Buffer& b, Cursor& c, std::mt19937&) { return indent_or_insert_tab(b, c, IndentWith::Tabs, 4); }},
      {"dedent spaces",
       [](Buffer& b, Cursor& c, std::mt19937&) { return dedent(b, c, IndentWith::Spaces, 2); }},
      {"dedent tabs", [](Buffer& b, Cursor& c, std::mt19937&) { return dedent(b, c, IndentWith::Tabs, 4); }},
      {"toggle //", [](Buffer& b, Cursor& c, std::mt19937&) { return toggle_line_comment(b, c, "//"); }},
      {"toggle #", [](Buffer& b, Cursor& c, std::mt19937&) { return toggle_line_comment(b, c, "#"); }},
      {"duplicate_line", [](Buffer& b, Cursor& c, std::mt19937&) { return duplicate_line(b, c); }},
      {"move_line_up", [](Buffer& b, Cursor& c, std::mt19937&) { return move_line_up(b, c); }},
      {"move_line_down", [](Buffer& b, Cursor& c, std::mt19937&) { return move_line_down(b, c); }},
      {"replace_next",
       [](Buffer& b, Cursor& c, std::mt19937& r) {
         // The second field of the query asks for an exact-case match. The replacement has at most
         // two pieces and may be empty, which turns the edit into a deletion.
         return find::replace_next(b, {PIECES[r() % PIECES.size()], r() % 2 == 0}, c, random_text(r, 3));
       }},
      {"replace_all",
       [](Buffer& b, Cursor& c, std::mt19937& r) -> std::optional<EditDelta> {
         // The result pairs the delta with the number of replacements; only the delta is passed
         // on, and a missing result stays missing.
         auto res = find::replace_all(b, {PIECES[r() % PIECES.size()], r() % 2 == 0}, c, random_text(r, 3));
         if (!res) return std::nullopt;
         return res->first;
       }},
  };
  return ops;
}

// The fixed seed makes a failure repeatable. Each round runs one operation on a new buffer, checks
// the delta against a copy of the old text, then walks back and forth through it twice: by the
// delta itself and through an UndoStack.
TEST(EditProperty, DeltasAreExactAndReversible) {
  std::mt19937 rng(4242);
  for (const auto& [name, op] : operations()) {
    for (int round = 0; round < 300; ++round) {
      Buffer b = Buffer::from_str(random_text(rng, 30));
      Cursor c = random_cursor(b, rng);
      // Kept as code points because the delta's offset counts characters: "é" is two bytes in
      // UTF-8 but one element here.
      const std::u32string before_text = unicode::decode_utf8(b.text());
      const Cursor before = c;

      const auto d = op(b, c, rng);
      const std::string after_text = b.text();
      // No delta has to mean that nothing happened, so neither the text nor the cursor may have
      // moved.
      if (!d) {
        ASSERT_EQ(after_text, unicode::encode_utf8(before_text)) << name;
        ASSERT_EQ(c, before) << name;
        continue;
      }
      SCOPED_TRACE(testing::Message() << name << " on \"" << unicode::encode_utf8(before_text) << "\"");
      // replace_next first selects the match it replaces; undo comes back to that selection.
      const bool selects_first = std::string_view(name) == "replace_next";
      if (!selects_first) {
        ASSERT_EQ(d->before, before);
      }
      // Holds for replace_next as well: selecting the match may change the caret and anchor, but
      // not the goal column recorded for undo.
      ASSERT_EQ(d->before.goal_col, before.goal_col);
      ASSERT_EQ(d->after, c);
      const std::u32string removed = unicode::decode_utf8(d->removed);
      // Comes before the substr calls, which would throw for an offset past the end and silently
      // shorten a range that runs over it.
      ASSERT_LE(d->at + removed.size(), before_text.size());
      ASSERT_EQ(before_text.substr(d->at, removed.size()), removed);
      // Rebuilds the result from the old text: with "abc", offset 1, removed "b" and inserted
      // "xy", it has to be "a" + "xy" + "c".
      ASSERT_EQ(after_text, unicode::encode_utf8(before_text.substr(0, d->at)) + d->inserted +
                                unicode::encode_utf8(before_text.substr(d->at + removed.size())));

      // Undo needs the buffer as the operation left it, and apply brings that state back, so the
      // stack below starts from it again.
      d->undo(b, c);
      ASSERT_EQ(b.text(), unicode::encode_utf8(before_text));
      ASSERT_EQ(c, d->before);
      d->apply(b, c);
      ASSERT_EQ(b.text(), after_text);
      ASSERT_EQ(c, d->after);

      UndoStack u;
      // Pushing only records the delta and leaves the buffer alone; the edit is already in the
      // text.
      u.push(*d);
      ASSERT_TRUE(u.undo(b, c));
      ASSERT_EQ(b.text(), unicode::encode_utf8(before_text));
      ASSERT_EQ(c, d->before);
      ASSERT_TRUE(u.redo(b, c));
      ASSERT_EQ(b.text(), after_text);
      ASSERT_EQ(c, d->after);
    }
  }
}

// Line operations rearrange lines but never merge two of them, whatever
// breaks the text mixes, and the caret stays on a line that exists.
TEST(EditProperty, LineOperationsKeepEveryLine) {
  // The last field is how many lines a successful run must add, whatever the cursor or selection.
  struct LineOp {
    const char* name;
    std::function<std::optional<EditDelta>(Buffer&, Cursor&)> run;
    std::size_t lines_added;
  };
  const LineOp line_ops[] = {
      {"dedent", [](Buffer& b, Cursor& c) { return dedent(b, c, IndentWith::Spaces, 2); }, 0},
      {"toggle //", [](Buffer& b, Cursor& c) { return toggle_line_comment(b, c, "//"); }, 0},
      {"duplicate_line", [](Buffer& b, Cursor& c) { return duplicate_line(b, c); }, 1},
      {"move_line_up", [](Buffer& b, Cursor& c) { return move_line_up(b, c); }, 0},
      {"move_line_down", [](Buffer& b, Cursor& c) { return move_line_down(b, c); }, 0},
  };
  std::mt19937 rng(77);
  for (const auto& op : line_ops) {
    for (int round = 0; round < 400; ++round) {
      Buffer b = Buffer::from_str(random_text(rng, 12));
      Cursor c = random_cursor(b, rng);
      const std::string before = b.text();
      const std::size_t lines = b.len_lines();
      // Read before the operation runs, since it may move the caret. A caret that began past the
      // end is exempt from the last check.
      const bool on_a_line = c.line < lines;
      if (!op.run(b, c)) continue;
      // Guards against breaks that join when lines trade places: "\nb\rc" has three lines, but
      // swapping the first two along with their breaks would give "b\r\nc", which has two.
      ASSERT_EQ(b.len_lines(), lines + op.lines_added) << op.name << " on \"" << before << "\"";
      if (on_a_line) {
        ASSERT_LT(c.line, b.len_lines()) << op.name << " on \"" << before << "\"";
      }
    }
  }
}

}  // namespace

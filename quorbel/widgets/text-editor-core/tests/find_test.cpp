#include "text-editor-core/find.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"
#include "text-editor-core/undo.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::cursor::Cursor;
using namespace quorbel_widget_text_editor_core::find;

Cursor caret(const Buffer& b, std::size_t offset) {
  Cursor c;
  const Pos p = b.offset_to_pos(offset);
  c.set_caret(b, p.line, p.col);
  return c;
}

TEST(Find, AllMatches) {
  struct Case {
    const char* text;
    FindQuery query;
    std::vector<Match> matches;
  };
  const std::vector<Case> cases = {
      {"abc", {"", false}, {}},
      {"aaaa", {"aa", true}, {{0, 2}, {2, 4}}},
      {"foo Foo FOO", {"FOO", false}, {{0, 3}, {4, 7}, {8, 11}}},
      {"foo Foo FOO", {"FOO", true}, {{8, 11}}},
      {"ñandú\nÑANDÚ", {"ñandú", false}, {{0, 5}, {6, 11}}},
      {"x𝄞y𝄞", {"𝄞", true}, {{1, 2}, {3, 4}}},
      {"STRASSE straße", {"straße", false}, {{8, 14}}},  // lowercasing keeps ß as it is
  };
  for (const auto& c : cases) {
    EXPECT_EQ(all_matches(Buffer::from_str(c.text), c.query), c.matches) << c.text << " / " << c.query.text;
  }
}

// Lowercasing "İ" gives two characters; matches are mapped back through the
// origin of every character, so they always cover whole characters of the text.
TEST(Find, CaseInsensitiveMatchesMapBackThroughLengthChanges) {
  struct Case {
    const char* text;
    const char* query;
    std::vector<Match> matches;
  };
  const std::vector<Case> cases = {
      {"İstanbul istanbul", "istanbul", {{9, 17}}},  // "i̇stanbul" does not start with "is"
      {"İİx ix", "x", {{2, 3}, {5, 6}}},             // after the longer forms, offsets still line up
      {"aİb", "İ", {{1, 2}}},                        // the query lowercases the same way
      {"ai\u0307b", "İ", {{1, 3}}},                  // the same lowercase text, two characters here
      {"İ", "i", {}},                                // no match inside one character's form
      {"İ", "\u0307", {}},
      {"ΟΔΟΣ ΟΔΟΣ", "οδος", {{0, 4}, {5, 9}}},  // final sigma in context
      {"ΟΔΟΣΟΣ", "ΟΔΟΣ", {{0, 4}}},             // Σ lowers alone, not by its neighbours
      {"οδοσ ΟΔΟΣ", "οδος", {{0, 4}, {5, 9}}},  // σ and ς are one letter
  };
  for (const auto& c : cases) {
    EXPECT_EQ(all_matches(Buffer::from_str(c.text), {c.query, false}), c.matches)
        << c.text << " / " << c.query;
  }
}

TEST(Find, EveryExactMatchIsAlsoACaseInsensitiveMatch) {
  const char* const cases[][2] = {
      {"ΟΔΟΣΟΣ", "ΟΔΟΣ"}, {"ΣΑΣ.ΣΑΣ", "ΑΣ"}, {"ας σ Σ", "ς"}, {"İİx", "İx"}, {"aİb", "İb"},
  };
  for (const auto& [text, query] : cases) {
    const Buffer b = Buffer::from_str(text);
    const auto exact = all_matches(b, {query, true});
    const auto loose = all_matches(b, {query, false});
    ASSERT_FALSE(exact.empty()) << text;
    for (const Match& m : exact)
      EXPECT_NE(std::find(loose.begin(), loose.end(), m), loose.end())
          << text << " / " << query << " at " << m.start;
  }
}

TEST(Find, ReplaceAllAfterALengthChangingCharacter) {
  Buffer b = Buffer::from_str("İİ foo FOO");
  Cursor c;
  const auto r = replace_all(b, {"foo", false}, c, "bar");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, 2u);
  EXPECT_EQ(b.text(), "İİ bar bar");  // nothing shifted onto the wrong characters
}

TEST(Find, NextAndPreviousWrap) {
  const Buffer b = Buffer::from_str("ab\nab ab");
  const FindQuery q{"ab", true};
  using Found = std::optional<std::pair<Pos, Pos>>;
  EXPECT_EQ(find_next(b, q, caret(b, 0)), (Found{{{0, 0}, {0, 2}}}));
  EXPECT_EQ(find_next(b, q, caret(b, 2)), (Found{{{1, 0}, {1, 2}}}));  // at a match's end: the next
  EXPECT_EQ(find_next(b, q, caret(b, 7)), (Found{{{0, 0}, {0, 2}}}));  // past the last: wraps
  EXPECT_EQ(find_prev(b, q, caret(b, 5)), (Found{{{0, 0}, {0, 2}}}));  // at a match's end: the one before
  EXPECT_EQ(find_prev(b, q, caret(b, 6)), (Found{{{1, 0}, {1, 2}}}));
  EXPECT_EQ(find_prev(b, q, caret(b, 2)), (Found{{{1, 3}, {1, 5}}}));  // at the first's end: wraps
  EXPECT_EQ(find_prev(b, q, caret(b, 0)), (Found{{{1, 3}, {1, 5}}}));
  EXPECT_EQ(find_next(b, {"zz", true}, caret(b, 0)), std::nullopt);
  EXPECT_EQ(find_prev(b, {"", true}, caret(b, 0)), std::nullopt);
}

TEST(Find, ReplaceNext) {
  Buffer b = Buffer::from_str("a x a");
  Cursor c = caret(b, 4);
  const auto d = replace_next(b, {"a", true}, c, "bb");
  ASSERT_TRUE(d);
  EXPECT_EQ(b.text(), "a x bb");  // the match starting at the caret
  EXPECT_EQ(c.pos(), (Pos{0, 6}));
  Cursor none;
  EXPECT_EQ(replace_next(b, {"", true}, none, "q"), std::nullopt);
  EXPECT_EQ(replace_all(b, {"", true}, none, "q"), std::nullopt);
  EXPECT_EQ(replace_all(b, {"zz", true}, none, "q"), std::nullopt);
}

TEST(Find, ReplaceAllIsOneUndoStep) {
  Buffer b = Buffer::from_str("a\nx\na");
  Cursor c;
  quorbel_widget_text_editor_core::undo::UndoStack u;
  auto r = replace_all(b, {"a", true}, c, "bb");
  ASSERT_TRUE(r);
  EXPECT_EQ(b.text(), "bb\nx\nbb");
  EXPECT_EQ(r->second, 2u);
  EXPECT_EQ(c.pos(), (Pos{2, 2}));
  EXPECT_EQ(r->first.removed, "a\nx\na");
  u.push(std::move(r->first));
  ASSERT_TRUE(u.undo(b, c));
  EXPECT_EQ(b.text(), "a\nx\na");
  EXPECT_EQ(c.pos(), (Pos{0, 0}));
}

}  // namespace

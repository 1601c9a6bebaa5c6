#include "text-editor-core/bracket.hpp"

#include <gtest/gtest.h>

#include "printers.hpp"

namespace {

using quorbel_widget_text_editor_core::Pos;
using quorbel_widget_text_editor_core::bracket::BracketPair;
using quorbel_widget_text_editor_core::bracket::find_bracket_pair;
using quorbel_widget_text_editor_core::buffer::Buffer;
using quorbel_widget_text_editor_core::cursor::Cursor;

TEST(Bracket, PairsNextToTheCaret) {
  struct Case {
    const char* text;
    std::size_t col;
    std::optional<BracketPair> pair;
  };
  const std::vector<Case> cases = {
      {"()", 1, BracketPair{{0, 1}, {0, 0}}},     // the closing one, right of the caret
      {"((x))", 0, BracketPair{{0, 0}, {0, 4}}},  // the outer pair
      {"((x))", 1, BracketPair{{0, 1}, {0, 3}}},
      {"(]x)", 1, BracketPair{{0, 0}, {0, 3}}},  // ] has no partner: the ( left of the caret
      {"([)]", 0, BracketPair{{0, 0}, {0, 2}}},  // other kinds are ignored
      {"{a\n[b]\n}", 0, BracketPair{{0, 0}, {2, 0}}},
      {"x}", 2, std::nullopt},  // nothing behind the } to scan
      {")", 0, std::nullopt},
      {"(", 1, std::nullopt},
      {"abc", 1, std::nullopt},
      {"", 0, std::nullopt},
      {"(a)", 3, BracketPair{{0, 2}, {0, 0}}},  // at the end: the one left of the caret
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    Cursor cur;
    const Pos p = b.offset_to_pos(c.col);
    cur.set_caret(b, p.line, p.col);
    EXPECT_EQ(find_bracket_pair(b, cur), c.pair) << c.text << " at " << c.col;
  }
}

}  // namespace

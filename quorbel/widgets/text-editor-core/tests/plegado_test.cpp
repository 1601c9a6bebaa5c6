/*
 * Checks folding by indentation: how wide a line's indent is, which lines head a fold and which
 * headers enclose a line. A header owns the deeper lines below it, and blank lines have no width
 * of their own, so they neither end a fold nor extend it. Folds can be asked for one line at a
 * time or for a whole list of lines, and the last test holds both ways to the same answer on
 * random text.
 */
#include "text-editor-core/plegado.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using quorbel_widget_text_editor_core::buffer::Buffer;
using namespace quorbel_widget_text_editor_core::plegado;

TEST(Plegado, Sangria) {
  struct Case {
    const char* line;
    std::optional<std::size_t> width;
  };
  // A TAB advances to the next multiple of 4: after five spaces it reaches 8. Blank lines give no
  // width rather than 0, while a form feed or vertical tab counts as text.
  const std::vector<Case> cases = {
      {"  x", 2},
      {"\tx", 4},
      {" \tx", 4},
      {"     \tx", 8},
      {"   \n", std::nullopt},
      {"\fx", 0},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"\r\n", std::nullopt},
      {"\vx", 0},
      {"\t\t x", 9},
  };
  for (const auto& c : cases) EXPECT_EQ(sangria(c.line), c.width) << c.line;
}

TEST(Plegado, FoldsOfABlockWithABlankLine) {
  const Buffer b = Buffer::from_str("a\n  b\n\n  c\nd");
  const BufferLines src(b);
  EXPECT_EQ(plegable_desde(0, src), (Plegable{0, 3}));
  EXPECT_EQ(plegable_desde(1, src), std::nullopt);
  EXPECT_EQ(plegable_desde(2, src), std::nullopt);
  EXPECT_EQ(plegable_desde(9, src), std::nullopt);
  EXPECT_TRUE(hay_plegable_en(0, src));
  EXPECT_FALSE(hay_plegable_en(1, src));
  EXPECT_FALSE(hay_plegable_en(9, src));
  const std::vector<std::string> lines = {"a\n", "  b\n", "\n", "  c\n", "d"};
  EXPECT_EQ(plegables(lines), (std::vector<Plegable>{{0, 3}}));
  EXPECT_EQ(plegable_en(plegables(lines), 0), (Plegable{0, 3}));
  EXPECT_EQ(plegable_en(plegables(lines), 1), std::nullopt);
}

TEST(Plegado, AFoldRunsToTheLastNonBlankLine) {
  const Buffer b = Buffer::from_str("top\n  x\n    y\n\n  ");
  const BufferLines src(b);
  EXPECT_EQ(plegable_desde(0, src), (Plegable{0, 2}));
  EXPECT_EQ(plegable_desde(1, src), (Plegable{1, 2}));
}

TEST(Plegado, ChainOfEnclosingHeaders) {
  const Buffer b = Buffer::from_str("block\n  fn\n\n    body\n    more\nnext");
  const BufferLines src(b);
  EXPECT_EQ(cadena_de_bloques(4, 2000, src), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(cadena_de_bloques(2, 2000, src),
            (std::vector<std::size_t>{0, 1}));  // a blank line: the next one counts
  EXPECT_EQ(cadena_de_bloques(5, 2000, src), std::vector<std::size_t>{});  // width 0
  EXPECT_EQ(cadena_de_bloques(4, 2, src), std::vector<std::size_t>{});     // both headers too far up
  EXPECT_EQ(cadena_de_bloques(9, 2000, src), std::vector<std::size_t>{});
  // The largest limit must not wrap around when it is combined with the line number.
  EXPECT_EQ(cadena_de_bloques(4, SIZE_MAX, src), (std::vector<std::size_t>{0, 1}));
}

// plegables finds exactly what plegable_desde finds line by line.
TEST(Plegado, AllFoldsAgreeWithLineByLine) {
  // A fixed seed makes each run test the same texts.
  std::mt19937 rng(5);
  const std::vector<std::string> kinds = {"x\n", "  x\n", "    x\n", "\tx\n", "\n", "   \n", "      x\n"};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> lines;
    std::string text;
    for (unsigned n = rng() % 12; n > 0; --n) {
      lines.push_back(kinds[rng() % kinds.size()]);
      text += lines.back();
    }
    // Each generated line ends in LF, so the buffer has one empty line more than the list. Being
    // blank, it cannot change any fold, and the two results stay comparable.
    const Buffer b = Buffer::from_str(text);
    const BufferLines src(b);
    std::vector<Plegable> expected;
    for (std::size_t l = 0; l < b.len_lines(); ++l) {
      const auto f = plegable_desde(l, src);
      EXPECT_EQ(f.has_value(), hay_plegable_en(l, src));
      if (f) expected.push_back(*f);
    }
    EXPECT_EQ(plegables(lines), expected) << text;
  }
}

}  // namespace

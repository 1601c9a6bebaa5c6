// The table-driven tokenizer and its helpers.

#include "text-editor-core/sintaxis.hpp"

#include <gtest/gtest.h>

#include "span_pieces.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
namespace sx = quorbel_widget_text_editor_core::sintaxis;
using K = SpanKind;
// The coloured pieces of every line of the text.
Lines tokens(std::string_view text, const sx::Lexico& table) {
  // The whole text goes through in one call, because a block comment or triple-quoted string
  // opened on one line sets how the next one is read.
  const std::vector<LineSpans> spans = sx::tokenizar(text, table);
  // The pairing with lines below stops at the shorter list, so a missing or extra span list is
  // reported here by its count. The check does not stop the test.
  EXPECT_EQ(spans.size(), iterate_lines(text).size());
  return pieces_by_line(text, spans);
}

// Blanks between tokens are Plain and fall out of the comparison, so a row lists coloured pieces
// only. Blanks inside a comment or string belong to its piece, as in "--[[ a".
TEST(Tokenizar, Cases) {
  // The table is held by pointer, so a row refers to the shared language table itself.
  struct Case {
    const char* name;
    const sx::Lexico* table;
    const char* text;
    Lines lines;
  };
  // Rows turn on what stands before a character. In ".5 (.5 a.5" a dot at the start or after "("
  // begins a number, but after the word "a" it is an operator and "5" a constant of its own. In
  // "1..2" the first number stops at the range, one dot is an operator and ".2" is the next
  // number. Without triple quotes, three quotes read as an empty string and then an open one that
  // ends with its line, so "b" is an identifier again.
  const Case cases[] = {
      {"block comment carried to the next line",
       &sx::LUA,
       "--[[ a\nb ]] x",
       {{{"--[[ a", K::Comment}}, {{"b ]]", K::Comment}, {"x", K::Identifier}}}},
      {"line comment", &sx::LUA, "x -- a", {{{"x", K::Identifier}, {"-- a", K::Comment}}}},
      {"block before line comment",
       &sx::JULIA,
       "#= a\nb =# x",
       {{{"#= a", K::Comment}}, {{"b =#", K::Comment}, {"x", K::Identifier}}}},
      {"block closed on its line",
       &sx::NIM,
       "#[ a ]# x # y",
       {{{"#[ a ]#", K::Comment}, {"x", K::Identifier}, {"# y", K::Comment}}}},
      {"directive at line start", &sx::C, "  #include x", {{{"#include", K::Keyword}, {"x", K::Identifier}}}},
      {"no directive after a word",
       &sx::C,
       "x #y",
       {{{"x", K::Identifier}, {"#", K::Operator}, {"y", K::Identifier}}}},
      {"a string leaves the line start", &sx::C, "\"s\" #if", {{{"\"s\"", K::String}, {"#if", K::Keyword}}}},
      {"folded case",
       &sx::SQL,
       "SELECT select Select",
       {{{"SELECT", K::Keyword}, {"select", K::Keyword}, {"Select", K::Keyword}}}},
      {"capitals without the flag", &sx::C, "FOO", {{{"FOO", K::Identifier}}}},
      {"capitals with the flag",
       &sx::JS,
       "FOO Élan élan",
       {{{"FOO", K::Type}, {"Élan", K::Type}, {"élan", K::Identifier}}}},
      {"leading dot numbers",
       &sx::C,
       ".5 (.5 a.5",
       {{{".5", K::Constant},
         {"(", K::Punctuation},
         {".5", K::Constant},
         {"a", K::Identifier},
         {".", K::Operator},
         {"5", K::Constant}}}},
      {"a range stops a number",
       &sx::RUST,
       "1..2 0x1F_u8 3.5e2",
       {{{"1", K::Constant},
         {".", K::Operator},
         {".2", K::Constant},
         {"0x1F_u8", K::Constant},
         {"3.5e2", K::Constant}}}},
      {"sigil and call form",
       &sx::JS,
       "@Component foo (1) $x",
       {{{"@Component", K::Function},
         {"foo", K::Function},
         {"(", K::Punctuation},
         {"1", K::Constant},
         {")", K::Punctuation},
         {"$x", K::Identifier}}}},
      {"a sigil alone is an operator", &sx::JS, "@ 1", {{{"@", K::Operator}, {"1", K::Constant}}}},
      {"triple-quoted string over lines",
       &sx::PYTHON,
       "x = \"\"\"a\n# b\nc\"\"\" y",
       {{{"x", K::Identifier}, {"=", K::Operator}, {"\"\"\"a", K::String}},
        {{"# b", K::String}},
        {{"c\"\"\"", K::String}, {"y", K::Identifier}}}},
      {"triple quotes closed on the line",
       &sx::SCALA,
       "\"\"\"a\"\"\" b",
       {{{"\"\"\"a\"\"\"", K::String}, {"b", K::Identifier}}}},
      {"without the flag three quotes are strings",
       &sx::JS,
       "\"\"\"a\nb",
       {{{"\"\"", K::String}, {"\"a", K::String}}, {{"b", K::Identifier}}}},
      {"escaped quote and a backslash at the end",
       &sx::C,
       "'a\\'b' \"c\\\nd",
       {{{"'a\\'b'", K::String}, {"\"c\\", K::String}}, {{"d", K::Identifier}}}},
      {"extra word characters",
       &sx::RUBY,
       "defined?(@x) $y.empty?",
       {{{"defined?", K::Keyword},
         {"(", K::Punctuation},
         {"@x", K::Identifier},
         {")", K::Punctuation},
         {"$y", K::Identifier},
         {".", K::Operator},
         {"empty?", K::Identifier}}}},
      {"a marker with its space",
       &sx::BATCH,
       "rem x\n:: y\nremove",
       {{{"rem x", K::Comment}}, {{":: y", K::Comment}}, {{"remove", K::Identifier}}}},
      {"a quote that is a comment marker",
       &sx::VIMSCRIPT,
       "let x = 'a' \" c",
       {{{"let", K::Keyword},
         {"x", K::Identifier},
         {"=", K::Operator},
         {"'a'", K::String},
         {"\" c", K::Comment}}}},
      {"words with a leading backslash",
       &sx::TEX,
       "\\section{A} % c",
       {{{"\\section", K::Keyword},
         {"{", K::Punctuation},
         {"A", K::Identifier},
         {"}", K::Punctuation},
         {"% c", K::Comment}}}},
  };
  for (const Case& c : cases) {
    // A failure names its row, and the later rows still run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens(c.text, *c.table), c.lines);
  }
}

// Raw spans are compared here because the zero-width span of an empty line is the point: a line
// inside an open block still holds exactly one span, {0, 0}. In "  b" the leading blanks are part
// of the comment, so its span runs from 0 to 3.
TEST(Tokenizar, LinesInsideAnOpenBlockAreOneSpan) {
  const std::vector<LineSpans> spans = sx::tokenizar("x /* a\n\n  b\n*/", sx::C);
  // Stops the test on a wrong count, since the lines below index up to 3.
  ASSERT_EQ(spans.size(), 4u);
  EXPECT_EQ(spans[1], (LineSpans{{0, 0, K::Comment}}));
  EXPECT_EQ(spans[2], (LineSpans{{0, 3, K::Comment}}));
  EXPECT_EQ(spans[3], (LineSpans{{0, 2, K::Comment}}));
  // An open triple-quoted string keeps the same rule, with kind String.
  const std::vector<LineSpans> strings = sx::tokenizar("'''\n\n'''", sx::PYTHON);
  EXPECT_EQ(strings[1], (LineSpans{{0, 0, K::String}}));
}

// Also pins the Plain spans that the table above leaves out. The comment is four characters, 8 to
// 12; counted in bytes it would run from 10 to 15.
TEST(Tokenizar, ColumnsCountCharacters) {
  // é and ñ take two bytes each; the spans count them once.
  EXPECT_EQ(sx::tokenizar("é = \"ñ\" // ü", sx::JS)[0], (LineSpans{{0, 1, K::Identifier},
                                                                   {1, 2, K::Plain},
                                                                   {2, 3, K::Operator},
                                                                   {3, 4, K::Plain},
                                                                   {4, 7, K::String},
                                                                   {7, 8, K::Plain},
                                                                   {8, 12, K::Comment}}));
}

// The first text ends inside an open comment. If that state were kept, the "x" of the next call
// would come out as Comment.
TEST(Tokenizar, StateDoesNotOutliveACall) {
  EXPECT_EQ(sx::tokenizar("/* open", sx::C).size(), 1u);
  EXPECT_EQ(tokens("x", sx::C), (Lines{{{"x", K::Identifier}}}));
}

TEST(Sintaxis, Buscar) {
  // The text is already decoded to char32_t, so positions are characters.
  struct Case {
    std::u32string_view line;
    std::size_t start;
    std::u32string_view needle;
    std::optional<std::size_t> found;
  };
  const Case cases[] = {
      {U"a */ b */", 0, U"*/", 2},    {U"a */ b */", 3, U"*/", 7},      {U"a */", 3, U"*/", std::nullopt},
      {U"abc", 0, U"", std::nullopt}, {U"ab", 0, U"abc", std::nullopt}, {U"abc", 9, U"c", std::nullopt},
      {U"ñ-->", 0, U"-->", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(sx::buscar(c.line, c.start, c.needle), c.found);
}

TEST(Sintaxis, ClasificarAndIdentifierCharacters) {
  // The list is in lower case. With folding on, "SeLeCt" matches it; with folding off, "NULL" does
  // not. A prefix such as "selec" is no match.
  const std::string_view words[] = {"select", "null"};
  EXPECT_TRUE(sx::clasificar(false, "null", words));
  EXPECT_FALSE(sx::clasificar(false, "NULL", words));
  EXPECT_TRUE(sx::clasificar(true, "SeLeCt", words));
  EXPECT_FALSE(sx::clasificar(true, "selec", words));

  // The second argument lists extra characters that may start a word, so "$" starts one only where
  // it is given. A digit never starts one here, not even outside ASCII.
  EXPECT_TRUE(sx::inicio_ident(U'é', U""));
  EXPECT_TRUE(sx::inicio_ident(U'_', U""));
  EXPECT_FALSE(sx::inicio_ident(U'3', U""));
  EXPECT_FALSE(sx::inicio_ident(U'\u0663', U""));  // ARABIC-INDIC DIGIT THREE
  EXPECT_TRUE(sx::inicio_ident(U'$', U"$"));
  // Continuing a word is looser than starting it: the same Arabic digit is accepted here. The
  // whole table is passed, as "?" continues a word in Ruby but not in C.
  EXPECT_TRUE(sx::cuerpo_ident(U'\u0663', sx::C));
  EXPECT_TRUE(sx::cuerpo_ident(U'$', sx::JS));  // a start character continues too
  EXPECT_TRUE(sx::cuerpo_ident(U'?', sx::RUBY));
  EXPECT_FALSE(sx::cuerpo_ident(U'?', sx::C));
  EXPECT_FALSE(sx::cuerpo_ident(U'-', sx::C));
}

}  // namespace

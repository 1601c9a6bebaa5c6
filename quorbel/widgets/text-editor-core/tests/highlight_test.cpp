#include "text-editor-core/highlight.hpp"

#include <gtest/gtest.h>

#include <set>

#include "span_pieces.hpp"
#include "text-editor-core/buffer.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
using quorbel_widget_text_editor_core::buffer::Buffer;
using K = SpanKind;

TEST(Highlight, OneLineForEveryLineOfTheBuffer) {
  struct Case {
    const char* text;
    std::vector<std::string_view> lines;
  };
  const Case cases[] = {
      {"", {""}},
      {"a\r\nb\n", {"a", "b", ""}},
      {"a\rb", {"a", "b"}},
      {"a\vb\fc\u0085d\u2028e\u2029", {"a", "b", "c", "d", "e", ""}},
      {"\n\r\n", {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(iterate_lines(c.text), c.lines);
    EXPECT_EQ(iterate_lines(c.text).size(), Buffer::from_str(c.text).len_lines());
  }
  EXPECT_EQ(plain_lines("añb\n"), (std::vector<LineSpans>{{{0, 3, K::Plain}}, {{0, 0, K::Plain}}}));
}

TEST(Highlight, LabelsInLanguageOrder) {
  EXPECT_EQ(rotulo(Language::Text), "Text");
  EXPECT_EQ(rotulo(Language::WAT), "WAT");
  EXPECT_EQ(rotulo(Language::Cpp), "C++");
  EXPECT_EQ(rotulo(Language::CSharp), "C#");
  EXPECT_EQ(rotulo(Language::R), "R");
  EXPECT_EQ(rotulo(Language::Terraform), "Terraform");
  EXPECT_EQ(rotulo(Language::Crystal), "Crystal");
  EXPECT_EQ(static_cast<int>(Language::Crystal), 55);
  std::set<std::string_view> labels;
  for (int i = 0; i <= 55; ++i) labels.insert(rotulo(static_cast<Language>(i)));
  EXPECT_EQ(labels.size(), 56u);
}

TEST(Highlight, FillGapsCompletesALine) {
  struct Case {
    std::vector<Span> in;
    std::size_t len;
    LineSpans out;
  };
  const Case cases[] = {
      {{{2, 4, K::Keyword}, {3, 6, K::String}},
       8,
       {{0, 2, K::Plain}, {2, 4, K::Keyword}, {4, 6, K::String}, {6, 8, K::Plain}}},
      {{{5, 5, K::Constant}}, 8, {{0, 5, K::Plain}, {5, 5, K::Constant}, {5, 8, K::Plain}}},
      {{}, 3, {{0, 3, K::Plain}}},
      {{}, 0, {{0, 0, K::Plain}}},
      // A span inside the one before is dropped; the cover is never cut at the length.
      {{{0, 6, K::Comment}, {1, 3, K::String}}, 4, {{0, 6, K::Comment}}},
      {{{0, 2, K::Type}, {2, 4, K::Operator}}, 4, {{0, 2, K::Type}, {2, 4, K::Operator}}},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_gaps(c.in, c.len), c.out);
}

TEST(Highlight, EachLanguageReachesItsEngine) {
  struct Case {
    Language language;
    const char* line;
    std::vector<Piece> pieces;
  };
  const Case cases[] = {
      {Language::Text, "fn x", {}},
      {Language::Rust, "fn x", {}},  // left plain until parse trees highlight it
      {Language::Python, "def x", {}},
      {Language::TS, "interface X", {{"interface", K::Keyword}, {"X", K::Type}}},
      {Language::Cpp, "#include x", {{"#include", K::Keyword}, {"x", K::Identifier}}},
      {Language::Kotlin, "fun x", {{"fun", K::Keyword}, {"x", K::Identifier}}},
      {Language::R, "function", {{"function", K::Keyword}}},
      {Language::Terraform, "resource", {{"resource", K::Keyword}}},
      {Language::CSharp, "string s", {{"string", K::Type}, {"s", K::Identifier}}},
      {Language::WAT, "i32.add", {{"i32.add", K::Function}}},
      {Language::JSON,
       "{\"k\": 1}",
       {{"{", K::Punctuation},
        {"\"k\"", K::Function},
        {":", K::Operator},
        {"1", K::Constant},
        {"}", K::Punctuation}}},
      {Language::RON, "k: 1", {{"k", K::Function}, {":", K::Operator}, {"1", K::Constant}}},
      {Language::TOML, "; x", {{"x", K::Identifier}}},
      {Language::INI, "; x", {{"; x", K::Comment}}},
      {Language::YAML, "k: on", {{"k", K::Function}, {":", K::Operator}, {"on", K::Constant}}},
      {Language::Markdown, "# T", {{"# T", K::Keyword}}},
      {Language::HTML, "<b>", {{"<", K::Punctuation}, {"b", K::Keyword}, {">", K::Punctuation}}},
      {Language::XML, "<b>", {{"<", K::Punctuation}, {"b", K::Keyword}, {">", K::Punctuation}}},
      {Language::CSS, "a {", {{"a", K::Type}, {"{", K::Punctuation}}},
      {Language::Diff, "+x", {{"+x", K::String}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rotulo(c.language));
    SyntaxTrees trees;
    const std::vector<LineSpans> spans = Highlighter::highlight(trees, c.language, c.line);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(pieces(c.line, spans[0]), c.pieces);
  }
}

}  // namespace

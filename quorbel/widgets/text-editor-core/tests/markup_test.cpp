// Markdown, HTML and XML, CSS and WebAssembly text.

#include <gtest/gtest.h>

#include "span_pieces.hpp"
#include "text-editor-core/sintaxis.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
namespace sx = quorbel_widget_text_editor_core::sintaxis;
using K = SpanKind;
using Engine = std::vector<LineSpans> (*)(std::string_view);

// Expected output is written as the text of each coloured piece with its kind, grouped by line.
// Text that gets no span is left out of the pieces.
struct Case {
  const char* text;
  Lines lines;
};

// Runs each text through the given engine and turns the spans back into the pieces of text they
// cover, which makes the tables below readable without counting columns. Any function with the
// Engine signature can be passed.
void expect_lines(Engine engine, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<LineSpans> spans = engine(c.text);
    // An engine must return one entry per line, even for a line without spans: "   " in the
    // Markdown cases still expects one empty entry. A missing entry would shift the spans of the
    // lines after it.
    EXPECT_EQ(spans.size(), iterate_lines(c.text).size());
    EXPECT_EQ(pieces_by_line(c.text, spans), c.lines);
  }
}

TEST(Markup, MarkdownFencesFlip) {
  const std::vector<LineSpans> spans = sx::markdown("```rust\n# not a heading\n\n  ~~~\n~~~\n# h");
  // This has to be an ASSERT: the indexing below would read past the end of a shorter vector.
  ASSERT_EQ(spans.size(), 6u);
  EXPECT_EQ(spans[0], (LineSpans{{0, 7, K::Comment}}));
  // Inside a fence the heading rule is off. The 15 characters are String, while a heading outside
  // a fence is Keyword.
  EXPECT_EQ(spans[1], (LineSpans{{0, 15, K::String}}));
  // An empty line inside a fence still gets a span of zero width, unlike a blank line outside one,
  // which gets none.
  EXPECT_EQ(spans[2], (LineSpans{{0, 0, K::String}}));
  EXPECT_EQ(spans[3], (LineSpans{{0, 5, K::Comment}}));  // any fence character closes
  EXPECT_EQ(spans[4], (LineSpans{{0, 3, K::Comment}}));  // and opens again
  // The fence opened on the line before is never closed, so the text ends inside it and "# h" is
  // not a heading.
  EXPECT_EQ(spans[5], (LineSpans{{0, 3, K::String}}));
}

// The cases fix where each rule stops. A rule line needs three marks, so "__" gets nothing. A
// number and dot count as a list marker even in "3.x", but a dash needs a space after it, so "-x"
// has none. An unclosed backquote or link target runs to the end of the line, while an unclosed
// "*" colours nothing.
TEST(Markup, MarkdownLines) {
  expect_lines(
      sx::markdown,
      {
          {"## Title *x*", {{{"## Title *x*", K::Keyword}}}},
          {"> quoted", {{{"> quoted", K::Comment}}}},
          {"   ", {{}}},
          {"---\n* * *\n===\n__",
           {{{"---", K::Punctuation}}, {{"* * *", K::Punctuation}}, {{"===", K::Punctuation}}, {}}},
          {"- item **bold** and _em_", {{{"-", K::Punctuation}, {"**bold**", K::Type}, {"_em_", K::Type}}}},
          {"12) a | b |", {{{"12)", K::Punctuation}, {"|", K::Punctuation}, {"|", K::Punctuation}}}},
          {"3.x", {{{"3.", K::Punctuation}}}},
          {"-x *open", {{}}},
          {"see [the docs](http://a) and [x]",
           {{{"[the docs]", K::Function}, {"(http://a)", K::String}, {"[x]", K::Function}}}},
          {"[a](open", {{{"[a]", K::Function}, {"(open", K::String}}}},
          {"use `code` or `open", {{{"`code`", K::String}, {"`open", K::String}}}},
          {"**a*", {{{"*a*", K::Type}}}},  // "**" never closes; the second "*" opens one that does
      });
}

// Comments and tags both stay open across line breaks, so the engine carries state from line to
// line. In "1 < 2 and" the "<" opens a tag, which is why "and" and the "x" on the next line come
// out as Function until ">" closes it; the "y" after it gets no span. The shortest comment is
// "<!-->", where opener and closer share their dashes. An entity may contain a space, as "& co;"
// shows, but 13 characters are too many.
TEST(Markup, HtmlCommentsTagsAndEntities) {
  expect_lines(
      sx::marcado,
      {
          {"a <!-- one\ntwo\nthree\nfour --> b",
           {{{"<!-- one", K::Comment}},
            {{"two", K::Comment}},
            {{"three", K::Comment}},
            {{"four -->", K::Comment}}}},
          {"<!-->x", {{{"<!-->", K::Comment}}}},
          {"Tom &amp; Jerry & co;", {{{"&amp;", K::Constant}, {"& co;", K::Constant}}}},
          {"&abcdefghij; &abcdefghijk;", {{{"&abcdefghij;", K::Constant}}}},  // at most 12 characters
          {"<a href=\"x\" data-x='y'>text</a>",
           {{{"<", K::Punctuation},
             {"a", K::Keyword},
             {"href", K::Function},
             {"=", K::Operator},
             {"\"x\"", K::String},
             {"data-x", K::Function},
             {"=", K::Operator},
             {"'y'", K::String},
             {">", K::Punctuation},
             {"</", K::Punctuation},
             {"a", K::Keyword},
             {">", K::Punctuation}}}},
          {"<br/> <?xml v?>",
           {{{"<", K::Punctuation},
             {"br", K::Keyword},
             {"/", K::Operator},
             {">", K::Punctuation},
             {"<?", K::Punctuation},
             {"xml", K::Keyword},
             {"v", K::Function},
             {">", K::Punctuation}}}},
          {"1 < 2 and\nx > y",
           {{{"<", K::Punctuation}, {"and", K::Function}}, {{"x", K::Function}, {">", K::Punctuation}}}},
          {"<svg:rect\n  w=1>",
           {{{"<", K::Punctuation}, {"svg:rect", K::Keyword}},
            {{"w", K::Function}, {"=", K::Operator}, {">", K::Punctuation}}}},
      });
}

TEST(Markup, Css) {
  expect_lines(sx::css, {
                            {"h1.big, #id { color: #fff; margin: 12px 0 }",
                             {{{"h1.big", K::Type},
                               {",", K::Punctuation},
                               {"#id", K::Type},
                               {"{", K::Punctuation},
                               {"color", K::Function},
                               {":", K::Punctuation},
                               {"#fff", K::Constant},
                               {";", K::Punctuation},
                               {"margin", K::Function},
                               {":", K::Punctuation},
                               {"12px", K::Constant},
                               {"0", K::Constant},
                               {"}", K::Punctuation}}}},
                            {"#fff", {{{"#fff", K::Type}}}},
                            {"/*/ a", {{{"/*/", K::Comment}, {"a", K::Type}}}},
                            {"a /* one\ntwo\n*/ b",
                             {{{"a", K::Type}, {"/* one", K::Comment}},
                              {{"two", K::Comment}},
                              {{"*/", K::Comment}, {"b", K::Type}}}},
                            {"@media (x) { a { w : 50% } }",
                             {{{"@media", K::Keyword},
                               {"x", K::Type},
                               {"{", K::Punctuation},
                               {"a", K::Identifier},
                               {"{", K::Punctuation},
                               {"w", K::Function},
                               {":", K::Punctuation},
                               {"50%", K::Constant},
                               {"}", K::Punctuation},
                               {"}", K::Punctuation}}}},
                            {"{\n  width\n}",
                             {{{"{", K::Punctuation}}, {{"width", K::Identifier}}, {{"}", K::Punctuation}}}},
                            {"{ content: \"a;b\" } // c",
                             {{{"{", K::Punctuation},
                               {"content", K::Function},
                               {":", K::Punctuation},
                               {"\"a;b\"", K::String},
                               {"}", K::Punctuation},
                               {"// c", K::Comment}}}},
                        });
}

// A name with a dot is Function, so "i32.const" differs from the plain Type "i32". A minus joined
// to digits belongs to the number, as in "-1", but standing alone it is an Operator. Two
// semicolons start a comment and a single one does not. The escaped quote in the second text does
// not end its string.
TEST(Markup, Wat) {
  expect_lines(sx::wat,
               {
                   {"(func $add (param $a i32) (result i32) local.get $a i32.const -1 i32.add) ;; sum",
                    {{{"(", K::Punctuation},
                      {"func", K::Keyword},
                      {"$add", K::Identifier},
                      {"(", K::Punctuation},
                      {"param", K::Keyword},
                      {"$a", K::Identifier},
                      {"i32", K::Type},
                      {")", K::Punctuation},
                      {"(", K::Punctuation},
                      {"result", K::Keyword},
                      {"i32", K::Type},
                      {")", K::Punctuation},
                      {"local.get", K::Function},
                      {"$a", K::Identifier},
                      {"i32.const", K::Function},
                      {"-1", K::Constant},
                      {"i32.add", K::Function},
                      {")", K::Punctuation},
                      {";; sum", K::Comment}}}},
                   {"(data \"a\\\"b\") ; 0x1F - x",
                    {{{"(", K::Punctuation},
                      {"data", K::Keyword},
                      {"\"a\\\"b\"", K::String},
                      {")", K::Punctuation},
                      {";", K::Operator},
                      {"0x1F", K::Constant},
                      {"-", K::Operator},
                      {"x", K::Identifier}}}},
               });
}

}  // namespace

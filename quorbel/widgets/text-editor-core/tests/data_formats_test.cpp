// JSON, RON, TOML, INI, YAML and Diff.

#include <gtest/gtest.h>

#include <functional>

#include "span_pieces.hpp"
#include "text-editor-core/sintaxis.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
namespace sx = quorbel_widget_text_editor_core::sintaxis;
using K = SpanKind;
using Engine = std::function<std::vector<LineSpans>(std::string_view)>;

// Plain text is not listed among the pieces: the YAML text "a:b" expects none at all, and the
// spaces between tokens do not show up either.
struct Case {
  const char* text;
  std::vector<Piece> pieces;  // of the first line
};

// Runs the engine on the whole text but compares the first line alone. The trace names the failing
// text, since the cases share one assertion.
void expect_first_lines(const Engine& engine, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<LineSpans> spans = engine(c.text);
    // Without this stop the index below would read from an empty list. It leaves just this helper,
    // so the remaining cases of the list are skipped while the calling test goes on.
    ASSERT_FALSE(spans.empty());
    EXPECT_EQ(pieces(iterate_lines(c.text)[0], spans[0]), c.pieces);
  }
}

TEST(DataFormats, Json) {
  // A string is a key when a colon follows, even after a space as in "n" :, and otherwise a value.
  // The minus sign is a piece of its own, apart from the number.
  expect_first_lines(sx::json, {
                                   {R"({"name": "x", "n" : -1.5e3, "ok": true})",
                                    {{"{", K::Punctuation},
                                     {"\"name\"", K::Function},
                                     {":", K::Operator},
                                     {"\"x\"", K::String},
                                     {",", K::Punctuation},
                                     {"\"n\"", K::Function},
                                     {":", K::Operator},
                                     {"-", K::Operator},
                                     {"1.5e3", K::Constant},
                                     {",", K::Punctuation},
                                     {"\"ok\"", K::Function},
                                     {":", K::Operator},
                                     {"true", K::Constant},
                                     {"}", K::Punctuation}}},
                                   {R"(["a", null] // c)",
                                    {{"[", K::Punctuation},
                                     {"\"a\"", K::String},
                                     {",", K::Punctuation},
                                     {"null", K::Constant},
                                     {"]", K::Punctuation},
                                     {"// c", K::Comment}}},
                               });
  // A block comment carries over, as in the table-driven tokenizer.
  const std::vector<LineSpans> spans = sx::json("/* a\n\"k\": 1 */ \"v\":");
  // The line is repeated by hand and must match the text after the LF above. Inside the comment
  // "k" is no key; after its end "v" is one again.
  EXPECT_EQ(pieces("\"k\": 1 */ \"v\":", spans[1]),
            (std::vector<Piece>{{"\"k\": 1 */", K::Comment}, {"\"v\"", K::Function}, {":", K::Operator}}));
}

TEST(DataFormats, Ron) {
  // A name before "(" or ":" is coloured as a function, but Some stays a constant although a
  // parenthesis follows. A capitalised name with neither, such as Fast, is a type.
  expect_first_lines(sx::ron, {
                                  {"Config(name: \"x\", port: Some(8), kind: Fast)",
                                   {{"Config", K::Function},
                                    {"(", K::Punctuation},
                                    {"name", K::Function},
                                    {":", K::Operator},
                                    {"\"x\"", K::String},
                                    {",", K::Punctuation},
                                    {"port", K::Function},
                                    {":", K::Operator},
                                    {"Some", K::Constant},
                                    {"(", K::Punctuation},
                                    {"8", K::Constant},
                                    {")", K::Punctuation},
                                    {",", K::Punctuation},
                                    {"kind", K::Function},
                                    {":", K::Operator},
                                    {"Fast", K::Type},
                                    {")", K::Punctuation}}},
                                  {"'c' x", {{"'c'", K::String}, {"x", K::Identifier}}},
                              });
}

TEST(DataFormats, TomlAndIni) {
  // Both dialects share one function; the lambdas fix its second argument, because an engine takes
  // the text alone.
  const auto toml = [](std::string_view t) { return sx::toml(t, sx::TomlDialect::Toml); };
  const auto ini = [](std::string_view t) { return sx::toml(t, sx::TomlDialect::Ini); };
  // A header ends at the first "]", so the second one of "[[bin]]" is punctuation, and an unclosed
  // header runs to the end of the line. A key needs an "=" after it: "bare words" gives
  // identifiers. The c inside the braces is part of a value and so an identifier, not a key.
  expect_first_lines(
      toml,
      {
          {"[server] # main", {{"[server]", K::Type}, {"# main", K::Comment}}},
          {"[[bin]]", {{"[[bin]", K::Type}, {"]", K::Punctuation}}},
          {"[open", {{"[open", K::Type}}},
          {"  # c", {{"# c", K::Comment}}},
          {"; not a comment", {{"not", K::Identifier}, {"a", K::Identifier}, {"comment", K::Identifier}}},
          {"d = 1979-05-27T07:32:00Z",
           {{"d ", K::Function}, {"=", K::Operator}, {"1979-05-27T07:32:00Z", K::Constant}}},
          {"a.b = [true, 'x', {c = false}] # n",
           {{"a.b ", K::Function},
            {"=", K::Operator},
            {"[", K::Punctuation},
            {"true", K::Constant},
            {",", K::Punctuation},
            {"'x'", K::String},
            {",", K::Punctuation},
            {"{", K::Punctuation},
            {"c", K::Identifier},
            {"false", K::Constant},
            {"}", K::Punctuation},
            {"]", K::Punctuation},
            {"# n", K::Comment}}},
          {"= 1", {{"=", K::Operator}, {"1", K::Constant}}},
          {"bare words", {{"bare", K::Identifier}, {"words", K::Identifier}}},
      });
  // A leading ";" starts a comment in this dialect, but after a value it does not: the x in "git ;
  // x" is still coloured as an identifier.
  expect_first_lines(
      ini, {
               {"; comment", {{"; comment", K::Comment}}},
               {"  # also", {{"# also", K::Comment}}},
               {"[core]", {{"[core]", K::Type}}},
               {"  name = git ; x",
                {{"  name ", K::Function}, {"=", K::Operator}, {"git", K::Identifier}, {"x", K::Identifier}}},
           });
  // The key span takes the space before "=" and the leading white space.
  EXPECT_EQ(toml("port = 8080")[0],
            (LineSpans{{0, 5, K::Function}, {5, 6, K::Operator}, {6, 7, K::Plain}, {7, 11, K::Constant}}));
  // A line of white space still gets one plain span over its whole length, not an empty list.
  EXPECT_EQ(toml("  \t")[0], (LineSpans{{0, 3, K::Plain}}));
}

TEST(DataFormats, ValorToml) {
  // Scanning starts right after the "=", but the offsets still count from the start of the line:
  // the string is 4 to 7, not 1 to 4. The spaces get no span here.
  EXPECT_EQ(sx::valor_toml(U"k = 'a' x", 3), (LineSpans{{4, 7, K::String}, {8, 9, K::Identifier}}));
  // A start equal to the length of the text is allowed and gives nothing.
  EXPECT_TRUE(sx::valor_toml(U"k = ", 4).empty());
}

TEST(DataFormats, Yaml) {
  expect_first_lines(
      sx::yaml,
      {
          {"- name: x", {{"-", K::Punctuation}, {"name", K::Function}, {":", K::Operator}}},
          {"- - a", {{"-", K::Punctuation}, {"-", K::Punctuation}}},
          {"  -", {{"-", K::Punctuation}}},
          {"-x: 1", {{"-x", K::Function}, {":", K::Operator}, {"1", K::Constant}}},
          {"a: yes", {{"a", K::Function}, {":", K::Operator}, {"yes", K::Constant}}},
          {"a: on", {{"a", K::Function}, {":", K::Operator}, {"on", K::Constant}}},
          {"a: Yes", {{"a", K::Function}, {":", K::Operator}}},
          {"a: b#c # d", {{"a", K::Function}, {":", K::Operator}, {"# d", K::Comment}}},
          {"a:b", {}},
          {"url: http://x", {{"url", K::Function}, {":", K::Operator}}},
          {"t:\t12:30:00", {{"t", K::Function}, {":", K::Operator}, {"12:30:00", K::Constant}}},
          {"base: &b {x: *b}", {{"base", K::Function}, {":", K::Operator}, {"&b", K::Type}, {"*b", K::Type}}},
          {"k: 'it''s' \"q\\\"\"",
           {{"k", K::Function},
            {":", K::Operator},
            {"'it'", K::String},
            {"'s'", K::String},
            {"\"q\\\"\"", K::String}}},
          {"# top", {{"# top", K::Comment}}},
          {"---", {{"---", K::Punctuation}}},
          {"... end", {{"... end", K::Punctuation}}},
          {"- --- x", {{"-", K::Punctuation}, {"--- x", K::Punctuation}}},
          {"key:", {{"key", K::Function}, {":", K::Operator}}},
      });
}

TEST(DataFormats, DiffLines) {
  // The file headers "---" and "+++" must be told apart from removed and added lines, which start
  // with the same characters. "diffx" shows that the first letters alone do not make a header, and
  // the lone "+" and "-" that a sign without text is enough.
  const std::vector<LineSpans> spans =
      sx::diff("diff --git a b\nindex 1..2\n--- a\n+++ b\n@@\n+\n-x\n\n x\ndiffx\n-");
  const K kinds[] = {K::Type,     K::Type,  K::Keyword, K::Keyword, K::Function, K::String,
                     K::Constant, K::Plain, K::Plain,   K::Plain,   K::Constant};
  // Has to stop the test on a mismatch, as the loop indexes the kinds by span line.
  ASSERT_EQ(spans.size(), std::size(kinds));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    // Each line is coloured as a whole, and even the empty one has a span to read.
    ASSERT_EQ(spans[i].size(), 1u);
    EXPECT_EQ(spans[i][0].kind, kinds[i]) << "line " << i;
  }
  EXPECT_EQ(spans[4][0], (Span{0, 2, K::Function}));
}

}  // namespace

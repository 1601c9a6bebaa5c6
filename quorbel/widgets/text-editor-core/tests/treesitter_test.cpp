// Rust and Python from tree-sitter parses: the kinds of their leaves, where
// the leaves land, incremental re-parsing from the edits an editor records,
// and trees that belong to one editor.

#include "treesitter.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "span_pieces.hpp"
#include "text-editor-core/buffer.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
using quorbel_widget_text_editor_core::buffer::Buffer;
using K = SpanKind;

std::vector<LineSpans> fresh(Language language, std::string_view text) {
  SyntaxTrees trees;
  return Highlighter::highlight(trees, language, text);
}

struct Case {
  const char* text;
  Lines lines;
};

void expect_pieces(Language language, const Case& c) {
  SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
  EXPECT_EQ(pieces_by_line(c.text, fresh(language, c.text)), c.lines);
}

TEST(TreeSitter, RustLeavesByKind) {
  const Case cases[] = {
      // A block comment over three lines.
      {"x; /* one\ntwo\n three */ y",
       {{{"x", K::Identifier}, {";", K::Punctuation}, {"/* one", K::Comment}},
        {{"two", K::Comment}},
        {{" three */", K::Comment}, {"y", K::Identifier}}}},
      // Columns count characters: the string ends at its closing quote.
      {"let s = \"ñandú\"; t",
       {{{"let", K::Keyword},
         {"s", K::Identifier},
         {"=", K::Operator},
         {"\"", K::String},
         {"ñandú", K::String},
         {"\"", K::String},
         {";", K::Punctuation},
         {"t", K::Identifier}}}},
      // Foo called is a function, elsewhere a type.
      {"fn f() -> Foo { Foo(); x += Foo::new(); }",
       {{{"fn", K::Keyword},     {"f", K::Function},    {"(", K::Punctuation},  {")", K::Punctuation},
         {"->", K::Punctuation}, {"Foo", K::Type},      {"{", K::Punctuation},  {"Foo", K::Function},
         {"(", K::Punctuation},  {")", K::Punctuation}, {";", K::Punctuation},  {"x", K::Identifier},
         {"+=", K::Operator},    {"Foo", K::Type},      {"::", K::Punctuation}, {"new", K::Identifier},
         {"(", K::Punctuation},  {")", K::Punctuation}, {";", K::Punctuation},  {"}", K::Punctuation}}}},
      // Comment bodies and raw-string delimiters belong to no child node.
      {"// a b\n/// doc\nr#\"x\"#; b'c'; 1.5; true",
       {{{"// a b", K::Comment}},
        {{"/// doc", K::Comment}},
        {{"r#\"", K::String},
         {"x", K::String},
         {"\"#", K::String},
         {";", K::Punctuation},
         {"b'c'", K::String},
         {";", K::Punctuation},
         {"1.5", K::Constant},
         {";", K::Punctuation},
         {"true", K::Constant}}}},
      {"#[derive(Debug)] struct P<'a> { p: &'a mut u8 }",
       {{{"#", K::Punctuation}, {"[", K::Punctuation}, {"derive", K::Function}, {"(", K::Punctuation},
         {"Debug", K::Type},    {")", K::Punctuation}, {"]", K::Punctuation},   {"struct", K::Keyword},
         {"P", K::Type},        {"<", K::Operator},    {"'", K::Operator},      {"a", K::Type},
         {">", K::Operator},    {"{", K::Punctuation}, {"p", K::Identifier},    {":", K::Punctuation},
         {"&", K::Operator},    {"'", K::Operator},    {"a", K::Type},          {"mut", K::Keyword},
         {"u8", K::Type},       {"}", K::Punctuation}}}},
      {"println!(\"{}\\n\", x.y)",
       {{{"println", K::Function},
         {"!", K::Operator},
         {"(", K::Punctuation},
         {"\"", K::String},
         {"{}", K::String},
         {"\\n", K::String},
         {"\"", K::String},
         {",", K::Punctuation},
         {"x", K::Identifier},
         {".", K::Punctuation},
         {"y", K::Identifier},
         {")", K::Punctuation}}}},
  };
  for (const Case& c : cases) expect_pieces(Language::Rust, c);
}

TEST(TreeSitter, PythonLeavesByKind) {
  const Case cases[] = {
      {"@cached\nclass Foo(Base):\n    def bar(self, n=None):\n        return f'{n!r}\\n' + \"é\"  # c",
       {{{"@", K::Operator}, {"cached", K::Function}},
        {{"class", K::Keyword},
         {"Foo", K::Type},
         {"(", K::Punctuation},
         {"Base", K::Type},
         {")", K::Punctuation},
         {":", K::Punctuation}},
        {{"def", K::Keyword},
         {"bar", K::Function},
         {"(", K::Punctuation},
         {"self", K::Identifier},
         {",", K::Punctuation},
         {"n", K::Identifier},
         {"=", K::Operator},
         {"None", K::Constant},
         {")", K::Punctuation},
         {":", K::Punctuation}},
        {{"return", K::Keyword},
         {"f'", K::String},
         {"{", K::Punctuation},
         {"n", K::Identifier},
         {"!r", K::Type},
         {"}", K::Punctuation},
         {"\\n", K::String},
         {"'", K::String},
         {"+", K::Operator},
         {"\"", K::String},
         {"é", K::String},
         {"\"", K::String},
         {"# c", K::Comment}}}},
      {"x: int = obj.attr(key=1.5)\nif a and not b: pass",
       {{{"x", K::Identifier},
         {":", K::Punctuation},
         {"int", K::Type},
         {"=", K::Operator},
         {"obj", K::Identifier},
         {".", K::Punctuation},
         {"attr", K::Identifier},
         {"(", K::Punctuation},
         {"key", K::Identifier},
         {"=", K::Operator},
         {"1.5", K::Constant},
         {")", K::Punctuation}},
        {{"if", K::Keyword},
         {"a", K::Identifier},
         {"and", K::Keyword},
         {"not", K::Keyword},
         {"b", K::Identifier},
         {":", K::Punctuation},
         {"pass", K::Keyword}}}},
      // A string over three lines: its quotes and body are all String.
      {"s = \"\"\"a\nb\nc\"\"\"",
       {{{"s", K::Identifier}, {"=", K::Operator}, {"\"\"\"", K::String}, {"a", K::String}},
        {{"b", K::String}},
        {{"c", K::String}, {"\"\"\"", K::String}}}},
  };
  for (const Case& c : cases) expect_pieces(Language::Python, c);
}

}  // namespace

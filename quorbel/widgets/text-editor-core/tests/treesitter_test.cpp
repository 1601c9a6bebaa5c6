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

// New, empty trees leave no earlier parse to build on, so this is the reference that the
// incremental results are compared with.
std::vector<LineSpans> fresh(Language language, std::string_view text) {
  SyntaxTrees trees;
  return Highlighter::highlight(trees, language, text);
}

// The expected pieces leave out Plain spans, so blanks between tokens do not appear.
struct Case {
  const char* text;
  Lines lines;
};

// The text is shown quoted and escaped in a failure, so its line breaks stay visible. The
// std::string is needed for that: a bare char pointer would be printed with its address.
void expect_pieces(Language language, const Case& c) {
  SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
  EXPECT_EQ(pieces_by_line(c.text, fresh(language, c.text)), c.lines);
}

// Neighbouring leaves of one kind are not joined: a string gives its opening quote, its body and
// its closing quote as three String pieces. The kind can depend on the surrounding node, so the
// same name may be coloured in two ways within one line.
TEST(TreeSitter, RustLeavesByKind) {
  // Some symbols keep their kind whatever their role: the "<" and ">" around a lifetime parameter
  // are operators, and so is the quote of 'a, while the "a" after it is a type. An escape such as
  // \n inside a string is a piece of its own.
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

// An f-string is cut open at its interpolation: the braces are punctuation and the name inside is
// an identifier, while the text around them stays String. A decorator name is a function, yet a
// called attribute such as obj.attr(...) stays an identifier.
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

// Leaves are placed by their bytes into the buffer's lines, which every break
// kind ends, not by the parser's rows, which count LF alone.
TEST(TreeSitter, LeavesLandOnTheBufferLines) {
  // These are four buffer lines but a single parser row, as the text holds CR, U+2028 and U+0085
  // and no LF. The string body, one leaf, is split at U+2028 into "é" and "ü" on two lines.
  expect_pieces(
      Language::Rust,
      {"let a = 'x';\rlet b = \"é\u2028ü\";\u0085c",
       {{{"let", K::Keyword},
         {"a", K::Identifier},
         {"=", K::Operator},
         {"'x'", K::String},
         {";", K::Punctuation}},
        {{"let", K::Keyword}, {"b", K::Identifier}, {"=", K::Operator}, {"\"", K::String}, {"é", K::String}},
        {{"ü", K::String}, {"\"", K::String}, {";", K::Punctuation}},
        {{"c", K::Identifier}}}});
  // CR LF counts as one break, so no empty line appears between the two statements. The break at
  // the end opens a last line that has no coloured pieces.
  expect_pieces(
      Language::Python,
      {"x = 1\r\ny = 'é'\r\n",
       {{{"x", K::Identifier}, {"=", K::Operator}, {"1", K::Constant}},
        {{"y", K::Identifier}, {"=", K::Operator}, {"'", K::String}, {"é", K::String}, {"'", K::String}},
        {}}});
}

// A node type gets a kind from its characters only when it is made of ASCII symbols; an empty
// type, a word, a mix such as "a+" and a sign outside ASCII give none, which leaves the choice to
// other rules.
TEST(TreeSitter, SymbolsAndCapitals) {
  const std::pair<const char*, std::optional<SpanKind>> symbols[] = {
      {"::", K::Punctuation}, {"->", K::Punctuation}, {"=>", K::Punctuation}, {"#", K::Punctuation},
      {"+=", K::Operator},    {"..=", K::Operator},   {"'", K::Operator},     {"_", K::Operator},
      {"", std::nullopt},     {"fn", std::nullopt},   {"a+", std::nullopt},   {"\u00ac", std::nullopt},
  };
  for (const auto& [type, kind] : symbols) EXPECT_EQ(simbolo(type), kind) << type;
  // The first character decides, and as a whole rather than by its first byte: "Ñu" is a capital,
  // "ñu" is not. An underscore or digit in front means no capital, whatever follows.
  const std::pair<const char*, bool> capitals[] = {
      {"Foo", true}, {"foo", false}, {"", false},       {"_X", false}, {"1A", false},
      {"Ñu", true},  {"ñu", false},  {"\u00b5", false}, {"Σ", true},   {"\u00c0", true},
  };
  for (const auto& [text, capital] : capitals) EXPECT_EQ(empieza_en_mayuscula(text), capital) << text;
}

// An editor: its text, and the edits it records as the editor state does, with
// rows counted in its buffer's lines and columns in bytes from a line's start.
struct Editor {
  // Each editor owns its trees, so parses of different texts never meet.
  SyntaxTrees trees;
  std::string text;
  // Edits since the last highlight, in the order they were made; each one's offsets refer to the
  // text as the edits before it left it.
  std::vector<InputEdit> pending;

  // Where a stretch of text ends if it begins at the given point. Without an LF the column grows
  // by the byte length. With one, the row grows by the number of LFs and the column restarts after
  // the last: from {2, 3}, "ab\ncd" ends at {3, 2}. Other breaks only lengthen the column.
  static Point end_point(Point start, std::string_view t) {
    const std::size_t last = t.rfind('\n');
    if (last == std::string_view::npos) return {start.row, start.column + t.size()};
    return {start.row + static_cast<std::size_t>(std::count(t.begin(), t.end(), '\n')), t.size() - last - 1};
  }

  // Replaces `removed` bytes at byte `at` (both on character boundaries).
  void edit(std::size_t at, std::size_t removed, std::string_view inserted, bool recorded = true) {
    // Everything about the edit is worked out before the text changes, because the old end point
    // needs the bytes about to be removed.
    const Buffer buffer = Buffer::from_str(text);
    // The buffer looks lines up by character, so the byte offset is first turned into a count of
    // the characters before it.
    const std::size_t row = buffer.char_to_line(unicode::count_chars(std::string_view(text).substr(0, at)));
    const Point start{row, at - buffer.line_to_byte(row)};
    // Start, old end and new end in bytes, then the same three as points. Replacing one byte at 4
    // with "é" gives 4, 5 and 6.
    const InputEdit e{at,
                      at + removed,
                      at + inserted.size(),
                      start,
                      end_point(start, std::string_view(text).substr(at, removed)),
                      end_point(start, inserted)};
    text.replace(at, removed, inserted);
    // An unrecorded edit changes the text without telling the trees, which then describe an older
    // text.
    if (recorded) pending.push_back(e);
  }

  // The old trees must be moved by the pending edits before the new text is parsed against them.
  // The list is then emptied, since applying an edit twice would shift a tree twice.
  std::vector<LineSpans> highlight(Language language) {
    apply_pending_edits(trees, language, pending);
    pending.clear();
    return Highlighter::highlight(trees, language, text);
  }
};

// Both programs mix CR LF, LF and U+2028 with two-byte letters, so byte offsets, character columns
// and parser rows all drift apart. The raw string holds quotes of its own.
const char RUST_PROGRAM[] =
    "// Sums.\r\nfn sum(xs: &[u32]) -> u32 {\n    let mut t = 0; /* running\u2028total */\n"
    "    for x in xs { t += x; }\n    t\n}\n\nstruct Año { ñ: String }\nimpl Año {\n"
    "    fn new() -> Self { Año { ñ: r#\"raw \"q\"\"#.into() } }\n}\n";
const char PYTHON_PROGRAM[] =
    "# Sums.\r\nclass Año:\n    \"\"\"Docs\u2028more.\"\"\"\n    def sum(self, xs):\n        t = 0\n"
    "        for x in xs:\n            t += x  # add\n        return f'{t!r}'\n\n@staticmethod\n"
    "def ñ(): pass\n";

// Many of these open or close a string, comment or bracket, so a small insertion can change the
// colours far beyond it. The rest include line breaks of several kinds and two-byte letters, which
// shift rows and columns.
const std::vector<std::string> PIECES = {
    "a", " ", "\n", "\r\n", "\r", "\u2028", "\v", "é",    "\"",  "'",      "/*", "*/", "//", "#",  "(",
    ")", "{", "}",  "fn ",  ":",  "    ",   "\t", "r#\"", "\"#", "\"\"\"", "ñ",  "::", "->", "+=", "def "};

// Steps back over UTF-8 continuation bytes, whose top bits are 10, to the start of the character:
// offset 1 in "é" becomes 0. The end of the text is already a boundary and is returned without
// reading a byte there.
std::size_t boundary_at_or_before(const std::string& text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// Random pieces typed in and taken out again, last first, highlighting after
// some edits (so edits come in batches, in every order): the program highlights
// as a fresh parse does. Now and then an edit goes unrecorded.
TEST(TreeSitter, IncrementalEditsEndWithAFreshParse) {
  const std::pair<Language, const char*> programs[] = {{Language::Rust, RUST_PROGRAM},
                                                       {Language::Python, PYTHON_PROGRAM}};
  for (const auto& [language, program] : programs) {
    // One reference serves all seeds, as each run must end with the original program.
    const std::vector<LineSpans> expected = fresh(language, program);
    for (unsigned seed = 0; seed < 6; ++seed) {
      SCOPED_TRACE(std::string(rotulo(language)) + " seed " + std::to_string(seed));
      // The generator's sequence is fixed by the standard, so the seed named in a failure repeats
      // the same edits.
      std::mt19937 rng(seed);
      Editor editor;
      editor.text = program;
      // Builds the first tree; without it there would be nothing for the edits to update.
      editor.highlight(language);
      std::vector<std::pair<std::size_t, std::size_t>> typed;  // byte offset and length
      for (int n = 0; n < 30; ++n) {
        const std::string& piece = PIECES[rng() % PIECES.size()];
        // The added one lets a piece land at the very end of the text.
        const std::size_t at = boundary_at_or_before(editor.text, rng() % (editor.text.size() + 1));
        editor.edit(at, 0, piece, rng() % 16 != 0);
        typed.emplace_back(at, piece.size());
        // Skipping about half the calls lets edits pile up, so several reach the trees together.
        if (rng() % 2 == 0) editor.highlight(language);
      }
      // Going last first makes each stored offset true again when its turn comes. After "a" at 5
      // and then "b" at 2, the "a" sits at 6; taking "b" out first brings it back to 5.
      while (!typed.empty()) {
        editor.edit(typed.back().first, typed.back().second, "", rng() % 16 != 0);
        typed.pop_back();
        if (rng() % 2 == 0) editor.highlight(language);
      }
      // The spans can only be compared if the text really came back, so a difference stops the
      // test here.
      ASSERT_EQ(editor.text, program);
      EXPECT_EQ(editor.highlight(language), expected);
    }
  }
}

// Trees belong to one editor: another editor's edits never reach them.
TEST(TreeSitter, TwoEditorsHighlightedInTurnBothStayRight) {
  Editor a;
  Editor b;
  a.text = "fn a() { let x = 1; }\n";
  b.text = "struct B { y: u8 }\n// tail comment\n";
  a.highlight(Language::Rust);
  b.highlight(Language::Rust);
  for (int round = 0; round < 4; ++round) {
    // The "1" is looked up again each round, as the earlier insertions have moved it.
    a.edit(a.text.find('1'), 0, "2 + ");
    EXPECT_EQ(a.highlight(Language::Rust), fresh(Language::Rust, a.text));
    // This editor has no edits of its own waiting, but the other one has just been parsed in the
    // same language. Were the tree shared, the result would come from the wrong text.
    EXPECT_EQ(b.highlight(Language::Rust), fresh(Language::Rust, b.text));
    // Inserting at the very start moves every leaf of this text by eight bytes.
    b.edit(0, 0, "/* x */ ");
    EXPECT_EQ(b.highlight(Language::Rust), fresh(Language::Rust, b.text));
    EXPECT_EQ(a.highlight(Language::Rust), fresh(Language::Rust, a.text));
  }
}

// Edits handed over while another language is highlighted leave no stale tree.
TEST(TreeSitter, EditsHandedToAnotherLanguageDropTheTree) {
  Editor editor;
  editor.text = "fn f() { g(1); }\n";
  // Two languages are highlighted first so that a tree exists for each before the edit.
  editor.highlight(Language::Python);
  editor.highlight(Language::Rust);
  editor.edit(0, 0, "/* a */ ");
  // This call takes the pending edit and empties the list, so the Rust tree will never be told of
  // it. Reusing that tree as it stands would place the leaves eight bytes too early.
  editor.highlight(Language::JSON);
  EXPECT_EQ(editor.highlight(Language::Rust), fresh(Language::Rust, editor.text));
  editor.edit(editor.text.find('g'), 1, "h");
  editor.highlight(Language::Python);
  EXPECT_EQ(editor.highlight(Language::Rust), fresh(Language::Rust, editor.text));

  // Without a tree, edits are dropped; after the text is replaced wholesale
  // and the trees dropped, the next parse starts from nothing.
  SyntaxTrees none;
  apply_pending_edits(none, Language::Rust, editor.pending);
  // The text is assigned directly, so no edit describes the change, and the trees of both
  // languages have to be dropped by hand before the next highlight.
  editor.text = "let q = \"whole\";";
  invalidate_tree_cache(editor.trees, Language::Rust);
  invalidate_tree_cache(editor.trees, Language::Python);
  EXPECT_EQ(editor.highlight(Language::Rust), fresh(Language::Rust, editor.text));
}

// Edits that no change of the text matches, and trees of another text, give
// wrong colours at worst: never a read outside the text.
TEST(TreeSitter, WrongEditsStayInsideTheText) {
  // Twice the program, so the old tree reaches far beyond the short text that is parsed after it.
  const std::string long_text = std::string(RUST_PROGRAM) + RUST_PROGRAM;
  // The first edit lies wholly beyond the text, the second has its old end before its start, and
  // the third names rows that do not exist.
  const InputEdit wrong[] = {
      {5000, 6000, 7000, {0, 5000}, {0, 6000}, {0, 7000}},
      {40, 10, 20, {1, 30}, {0, 0}, {5, 5}},
      {3, 4, 900, {1000000, 3}, {1000000, 4}, {1000002, 1}},
  };
  for (const Language language : {Language::Rust, Language::Python}) {
    for (const InputEdit& edit : wrong) {
      // New trees for each edit, so that one wrong edit cannot hide the effect of another.
      SyntaxTrees trees;
      Highlighter::highlight(trees, language, long_text);
      apply_pending_edits(trees, language, std::span(&edit, 1));
      EXPECT_EQ(Highlighter::highlight(trees, language, "x = 'é'"), fresh(language, "x = 'é'"));
    }
    std::mt19937 rng(7);
    // Kept through all rounds on purpose: each random text meets the tree left by the previous,
    // unrelated one.
    SyntaxTrees trees;
    for (int round = 0; round < 200; ++round) {
      std::string text;
      for (unsigned n = rng() % 30; n > 0; --n) text += PIECES[rng() % PIECES.size()];
      std::vector<InputEdit> edits(rng() % 3);
      for (InputEdit& e : edits) {
        // Offsets reach up to twice the text length plus one, so many fall outside it, and nothing
        // keeps the start, old end and new end in order.
        const auto any = [&] { return static_cast<std::size_t>(rng() % (2 * text.size() + 2)); };
        e = {any(), any(), any(), {any() % 4, any()}, {any() % 4, any()}, {any() % 4, any()}};
      }
      apply_pending_edits(trees, language, edits);
      const std::vector<LineSpans> spans = Highlighter::highlight(trees, language, text);
      const std::vector<std::string_view> lines = iterate_lines(text);
      ASSERT_EQ(spans.size(), lines.size());
      for (std::size_t i = 0; i < lines.size(); ++i) {
        // Colours are not judged here, only the shape: the spans of a line must run from 0 to its
        // character count without gaps. A line "é(" must end at 2, not at its 3 bytes.
        ASSERT_EQ(cover_fault(spans[i], unicode::count_chars(lines[i])), "")
            << ::testing::PrintToString(text);
      }
    }
  }
}

// A walk that called itself for each nested node would need at least one stack frame per level,
// 20000 here.
TEST(TreeSitter, DeepNestingDoesNotExhaustTheStack) {
  constexpr std::size_t DEPTH = 20000;
  const std::string nested = std::string(DEPTH, '(') + "1" + std::string(DEPTH, ')');
  for (const auto& [language, text] : {std::pair{Language::Rust, "const X: u8 = " + nested + ";"},
                                       std::pair{Language::Python, "x = " + nested + "\n"}}) {
    SCOPED_TRACE(rotulo(language));
    const std::vector<LineSpans> spans = fresh(language, text);
    ASSERT_FALSE(spans.empty());
    // The text is ASCII: columns are byte offsets.
    std::size_t opened = 0;
    // Only spans exactly one character wide count, so parentheses merged into a longer span, or
    // lost below some depth, would lower the sum.
    for (const Span& s : spans[0])
      opened += text[s.start] == '(' && s.kind == K::Punctuation && s.end == s.start + 1;
    EXPECT_EQ(opened, DEPTH);
    // The only "1" in either text is the innermost literal, so finding it coloured as a constant
    // shows that the walk reached the bottom.
    const auto one =
        std::find_if(spans[0].begin(), spans[0].end(), [&](const Span& s) { return text[s.start] == '1'; });
    ASSERT_NE(one, spans[0].end());
    EXPECT_EQ(one->kind, K::Constant);
  }
}

}  // namespace

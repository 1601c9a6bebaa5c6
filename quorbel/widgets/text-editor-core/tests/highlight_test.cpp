/*
 * Tests highlighting from the splitting of text into lines up to the choice of an engine for a
 * language. Text is split just as the buffer splits it, gaps between spans are filled to cover the
 * line, and Highlighter::highlight hands the text to one engine and returns a span list per line.
 * That choice is checked twice: on short lines with their coloured pieces written out, and on one
 * shared sample compared with the output of the engine called directly. The remaining tests pin
 * labels, numeric values and the lookup of languages by name. Each highlight call gets its own
 * SyntaxTrees, so no case depends on an earlier parse.
 */
#include "text-editor-core/highlight.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "span_pieces.hpp"
#include "text-editor-core/buffer.hpp"
#include "text-editor-core/sintaxis.hpp"
#include "treesitter.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
using quorbel_widget_text_editor_core::buffer::Buffer;
namespace sx = quorbel_widget_text_editor_core::sintaxis;
using K = SpanKind;

// A break at the end opens one more, empty line, and "\r\n" counts as a single break, so
// "a\r\nb\n" has three lines. The buffer has to count the same, because spans are matched to its
// lines by index.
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
  // Columns count characters, not bytes: "añb" takes four bytes but its span ends at 3. An empty
  // line still gets one span, of zero width.
  EXPECT_EQ(plain_lines("añb\n"), (std::vector<LineSpans>{{{0, 3, K::Plain}}, {{0, 0, K::Plain}}}));
}

// Pins some labels by hand, then checks the whole range for duplicates.
TEST(Highlight, LabelsInLanguageOrder) {
  EXPECT_EQ(rotulo(Language::Text), "Text");
  EXPECT_EQ(rotulo(Language::WAT), "WAT");
  EXPECT_EQ(rotulo(Language::Cpp), "C++");
  EXPECT_EQ(rotulo(Language::CSharp), "C#");
  EXPECT_EQ(rotulo(Language::R), "R");
  EXPECT_EQ(rotulo(Language::Terraform), "Terraform");
  EXPECT_EQ(rotulo(Language::Crystal), "Crystal");
  // Loops over all languages, here and in the property test, end at this value.
  EXPECT_EQ(static_cast<int>(Language::Crystal), 55);
  std::set<std::string_view> labels;
  for (int i = 0; i <= 55; ++i) labels.insert(rotulo(static_cast<Language>(i)));
  // A set drops repeats, so 56 entries for the values 0 to 55 mean that no two languages share a
  // label.
  EXPECT_EQ(labels.size(), 56u);
}

// The input spans are in order of their start; the result runs from column 0 to at least the
// line's length without a hole.
TEST(Highlight, FillGapsCompletesALine) {
  struct Case {
    std::vector<Span> in;
    std::size_t len;
    LineSpans out;
  };
  // In the first case the line has 8 columns: 0 to 2 is filled with Plain, the span 3 to 6
  // overlaps the one ending at 4 and keeps only 4 to 6, and 6 to 8 is filled again. The earlier
  // span wins an overlap. A zero-width span is kept and splits the filler around it, and an empty
  // line yields one empty Plain span instead of none.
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

// Uses lines whose colouring shows which engine ran, such as "; x", a comment for INI but not for
// TOML.
TEST(Highlight, EachLanguageReachesItsEngine) {
  struct Case {
    Language language;
    const char* line;
    std::vector<Piece> pieces;
  };
  // Only coloured pieces are listed. Plain stretches don't appear, which is why Text expects an
  // empty list and the spaces between words are not mentioned.
  const Case cases[] = {
      {Language::Text, "fn x", {}},
      {Language::Rust, "fn x", {{"fn", K::Keyword}, {"x", K::Identifier}}},
      {Language::Python,
       "def f(): pass",
       {{"def", K::Keyword},
        {"f", K::Function},
        {"(", K::Punctuation},
        {")", K::Punctuation},
        {":", K::Punctuation},
        {"pass", K::Keyword}}},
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
    // The samples hold no line break, so there is exactly one list, and this has to be certain
    // before spans[0] is read.
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(pieces(c.line, spans[0]), c.pieces);
  }
}

// One row per language, naming the engine it must reach. The sample holds
// the first words of every language table and the markers the engines know, and
// the test first checks that it tells every two engines apart.
TEST(Highlight, EveryLanguageReachesItsEngine) {
  using Run = std::function<std::vector<LineSpans>(std::string_view)>;
  // The returned function refers to the table itself and not to a copy, so it must only be given
  // tables that outlive it, as the namespace-level ones do.
  const auto table = [](const sx::Lexico& t) -> Run {
    return [&t](std::string_view s) { return sx::tokenizar(s, t); };
  };
  // Calls the tree-sitter path directly with an explicit classifier, so the expected spans don't
  // come from the dispatch being tested.
  const auto tree = [](Language l, Classifier c) -> Run {
    return [l, c](std::string_view s) {
      SyntaxTrees trees;
      return highlight_treesitter(trees, l, s, c);
    };
  };
  // The engine name is also the key under which the output is stored. Languages that share an
  // engine must use the same name and the same run, because only the first row with a given name
  // is run: TS is compared with what the JS row produced.
  struct Row {
    Language language;
    const char* engine;
    Run run;
  };
  const Row rows[] = {
      {Language::Text, "plain", plain_lines},
      {Language::Rust, "tree-sitter rust", tree(Language::Rust, rust_kind)},
      {Language::Python, "tree-sitter python", tree(Language::Python, python_kind)},
      {Language::WAT, "wat", sx::wat},
      {Language::JS, "JS", table(sx::JS)},
      {Language::TS, "JS", table(sx::JS)},
      {Language::Go, "GO", table(sx::GO)},
      {Language::C, "C", table(sx::C)},
      {Language::Cpp, "C", table(sx::C)},
      {Language::Java, "JAVA", table(sx::JAVA)},
      {Language::Kotlin, "JAVA", table(sx::JAVA)},
      {Language::Ruby, "RUBY", table(sx::RUBY)},
      {Language::PHP, "PHP", table(sx::PHP)},
      {Language::Swift, "SWIFT", table(sx::SWIFT)},
      {Language::Lua, "LUA", table(sx::LUA)},
      {Language::Zig, "ZIG", table(sx::ZIG)},
      {Language::Haskell, "HASKELL", table(sx::HASKELL)},
      {Language::Shell, "SHELL", table(sx::SHELL)},
      {Language::SQL, "SQL", table(sx::SQL)},
      {Language::Rhai, "RHAI", table(sx::RHAI)},
      {Language::JSON, "json", sx::json},
      {Language::RON, "ron", sx::ron},
      {Language::TOML, "toml", [](std::string_view s) { return sx::toml(s, sx::TomlDialect::Toml); }},
      {Language::INI, "ini", [](std::string_view s) { return sx::toml(s, sx::TomlDialect::Ini); }},
      {Language::YAML, "yaml", sx::yaml},
      {Language::Markdown, "markdown", sx::markdown},
      {Language::HTML, "marcado", sx::marcado},
      {Language::XML, "marcado", sx::marcado},
      {Language::CSS, "css", sx::css},
      {Language::Diff, "diff", sx::diff},
      {Language::CSharp, "CSHARP", table(sx::CSHARP)},
      {Language::Scala, "SCALA", table(sx::SCALA)},
      {Language::Dart, "DART", table(sx::DART)},
      {Language::Nim, "NIM", table(sx::NIM)},
      {Language::Elixir, "ELIXIR", table(sx::ELIXIR)},
      {Language::Erlang, "ERLANG", table(sx::ERLANG)},
      {Language::Clojure, "CLOJURE", table(sx::CLOJURE)},
      {Language::R, "ERRE", table(sx::ERRE)},
      {Language::Perl, "PERL", table(sx::PERL)},
      {Language::Julia, "JULIA", table(sx::JULIA)},
      {Language::OCaml, "OCAML", table(sx::OCAML)},
      {Language::Elisp, "ELISP", table(sx::ELISP)},
      {Language::VimScript, "VIMSCRIPT", table(sx::VIMSCRIPT)},
      {Language::Asm, "ASM", table(sx::ASM)},
      {Language::PowerShell, "POWERSHELL", table(sx::POWERSHELL)},
      {Language::Batch, "BATCH", table(sx::BATCH)},
      {Language::Make, "MAKE", table(sx::MAKE)},
      {Language::CMake, "CMAKE", table(sx::CMAKE)},
      {Language::Dockerfile, "DOCKERFILE", table(sx::DOCKERFILE)},
      {Language::Nix, "NIX", table(sx::NIX)},
      {Language::Terraform, "HCL", table(sx::HCL)},
      {Language::Protobuf, "PROTO", table(sx::PROTO)},
      {Language::GraphQL, "GRAPHQL", table(sx::GRAPHQL)},
      {Language::TeX, "TEX", table(sx::TEX)},
      {Language::Groovy, "GROOVY", table(sx::GROOVY)},
      {Language::Crystal, "CRYSTAL", table(sx::CRYSTAL)},
  };
  // One row for each of the values 0 to 55; a new language needs a row here and a higher count.
  ASSERT_EQ(std::size(rows), 56u);

  // The same short comment follows several markers, //, #, --, ; and %, so that engines which
  // disagree on what starts a comment colour these lines differently.
  std::string sample = "fn f(x) { return \"s\" + 1; } // c\n# c\n-- c\n; c\n% c\n<a b=\"c\">&amp;</a>\n";
  // Lines in the style of the data, diff and stylesheet formats, for the engines that don't work
  // from a word table.
  sample += "{\"k\": [1, true]}\nk: v\n[s]\nk = 1\n@@ -1 +1 @@\n+add\n-del\n.a { color: #fff; }\n";
  // The RUST and PYTHON tables are not needed here, since no row uses them: those two languages go
  // to tree-sitter.
  for (const sx::Lexico* t :
       {&sx::JS,     &sx::GO,         &sx::C,      &sx::JAVA,       &sx::RUBY,  &sx::PHP,
        &sx::SWIFT,  &sx::LUA,        &sx::ZIG,    &sx::HASKELL,    &sx::SHELL, &sx::SQL,
        &sx::RHAI,   &sx::CSHARP,     &sx::SCALA,  &sx::DART,       &sx::NIM,   &sx::ELIXIR,
        &sx::ERLANG, &sx::CLOJURE,    &sx::ERRE,   &sx::PERL,       &sx::JULIA, &sx::OCAML,
        &sx::ELISP,  &sx::VIMSCRIPT,  &sx::ASM,    &sx::POWERSHELL, &sx::BATCH, &sx::MAKE,
        &sx::CMAKE,  &sx::DOCKERFILE, &sx::NIX,    &sx::HCL,        &sx::PROTO, &sx::GRAPHQL,
        &sx::TEX,    &sx::GROOVY,     &sx::CRYSTAL}) {
    for (auto words : {t->claves, t->tipos, t->constantes}) {
      // Takes up to three words from each list; the minimum keeps the request within lists that
      // are shorter. A space after each word stops it from running into the next.
      for (std::string_view w : words.first(std::min<std::size_t>(words.size(), 3))) (sample += w) += ' ';
      sample += '\n';
    }
  }

  std::map<std::string, std::vector<LineSpans>> by_engine;
  for (const Row& row : rows) {
    // The lookup comes first because the arguments of emplace are evaluated even when the key
    // exists, which would run a shared engine again for nothing.
    if (!by_engine.contains(row.engine)) by_engine.emplace(row.engine, row.run(sample));
  }
  // Compares each pair of engines once. If two of them coloured the sample alike, the loop below
  // could not notice a language sent to the wrong one, so such a pair fails here and calls for a
  // richer sample.
  for (auto a = by_engine.begin(); a != by_engine.end(); ++a) {
    for (auto b = std::next(a); b != by_engine.end(); ++b) {
      EXPECT_NE(a->second, b->second) << "the sample does not tell " << a->first << " from " << b->first;
    }
  }
  for (const Row& row : rows) {
    SyntaxTrees trees;
    // Every name in rows was stored above, so at() finds it.
    EXPECT_EQ(Highlighter::highlight(trees, row.language, sample), by_engine.at(row.engine))
        << rotulo(row.language) << " should reach " << row.engine;
  }
}

// Checks the two lookups separately because they disagree on purpose: a cell tagged "Gradle.kts"
// is XML, while the file build.gradle.kts is Kotlin. In both, a name that matches nothing gives
// Text.
TEST(Highlight, LanguageLookups) {
  // Letter case is ignored, so "PY" is Python, but spaces are not trimmed: "rs " with its trailing
  // space is unknown.
  const std::pair<const char*, Language> cells[] = {
      {"PY", Language::Python}, {"Gradle.kts", Language::XML}, {"", Language::Text},
      {"c++", Language::Cpp},   {"rs", Language::Rust},        {"rs ", Language::Text},
      {"gz", Language::Text},   {"just", Language::Make},      {"R", Language::R},
  };
  for (const auto& [name, language] : cells) EXPECT_EQ(from_cell_language(name), language) << name;
  // Known whole names win over the extension, so CMakeLists.txt is CMake and not Text. Some also
  // match with a suffix, as in Dockerfile.dev, but justfile does not: justfile.old is Text. A name
  // without a dot can match as an extension would, as "go" does, and only the last extension
  // counts, so archive.tar.gz is Text.
  const std::pair<const char*, Language> files[] = {
      {"Makefile", Language::Make},
      {"GNUmakefile.in", Language::Make},
      {"Rakefile", Language::Make},
      {"makefile.am", Language::Make},
      {"CMakeLists.txt", Language::CMake},
      {"Dockerfile.dev", Language::Dockerfile},
      {"Containerfile", Language::Dockerfile},
      {".bash_profile", Language::Shell},
      {".gitignore", Language::INI},
      {"PKGBUILD", Language::Shell},
      {"main.RS", Language::Rust},
      {"archive.tar.gz", Language::Text},
      {".vimrc", Language::Text},
      {"justfile.old", Language::Text},
      {"justfile", Language::Make},
      {"go", Language::Go},
      {"build.gradle.kts", Language::Kotlin},
      {"notes.md", Language::Markdown},
      {"", Language::Text},
      {".", Language::Text},
  };
  for (const auto& [name, language] : files) EXPECT_EQ(from_file_name(name), language) << name;
}

}  // namespace

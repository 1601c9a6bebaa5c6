#pragma once
// Highlighting: the languages, the coloured pieces of a line, and the entry
// points through which an editor asks for them.
//
// The result of highlighting a text is one span list per line of the text
// (every break kind of the buffer ends a line), each ascending, without
// overlaps, covering the line from column 0 to its length in characters.
//
// Parse trees belong to one editor: it owns a `SyntaxTrees`, hands it to every
// entry point and frees it with itself, so edits recorded by one editor never
// reach a tree parsed from another editor's text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace quorbel_widget_text_editor_core::highlight {

enum class Language : std::uint8_t {
  Text = 0,
  Rust,
  Python,
  WAT,
  JS,
  TS,
  Go,
  C,
  Cpp,
  Java,
  Kotlin,
  Ruby,
  PHP,
  Swift,
  Lua,
  Zig,
  Haskell,
  Shell,
  SQL,
  Rhai,
  JSON,
  RON,
  TOML,
  INI,
  YAML,
  Markdown,
  HTML,
  XML,
  CSS,
  Diff,
  CSharp,
  Scala,
  Dart,
  Nim,
  Elixir,
  Erlang,
  Clojure,
  R,
  Perl,
  Julia,
  OCaml,
  Elisp,
  VimScript,
  Asm,
  PowerShell,
  Batch,
  Make,
  CMake,
  Dockerfile,
  Nix,
  Terraform,
  Protobuf,
  GraphQL,
  TeX,
  Groovy,
  Crystal,
};

// The language's display label ("C++" for Cpp, "C#" for CSharp, else its name).
std::string_view rotulo(Language language);
// The language of a short name or file extension (ASCII case ignored); Text
// for a name it does not know.
Language from_cell_language(std::string_view name);
// The language of a file from its name: special names (makefile, dockerfile,
// dot-files) first, then its extension; Text when neither is known.
Language from_file_name(std::string_view name);

enum class SpanKind : std::uint8_t {
  Keyword = 0,
  Type = 1,
  Function = 2,
  String = 3,
  Constant = 4,
  Comment = 5,
  Operator = 6,
  Punctuation = 7,
  Identifier = 8,
  Plain = 9,
};

// One coloured piece of a line: columns in characters, end exclusive.
struct Span {
  std::size_t start = 0;
  std::size_t end = 0;
  SpanKind kind = SpanKind::Plain;

  bool operator==(const Span&) const = default;
};

using LineSpans = std::vector<Span>;

// A row and a byte column, as a syntax tree counts them.
struct Point {
  std::size_t row = 0;
  std::size_t column = 0;

  bool operator==(const Point&) const = default;
};

// One edit of the text, as an incremental parser takes it to adjust an old tree.
struct InputEdit {
  std::size_t start_byte = 0;
  std::size_t old_end_byte = 0;
  std::size_t new_end_byte = 0;
  Point start_point;
  Point old_end_point;
  Point new_end_point;

  bool operator==(const InputEdit&) const = default;
};

// The parse trees of one editor, at most one per language. A copy holds no
// tree (the copy parses from nothing); moving hands the trees over.
class SyntaxTrees {
 public:
  SyntaxTrees();
  ~SyntaxTrees();
  SyntaxTrees(const SyntaxTrees&);
  SyntaxTrees& operator=(const SyntaxTrees&);
  SyntaxTrees(SyntaxTrees&&) noexcept;
  SyntaxTrees& operator=(SyntaxTrees&&) noexcept;

  struct Trees;  // defined by the engines that parse
  // The engines' state, made on first use.
  Trees& trees();

 private:
  std::unique_ptr<Trees> trees_;
};

struct Highlighter {
  // The span lists of the whole text, computed afresh; caching is the caller's.
  static std::vector<LineSpans> highlight(SyntaxTrees& trees, Language language, std::string_view text);
};

// Applies the edits, in order, to the editor's tree of the language; without
// one they are dropped.
void apply_pending_edits(SyntaxTrees& trees, Language language, std::span<const InputEdit> edits);
// Drops the editor's tree of the language, so its next highlight parses from nothing.
void invalidate_tree_cache(SyntaxTrees& trees, Language language);

// The lines of the text without their breaks; an empty text, or one ending in
// a break, ends with an empty line. One entry per line of the buffer.
std::vector<std::string_view> iterate_lines(std::string_view text);
// One Plain span over each line.
std::vector<LineSpans> plain_lines(std::string_view text);
// Completes a line's spans, given in increasing order of start, into a cover of
// 0 to `line_len`: gaps become Plain, a span's part before the previous span's
// end is cut off, a span ending there is dropped. Spans are not cut at `line_len`.
LineSpans fill_gaps(std::span<const Span> spans, std::size_t line_len);

}  // namespace quorbel_widget_text_editor_core::highlight

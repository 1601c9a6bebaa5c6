// The language of a short name, a file extension or a file name.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "text-editor-core/highlight.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::highlight {
namespace {

using L = Language;

// A language and its names, separated by spaces.
struct Names {
  Language language;
  // Lowercase, because both lookups lower the name they are given before comparing. A capital
  // letter in a row could never match.
  std::string_view names;
};

// Serves language names and file extensions alike, so "python" and "py" share a row. Rows are read
// from the top and the first hit wins, so a name repeated further down has no effect. Text has no
// row: it is the answer when nothing matches.
constexpr Names SHORT_NAMES[] = {
    {L::Rust, "rs rust"},
    {L::Python, "py pyi pyw python bzl bazel star gyp"},
    {L::WAT, "wat wasm"},
    {L::JS, "js mjs cjs jsx javascript"},
    {L::TS, "ts mts cts tsx typescript"},
    {L::Go, "go"},
    {L::C, "c h m mm"},
    {L::Cpp, "cc hh cu cpp cxx hpp hxx c++ wgsl glsl hlsl vert frag comp metal"},
    {L::Java, "java"},
    {L::Kotlin, "kt kts kotlin"},
    {L::Ruby, "rb ruby"},
    {L::PHP, "php"},
    {L::Swift, "swift"},
    {L::Lua, "lua"},
    {L::Zig, "zig"},
    {L::Haskell, "hs haskell"},
    {L::Shell, "sh nu zsh ksh bash fish shell"},
    {L::SQL, "sql"},
    {L::Rhai, "rhai"},
    {L::JSON, "json jsonc"},
    {L::RON, "ron"},
    {L::TOML, "toml lock"},
    {L::INI, "ini cfg env conf npmrc desktop service gitignore properties dockerignore editorconfig"},
    {L::YAML, "yml yaml"},
    {L::Markdown, "md mdx markdown org adoc asciidoc"},
    {L::HTML, "htm html j2 jinja jinja2 vue svelte astro hbs ejs erb tmpl twig liquid mustache"},
    {L::XML, "xml ui svg xaml xhtml plist csproj storyboard gradle.kts"},
    {L::CSS, "css scss sass less styl"},
    {L::Diff, "diff patch"},
    {L::CSharp, "cs csx"},
    {L::Scala, "sc scala"},
    {L::Dart, "dart"},
    {L::Nim, "nim nims nimble"},
    {L::Elixir, "ex exs eex heex"},
    {L::Erlang, "erl hrl"},
    {L::Clojure, "clj cljs cljc edn"},
    {L::R, "r"},
    {L::Perl, "pl pm perl"},
    {L::Julia, "jl"},
    {L::OCaml, "ml mli"},
    {L::Elisp, "el elisp"},
    {L::VimScript, "vim vimrc"},
    {L::Asm, "s asm nasm"},
    {L::PowerShell, "ps1 psm1 psd1"},
    {L::Batch, "bat cmd"},
    {L::Make, "mk mak make just"},
    {L::CMake, "cmake"},
    {L::Dockerfile, "dockerfile containerfile"},
    {L::Nix, "nix"},
    {L::Terraform, "tf tfvars hcl"},
    {L::Protobuf, "proto"},
    {L::GraphQL, "gql graphql"},
    {L::TeX, "tex sty cls bib"},
    {L::Groovy, "groovy gradle"},
    {L::Crystal, "cr"},
};

// Whole file names that say their language before any extension does.
constexpr Names FILE_NAMES[] = {
    {L::Make, "gnumakefile makefile justfile rakefile"},
    {L::Dockerfile, "containerfile dockerfile"},
    {L::INI, ".env .npmrc .gitignore .gitconfig .gitmodules .dockerignore .editorconfig"},
    {L::Shell, ".zshrc .zshenv .bashrc .bash_profile .profile pkgbuild apkbuild"},
    {L::CMake, "cmakelists.txt"},
};

// The stems before a first dot that name the language whatever follows.
constexpr Names STEMS[] = {
    {L::Make, "gnumakefile makefile"},
    {L::Dockerfile, "containerfile dockerfile"},
};

// Compares whole words, so "c" is not found inside "cc". Looking for "hh" in "cc hh": the first
// space is at 2, "cc" differs, the rest is "hh", and that matches.
bool names_hold(std::string_view names, std::string_view name) {
  while (!names.empty()) {
    const std::size_t space = names.find(' ');
    // For the last word space is npos, and substr then takes everything that is left.
    if (names.substr(0, space) == name) return true;
    names = space == std::string_view::npos ? std::string_view() : names.substr(space + 1);
  }
  return false;
}

// An empty name has no language. It arrives here as the extension of "notes." or as the stem of
// ".env".
std::optional<Language> find(std::span<const Names> table, std::string_view name) {
  if (name.empty()) return std::nullopt;
  for (const Names& row : table) {
    if (names_hold(row.names, name)) return row.language;
  }
  return std::nullopt;
}

}  // namespace

// Unknown and empty names give Text, so callers have no failure to handle.
Language from_cell_language(std::string_view name) {
  return find(SHORT_NAMES, unicode::ascii_lower(name)).value_or(Language::Text);
}

// Goes from the most specific clue to the least: whole name, stem before the first dot, extension
// after the last. "CMakeLists.txt" is settled by the first step, "Dockerfile.dev" by the second
// and "a.test.py" by the third. The name must come without directories, since no path separator is
// cut off here.
Language from_file_name(std::string_view name) {
  const std::string lower = unicode::ascii_lower(name);
  // A view into lower, which has to stay alive until the last lookup.
  const std::string_view whole = lower;
  if (const auto language = find(FILE_NAMES, whole)) return *language;
  if (const auto language = find(STEMS, whole.substr(0, whole.find('.')))) return *language;
  const std::size_t dot = whole.rfind('.');
  // A leading dot does not start an extension. Such a name, like one without dots, is looked up
  // whole among the short names, so a file called "python" is Python.
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  return from_cell_language(has_extension ? whole.substr(dot + 1) : whole);
}

}  // namespace quorbel_widget_text_editor_core::highlight

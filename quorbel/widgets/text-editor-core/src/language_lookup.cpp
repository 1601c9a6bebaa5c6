// The language of a short name, a file extension or a file name.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "text-editor-core/highlight.hpp"
#include "unicode/unicode.hpp"

namespace quorbel_widget_text_editor_core::highlight {
namespace {

using L = Language;
using Name = std::pair<std::string_view, Language>;

constexpr std::array SHORT_NAMES = {
    Name{"rs", L::Rust},
    Name{"rust", L::Rust},
    Name{"py", L::Python},
    Name{"pyi", L::Python},
    Name{"pyw", L::Python},
    Name{"python", L::Python},
    Name{"bzl", L::Python},
    Name{"bazel", L::Python},
    Name{"star", L::Python},
    Name{"gyp", L::Python},
    Name{"wat", L::WAT},
    Name{"wasm", L::WAT},
    Name{"js", L::JS},
    Name{"mjs", L::JS},
    Name{"cjs", L::JS},
    Name{"jsx", L::JS},
    Name{"javascript", L::JS},
    Name{"ts", L::TS},
    Name{"mts", L::TS},
    Name{"cts", L::TS},
    Name{"tsx", L::TS},
    Name{"typescript", L::TS},
    Name{"go", L::Go},
    Name{"c", L::C},
    Name{"h", L::C},
    Name{"m", L::C},
    Name{"mm", L::C},
    Name{"cc", L::Cpp},
    Name{"hh", L::Cpp},
    Name{"cu", L::Cpp},
    Name{"cpp", L::Cpp},
    Name{"cxx", L::Cpp},
    Name{"hpp", L::Cpp},
    Name{"hxx", L::Cpp},
    Name{"c++", L::Cpp},
    Name{"wgsl", L::Cpp},
    Name{"glsl", L::Cpp},
    Name{"hlsl", L::Cpp},
    Name{"vert", L::Cpp},
    Name{"frag", L::Cpp},
    Name{"comp", L::Cpp},
    Name{"metal", L::Cpp},
    Name{"java", L::Java},
    Name{"kt", L::Kotlin},
    Name{"kts", L::Kotlin},
    Name{"kotlin", L::Kotlin},
    Name{"rb", L::Ruby},
    Name{"ruby", L::Ruby},
    Name{"php", L::PHP},
    Name{"swift", L::Swift},
    Name{"lua", L::Lua},
    Name{"zig", L::Zig},
    Name{"hs", L::Haskell},
    Name{"haskell", L::Haskell},
    Name{"sh", L::Shell},
    Name{"nu", L::Shell},
    Name{"zsh", L::Shell},
    Name{"ksh", L::Shell},
    Name{"bash", L::Shell},
    Name{"fish", L::Shell},
    Name{"shell", L::Shell},
    Name{"sql", L::SQL},
    Name{"rhai", L::Rhai},
    Name{"json", L::JSON},
    Name{"jsonc", L::JSON},
    Name{"ron", L::RON},
    Name{"toml", L::TOML},
    Name{"lock", L::TOML},
    Name{"ini", L::INI},
    Name{"cfg", L::INI},
    Name{"env", L::INI},
    Name{"conf", L::INI},
    Name{"npmrc", L::INI},
    Name{"desktop", L::INI},
    Name{"service", L::INI},
    Name{"gitignore", L::INI},
    Name{"properties", L::INI},
    Name{"dockerignore", L::INI},
    Name{"editorconfig", L::INI},
    Name{"yml", L::YAML},
    Name{"yaml", L::YAML},
    Name{"md", L::Markdown},
    Name{"mdx", L::Markdown},
    Name{"markdown", L::Markdown},
    Name{"org", L::Markdown},
    Name{"adoc", L::Markdown},
    Name{"asciidoc", L::Markdown},
    Name{"htm", L::HTML},
    Name{"html", L::HTML},
    Name{"j2", L::HTML},
    Name{"jinja", L::HTML},
    Name{"jinja2", L::HTML},
    Name{"vue", L::HTML},
    Name{"svelte", L::HTML},
    Name{"astro", L::HTML},
    Name{"hbs", L::HTML},
    Name{"ejs", L::HTML},
    Name{"erb", L::HTML},
    Name{"tmpl", L::HTML},
    Name{"twig", L::HTML},
    Name{"liquid", L::HTML},
    Name{"mustache", L::HTML},
    Name{"xml", L::XML},
    Name{"ui", L::XML},
    Name{"svg", L::XML},
    Name{"xaml", L::XML},
    Name{"xhtml", L::XML},
    Name{"plist", L::XML},
    Name{"csproj", L::XML},
    Name{"storyboard", L::XML},
    Name{"gradle.kts", L::XML},
    Name{"css", L::CSS},
    Name{"scss", L::CSS},
    Name{"sass", L::CSS},
    Name{"less", L::CSS},
    Name{"styl", L::CSS},
    Name{"diff", L::Diff},
    Name{"patch", L::Diff},
    Name{"cs", L::CSharp},
    Name{"csx", L::CSharp},
    Name{"sc", L::Scala},
    Name{"scala", L::Scala},
    Name{"dart", L::Dart},
    Name{"nim", L::Nim},
    Name{"nims", L::Nim},
    Name{"nimble", L::Nim},
    Name{"ex", L::Elixir},
    Name{"exs", L::Elixir},
    Name{"eex", L::Elixir},
    Name{"heex", L::Elixir},
    Name{"erl", L::Erlang},
    Name{"hrl", L::Erlang},
    Name{"clj", L::Clojure},
    Name{"cljs", L::Clojure},
    Name{"cljc", L::Clojure},
    Name{"edn", L::Clojure},
    Name{"r", L::R},
    Name{"pl", L::Perl},
    Name{"pm", L::Perl},
    Name{"perl", L::Perl},
    Name{"jl", L::Julia},
    Name{"ml", L::OCaml},
    Name{"mli", L::OCaml},
    Name{"el", L::Elisp},
    Name{"elisp", L::Elisp},
    Name{"vim", L::VimScript},
    Name{"vimrc", L::VimScript},
    Name{"s", L::Asm},
    Name{"asm", L::Asm},
    Name{"nasm", L::Asm},
    Name{"ps1", L::PowerShell},
    Name{"psm1", L::PowerShell},
    Name{"psd1", L::PowerShell},
    Name{"bat", L::Batch},
    Name{"cmd", L::Batch},
    Name{"mk", L::Make},
    Name{"mak", L::Make},
    Name{"make", L::Make},
    Name{"just", L::Make},
    Name{"cmake", L::CMake},
    Name{"dockerfile", L::Dockerfile},
    Name{"containerfile", L::Dockerfile},
    Name{"nix", L::Nix},
    Name{"tf", L::Terraform},
    Name{"tfvars", L::Terraform},
    Name{"hcl", L::Terraform},
    Name{"proto", L::Protobuf},
    Name{"gql", L::GraphQL},
    Name{"graphql", L::GraphQL},
    Name{"tex", L::TeX},
    Name{"sty", L::TeX},
    Name{"cls", L::TeX},
    Name{"bib", L::TeX},
    Name{"groovy", L::Groovy},
    Name{"gradle", L::Groovy},
    Name{"cr", L::Crystal},
};

// Whole file names that say their language before any extension does.
constexpr std::array FILE_NAMES = {
    Name{"gnumakefile", L::Make},
    Name{"makefile", L::Make},
    Name{"justfile", L::Make},
    Name{"rakefile", L::Make},
    Name{"containerfile", L::Dockerfile},
    Name{"dockerfile", L::Dockerfile},
    Name{".env", L::INI},
    Name{".npmrc", L::INI},
    Name{".gitignore", L::INI},
    Name{".gitconfig", L::INI},
    Name{".gitmodules", L::INI},
    Name{".dockerignore", L::INI},
    Name{".editorconfig", L::INI},
    Name{".zshrc", L::Shell},
    Name{".zshenv", L::Shell},
    Name{".bashrc", L::Shell},
    Name{".bash_profile", L::Shell},
    Name{".profile", L::Shell},
    Name{"pkgbuild", L::Shell},
    Name{"apkbuild", L::Shell},
    Name{"cmakelists.txt", L::CMake},
};

// The stems before a first dot that name the language whatever follows.
constexpr std::array STEMS = {
    Name{"gnumakefile", L::Make},
    Name{"makefile", L::Make},
    Name{"containerfile", L::Dockerfile},
    Name{"dockerfile", L::Dockerfile},
};

template <std::size_t N>
std::optional<Language> find(const std::array<Name, N>& names, std::string_view name) {
  const auto it = std::find_if(names.begin(), names.end(), [&](const Name& n) { return n.first == name; });
  if (it == names.end()) return std::nullopt;
  return it->second;
}

}  // namespace

Language from_cell_language(std::string_view name) {
  return find(SHORT_NAMES, unicode::ascii_lower(name)).value_or(Language::Text);
}

Language from_file_name(std::string_view name) {
  const std::string lower = unicode::ascii_lower(name);
  const std::string_view whole = lower;
  if (const auto language = find(FILE_NAMES, whole)) return *language;
  if (const auto language = find(STEMS, whole.substr(0, whole.find('.')))) return *language;
  const std::size_t dot = whole.rfind('.');
  const bool has_extension = dot != std::string_view::npos && dot != 0;
  return from_cell_language(has_extension ? whole.substr(dot + 1) : whole);
}

}  // namespace quorbel_widget_text_editor_core::highlight

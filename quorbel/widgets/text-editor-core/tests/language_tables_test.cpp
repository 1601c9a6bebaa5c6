// The language tables: their word lists, and that every listed word is found.

#include <gtest/gtest.h>

#include <set>

#include "span_pieces.hpp"
#include "text-editor-core/sintaxis.hpp"

namespace {

using namespace quorbel_widget_text_editor_core::highlight;
namespace sx = quorbel_widget_text_editor_core::sintaxis;
using K = SpanKind;

// Ties one language table to the sizes its three lists should have. The table is held by pointer,
// so the tests read the shared Lexico itself, and the name is there to label failures.
struct Sized {
  const char* name;
  const sx::Lexico* table;
  std::size_t claves, tipos, constantes;
};

// Both loops below walk this array, so a table with no row here gets neither its sizes nor its
// words checked by them. Adding or removing a word in a list means changing the matching count
// too, in the order claves, tipos, constantes. A count of 0 is a valid value: JSON has 0, 0 and 3,
// and its two empty lists simply give the word loop nothing to do.
const Sized TABLES[] = {
    {"JS", &sx::JS, 47, 17, 6},
    {"GO", &sx::GO, 25, 21, 4},
    {"C", &sx::C, 43, 20, 4},
    {"JAVA", &sx::JAVA, 52, 23, 5},
    {"RUBY", &sx::RUBY, 34, 8, 4},
    {"PHP", &sx::PHP, 54, 10, 7},
    {"SWIFT", &sx::SWIFT, 45, 11, 3},
    {"LUA", &sx::LUA, 19, 7, 4},
    {"ZIG", &sx::ZIG, 33, 21, 4},
    {"HASKELL", &sx::HASKELL, 22, 10, 4},
    {"SHELL", &sx::SHELL, 26, 24, 2},
    {"SQL", &sx::SQL, 64, 22, 3},
    {"RHAI", &sx::RHAI, 21, 8, 3},
    {"CSHARP", &sx::CSHARP, 69, 18, 4},
    {"SCALA", &sx::SCALA, 43, 20, 6},
    {"DART", &sx::DART, 60, 15, 3},
    {"NIM", &sx::NIM, 65, 21, 4},
    {"ELIXIR", &sx::ELIXIR, 37, 10, 3},
    {"ERLANG", &sx::ERLANG, 27, 10, 5},
    {"CLOJURE", &sx::CLOJURE, 44, 0, 3},
    {"ERRE", &sx::ERRE, 14, 9, 8},
    {"PERL", &sx::PERL, 40, 4, 6},
    {"JULIA", &sx::JULIA, 33, 20, 6},
    {"OCAML", &sx::OCAML, 46, 10, 5},
    {"ELISP", &sx::ELISP, 32, 0, 2},
    {"VIMSCRIPT", &sx::VIMSCRIPT, 46, 7, 3},
    {"ASM", &sx::ASM, 55, 36, 0},
    {"POWERSHELL", &sx::POWERSHELL, 32, 13, 6},
    {"BATCH", &sx::BATCH, 27, 0, 3},
    {"MAKE", &sx::MAKE, 30, 0, 0},
    {"CMAKE", &sx::CMAKE, 35, 8, 7},
    {"DOCKERFILE", &sx::DOCKERFILE, 19, 0, 0},
    {"NIX", &sx::NIX, 14, 0, 3},
    {"HCL", &sx::HCL, 19, 9, 3},
    {"PROTO", &sx::PROTO, 20, 15, 2},
    {"GRAPHQL", &sx::GRAPHQL, 16, 5, 3},
    {"TEX", &sx::TEX, 29, 0, 0},
    {"GROOVY", &sx::GROOVY, 45, 15, 4},
    {"CRYSTAL", &sx::CRYSTAL, 51, 19, 3},
    {"RUST", &sx::RUST, 38, 29, 6},
    {"PYTHON", &sx::PYTHON, 33, 10, 5},
    {"JSON", &sx::JSON, 0, 0, 3},
    {"RON", &sx::RON, 0, 0, 4},
};

// A std::span has no operator==, so the words are copied into a vector that can be compared with a
// literal one. Only the views are copied; the characters stay where the table keeps them.
std::vector<std::string_view> list(std::span<const std::string_view> words) {
  return {words.begin(), words.end()};
}

TEST(LanguageTables, ListSizes) {
  for (const Sized& t : TABLES) {
    // The expectations are the same for each row, so without this trace a failure would not say
    // which language it belongs to.
    SCOPED_TRACE(t.name);
    EXPECT_EQ(t.table->claves.size(), t.claves);
    EXPECT_EQ(t.table->tipos.size(), t.tipos);
    EXPECT_EQ(t.table->constantes.size(), t.constantes);
  }
}

// Vector equality also compares positions, so moving a word within one of these lists fails here
// even though the sizes and the kinds would still be right.
TEST(LanguageTables, JsAndCWordsInTheirOrder) {
  EXPECT_EQ(
      list(sx::JS.claves),
      (std::vector<std::string_view>{
          "as",       "async",      "await",     "break",    "case",  "catch",  "class",      "const",
          "continue", "debugger",   "default",   "delete",   "do",    "else",   "enum",       "export",
          "extends",  "finally",    "for",       "function", "from",  "if",     "implements", "import",
          "in",       "instanceof", "interface", "let",      "new",   "of",     "private",    "protected",
          "public",   "readonly",   "return",    "static",   "super", "switch", "this",       "throw",
          "try",      "type",       "typeof",    "var",      "void",  "while",  "yield"}));
  EXPECT_EQ(list(sx::JS.tipos),
            (std::vector<std::string_view>{"any", "bigint", "boolean", "never", "number", "object", "string",
                                           "symbol", "unknown", "Array", "Promise", "Map", "Set", "Date",
                                           "RegExp", "JSON", "Math"}));
  EXPECT_EQ(list(sx::JS.constantes),
            (std::vector<std::string_view>{"true", "false", "null", "undefined", "NaN", "Infinity"}));
  EXPECT_EQ(
      list(sx::C.claves),
      (std::vector<std::string_view>{
          "auto",      "break",    "case",     "catch",  "class",     "const",    "constexpr", "continue",
          "default",   "delete",   "do",       "else",   "enum",      "explicit", "extern",    "for",
          "friend",    "goto",     "if",       "inline", "namespace", "new",      "operator",  "private",
          "protected", "public",   "register", "return", "sizeof",    "static",   "struct",    "switch",
          "template",  "this",     "throw",    "try",    "typedef",   "typename", "union",     "using",
          "virtual",   "volatile", "while"}));
  EXPECT_EQ(list(sx::C.tipos),
            (std::vector<std::string_view>{"bool",    "char",    "double",   "float",    "int",
                                           "long",    "short",   "signed",   "size_t",   "unsigned",
                                           "void",    "wchar_t", "int8_t",   "int16_t",  "int32_t",
                                           "int64_t", "uint8_t", "uint16_t", "uint32_t", "uint64_t"}));
  EXPECT_EQ(list(sx::C.constantes), (std::vector<std::string_view>{"true", "false", "NULL", "nullptr"}));
}

TEST(LanguageTables, ColumnsOfTheTables) {
  // The U prefix makes these char32_t literals: delimiters are compared by code point and not by
  // UTF-8 byte.
  EXPECT_EQ(sx::LUA.bloque->opener, U"--[[");
  EXPECT_EQ(sx::OCAML.bloque->closer, U"*)");
  EXPECT_TRUE(sx::OCAML.linea.empty());
  EXPECT_EQ(sx::ASM.linea.size(), 3u);
  EXPECT_EQ(sx::TEX.comillas, U"");
  EXPECT_EQ(sx::CLOJURE.cuerpo_extra, U"-?!*+/><=");
  // The block delimiters are optional, so code that handles a table has to test bloque before it
  // reads the opener or the closer.
  EXPECT_FALSE(sx::RUBY.bloque.has_value());
  EXPECT_TRUE(sx::GRAPHQL.triple_comilla && sx::GRAPHQL.mayuscula_es_tipo && !sx::GRAPHQL.ignora_mayusculas);
  EXPECT_TRUE(sx::C.directivas);
  EXPECT_FALSE(sx::JS.directivas);
  EXPECT_TRUE(sx::RON.mayuscula_es_tipo);
  EXPECT_FALSE(sx::JSON.mayuscula_es_tipo);
}

// Every listed word, alone on a line, is one span of its list's kind: no word
// sits in two lists, and each one is a single word under its table's rules.
TEST(LanguageTables, EveryWordIsFoundAsItsKind) {
  for (const Sized& t : TABLES) {
    SCOPED_TRACE(t.name);
    // Pairs each list with the kind its words must come out as, so one loop body serves all three.
    const std::pair<std::span<const std::string_view>, K> lists[] = {
        {t.table->claves, K::Keyword}, {t.table->tipos, K::Type}, {t.table->constantes, K::Constant}};
    for (const auto& [words, kind] : lists) {
      // A set drops duplicates, so its size falls below that of the list as soon as a word is
      // repeated.
      EXPECT_EQ(std::set<std::string_view>(words.begin(), words.end()).size(), words.size())
          << "a repeated word";
      for (std::string_view word : words) {
        SCOPED_TRACE(word);
        // The expected result is one line holding one span that starts at 0 and covers the word's
        // count of characters, not bytes. For "int" in the C table that is {0, 3, Type}. A word
        // holding a character that its table does not accept inside a word would be split and fail
        // here, and so would a word claimed first by another list.
        EXPECT_EQ(sx::tokenizar(word, *t.table),
                  (std::vector<LineSpans>{{{0, unicode::count_chars(word), kind}}}));
      }
    }
  }
}

}  // namespace

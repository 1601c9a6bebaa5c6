/*
 * Tables of texts and names with the mentions, slugs and verdicts expected for them. They fix the
 * edges of the rules: which characters end a mention, how results are ordered, and when case
 * matters.
 */
#include "dravo_catalogo/mencion.hpp"

#include <gtest/gtest.h>

namespace {

using namespace dravo_catalogo::mencion;
using List = std::vector<std::string>;

TEST(Menciones, FoundWhereverAnAtStands) {
  const struct {
    const char* text;
    List expected;
  } cases[] = {
      {"@ana @lib/ana @ana", {"ana", "lib/ana"}},
      {"@ x", {}},
      {"@, @. @", {}},
      {"@@x", {"x"}},
      {"@x.", {"x"}},
      {"(@x), y", {"x"}},
      {"correo@dominio", {"dominio"}},
      {"@a@b", {"a", "b"}},
      {"@snake_case-y/z", {"snake_case-y/z"}},
      // Accents, other scripts' digits (Nd), Roman numerals (Nl), superscripts (No).
      {"@café @x٣٤ @Ⅻ @m²", {"café", "m²", "x٣٤", "Ⅻ"}},
      {"@a😀b", {"a"}},
      // Byte order: upper case before lower case, ASCII before accented letters.
      {"@é @z @b @B", {"B", "b", "z", "é"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(menciones(c.text), c.expected) << c.text;
}

TEST(Menciones, MalformedBytesEndAMention) {
  // The literal is split because "c" and "d" are hex digits and would otherwise be read as part of
  // the \xff escape.
  EXPECT_EQ(menciones("@ab\xff"
                      "cd @e"),
            (List{"ab", "e"}));
}

TEST(Slug, LowerCasedWithWhiteSpaceRunsAsOneHyphen) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"  Juan  Pérez ", "juan-pérez"},
      {"a - b", "a--b"},
      {"ΟΔΟΣ", "οδοσ"},  // each character alone: no final sigma
      {"--Hola--", "hola"},
      {"a\u00a0\tb", "a-b"},
      {"İ", "i\u0307"},  // the full mapping can give two characters
      {" \t\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.name), c.expected) << c.name;
}

// A hyphen counts as a word boundary, so "ana-maría" names "Ana", while the digit in "x9ana" does
// not. "@Juan-Pérez" fails since mentions keep their case, unless the name also stands in the text
// as plain words. A longer mention such as "@juan-pérez-garcía" is compared whole, never by
// prefix. Final ς and σ stay different letters, hence the false for "οδος".
TEST(Menciona, WholeWordsIgnoringCaseOrTheSlugAsAMention) {
  const struct {
    const char* text;
    const char* name;
    bool expected;
  } cases[] = {
      {"hola, ANA.", "Ana", true},
      {"ANA", " Ana ", true},
      {"Anabel", "Ana", false},
      {"x9ana", "Ana", false},
      {"ana-maría", "Ana", true},
      {"vi a @juan-pérez", "Juan Pérez", true},
      {"vi a @lib/juan-pérez", "Juan Pérez", true},
      {"vi a @Juan-Pérez", "Juan Pérez", false},
      {"vi a @Juan-Pérez y a juan pérez", "Juan Pérez", true},
      {"@juan-pérez-garcía", "Juan Pérez", false},
      {"ΟΔΟΣ", "οδοσ", true},
      {"ΟΔΟΣ", "οδος", false},
      {"texto", "  ", false},
      {"", "a", false},
      {"a", "aa", false},
  };
  for (const auto& c : cases) EXPECT_EQ(menciona(c.text, c.name), c.expected) << c.text << " / " << c.name;
}

}  // namespace

/*
 * Pins down the character positions, word comparison and tolerant search of the text functions.
 * The samples mix one-byte and multi-byte characters, so an offset counted in bytes would give a
 * different answer. Most cases sit in tables of inputs and expected results, and a failure prints
 * the input concerned.
 */
#include "dravo_recorte/texto.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_recorte::buscar_tolerante;
using dravo_recorte::iguales;
using dravo_recorte::sub_chars;

TEST(SubChars, CountsCharactersNotBytes) {
  struct Case {
    std::size_t desde, hasta;
    std::optional<std::string> expected;
  };
  // "añejo" has five characters in six bytes. The empty range at 5 is valid because it touches the
  // end, while the one at 6 lies past it, though a byte count would accept it.
  const Case cases[] = {
      {1, 3, "ñe"},         {5, 5, ""},           {0, 5, "añejo"},      {4, 5, "o"},
      {2, 6, std::nullopt}, {3, 2, std::nullopt}, {6, 6, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sub_chars("añejo", c.desde, c.hasta), c.expected) << c.desde << "," << c.hasta;
  EXPECT_EQ(sub_chars("", 0, 0), "");
  // The emoji is one character but four bytes.
  EXPECT_EQ(sub_chars("a😀b", 1, 2), "😀");
}

TEST(Iguales, ComparesWordsWhateverTheSpacing) {
  struct Case {
    std::string_view a, b;
    bool expected;
  };
  // Two texts without words count as equal, and a shorter text is unequal in either argument
  // order.
  const Case cases[] = {
      {" hola   mundo\n", "hola mundo", true},
      {"hola\u00A0\u3000mundo", "hola\tmundo", true},  // non-ASCII White_Space
      {"hola mundo", "hola mundo cruel", false},
      {"hola mundo cruel", "hola mundo", false},
      {"Hola mundo", "hola mundo", false},
      {"", "   ", true},
      {"holamundo", "hola mundo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(iguales(c.a, c.b), c.expected) << c.a << " | " << c.b;
}

TEST(BuscarTolerante, FindsFragmentsAcrossSpacingAndCutWords) {
  // The words cover 0-2, 4-8, 9-14 and 15-21; the double space and the line break count as
  // characters.
  const std::string texto = "el  gato\nnegro duerme";
  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  // "to negro due" starts two characters before the end of "gato", at 6, and ends three into
  // "duerme", at 18.
  const std::pair<std::string_view, Range> cases[] = {
      {"gato negro", std::pair{4u, 14u}},
      {"to neg", std::pair{6u, 12u}},
      {"gato\n\n  negro", std::pair{4u, 14u}},
      {"el gato negro duerme", std::pair{0u, 21u}},
      {"gato negro duerme", std::pair{4u, 21u}},
      {"to negro due", std::pair{6u, 18u}},
      {"gato negr", std::pair{4u, 13u}},
      {"perro", std::nullopt},
      {"gato duerme", std::nullopt},          // words must be consecutive
      {"ga negro", std::nullopt},             // the first word may only be cut at its front
      {"gato gro", std::nullopt},             // the last word only at its end
      {"el gato nego duerme", std::nullopt},  // inner words match exactly
      {"Gato", std::nullopt},
      {" \n\t", std::nullopt},
      {"", std::nullopt},
      {"at", std::pair{5u, 7u}},
      {"uer", std::pair{16u, 19u}},
  };
  for (const auto& [fragmento, expected] : cases)
    EXPECT_EQ(buscar_tolerante(texto, fragmento), expected) << fragmento;

  EXPECT_EQ(buscar_tolerante("a b c d", "a b c d e"), std::nullopt);  // more words than the text
  // One word: the first text word holding it wins, at its leftmost place.
  EXPECT_EQ(buscar_tolerante("uno ñandú dúdú", "dú"), (std::pair<std::size_t, std::size_t>{7, 9}));
  // "do" also occurs at 4, 7 and 9, but the search stops at 2.
  EXPECT_EQ(buscar_tolerante("x dodo dodo", "do"), (std::pair<std::size_t, std::size_t>{2, 4}));
}

}  // namespace

/*
 * Checks parse_alcance with a table of accepted spellings and near misses.
 */
#include "dravo_llm_core/alcance.hpp"

#include <gtest/gtest.h>

namespace {

using dravo_llm_core::Alcance;
using dravo_llm_core::parse_alcance;

// The near misses show that the whole word must match: a plural, an inner blank or a combining
// accent after the last letter each give none.
TEST(Alcance, ParseIgnoresSurroundingSpaceAndAsciiCase) {
  struct Case {
    const char* text;
    std::optional<Alcance> scope;
  } cases[] = {
      {"  charla\n", Alcance::Chat},
      {"chat", Alcance::Chat},
      {"LECTURA", Alcance::Lectura},
      {"read", Alcance::Lectura},
      {"Workshop", Alcance::Taller},
      {"taller", Alcance::Taller},
      {"KEY", Alcance::Llave},
      {"\u00a0llave\u3000", Alcance::Llave},  // Unicode white space counts too
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"llaves", std::nullopt},
      {"ll ave", std::nullopt},
      {"LLAVE\u0301", std::nullopt},
  };
  // The input is printed on failure, since the rows have no names of their own.
  for (const auto& c : cases) EXPECT_EQ(parse_alcance(c.text), c.scope) << c.text;
}

}  // namespace

/*
 * Compares the debug text of values with exact strings, from plain numbers and strings up to the
 * optionals, records and tags that wrap them. Scalars go through forma, while opcional and
 * Registro put names and braces around such text. No device or shared state is involved, so each
 * test stands alone.
 */
#include "quorbel_hal/depurar.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace depurar = quorbel_hal::depurar;

TEST(Depurar, DoublesReadLikeADebugger) {
  const struct {
    double valor;
    const char* forma;
  } casos[] = {
      {1.0, "1.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {100.0, "100.0"},
      {123456789.125, "123456789.125"},
      {0.0001, "0.0001"},
      {0.00001, "1e-5"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e300, "1.25e300"},
      {5e-324, "5e-324"},
      {16.666666666666668, "16.666666666666668"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  // Whole numbers keep a ".0", and exponents take over from 1e16 upwards and below 0.0001.
  // Comparing text also tells -0.0 from 0.0 and lets NaN be checked.
  for (const auto& c : casos) EXPECT_EQ(depurar::forma(c.valor), c.forma) << c.forma;
}

TEST(Depurar, FloatsUseTheirOwnShortestDigits) {
  // Widened to double, 0.1f would print as 0.10000000149011612, so floats need their own
  // conversion.
  EXPECT_EQ(depurar::forma(0.1f), "0.1");
  EXPECT_EQ(depurar::forma(16.6f), "16.6");
  EXPECT_EQ(depurar::forma(10.0f), "10.0");
  EXPECT_EQ(depurar::forma(3.4028235e38f), "3.4028235e38");
}

TEST(Depurar, StringsAreQuotedAndEscaped) {
  EXPECT_EQ(depurar::forma("hola"), "\"hola\"");
  // The length is given because the text contains a zero byte, where a plain literal would end.
  EXPECT_EQ(depurar::forma(std::string_view("a\"b\\c\n\t\r\0\x1b", 10)), R"("a\"b\\c\n\t\r\0\u{1b}")");
  EXPECT_EQ(depurar::forma("ñandú 😀"), "\"ñandú 😀\"");
}

TEST(Depurar, OptionalsRecordsAndTags) {
  std::optional<double> nada;
  EXPECT_EQ(depurar::opcional(nada), "None");
  EXPECT_EQ(depurar::opcional(std::optional<std::string>("a")), "Some(\"a\")");
  EXPECT_EQ(depurar::opcional(std::optional<bool>(false)), "Some(false)");

  const std::string rect = depurar::Registro("Rect")
                               .valor("x", 10.0f)
                               .valor("y", 20.0f)
                               .valor("w", 100.0f)
                               .valor("h", 30.0f)
                               .fin();
  // The function's result is inserted as it is, without the quotes a string value gets.
  EXPECT_EQ(depurar::opcional(std::optional<int>(1), [&](int) { return rect; }),
            "Some(Rect { x: 10.0, y: 20.0, w: 100.0, h: 30.0 })");
  // A record without fields prints no braces.
  EXPECT_EQ(depurar::Registro("Vacio").fin(), "Vacio");
  EXPECT_EQ(depurar::etiqueta("Named", "ArrowUp"), "Named(ArrowUp)");
  EXPECT_EQ(depurar::forma(std::uint64_t{42}), "42");
}

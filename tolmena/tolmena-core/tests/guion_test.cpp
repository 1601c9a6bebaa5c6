/*
 * Checks how script text becomes elements and how a board takes them in. The parser tests compare
 * whole element lists, where a line that describes nothing adds no element and stops no other
 * line. The board tests run scripts through `agregar_guion` and look at ids, history and the
 * encoded bytes. The last two guard the rule that a script, however broken, leaves a board that
 * can be decoded.
 */
#include "tolmena_core/guion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tolmena_core/tolmena.hpp"

namespace {

using namespace tolmena_core;
using guion::par;
using guion::parsear_guion;

constexpr float INF = std::numeric_limits<float>::infinity();

// The defaults are the range, origin and scale the parser uses when a line leaves them out, so a
// case spells out only what its script sets.
Funcion plot(const char* formula, float from = -5, float to = 5, Punto origin = {300, 220},
             float scale = 30) {
  return Funcion{formula, from, to, origin, scale, std::nullopt};
}

TEST(ParsearGuion, KeywordsAndWhatTheirLinesMake) {
  struct Case {
    std::string script;
    std::vector<Elemento> expected;
  };
  // Keywords match without regard to case or accents. A stroke skips pieces that are not points
  // and needs two good ones, while shapes and arrows need exactly two. A plot takes trailing
  // numbers as its range: "x 1" sets only the start, giving 1 to 5, and a third number is ignored.
  // An empty or reversed range yields nothing. After "@" come origin and scale; an unreadable one
  // falls back to its default, and a scale below 1 or not finite in these cases becomes 1.
  const Case cases[] = {
      {"trazo 0,0 10,10 20,0; flecha 0,0 100,0",
       {Trazo{{{0, 0}, {10, 10}, {20, 0}}, std::nullopt, 2.5f},
        Flecha{{0, 0}, {100, 0}, std::nullopt, 2.5f}}},
      {"línea 1,1 2,2\nLINEA 3,3 x 4,4",
       {Trazo{{{1, 1}, {2, 2}}, std::nullopt, 2.5f}, Trazo{{{3, 3}, {4, 4}}, std::nullopt, 2.5f}}},
      {"trazo 1,1", {}},
      // The second pair is a size, not a corner.
      {"rect 10,10 100,50", {Rectangulo{{10, 10}, {100, 50}, std::nullopt, 2.5f, std::nullopt}}},
      {"Rectángulo 0,0 1,1 2,2", {}},
      {"elipse 50,50 20", {}},
      {"flecha 0,0", {}},
      {"CÍRCULO 0,0 5,5", {Elipse{{0, 0}, {5, 5}, std::nullopt, 2.5f, std::nullopt}}},
      {"circulo0,0 5,5", {}},
      {"circulo", {}},
      {"cuadrado 0,0 5,5", {}},
      // Blanks inside a point make two pieces, neither a point.
      {"flecha 10, 20 30,40", {}},
      {"texto 10,20 \"Hola mundo\"", {Texto{{10, 20}, "Hola mundo", 15, std::nullopt}}},
      {"texto 10,20 \"\"", {}},
      {"texto 10,20  \"\"  a b  \"\"  ", {Texto{{10, 20}, "a b", 15, std::nullopt}}},
      {"texto 10,20", {}},
      {"texto hola mundo", {}},
      {"funcion x^2", {plot("x^2")}},
      {"función sin(x) 0 6.3 @ 100,100 20", {plot("sin(x)", 0, 6.3f, {100, 100}, 20)}},
      {"gráfica x 1", {plot("x", 1, 5)}},
      {"grafica x @ 1,2", {plot("x", -5, 5, {1, 2})}},
      {"funcion x @ nada 7", {plot("x", -5, 5, {300, 220}, 7)}},
      {"funcion x @ 1,2 mucho", {plot("x", -5, 5, {1, 2}, 30)}},
      {"funcion x^2 @ 100,100 0.2", {plot("x^2", -5, 5, {100, 100}, 1)}},
      {"funcion x^2 @ 100,100 nan", {plot("x^2", -5, 5, {100, 100}, 1)}},
      {"funcion x^2 @ 100,100 -inf", {plot("x^2", -5, 5, {100, 100}, 1)}},
      {"funcion x^2 0 1 2", {plot("x^2", 0, 1)}},
      {"funcion x^2 5 -5", {}},
      {"funcion x^2 5 5", {}},
      {"funcion x^2 nan", {}},
      {"funcion y^2", {}},
      {"funcion 2 m", {}},
      {"funcion x + 1", {}},
      {"funcion x^2 0 1 y", {}},
      {"funcion @ 1,1", {}},
      // Lines are cut at ";" and line feeds and trimmed of Unicode white space.
      {"\u3000trazo\u00a00,0\t1,1\u2003;;\n \r\n; rect 0,0 1,1\r",
       {Trazo{{{0, 0}, {1, 1}}, std::nullopt, 2.5f},
        Rectangulo{{0, 0}, {1, 1}, std::nullopt, 2.5f, std::nullopt}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parsear_guion(c.script), c.expected) << c.script;
}

TEST(ParsearGuion, PlotKeepsItsFormulaTextAsWritten) {
  // The range is taken off the end, -1e1 being -10 and +1E1 being 10, and the minus inside the
  // formula must not be mistaken for a number.
  const auto got = parsear_guion("funcion sin(pi*x)*exp(-x/5) -1e1 +1E1");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], Elemento(plot("sin(pi*x)*exp(-x/5)", -10, 10)));
}

TEST(Par, ReadsSignedDecimalsAndTheWordsOnly) {
  struct Case {
    const char* text;
    std::optional<Punto> expected;
  };
  // Values too large for a float become infinite and tiny ones become 0. The 45-digit number is
  // about 1.23e44, so with e-50 it gives 1.2345679e-6: the digits and the exponent must be weighed
  // together. Hexadecimal and "nan(1)", which `strtod` accepts, are refused here.
  const Case cases[] = {
      {"1,2", Punto{1, 2}},
      {" +1.5 , -2e3 ", Punto{1.5f, -2000}},
      {".5,5.", Punto{0.5f, 5}},
      {"1E+2,-0.25e-1", Punto{100, -0.025f}},
      {"inf,-Infinity", Punto{INF, -INF}},
      {"1e39,-1e400", Punto{INF, -INF}},
      {"1e-50,0.0001e-9999999999999", Punto{0, 0}},
      {"123456789012345678901234567890123456789012345e-50,0", Punto{1.2345679e-6f, 0}},
      {"0x1p3,1", std::nullopt},
      {"nan(1),0", std::nullopt},
      {"1,2,3", std::nullopt},
      {"1", std::nullopt},
      {",1", std::nullopt},
      {"1e,2", std::nullopt},
      {".,2", std::nullopt},
      {"+-1,2", std::nullopt},
      {"1 2,3", std::nullopt},
      {"infinit,0", std::nullopt},
      {"\u00e91,0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(par(c.text), c.expected) << c.text;
  // Kept out of the table because not-a-number never equals itself.
  const auto nan = par("NaN,-nan");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(nan->x) && std::isnan(nan->y));
}

TEST(AgregarGuion, EachElementIsOneUndoableAddition) {
  Tolmena t(3);
  for (int i = 0; i < 4; ++i) t.agregar(Flecha{{0, 0}, {1, 1}, std::nullopt, 1});
  t.deshacer();
  // Undo does not step the counter back, so the script's elements get 5 and 6.
  ASSERT_EQ(t.contador(), 4u);
  ASSERT_EQ(t.pila_rehacer().size(), 1u);

  EXPECT_EQ(t.agregar_guion("rect 0,0 10,10; nada; elipse 5,5 2,2"), 2u);
  EXPECT_EQ(t.contador(), 6u);
  EXPECT_NE(t.doc().get({3, 5}), nullptr);
  EXPECT_NE(t.doc().get({3, 6}), nullptr);
  // Three additions remained after the undo and the script added two.
  EXPECT_EQ(t.pila_deshacer().size(), 5u);
  EXPECT_TRUE(t.pila_rehacer().empty());
  EXPECT_EQ(t.deshacer(), (ElementoId{3, 6}));
  EXPECT_EQ(t.deshacer(), (ElementoId{3, 5}));
  EXPECT_EQ(t.doc().len(), 3u);

  EXPECT_EQ(t.agregar_guion("nada 1,1"), 0u);
  EXPECT_EQ(t.contador(), 6u);
}

// Every board stays readable: a line holding bytes that are not UTF-8 would
// make the stored board fail to decode whole.
TEST(AgregarGuion, LinesThatAreNotUtf8DescribeNothing) {
  Tolmena t(1);
  // The literal is split after \xFF because the following "b" would otherwise be read as another
  // hex digit. The bad lines hold a stray byte, cut-off sequences and an encoded surrogate; only
  // the last line is valid.
  const std::string script =
      "texto 1,1 a\xFF" "b; texto 2,2 \xC3; funcion x\xE2\x82 -1 1; trazo 0,0 1,1 \xF0\x9F; "
      "texto 3,3 \xED\xA0\x80; texto 4,4 bien \xC3\xB1";
  EXPECT_EQ(t.agregar_guion(script), 1u);
  const auto back = Tolmena::doc_desde_bytes(t.doc_a_bytes());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->len(), 1u);
}

// Scripts of loose pieces, valid and not, always leave a board that reads back.
TEST(AgregarGuion, AnyScriptLeavesABoardThatReadsBack) {
  const std::string pieces[] = {"texto 1,2 ", "funcion x", "texto ", "funcion ", "rect ", "trazo ", "1,2 ", "3,4 ", "x^2 ", "\"", " ",
                                ";",      "\n",       "\xFF", "\xC3", "\xC3\xB1", "\xE2\x82\xAC", "\xED\xA0\x80",
                                "\x00",   "-1 1 ",     "hola "};
  // A fixed seed gives the same scripts on each run. It must not be zero, since the shifts and
  // xors below would then yield zero forever.
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 300; ++round) {
    std::string script;
    // Between 1 and 24 pieces.
    const std::size_t count = 1 + next() % 24;
    for (std::size_t i = 0; i < count; ++i) script += pieces[next() % std::size(pieces)];
    Tolmena t(1);
    t.agregar_guion(script);
    const auto back = Tolmena::doc_desde_bytes(t.doc_a_bytes());
    // Printed escaped, as the script may hold bytes that are not text.
    ASSERT_TRUE(back) << ::testing::PrintToString(script);
    EXPECT_EQ(back->len(), t.doc().len());
  }
}

}  // namespace

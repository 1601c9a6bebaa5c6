#include "zelto_expr/simplificar.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "helpers.hpp"
#include "tree.hpp"
#include "zelto_expr/derivar.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/parse.hpp"
#include "zelto_expr/render.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::render;
using zelto_expr::simplificar;
using zelto_expr::ast::Expr;
using zelto_expr::parse::parsear;

std::string simplified(const std::string& text) {
  return render(simplificar(parsed_tree(text)));
}

TEST(Simplificar, Rules) {
  const std::pair<const char*, const char*> cases[] = {
      {"x + 0", "x"},
      {"0 + x", "x"},
      {"0 - x", "-x"},
      {"x - 0", "x"},
      {"x * 1", "x"},
      {"1 * x", "x"},
      {"x * 0", "0"},
      {"0 m * x", "0 m * x"},
      {"x * -1", "-x"},
      {"-1 * x", "-x"},
      {"x^1", "x"},
      {"x^0", "1"},
      {"1^x", "1"},
      {"x / x", "1"},
      {"0 / x", "0"},
      {"x / 1", "x"},
      {"x + x", "2 * x"},
      {"2 * x + 3 * x", "5 * x"},
      {"x - x", "0"},
      {"x + y - x", "y"},
      {"3 * x - 5 * y", "3 * x - 5 * y"},
      {"x / 2 + x / 2", "x"},
      {"x / 2 + x", "1.5 * x"},
      {"x * 2 * y + y * x", "2 * (x * y) + y * x"},
      {"-(x * 3) - 2 * -x", "-x"},
      {"x + 1 + 2", "x + 3"},
      {"1 + x + 2", "3 + x"},
      {"2 m + 3 m", "5 m"},
      {"2 m + 3 s", "2 m + 3 s"},
      {"5 m - 5 m", "0"},
      {"1 < 2", "1"},
      {"3 = 4", "0"},
      {"2 <> 2", "0"},
      {"7 % 3", "1"},
      {"2^10", "1024"},
      {"-(-x)", "x"},
      {"+x", "x"},
      {"-(2 km)", "-2 km"},
      {"50 %", "0.5"},
      {"x %", "x%"},
      {"sin(0)", "sin(0)"},
      {"max(1 + 1, x * 1)", "max(2, x)"},
      {"1 / 0", "1 / 0"},
      {"2 km en m", "2000 m"},
      {"2 km en s", "2 km en s"},
      {"(x + 0) en m", "x en m"},
  };
  for (const auto& [formula, text] : cases) EXPECT_EQ(simplified(formula), text) << formula;
}

// A coefficient that cannot be computed keeps its terms: dividing by zero,
// or a sum beyond the exact range, must not make them vanish.
TEST(Simplificar, CoefficientsThatFailKeepTheirTerms) {
  const std::string huge = "79228162514264337593543950335";
  const std::pair<std::string, std::string> cases[] = {
      {"x / 0 + y", "x / 0 + y"},
      {"y - x / 0", "y - x / 0"},
      {huge + " * x + " + huge + " * x", huge + " * x + " + huge + " * x"},
      {huge + " * (" + huge + " * x) + y", huge + " * (" + huge + " * x) + y"},
      {huge + " * x + " + huge + " * x - " + huge + " * x", huge + " * x"},
  };
  for (const auto& [formula, text] : cases) EXPECT_EQ(simplified(formula), text) << formula;
}

TEST(Simplificar, Helpers) {
  using zelto_expr::factor_numerico;
  auto [c, rest] = factor_numerico(parsed_tree("-(3 * (x * 2))"));
  EXPECT_EQ(zelto_expr::magnitud::to_string(c), "-6");
  EXPECT_EQ(rest, parsed_tree("x"));
  auto [c_div, rest_div] = factor_numerico(parsed_tree("(2 * x) / 4"));
  EXPECT_EQ(zelto_expr::magnitud::to_string(c_div), "0.25");
  EXPECT_EQ(rest_div, parsed_tree("2 * x"));

  zelto_expr::Terminos terms;
  zelto_expr::extraer_terminos(parsed_tree("a - (b - -c) + d"), true, terms);
  ASSERT_EQ(terms.size(), 4u);
  const bool signs[] = {true, false, false, true};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(terms[i].first, signs[i]) << tree(terms[i].second);

  EXPECT_TRUE(zelto_expr::es_menos_uno_adim(Expr::numero(value("-1.00"))));
  EXPECT_FALSE(zelto_expr::es_menos_uno_adim(Expr::numero(value(ap(-1.0)))));
  EXPECT_FALSE(zelto_expr::es_menos_uno_adim(Expr::numero(value("-1", "m"))));
  EXPECT_EQ(render(zelto_expr::termino(ex("-2.5"), parsed_tree("1"))), "-2.5");
}

TEST(Simplificar, Derivatives) {
  const std::pair<const char*, const char*> cases[] = {
      {"x^3", "3 * x^2"},
      {"x * x", "2 * x"},
      {"sin(x) * x^2", "cos(x) * x^2 + 2 * (sin(x) * x)"},
      {"3 * x^2 - 5 * x + 2", "6 * x - 5"},
      {"cos(x)", "-sin(x)"},
  };
  for (const auto& [formula, text] : cases) {
    EXPECT_EQ(render(simplificar(zelto_expr::derivar(parsed_tree(formula), "x").value())), text) << formula;
  }
}

}  // namespace

namespace {

std::string repeated(const std::string& piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

struct DeepShape {
  const char* name;
  std::string text;
  // Whether the derivative stays small enough to simplify and derive again:
  // each level of calls copies its argument, so their derivative is quadratic.
  bool small;
};

// Deriving, simplifying and printing stay on the stack for the deepest trees
// the parser accepts, sanitizers included.
TEST(DeepTrees, DeriveSimplifyAndPrint) {
  const std::size_t n = zelto_expr::parse::MAX_DEPTH;
  const DeepShape shapes[] = {
      {"parentheses", repeated("(", n - 1) + "x" + repeated(")", n - 1), true},
      {"signs", repeated("-", n - 1) + "x", true},
      {"powers", "x^" + repeated("2^", n - 2) + "2", true},
      {"sum", "x" + repeated("+x", n - 1), true},
      {"comparisons", "x" + repeated("<x", n - 1), true},
      {"units", repeated("(", n - 2) + "x km" + repeated(")", n - 2), true},
      {"calls", repeated("sin(", n - 1) + "x" + repeated(")", n - 1), false},
  };
  for (const DeepShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    const Expr f = parsed_tree(shape.text);
    EXPECT_FALSE(render(simplificar(f)).empty());
    const Expr d = zelto_expr::derivar(f, "x").value();
    EXPECT_FALSE(render(d).empty());
    if (shape.small) {
      EXPECT_FALSE(render(simplificar(d)).empty());
      EXPECT_FALSE(render(simplificar(zelto_expr::derivar(d, "x").value())).empty());
    }
  }
}

}  // namespace

namespace {

constexpr std::size_t SMALL_STACK = 2u << 20;

// Runs `work` on a thread of its own with a stack of SMALL_STACK bytes, as a
// caller's worker thread may have.
void on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, SMALL_STACK);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
}

bool too_deep(const zelto_expr::Derivada& d) {
  return !d && std::holds_alternative<zelto_expr::error::Desbordamiento>(d.error());
}

// A tower x^x^…^x repeats its upper levels in every level of its derivative.
// Shared, they cost memory and time in proportion to the tower (copied, 800
// levels took most of a minute); a derivative too deep for the walks over
// trees is refused with Desbordamiento, and all of it fits a small stack.
TEST(DeepTrees, PowerTowersStayBoundedOnASmallStack) {
  // Parsed here: the parser's own depth bound is another matter.
  const Expr tower = parsed_tree("x" + repeated("^x", 300));
  const Expr high_tower = parsed_tree("x" + repeated("^x", 998));
  const Expr signs = parsed_tree(repeated("-", 998) + "x^2");
  on_small_stack([&] {
    const auto d = zelto_expr::derivar(tower, "x");
    ASSERT_TRUE(d.has_value());
    const Expr s = simplificar(*d);
    EXPECT_TRUE(render(s).starts_with("x^x^x^x"));
    const auto at_one = zelto_expr::eval::evaluar(
        s, zelto_expr::eval::Mapa().con("x", zelto_expr::valor::Valor::numero(
                                                 zelto_expr::magnitud::Magnitud::aproximada(1.0))));
    ASSERT_TRUE(at_one.has_value());
    EXPECT_DOUBLE_EQ(at_one->magnitud.a_f64(), 1.0);
    EXPECT_TRUE(too_deep(zelto_expr::derivar(high_tower, "x")));

    // One of the deepest derivatives allowed, simplified, printed and derived again.
    const auto signs_d = zelto_expr::derivar(signs, "x");
    ASSERT_TRUE(signs_d.has_value());
    EXPECT_FALSE(render(simplificar(*signs_d)).empty());
    EXPECT_FALSE(render(*signs_d).empty());
    EXPECT_TRUE(zelto_expr::derivar(*signs_d, "x").has_value());

    // Trees far deeper than any walk allows are still dropped without recursing.
    Expr signs_chain = Expr::variable("x");
    Expr calls_chain = Expr::variable("x");
    for (int i = 0; i < 100'000; ++i) {
      signs_chain = Expr::unaria(zelto_expr::ast::OpUn::Negativo, std::move(signs_chain));
      std::vector<Expr> argument;
      argument.push_back(std::move(calls_chain));
      calls_chain = Expr::llamada("sin", std::move(argument));
    }
  });
}

// The second derivative of a 402-byte tower once ran past 3 GB: each level
// derived the shared copies of the one above again.
TEST(DeepTrees, SecondDerivativeOfAShortTowerIsCheap) {
  const std::string text = "x" + repeated("^x", 200) + " ";
  ASSERT_EQ(text.size(), 402u);
  const auto d = zelto_expr::derivar(parsed_tree(text), "x");
  ASSERT_TRUE(d.has_value());
  const auto d2 = zelto_expr::derivar(*d, "x");
  ASSERT_TRUE(d2.has_value());
  EXPECT_FALSE(std::holds_alternative<zelto_expr::ast::Numero>(simplificar(*d2).nodo));
}

}  // namespace

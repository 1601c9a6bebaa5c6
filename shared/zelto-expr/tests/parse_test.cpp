/*
 * Checks parsear mostly by printing the resulting tree in prefix form and comparing it with tables
 * for grammar, unit suffixes, conversions and errors. Further tests look at the tree itself: its
 * queries, structural equality, deep copies and stored bytes. The depth tests build texts of a
 * chosen depth from the SHAPES table and try them at MAX_DEPTH and one level above, both on the
 * normal stack and on a small one made by on_stack_of. The last tests feed very long texts, where
 * the cost must stay in proportion to the length.
 */
#include "zelto_expr/parse.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "tree.hpp"
#include "zelto_expr/eval.hpp"

namespace {

using namespace zelto_test;
using zelto_expr::ast::Expr;
using zelto_expr::ast::OpBin;
using zelto_expr::parse::MAX_DEPTH;
using zelto_expr::parse::parsear;

std::string parsed(std::string_view text) {
  return tree(parsear(text));
}

TEST(Parser, Grammar) {
  // A sign binds more loosely than a power, so -2^2 is -(2^2), and powers group to the right while
  // the other operators group to the left. The name pi becomes a number during parsing, but e
  // stays a variable. Function names are matched in Spanish and in any case, as "Seno" and "RAÍZ"
  // show; the word "de" is not, so "De" is left over as an error.
  const std::pair<const char*, const char*> rows[] = {
      {"-2^2", "(- (^ 2 2))"},
      {"2^3^2", "(^ 2 (^ 3 2))"},
      {"2^-1", "(^ 2 (- 1))"},
      {"1 - 2 - 3", "(- (- 1 2) 3)"},
      {"1 + 2 * x", "(+ 1 (* 2 x))"},
      {"8 / 2 ÷ 2 · 3", "(* (/ (/ 8 2) 2) 3)"},
      {"1 < 2 = 3", "(= (< 1 2) 3)"},
      {"a <> b ≥ c", "(>= (!= a b) c)"},
      {"+x", "(+ x)"},
      {"- -x", "(- (- x))"},
      {"(1 + 2) * 3", "(* (+ 1 2) 3)"},
      {"pi * e", "(* ≈3.1415926536 e)"},
      {"Seno(x) + RAÍZ(4)", "(+ sin(x) sqrt(4))"},
      {"max(1, 2; 3)", "max(1, 2, 3)"},
      {"sin()", "sin()"},
      // "%": a percent before an operator, a connector or "de"; else the remainder.
      {"50 %", "(% 50)"},
      {"50 % de 8", "(* (% 50) 8)"},
      {"20 % of x", "(* (% 20) x)"},
      {"10 % + 1", "(+ (% 10) 1)"},
      {"7 % 2", "(mod 7 2)"},
      {"7 % x", "(mod 7 x)"},
      {"7 % (x)", "(mod 7 x)"},
      {"x De 2", "error 3 @2"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parsed(text), expected) << text;
}

TEST(Parser, UnitSuffix) {
  // A literal and its unit merge into one value, while any other operand is multiplied by 1 of the
  // unit. The suffix binds tighter than a power, so "2 ^ 3 m" raises 2 to "3 m". The unit run
  // takes only what forms a unit: in "5 km / tiempo" it stops after km and the slash becomes a
  // division, and in "5 m^2.5" the fractional exponent becomes a power of the whole value.
  const std::pair<const char*, const char*> rows[] = {
      {"2 km", "2 km"},
      {"x km", "(* x 1 km)"},
      {"(2 + 3) m", "(* (+ 2 3) 1 m)"},
      {"sqrt(2) m", "(* sqrt(2) 1 m)"},
      {"(5) m", "5 m"},
      {"5 m^2", "5 m^2"},
      {"5 m^-1", "5 m^-1"},
      {"5 m^2.5", "(^ 5 m 2.5)"},
      {"5 m^x", "(^ 5 m x)"},
      {"5 km/h", "≈5 km/h"},
      {"5 km·h^-1", "≈5 km*h^-1"},
      {"5 km / tiempo", "(/ 5 km tiempo)"},
      {"5 km * tiempo", "(* 5 km tiempo)"},
      {"2 ^ 3 m", "(^ 2 3 m)"},
      {"20 km %", "(% 20 km)"},
      {"5 manzanas", "error 3 @2"},
      {"2 x", "error 3 @2"},
      // A run that is no valid unit text consumes nothing.
      {"1 °C*m", "error 3 @2"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parsed(text), expected) << text;
}

TEST(Parser, Conversions) {
  // Connector words are accepted all in lower or all in upper case; "To" and "eN" are left over as
  // errors. The target unit keeps its spelling in the tree, with outer blanks removed. When the
  // unit is absent, the offset is the end of the connector, so trailing blanks do not move it.
  const std::pair<const char*, const char*> rows[] = {
      {"3 km en m", "(en 3 km m)"},
      {"3 km -> m", "(en 3 km m)"},
      {"3 km a m", "(en 3 km m)"},
      {"3 km TO m", "(en 3 km m)"},
      {"x en km / h ", "(en x km / h)"},
      {"3 km To m", "error 3 @5"},
      {"3 km eN m", "error 3 @5"},
      {"x en", "error 2 una unidad después del conector @4"},
      {"x en   ", "error 2 una unidad después del conector @4"},
      {"x -> furlong", "error 5 furlong"},
      {"(1 -> m)", "error 4 @0"},
      {"max(1 -> m)", "error 5 m)"},
      {"max(2, 1 -> m", "error 4 @0"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parsed(text), expected) << text;
}

TEST(Parser, Errors) {
  // An absent expression is reported right after the last token, so "1 +" and "1 + " both give 3.
  // An unclosed parenthesis is reported where it was opened, and for a call that is the start of
  // the function's name. An unknown function is reported before its parenthesis is looked at, so
  // "Foo(" gives error 17 and not error 4.
  const std::pair<const char*, const char*> rows[] = {
      {"", "error 2 una expresión @0"},
      {" \t ", "error 2 una expresión @0"},
      {"1 +", "error 2 una expresión @3"},
      {"1 + ", "error 2 una expresión @3"},
      {"1 + )", "error 2 un número, un nombre o un paréntesis @4"},
      {"sin(1, )", "error 2 un número, un nombre o un paréntesis @7"},
      {"(1 + 2", "error 4 @0"},
      {"2 * (1 + (2)", "error 4 @4"},
      {"sin(1", "error 4 @0"},
      {"x + sin(1 2)", "error 4 @4"},
      {"f(1)", "error 17 f"},
      {"Foo(", "error 17 Foo"},
      {"1 )", "error 3 @2"},
      {"!x", "error 0 ! @0"},
  };
  for (const auto& [text, expected] : rows) EXPECT_EQ(parsed(text), expected) << text;
}

TEST(Parser, TreeQueries) {
  // Names come in order of first appearance, each once.
  EXPECT_EQ(parsear("x * y + x")->variables_libres(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(parsear("sin(x)")->variables_libres(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(parsear("max(b, a) en m")->variables_libres(), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(parsear("2 km")->variables_libres().empty());
  EXPECT_TRUE(parsear("2 km")->es_constante());
  EXPECT_TRUE(parsear("sin(pi) + 1")->es_constante());
  // The parser does not check the number of arguments, so sin with two of them still gives a tree
  // to query.
  EXPECT_FALSE(parsear("sin(1, t)")->es_constante());
  EXPECT_EQ(parsear("1 + 2 * x")->tamano(), 5u);
  EXPECT_EQ(parsear("sin()")->tamano(), 1u);
  // Five nodes: the conversion, the sign, the product, x and the value 1 km.
  EXPECT_EQ(parsear("-x km en m")->tamano(), 5u);

  std::vector<std::string> names{"y"};
  parsear("x + y")->juntar_variables(names);
  // Names already in the list keep their place and are not added again; y stays first and only x
  // is appended.
  EXPECT_EQ(names, (std::vector<std::string>{"y", "x"}));
}

TEST(Parser, EqualityIsStructuralAndCopiesAreDeep) {
  EXPECT_EQ(*parsear("1.0 + x"), *parsear("1.00 + x"));
  EXPECT_NE(*parsear("x + y"), *parsear("y + x"));
  EXPECT_NE(*parsear("x en m"), *parsear("x en km"));
  EXPECT_NE(*parsear("sin(x)"), *parsear("cos(x)"));
  EXPECT_NE(*parsear("1"), *parsear("1 m"));
  const Expr nan = Expr::numero(Valor::numero(ap(NAN)));
  // Equality follows the numbers inside, so a tree holding NaN differs even from itself. A
  // shortcut comparing addresses would break this.
  EXPECT_NE(nan, nan);

  const Expr original = *parsear("max(x, 2 km) ^ 2");
  Expr copy = original;
  EXPECT_EQ(copy, original);
  auto& call =
      std::get<zelto_expr::ast::Llamada>(std::get<zelto_expr::ast::Binaria>(copy.nodo).izquierda->nodo);
  // The change is made two levels down, inside a child reached through a pointer, because a copy
  // that shared its children would pass a test at the root.
  call.argumentos[0] = Expr::variable("z");
  EXPECT_NE(copy, original);
  EXPECT_EQ(tree(original), "(^ max(x, 2 km) 2)");
}

// Stored trees: the variant's index, then the node's fields in order.
TEST(Parser, StoredForm) {
  using compact::Bytes;
  const Expr sum = Expr::binaria(OpBin::Suma, Expr::variable("x"),
                                 Expr::unaria(zelto_expr::ast::OpUn::Negativo, Expr::variable("y")));
  // 03 is a binary node and 00 its sum operator; 01 01 'x' is a variable with a name of length 1;
  // 02 00 is a unary node with the negative sign, followed by the variable y.
  const Bytes bytes = {0x03, 0x00, 0x01, 0x01, 'x', 0x02, 0x00, 0x01, 0x01, 'y'};
  EXPECT_EQ(compact::encode_compact(sum), bytes);
  EXPECT_EQ(compact::decode_compact<Expr>(bytes), sum);

  const auto parsed_tree = parsear("(sin(x)^2 - 50 %) * 3 km/h en m/s");
  ASSERT_TRUE(parsed_tree);
  EXPECT_EQ(compact::decode_compact<Expr>(compact::encode_compact(*parsed_tree)), *parsed_tree);

  // Index 6 names no node type, and operator 0x0C in the next input names no operator. The third
  // input is well formed but ends before the right operand, which has an error of its own.
  const Bytes bad_node = {0x06};
  const Bytes bad_op = {0x03, 0x0C, 0x01, 0x01, 'x', 0x01, 0x01, 'y'};
  const Bytes short_input = {0x03, 0x00, 0x01, 0x01, 'x'};
  EXPECT_EQ(compact::decode_compact<Expr>(bad_node).error(), compact::CompactError::RecordMismatch);
  EXPECT_EQ(compact::decode_compact<Expr>(bad_op).error(), compact::CompactError::RecordMismatch);
  EXPECT_EQ(compact::decode_compact<Expr>(short_input).error(), compact::CompactError::EndOfInput);
}

std::string repeated(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Texts whose trees are `levels` deep, by the shape that makes them deep.
struct Shape {
  const char* name;
  // A plain function pointer is enough, since the lambdas in the table capture nothing.
  std::string (*text)(std::size_t levels);
  // Byte offset where a text one level deeper passes the bound.
  std::size_t refused_at;
};

// The offsets assume a MAX_DEPTH of 1000. In "sum" the thousandth "+" is one too many and stands
// at 2 * 999 + 1; in "calls" the thousandth "abs(" starts at 4 * 999. "units" uses two parentheses
// fewer than its depth because the product and its operands take two levels themselves.
// Parentheses count as levels although they leave no node in the printed tree.
const Shape SHAPES[] = {
    {"parentheses", [](std::size_t n) { return repeated("(", n - 1) + "1" + repeated(")", n - 1); }, 999},
    {"signs", [](std::size_t n) { return repeated("-", n - 1) + "1"; }, 999},
    {"powers", [](std::size_t n) { return repeated("1^", n - 1) + "1"; }, 2 * 999 + 1},
    {"calls", [](std::size_t n) { return repeated("abs(", n - 1) + "1" + repeated(")", n - 1); }, 4 * 999},
    {"sum", [](std::size_t n) { return "1" + repeated("+1", n - 1); }, 2 * 999 + 1},
    {"product", [](std::size_t n) { return "x" + repeated("*x", n - 1); }, 2 * 999 + 1},
    {"comparisons", [](std::size_t n) { return "1" + repeated("<1", n - 1); }, 2 * 999 + 1},
    {"units", [](std::size_t n) { return repeated("(", n - 2) + "x km" + repeated(")", n - 2); }, 999 + 2},
};

// Every walk over a tree at the bound stays on the stack, sanitizers included.
TEST(ParserDepth, TreesAtTheBoundAreWalked) {
  // With x bound to 1 the deep products and powers stay at 1, so evaluation cannot fail by
  // overflow and only the depth is tested.
  const zelto_expr::eval::Mapa x = zelto_expr::eval::Mapa().con("x", value("1"));
  for (const Shape& shape : SHAPES) {
    SCOPED_TRACE(shape.name);
    auto tree_at_bound = parsear(shape.text(MAX_DEPTH));
    ASSERT_TRUE(tree_at_bound) << describe(tree_at_bound.error());
    EXPECT_TRUE(zelto_expr::eval::evaluar(*tree_at_bound, x).has_value());
    const Expr copy = *tree_at_bound;
    EXPECT_EQ(copy, *tree_at_bound);
    EXPECT_LE(copy.variables_libres().size(), 1u);
  }
}

TEST(ParserDepth, OneLevelMoreIsRefusedWhereTheBoundIsPassed) {
  for (const Shape& shape : SHAPES) {
    EXPECT_EQ(parsed(shape.text(MAX_DEPTH + 1)), "error 21 @" + std::to_string(shape.refused_at))
        << shape.name;
  }
}

// Runs `work` on a thread of its own whose stack is `bytes` long, as a
// library caller's worker may be.
void on_stack_of(std::size_t bytes, const std::function<void()>& work) {
  // The ASSERT macros need a function returning void, and on failure they leave only this
  // function, not the calling test.
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
  pthread_t thread;
  auto run = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  // The thread gets a pointer to the caller's work, not a copy. The const removed here to fit the
  // void pointer is restored by the cast in run.
  ASSERT_EQ(pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work)), 0);
  // Joining before returning keeps work and all it refers to alive while the thread runs, and
  // makes its writes visible to the caller.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// Parsing keeps its open levels on the heap: on a 256 KiB stack every shape
// at the bound parses, and one level more is refused, not a stack overflow.
TEST(ParserDepth, TextsAtTheBoundParseOnASmallStack) {
  struct Text {
    std::string name;
    std::string text;
    bool admitted;
  };
  // 999 calls around x make 1000 levels, which is the deepest text admitted.
  std::vector<Text> texts = {
      {"sin", repeated("sin(", 999) + "x" + repeated(")", 999), true},
      {"sin, one more", repeated("sin(", 1000) + "x" + repeated(")", 1000), false},
      {"huge", repeated("(", 100'000) + "1" + repeated(")", 100'000), false},
  };
  for (const Shape& shape : SHAPES) {
    texts.push_back({shape.name, shape.text(MAX_DEPTH), true});
    texts.push_back({std::string(shape.name) + ", one more", shape.text(MAX_DEPTH + 1), false});
  }
  // The thread only records outcomes, each in its own slot; the expectations run on the test's
  // thread after the join.
  std::vector<std::string> outcomes(texts.size());
  on_stack_of(256 * 1024, [&] {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // The tree is also destroyed on the small stack at the end of each round, so its destructor
      // has to fit there at full depth too.
      const auto tree = parsear(texts[i].text);
      // Eight characters keep "error 21" and drop the position, which differs from shape to shape.
      outcomes[i] = tree ? "tree" : describe(tree.error()).substr(0, 8);
    }
  });
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(outcomes[i], texts[i].admitted ? "tree" : "error 21") << texts[i].name;
}

TEST(ParserDepth, HugeTextsEndInTheBoundsError) {
  const std::string texts[] = {repeated("(", 100'000), repeated("-", 100'000), "1" + repeated("+1", 99'999),
                               repeated("sin(", 100'000), repeated("2^", 100'000) + "2"};
  for (const std::string& text : texts) {
    auto r = parsear(text);
    ASSERT_FALSE(r);
    const auto* e = std::get_if<zelto_expr::error::Desbordamiento>(&r.error());
    // The position tells the parser's depth limit apart from an overflow in arithmetic, which has
    // none.
    ASSERT_TRUE(e && e->posicion) << text.substr(0, 8);
  }
}

// Stored drawings may hold long formulas: a call naming 50,000 variables, and
// a run of 100,000 unit names that is no unit. Collecting the names and
// reading the run are linear (a search of the list per name, or a copy of the
// run per name, took seconds here).
TEST(Parser, LongTexts) {
  std::string call = "max(";
  for (int i = 0; i < 50'000; ++i) call += "a" + std::to_string(i) + ",";
  // The last comma becomes the closing parenthesis, so the call has no empty final argument.
  call.back() = ')';
  auto wide = parsear(call);
  ASSERT_TRUE(wide);
  const auto names = wide->variables_libres();
  ASSERT_EQ(names.size(), 50'000u);
  // The last name at the last index shows that the order of appearance survives in a long list as
  // well.
  EXPECT_EQ(names[49'999], "a49999");
  // The refused run consumes nothing, so the error points at its first name, offset 2, and not at
  // its far end.
  EXPECT_EQ(parsed("x " + repeated("km*", 100'000) + "km"), "error 3 @2");
}

}  // namespace

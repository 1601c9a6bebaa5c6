// Arbitrary bytes through the lexer, the parser and the evaluator, as stored
// and received drawings deliver formulas. Beside the sanitizers, the checks
// below fail on a broken property: copies equal their originals, walks agree,
// stored trees read back, evaluation repeats itself, the compiled program
// answers as the tree evaluator to the bit, positions stay inside the text and
// a tree prints to a text that parses and prints the same again (and, with
// exact numbers only, parses to the same tree).

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "fuzzing/target.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/lex.hpp"
#include "zelto_expr/parse.hpp"
#include "zelto_expr/programa.hpp"
#include "zelto_expr/render.hpp"

namespace {

using namespace zelto_expr;

using fuzzing::check;

const unidad::Catalogo& catalogue() {
  static const unidad::Catalogo catalogo = [] {
    unidad::Catalogo c;
    (void)c.definir_texto("furlong", "201.168 m");
    (void)c.definir_texto("pinta", "0.5 l");
    return c;
  }();
  return catalogo;
}

const eval::Mapa& names() {
  static const eval::Mapa mapa =
      eval::Mapa()
          .con("x", valor::Valor::numero(magnitud::Magnitud::aproximada(0.5)))
          .con("y", *valor::Valor::con_unidad(magnitud::Magnitud::exacta(decimal::Decimal(3)),
                                              *unidad::parsear("km")))
          .con("n", valor::Valor::numero(magnitud::Magnitud::exacta(decimal::Decimal(2))));
  return mapa;
}

std::optional<std::size_t> position_of(const error::ErrorZelto& e) {
  if (const auto* x = std::get_if<error::CaracterInesperado>(&e)) return x->posicion;
  if (const auto* x = std::get_if<error::NumeroInvalido>(&e)) return x->posicion;
  if (const auto* x = std::get_if<error::SeEsperaba>(&e)) return x->posicion;
  if (const auto* x = std::get_if<error::Sobrante>(&e)) return x->posicion;
  if (const auto* x = std::get_if<error::ParentesisSinCerrar>(&e)) return x->posicion;
  if (const auto* x = std::get_if<error::Desbordamiento>(&e)) return x->posicion;
  return std::nullopt;
}

void check_tokens(std::string_view text) {
  auto marcas = lex::lexear(text);
  if (!marcas) {
    const auto at = position_of(marcas.error());
    check(at && *at < text.size(), "a lexical error points into the text");
    return;
  }
  std::size_t last = 0;
  for (const lex::Marcada& m : *marcas) {
    check(m.posicion < text.size() && (&m == marcas->data() || m.posicion > last),
          "tokens are in source order");
    last = m.posicion;
  }
}

// Trees with a not-a-number equal nothing, so they are compared by their bytes.
void check_tree(const ast::Expr& tree) {
  const ast::Expr copy = tree;
  const compact::Bytes bytes = compact::encode_compact(tree);
  check(compact::encode_compact(copy) == bytes, "a copy equals its original");
  check(copy.tamano() == tree.tamano(), "a copy has the original's size");
  const auto variables = tree.variables_libres();
  check(tree.es_constante() == variables.empty(), "constant means no free names");
  for (std::size_t i = 0; i < variables.size(); ++i) {
    for (std::size_t j = i + 1; j < variables.size(); ++j)
      check(variables[i] != variables[j], "free names repeat none");
  }
  // Deep trees pass the reader's own nesting bound and are refused; others read back.
  if (auto read = compact::decode_compact<ast::Expr>(bytes)) {
    check(compact::encode_compact(*read) == bytes, "a stored tree reads back");
  }
}

// Whether every number in the tree is exact: an approximate one prints rounded.
bool exact_numbers(const ast::Expr& tree) {
  const auto& n = tree.nodo;
  if (const auto* number = std::get_if<ast::Numero>(&n)) return number->valor.magnitud.es_exacta();
  if (const auto* u = std::get_if<ast::Unaria>(&n)) return exact_numbers(*u->operando);
  if (const auto* b = std::get_if<ast::Binaria>(&n))
    return exact_numbers(*b->izquierda) && exact_numbers(*b->derecha);
  if (const auto* call = std::get_if<ast::Llamada>(&n))
    return std::ranges::all_of(call->argumentos, [](const ast::Expr& a) { return exact_numbers(a); });
  if (const auto* en = std::get_if<ast::En>(&n)) return exact_numbers(*en->expresion);
  return true;
}

void check_render(const ast::Expr& tree) {
  const std::string text = render(tree);
  const auto again = parse::parsear_con(text, catalogue());
  check(again.has_value(), "a printed tree parses");
  check(render(*again) == text, "a printed tree parses and prints the same again");
  // Structural equality: a number prints normalised, and 0.50 equals 0.5.
  if (exact_numbers(tree)) check(*again == tree, "a printed tree of exact numbers reads back as itself");
}

void check_evaluation(const ast::Expr& tree) {
  const auto first = eval::evaluar(tree, names());
  const auto second = eval::evaluar(tree, names());
  check(first.has_value() == second.has_value(), "evaluation repeats itself");
  if (first)
    check(compact::encode_compact(*first) == compact::encode_compact(*second),
          "evaluation repeats its value");
  (void)eval::evaluar(tree, eval::SinVariables{});
}

// x and t as plain approximate numbers, any other name unknown to both.
void check_compiled(const ast::Expr& tree) {
  constexpr std::string_view VARIABLES[] = {"x", "t"};
  const auto program = programa::Programa::compilar(tree, VARIABLES);
  for (const double x : {0.5, -3.0, 0.0, 1e300}) {
    const double inputs[] = {x, 2.0};
    const auto vars = eval::Mapa()
                          .con("x", valor::Valor::numero(magnitud::Magnitud::aproximada(x)))
                          .con("t", valor::Valor::numero(magnitud::Magnitud::aproximada(2.0)));
    const auto tree_value = eval::evaluar(tree, vars);
    const auto compiled = program.evaluar(inputs);
    check(tree_value.has_value() == compiled.has_value(), "the program fails where the tree does");
    if (tree_value) {
      check(compact::encode_compact(*tree_value) == compact::encode_compact(*compiled),
            "the program's value is the tree's to the bit");
    } else {
      check(tree_value.error() == compiled.error(), "the program's error is the tree's");
    }
  }
}

// x alone free: the bulk call over more than a block answers as the call per value.
void check_bulk(const ast::Expr& tree) {
  constexpr std::string_view ONLY_X[] = {"x"};
  const auto program = programa::Programa::compilar(tree, ONLY_X);
  constexpr double SAMPLES[] = {0.5, -3.0, 0.0, 1e300, -0.0, 7.25, 1e-310};
  std::vector<double> xs(70);
  for (std::size_t i = 0; i < xs.size(); ++i) xs[i] = SAMPLES[i % std::size(SAMPLES)];
  std::vector<double> bulk(xs.size());
  program.evaluar_f64_lote(xs, bulk);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    const double one = program.evaluar_f64(std::span<const double>(&xs[i], 1));
    check(std::bit_cast<std::uint64_t>(one) == std::bit_cast<std::uint64_t>(bulk[i]),
          "the bulk call answers as the call per value");
  }
}

}  // namespace

FUZZ_TARGET(expr) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check_tokens(text);
  auto tree = parse::parsear_con(text, catalogue());
  if (!tree) {
    if (const auto at = position_of(tree.error()))
      check(*at <= text.size(), "a parse error points into the text");
    return 0;
  }
  check_tree(*tree);
  check_render(*tree);
  check_evaluation(*tree);
  check_compiled(*tree);
  check_bulk(*tree);
  unidad::Catalogo own = catalogue();
  if (own.definir_texto("nueva", text)) {
    check(parse::parsear_con("2 nueva", own).has_value(), "a defined unit can be written");
  } else {
    check(own.unidades == catalogue().unidades, "a failed definition changes nothing");
  }
  return 0;
}

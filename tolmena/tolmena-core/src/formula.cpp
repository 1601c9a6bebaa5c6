/*
 * Turns formula text into a tree, checks the tree, and compiles it into a program that takes x as
 * its one input. Sampling runs that program in double precision and narrows each result to float,
 * one value at a time or a whole curve in pieces. The tree is kept beside the program, so a tree
 * evaluation with SoloX can answer the same question.
 */
#include "tolmena_core/formula.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "zelto_expr/parse.hpp"

namespace tolmena_core::formula {
namespace {

using zelto_expr::ast::Expr;

// A constant formula has no free names, so the loop finds nothing to reject and it passes.
bool only_x(const Expr& arbol) {
  for (const std::string& name : arbol.variables_libres()) {
    if (name != "x") return false;
  }
  return true;
}

}  // namespace

std::optional<Formula> Formula::compilar(std::string_view texto) {
  auto arbol = zelto_expr::parse::parsear(texto);
  // The parse result is tested first because both later checks dereference it.
  if (!arbol || !only_x(*arbol) || lleva_unidades(*arbol)) return std::nullopt;
  // The position here is the position in the values passed when evaluating: x is value 0.
  constexpr std::string_view VARIABLES[] = {"x"};
  auto programa = zelto_expr::programa::Programa::compilar(*arbol, VARIABLES);
  // The tree is moved only after the program has been compiled from it.
  return Formula{std::move(*arbol), std::move(programa)};
}

float Formula::eval(float x) const {
  const double sample = x;
  // IEEE narrowing: past the f32 range is infinite, below it zero; a
  // not-a-number stays one.
  static_assert(std::numeric_limits<float>::is_iec559);
  return static_cast<float>(programa.evaluar_f64(std::span<const double>(&sample, 1)));
}

void Formula::eval_lote(std::span<const float> xs, std::span<float> ys) const {
  // Checked before any write, since the loop below indexes `ys` by positions of `xs`.
  if (ys.size() != xs.size()) {
    std::fputs("tolmena-core: a formula sampled into a span of another length\n", stderr);
    std::abort();
  }
  // A curve's samples at most; longer spans go through in pieces.
  constexpr std::size_t PIECE = 256;
  double samples[PIECE];
  double results[PIECE];
  // 300 samples run as a piece of 256 and then one of 44.
  for (std::size_t start = 0; start < xs.size(); start += PIECE) {
    const std::size_t n = std::min(PIECE, xs.size() - start);
    std::copy_n(xs.begin() + static_cast<std::ptrdiff_t>(start), n, samples);
    programa.evaluar_f64_lote(std::span<const double>(samples, n), std::span<double>(results, n));
    for (std::size_t i = 0; i < n; ++i) ys[start + i] = static_cast<float>(results[i]);
  }
}

// Walks down the tree and stops at the first unit found; numbers and variables end the recursion.
bool lleva_unidades(const Expr& arbol) {
  using namespace zelto_expr::ast;
  const Expr::Nodo& n = arbol.nodo;
  if (const auto* num = std::get_if<Numero>(&n)) return !num->valor.dimension.es_adimensional();
  if (std::holds_alternative<Variable>(n)) return false;
  if (const auto* u = std::get_if<Unaria>(&n)) return lleva_unidades(*u->operando);
  if (const auto* b = std::get_if<Binaria>(&n))
    return lleva_unidades(*b->izquierda) || lleva_unidades(*b->derecha);
  if (const auto* call = std::get_if<Llamada>(&n)) {
    for (const Expr& arg : call->argumentos) {
      if (lleva_unidades(arg)) return true;
    }
    return false;
  }
  return true;  // En: a conversion into a unit
}

SoloX::SoloX(float x_muestra)
    : x(zelto_expr::valor::Valor::numero(zelto_expr::magnitud::Magnitud::aproximada(x_muestra))) {}

std::optional<zelto_expr::valor::Valor> SoloX::valor(std::string_view nombre) const {
  if (nombre == "x") return x;
  return std::nullopt;
}

}  // namespace tolmena_core::formula

#pragma once
// The bridge from a plot's formula text to the expression language: a text is
// accepted only as a plain numeric function of the one variable x, and every
// failure of an evaluation is a not-a-number, which the painter shows as a gap.

#include <optional>
#include <span>
#include <string_view>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/eval.hpp"
#include "zelto_expr/programa.hpp"
#include "zelto_expr/valor.hpp"

namespace tolmena_core::formula {

class Formula {
 public:
  // None unless the text parses (no unit catalogue), names no variable but
  // "x" (byte for byte) and carries no unit anywhere.
  static std::optional<Formula> compilar(std::string_view texto);

  // f(x), or not-a-number for an evaluation error or a result with a
  // dimension. Results beyond the f32 range become infinite. Runs the
  // compiled program, which answers as the tree evaluator with `SoloX` would.
  float eval(float x) const;

  // `eval` of each x into the same position of `ys` (as long as `xs`), in
  // one call: the painter samples a whole curve at once.
  void eval_lote(std::span<const float> xs, std::span<float> ys) const;

  zelto_expr::ast::Expr arbol;
  // `arbol` compiled once, with x its one variable.
  zelto_expr::programa::Programa programa;
};

// True when a number anywhere in the tree has a dimension or a currency, or
// the tree converts into a unit. A presentation unit alone does not count.
bool lleva_unidades(const zelto_expr::ast::Expr& arbol);

// Answers "x" with one plain approximate number; knows no other name.
class SoloX final : public zelto_expr::eval::Resolvedor {
 public:
  explicit SoloX(float x_muestra);
  std::optional<zelto_expr::valor::Valor> valor(std::string_view nombre) const override;

  zelto_expr::valor::Valor x;
};

}  // namespace tolmena_core::formula

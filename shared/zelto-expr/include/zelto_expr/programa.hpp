#pragma once
// An expression tree compiled once for many evaluations, as a plot samples
// its formula. Built-in constants and constant sub-expressions are folded,
// functions are resolved, and the named variables come in as plain
// approximate numbers: where a value is sure to be a plain approximate
// number the program computes on the bare double; wherever it may carry a
// dimension, a currency, a presentation unit or an exact magnitude it takes
// the value operations of `eval::evaluar`. Both answer alike to the bit, a
// not-a-number always as the one quiet NaN (see magnitud.hpp).

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/valor.hpp"

namespace zelto_expr::programa {

class Programa {
 public:
  // The free names in `variables` are bound by position at each evaluation;
  // any other free name is VariableDesconocida when the evaluation reaches it.
  static Programa compilar(const ast::Expr& arbol, std::span<const std::string_view> variables);

  // What `eval::evaluar` gives for the tree when each variable is the plain
  // approximate number of the same position (`valores` has one per variable).
  valor::Resultado evaluar(std::span<const double> valores) const;

  // The result's magnitude as a double when it is dimensionless (a
  // presentation unit allowed); not-a-number for an error or a dimension.
  double evaluar_f64(std::span<const double> valores) const { return sample_(*codigo_, valores); }

  // `evaluar_f64` of each value in `xs`, bound to the one variable, into
  // the same position of `resultados` (as long as `xs`, or `xs` itself), bit for bit.
  void evaluar_f64_lote(std::span<const double> xs, std::span<double> resultados) const;

  struct Codigo;

 private:
  using Sample = double (*)(const Codigo&, std::span<const double>);
  Programa(std::shared_ptr<const Codigo> codigo, Sample sample)
      : codigo_(std::move(codigo)), sample_(sample) {}
  // Immutable once compiled, so copies share it.
  std::shared_ptr<const Codigo> codigo_;
  // What evaluar_f64 runs, chosen once when compiled: a plot calls it per
  // sample, and a lone square goes straight to this processor's square.
  Sample sample_;
};

}  // namespace zelto_expr::programa

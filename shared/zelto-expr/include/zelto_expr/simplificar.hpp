#pragma once
// One bottom-up pass that folds operations on numbers (units included),
// drops neutral elements and collects like terms of sums and differences.
// It never fails: what cannot be folded stays a node. Calls are never
// evaluated.

#include <utility>
#include <vector>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/magnitud.hpp"

namespace zelto_expr {

// Additive terms with their signs: true for added, false for subtracted.
using Terminos = std::vector<std::pair<bool, ast::Expr>>;

// The simplified copy; the input is only read.
ast::Expr simplificar(const ast::Expr& expresion);

// Appends the additive terms of `termino` to `lista`.
void extraer_terminos(ast::Expr termino, bool signo, Terminos& lista);
// The numeric coefficient of a term and the rest (the number 1 for a pure
// number). A coefficient that cannot be computed (an exact overflow, a zero
// divisor) leaves the term whole, with coefficient 1.
std::pair<magnitud::Magnitud, ast::Expr> factor_numerico(ast::Expr termino);
// a + b, or a − b when `restar`, with like terms collected in the order they
// first appear. Terms whose coefficients cannot be added stay apart.
ast::Expr recolectar(ast::Expr a, ast::Expr b, bool restar);
// The tree for coeficiente times resto.
ast::Expr termino(magnitud::Magnitud coeficiente, ast::Expr resto);
// A plain number whose magnitude is the exact −1.
bool es_menos_uno_adim(const ast::Expr& x);

}  // namespace zelto_expr

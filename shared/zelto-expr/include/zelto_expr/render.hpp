#pragma once
// Trees back into the parser's syntax, with the fewest parentheses that keep
// the tree's structure. Strengths: comparisons 1, + and - 2, *, / and % 3,
// signs 4, ^ 5; ^ groups to the right, the others to the left.

#include <string>

#include "zelto_expr/ast.hpp"

namespace zelto_expr {

std::string render(const ast::Expr& expresion);
// Appends the text of `expresion` to `salida`, in parentheses when it binds
// less tightly than `minimo`.
void escribir(const ast::Expr& expresion, int minimo, std::string& salida);

}  // namespace zelto_expr

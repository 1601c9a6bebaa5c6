#pragma once
// Symbolic derivatives of expression trees by the rules of calculus. Nothing
// is evaluated and units are not checked; the result is left unsimplified
// (simplificar tidies it). The input trees are only read.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelto_expr/ast.hpp"

namespace zelto_expr {

// Nodes built from owned operands.
ast::Expr suma(ast::Expr a, ast::Expr b);
ast::Expr resta(ast::Expr a, ast::Expr b);
ast::Expr mult(ast::Expr a, ast::Expr b);
ast::Expr div(ast::Expr a, ast::Expr b);
ast::Expr pot(ast::Expr a, ast::Expr b);
ast::Expr llama(std::string_view nombre, std::vector<ast::Expr> argumentos);

// Whether a variable of exactly that name occurs anywhere in the tree.
bool depende(const ast::Expr& expresion, std::string_view variable);

// The derivative with respect to `variable`; never fails. Comparisons,
// remainders and functions without a rule derive to 0.
ast::Expr derivar(const ast::Expr& expresion, std::string_view variable);
// One derivative per name, in the order given.
std::vector<ast::Expr> gradiente(const ast::Expr& expresion, std::span<const std::string> variables);

// The derivative of base^exponente.
ast::Expr derivar_potencia(const ast::Expr& base, const ast::Expr& exponente, std::string_view variable);
// The derivative of a call by its canonical name; a call without arguments derives to 0.
ast::Expr derivar_llamada(std::string_view nombre, std::span<const ast::Expr> argumentos,
                          std::string_view variable);

}  // namespace zelto_expr

#pragma once
// Symbolic derivatives of expression trees by the rules of calculus. Nothing
// is evaluated and units are not checked; the result is left unsimplified
// (simplificar tidies it). The input trees are only read. Reused subtrees are
// shared, not copied. A derivative deeper than MAX_RESULT_DEPTH levels, or one
// that would take more than MAX_STEPS steps, is refused with Desbordamiento:
// every walk over a tree recurses once per level, and derivatives of towers
// grow without bound.

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zelto_expr/ast.hpp"
#include "zelto_expr/error.hpp"

namespace zelto_expr {

// Twice the parser's bound: a derivative nests its rules a few levels deeper
// than its input, and the walks over trees fit twice that on a small stack.
inline constexpr std::size_t MAX_RESULT_DEPTH = 2000;
// Nodes read (to derive them or to look for the variable).
inline constexpr std::size_t MAX_STEPS = 4'000'000;

using Derivada = std::expected<ast::Expr, error::ErrorZelto>;

// Nodes built from owned operands.
ast::Expr suma(ast::Expr a, ast::Expr b);
ast::Expr resta(ast::Expr a, ast::Expr b);
ast::Expr mult(ast::Expr a, ast::Expr b);
ast::Expr div(ast::Expr a, ast::Expr b);
ast::Expr pot(ast::Expr a, ast::Expr b);
ast::Expr llama(std::string_view nombre, std::vector<ast::Expr> argumentos);

// Whether a variable of exactly that name occurs anywhere in the tree.
bool depende(const ast::Expr& expresion, std::string_view variable);

// The derivative with respect to `variable`. Comparisons, remainders and
// functions without a rule derive to 0.
Derivada derivar(const ast::Expr& expresion, std::string_view variable);
// One derivative per name, in the order given; the first refusal ends it.
std::expected<std::vector<ast::Expr>, error::ErrorZelto> gradiente(const ast::Expr& expresion,
                                                                   std::span<const std::string> variables);

// The derivative of base^exponente.
Derivada derivar_potencia(const ast::Expr& base, const ast::Expr& exponente, std::string_view variable);
// The derivative of a call by its canonical name; a call without arguments derives to 0.
Derivada derivar_llamada(std::string_view nombre, std::span<const ast::Expr> argumentos,
                         std::string_view variable);

}  // namespace zelto_expr

/*
 * Turns a formula tree into one line by trying each node kind in turn and recursing into the
 * operands. Being recursive, it suits trees of modest depth.
 */
#pragma once
// Test support: a formula tree written out node by node, so that a parse can
// be checked against a line like Add(1, Mul(2, 3)).

#include <string>

#include "narvo_core/formula/ast.hpp"
#include "narvo_core/formula/render.hpp"

namespace narvo_test {

inline std::string shape(const narvo_core::formula::ast::FormulaExpr& e) {
  using narvo_core::formula::ast::FormulaExpr;
  // Both name tables are indexed by the operator's numeric value, so their order must match the
  // enums'.
  static constexpr const char* UNARY[] = {"Neg", "Plus", "Percent"};
  static constexpr const char* BINARY[] = {"Add", "Sub", "Mul", "Div", "Pow", "Concat",
                                           "Eq",  "Ne",  "Lt",  "Le",  "Gt",  "Ge"};
  // The scale is kept, so 1.50 stays 1.50 here while render writes 1.5.
  if (const auto* n = std::get_if<FormulaExpr::Number>(&e.kind)) return decimal::to_string(n->value);
  if (const auto* t = std::get_if<FormulaExpr::Text>(&e.kind))
    return narvo_core::formula::render::quote_text(t->value);
  if (const auto* b = std::get_if<FormulaExpr::Bool>(&e.kind)) return b->value ? "TRUE" : "FALSE";
  if (const auto* r = std::get_if<FormulaExpr::Ref>(&e.kind)) return to_string(r->cell);
  if (const auto* r = std::get_if<FormulaExpr::Range>(&e.kind)) return to_string(r->range);
  if (const auto* x = std::get_if<FormulaExpr::Error>(&e.kind)) return std::string(to_string(x->error));
  if (const auto* u = std::get_if<FormulaExpr::Unary>(&e.kind))
    return std::string(UNARY[static_cast<int>(u->op)]) + "(" + shape(*u->operand) + ")";
  if (const auto* b = std::get_if<FormulaExpr::Binary>(&e.kind))
    return std::string(BINARY[static_cast<int>(b->op)]) + "(" + shape(*b->left) + ", " + shape(*b->right) +
           ")";
  // A call is the one kind left at this point; std::get throws if the node holds another kind.
  const auto& c = std::get<FormulaExpr::Call>(e.kind);
  std::string out = "Call(" + c.name;
  for (const auto& a : c.args) out += ", " + shape(a);
  return out + ")";
}

}  // namespace narvo_test

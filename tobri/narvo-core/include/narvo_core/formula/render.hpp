#pragma once
// Formula trees back to text, with the fewest parentheses the precedences
// need. The walk keeps its own stack, so any tree renders.

#include <cstdint>
#include <string>

#include "narvo_core/formula/ast.hpp"

namespace narvo_core::formula::render {

std::string render(const ast::FormulaExpr& expr);

// Appends `node` to `out` as the operand of a context that binds at
// `required`: (2^3)^2, 1-(2-3), (-5)%.
void write_expr(std::string& out, const ast::FormulaExpr& node, std::uint8_t required);

// A text literal: quotes around, inner quotes doubled.
std::string quote_text(std::string_view text);

}  // namespace narvo_core::formula::render

/*
 * Writes an expression tree back out as formula text, adding parentheses where operator precedence
 * calls for them. render() starts write_expr() with no demand on precedence, and write_expr()
 * keeps a stack of nodes and text pieces still to be written. Each popped node goes to expand(),
 * which appends a leaf to the output or pushes the node's parts back on the stack. The explicit
 * stack replaces recursion, so a deep tree does not use up the call stack here.
 */
#include <algorithm>
#include <string_view>
#include <variant>
#include <vector>

#include "narvo_core/formula/render.hpp"
#include "overloaded/overloaded.hpp"

namespace narvo_core::formula::render {

using ast::BinaryOp;
using ast::FormulaExpr;
using ast::UnaryOp;

namespace {

struct Pending {
  // Borrowed from the tree, which must outlive the stack.
  const FormulaExpr* node;
  // The precedence the surrounding operator demands; a Binary whose left precedence is lower gets
  // parentheses.
  std::uint8_t required;
};
// A node still to write, or a piece of fixed text.
using Item = std::variant<Pending, std::string_view>;

// Pushes the parts of `node` so that they pop in writing order.
void expand(const FormulaExpr& node, std::uint8_t required, std::string& out, std::vector<Item>& stack) {
  // Marks where this node's parts begin, so the final reverse leaves items pushed earlier in
  // place.
  const std::size_t first = stack.size();
  std::visit(overloaded::Overloaded{
                 [&](const FormulaExpr::Number& n) { out += decimal::to_string(n.value.normalized()); },
                 [&](const FormulaExpr::Text& t) { out += quote_text(t.value); },
                 [&](const FormulaExpr::Bool& b) { out += b.value ? "TRUE" : "FALSE"; },
                 [&](const FormulaExpr::Ref& r) { out += cell::to_string(r.cell); },
                 [&](const FormulaExpr::Range& r) { out += cell::to_string(r.range); },
                 [&](const FormulaExpr::Error& e) { out += value::to_string(e.error); },
                 [&](const FormulaExpr::Unary& u) {
                   switch (u.op) {
                     case UnaryOp::Neg: {
                       const bool wrap = required > ast::PREFIX_PRECEDENCE;
                       stack.emplace_back(std::string_view(wrap ? "(-" : "-"));
                       stack.emplace_back(Pending{u.operand.get(), ast::PREFIX_PRECEDENCE});
                       if (wrap) stack.emplace_back(std::string_view(")"));
                       break;
                     }
                     case UnaryOp::Plus:
                       stack.emplace_back(std::string_view("+"));
                       stack.emplace_back(Pending{u.operand.get(), ast::PREFIX_PRECEDENCE});
                       break;
                     case UnaryOp::Percent:
                       stack.emplace_back(Pending{u.operand.get(), ast::PERCENT_PRECEDENCE});
                       stack.emplace_back(std::string_view("%"));
                       break;
                   }
                 },
                 [&](const FormulaExpr::Binary& b) {
                   // If Add ranks below Mul, an Add under a Mul meets a higher demand and is
                   // wrapped, as in (1+2)*3, while a Mul under an Add is not.
                   const std::uint8_t left = ast::left_precedence(b.op);
                   // A Pow as the left operand of a Pow: (2^3)^2.
                   const bool wrap = left < required || (b.op == BinaryOp::Pow && required == left);
                   if (wrap) stack.emplace_back(std::string_view("("));
                   stack.emplace_back(Pending{b.left.get(), left});
                   stack.emplace_back(ast::to_string(b.op));
                   stack.emplace_back(Pending{b.right.get(), ast::right_precedence(b.op)});
                   if (wrap) stack.emplace_back(std::string_view(")"));
                 },
                 [&](const FormulaExpr::Call& c) {
                   // A view into the node's own string, so nothing is copied.
                   stack.emplace_back(std::string_view(c.name));
                   stack.emplace_back(std::string_view("("));
                   for (std::size_t i = 0; i < c.args.size(); ++i) {
                     if (i > 0) stack.emplace_back(std::string_view(", "));
                     // Commas and parentheses already separate arguments, so each starts again
                     // from 0.
                     stack.emplace_back(Pending{&c.args[i], 0});
                   }
                   stack.emplace_back(std::string_view(")"));
                 },
             },
             node.kind);
  // The parts went on in writing order; the stack pops from the back.
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(first), stack.end());
}

}  // namespace

// Doubles inner quotes, the form the lexer's text_literal() undoes: a"b becomes "a""b". Going byte
// by byte works for UTF-8, since no multi-byte sequence contains a quote byte.
std::string quote_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Appends to `out` and keeps what is already there. `required` lets a caller embed the node under
// an operator of its own.
void write_expr(std::string& out, const FormulaExpr& node, std::uint8_t required) {
  std::vector<Item> stack;
  expand(node, required, out, stack);
  while (!stack.empty()) {
    // Copied before the pop because expand() pushes onto the same stack, which may reallocate and
    // would leave a reference dangling.
    Item item = stack.back();
    stack.pop_back();
    if (const auto* text = std::get_if<std::string_view>(&item)) {
      out += *text;
    } else {
      const auto& pending = std::get<Pending>(item);
      // A null operand writes nothing.
      if (pending.node) expand(*pending.node, pending.required, out, stack);
    }
  }
}

std::string render(const FormulaExpr& expr) {
  std::string out;
  write_expr(out, expr, 0);
  return out;
}

}  // namespace narvo_core::formula::render

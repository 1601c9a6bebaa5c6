/*
 * Lists the cells a formula refers to, in the order they are written: a reference gives its own
 * cell, a range each of its cells row by row. Cells named twice are listed twice.
 */
#include "narvo_core/formula/dependencies.hpp"
#include "narvo_core/formula/parse.hpp"

namespace narvo_core::formula {

using ast::FormulaExpr;

namespace {

void append_range(const cell::CellRange& range, std::vector<cell::CellRef>& out) {
  // A range above MAX_RANGE_CELLS adds nothing to the list; the evaluator does not read the cells
  // of such a range either.
  if (cell_count(range) > MAX_RANGE_CELLS) return;
  // The counters have 64 bits because a 32-bit one could never pass an end row of 4294967295, and
  // the loop would not stop.
  for (std::uint64_t row = range.start.row; row <= range.end.row; ++row) {
    for (std::uint64_t col = range.start.col; col <= range.end.col; ++col) {
      out.push_back(cell::CellRef{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(row)});
    }
  }
}

}  // namespace

// Appends to `out` without clearing it, so one vector can gather several formulas.
void collect_deps(const FormulaExpr& expr, std::vector<cell::CellRef>& out) {
  // Children go on in reverse so that the leftmost comes off first.
  std::vector<const FormulaExpr*> pending{&expr};
  while (!pending.empty()) {
    const FormulaExpr* node = pending.back();
    pending.pop_back();
    if (const auto* r = std::get_if<FormulaExpr::Ref>(&node->kind)) {
      out.push_back(r->cell);
    } else if (const auto* r = std::get_if<FormulaExpr::Range>(&node->kind)) {
      append_range(r->range, out);
    } else if (const auto* u = std::get_if<FormulaExpr::Unary>(&node->kind)) {
      if (u->operand) pending.push_back(u->operand.get());
    } else if (const auto* b = std::get_if<FormulaExpr::Binary>(&node->kind)) {
      if (b->right) pending.push_back(b->right.get());
      if (b->left) pending.push_back(b->left.get());
    } else if (const auto* c = std::get_if<FormulaExpr::Call>(&node->kind)) {
      for (auto it = c->args.rbegin(); it != c->args.rend(); ++it) pending.push_back(&*it);
    }
  }
}

std::vector<cell::CellRef> dependencies(const FormulaExpr& expr) {
  std::vector<cell::CellRef> out;
  collect_deps(expr, out);
  return out;
}

}  // namespace narvo_core::formula

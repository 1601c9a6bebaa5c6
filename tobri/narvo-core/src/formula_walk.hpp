#pragma once
// The one top-down copy of a tree, with an explicit stack: each node is
// copied with empty shells for its children, filled when their turn comes.

#include <utility>
#include <vector>

#include "narvo_core/formula/ast.hpp"

namespace narvo_core::formula::detail {

// A node without children, copied as it is.
inline ast::FormulaExpr copy_leaf(const ast::FormulaExpr& node) {
  using ast::FormulaExpr;
  if (const auto* n = std::get_if<FormulaExpr::Number>(&node.kind)) return *n;
  if (const auto* t = std::get_if<FormulaExpr::Text>(&node.kind)) return *t;
  if (const auto* b = std::get_if<FormulaExpr::Bool>(&node.kind)) return *b;
  if (const auto* r = std::get_if<FormulaExpr::Ref>(&node.kind)) return *r;
  if (const auto* r = std::get_if<FormulaExpr::Range>(&node.kind)) return *r;
  if (const auto* e = std::get_if<FormulaExpr::Error>(&node.kind)) return *e;
  return FormulaExpr();
}

// `leaf(node)` gives the copy of every node without children.
template <class LeafFn>
ast::FormulaExpr rebuild(const ast::FormulaExpr& root, LeafFn&& leaf) {
  using ast::FormulaExpr;
  FormulaExpr out;
  std::vector<std::pair<const FormulaExpr*, FormulaExpr*>> pending{{&root, &out}};
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    if (const auto* u = std::get_if<FormulaExpr::Unary>(&from->kind)) {
      FormulaExpr::Unary copy{u->op, u->operand ? std::make_unique<FormulaExpr>() : nullptr};
      if (u->operand) pending.emplace_back(u->operand.get(), copy.operand.get());
      to->kind = std::move(copy);
    } else if (const auto* b = std::get_if<FormulaExpr::Binary>(&from->kind)) {
      FormulaExpr::Binary copy{b->op, b->left ? std::make_unique<FormulaExpr>() : nullptr,
                               b->right ? std::make_unique<FormulaExpr>() : nullptr};
      if (b->left) pending.emplace_back(b->left.get(), copy.left.get());
      if (b->right) pending.emplace_back(b->right.get(), copy.right.get());
      to->kind = std::move(copy);
    } else if (const auto* c = std::get_if<FormulaExpr::Call>(&from->kind)) {
      FormulaExpr::Call copy{c->name, std::vector<FormulaExpr>(c->args.size())};
      for (std::size_t i = 0; i < c->args.size(); ++i) pending.emplace_back(&c->args[i], &copy.args[i]);
      to->kind = std::move(copy);
    } else {
      *to = leaf(*from);
    }
  }
  return out;
}

}  // namespace narvo_core::formula::detail

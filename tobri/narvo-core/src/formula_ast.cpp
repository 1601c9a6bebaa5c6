/*
 * Builds, copies, compares, destroys and inspects formula trees. Nodes own their children through
 * unique_ptr or, for calls, in a vector, and the walks here keep pending nodes in a vector in
 * place of recursion, so depth does not use up the call stack. Destruction takes nodes apart with
 * detach_children, comparison queues pairs through same_node, and the read-only walks use
 * for_each_child; a new node kind with children has to be added to all three.
 */
#include <algorithm>
#include <utility>

#include "formula_walk.hpp"
#include "narvo_core/formula/ast.hpp"
#include "overloaded/overloaded.hpp"

namespace narvo_core::formula::ast {

namespace {

// left and right are the binding strengths asked of the two operands. With 5 and 6 for "-", 1-2-3
// groups as (1-2)-3; "^" has the higher one on the left, 10 and 9, so 2^3^2 groups as 2^(3^2).
struct OperatorRow {
  std::string_view text;
  std::uint8_t left;
  std::uint8_t right;
};

// row_of indexes this by the enumerator's value without a bounds check, so the rows must stand in
// the order of BinaryOp.
constexpr OperatorRow OPERATORS[] = {
    {"+", 5, 6}, {"-", 5, 6},  {"*", 7, 8}, {"/", 7, 8},  {"^", 10, 9}, {"&", 3, 4},
    {"=", 1, 2}, {"<>", 1, 2}, {"<", 1, 2}, {"<=", 1, 2}, {">", 1, 2},  {">=", 1, 2},
};

const OperatorRow& row_of(BinaryOp op) {
  return OPERATORS[static_cast<std::size_t>(op)];
}

// Moves the node's children out onto `out`, leaving it a leaf in effect.
void detach_children(FormulaExpr& node, std::vector<FormulaExpr>& out) {
  if (auto* u = std::get_if<FormulaExpr::Unary>(&node.kind)) {
    if (u->operand) out.push_back(std::move(*u->operand));
    // Frees the shell just moved from; its children went with the move, so its destructor goes no
    // deeper.
    u->operand.reset();
  } else if (auto* b = std::get_if<FormulaExpr::Binary>(&node.kind)) {
    if (b->left) out.push_back(std::move(*b->left));
    if (b->right) out.push_back(std::move(*b->right));
    b->left.reset();
    b->right.reset();
  } else if (auto* c = std::get_if<FormulaExpr::Call>(&node.kind)) {
    for (auto& arg : c->args) out.push_back(std::move(arg));
    c->args.clear();
  }
}

// The marks are compared besides ==, so A1 and $A$1 count as different formulas.
bool same_cell(const cell::CellRef& a, const cell::CellRef& b) {
  return a == b && a.abs_col == b.abs_col && a.abs_row == b.abs_row;
}

// The payloads of two nodes, children aside; queues the pairs of children.
bool same_node(const FormulaExpr& a, const FormulaExpr& b,
               std::vector<std::pair<const FormulaExpr*, const FormulaExpr*>>& pending) {
  // Equal indexes mean the same alternative, so the std::get calls on b below cannot throw.
  if (a.kind.index() != b.kind.index()) return false;
  return std::visit(
      overloaded::Overloaded{
          [&](const FormulaExpr::Number& x) {
            return x.value == std::get<FormulaExpr::Number>(b.kind).value;
          },
          [&](const FormulaExpr::Text& x) { return x.value == std::get<FormulaExpr::Text>(b.kind).value; },
          [&](const FormulaExpr::Bool& x) { return x.value == std::get<FormulaExpr::Bool>(b.kind).value; },
          [&](const FormulaExpr::Ref& x) {
            return same_cell(x.cell, std::get<FormulaExpr::Ref>(b.kind).cell);
          },
          [&](const FormulaExpr::Range& x) {
            const auto& y = std::get<FormulaExpr::Range>(b.kind);
            return same_cell(x.range.start, y.range.start) && same_cell(x.range.end, y.range.end);
          },
          [&](const FormulaExpr::Error& x) { return x.error == std::get<FormulaExpr::Error>(b.kind).error; },
          [&](const FormulaExpr::Unary& x) {
            const auto& y = std::get<FormulaExpr::Unary>(b.kind);
            // "!" reduces each pointer to present or absent: a missing operand matches only a
            // missing one, and testing x.operand alone then covers both sides.
            if (x.op != y.op || !x.operand != !y.operand) return false;
            if (x.operand) pending.emplace_back(x.operand.get(), y.operand.get());
            return true;
          },
          [&](const FormulaExpr::Binary& x) {
            const auto& y = std::get<FormulaExpr::Binary>(b.kind);
            if (x.op != y.op || !x.left != !y.left || !x.right != !y.right) return false;
            if (x.left) pending.emplace_back(x.left.get(), y.left.get());
            if (x.right) pending.emplace_back(x.right.get(), y.right.get());
            return true;
          },
          [&](const FormulaExpr::Call& x) {
            const auto& y = std::get<FormulaExpr::Call>(b.kind);
            // The sizes must agree before the loop, which indexes y.args by x's count. Names are
            // compared as stored, case included.
            if (x.name != y.name || x.args.size() != y.args.size()) return false;
            for (std::size_t i = 0; i < x.args.size(); ++i) pending.emplace_back(&x.args[i], &y.args[i]);
            return true;
          },
      },
      a.kind);
}

// The children of a node, in order, for the read-only walks.
template <class F>
void for_each_child(const FormulaExpr& node, F&& f) {
  if (const auto* u = std::get_if<FormulaExpr::Unary>(&node.kind)) {
    if (u->operand) f(*u->operand);
  } else if (const auto* b = std::get_if<FormulaExpr::Binary>(&node.kind)) {
    if (b->left) f(*b->left);
    if (b->right) f(*b->right);
  } else if (const auto* c = std::get_if<FormulaExpr::Call>(&node.kind)) {
    for (const auto& arg : c->args) f(arg);
  }
}

}  // namespace

std::string_view to_string(BinaryOp op) {
  return row_of(op).text;
}
std::uint8_t left_precedence(BinaryOp op) {
  return row_of(op).left;
}
std::uint8_t right_precedence(BinaryOp op) {
  return row_of(op).right;
}

FormulaExpr FormulaExpr::unary(UnaryOp op, FormulaExpr operand) {
  return Unary{op, std::make_unique<FormulaExpr>(std::move(operand))};
}

FormulaExpr FormulaExpr::binary(BinaryOp op, FormulaExpr left, FormulaExpr right) {
  return Binary{op, std::make_unique<FormulaExpr>(std::move(left)),
                std::make_unique<FormulaExpr>(std::move(right))};
}

FormulaExpr FormulaExpr::call(std::string name, std::vector<FormulaExpr> args) {
  return Call{std::move(name), std::move(args)};
}

// unique_ptr children rule out a memberwise copy, so the tree is rebuilt from `other`.
FormulaExpr::FormulaExpr(const FormulaExpr& other) : FormulaExpr(detail::rebuild(other, detail::copy_leaf)) {}

FormulaExpr& FormulaExpr::operator=(const FormulaExpr& other) {
  // The copy is complete before the old tree is let go, so a subtree of *this may be assigned to
  // *this, and a copy that throws leaves *this as it was.
  if (this != &other) *this = FormulaExpr(other);
  return *this;
}

// Default destruction would recurse once per level and could exhaust the call stack on a long
// chain. Here each node hands its children to `pending` before it dies, so its own destructor
// finds nothing left to follow.
FormulaExpr::~FormulaExpr() {
  std::vector<FormulaExpr> pending;
  detach_children(*this, pending);
  while (!pending.empty()) {
    // Moved to a local first: detach_children pushes onto `pending`, which may reallocate and
    // would leave a reference to its last element dangling.
    FormulaExpr node = std::move(pending.back());
    pending.pop_back();
    detach_children(node, pending);
  }
}

bool operator==(const FormulaExpr& a, const FormulaExpr& b) {
  std::vector<std::pair<const FormulaExpr*, const FormulaExpr*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    if (!same_node(*x, *y, pending)) return false;
  }
  return true;
}

// True when one of the four functions occurs at any depth, as in SUM(1,NOW()). Names are matched
// exactly, so a stored name in lower case does not count.
bool FormulaExpr::is_volatile() const {
  std::vector<const FormulaExpr*> pending{this};
  while (!pending.empty()) {
    const FormulaExpr* node = pending.back();
    pending.pop_back();
    if (const auto* c = std::get_if<Call>(&node->kind)) {
      if (c->name == "NOW" || c->name == "RAND" || c->name == "TODAY" || c->name == "RANDBETWEEN")
        return true;
    }
    for_each_child(*node, [&](const FormulaExpr& child) { pending.push_back(&child); });
  }
  return false;
}

// Levels count from 1: a lone leaf has depth 1, and 1+2*3 has depth 3 by way of +, * and 2.
std::size_t FormulaExpr::depth() const {
  std::size_t deepest = 0;
  std::vector<std::pair<const FormulaExpr*, std::size_t>> pending{{this, 1}};
  while (!pending.empty()) {
    auto [node, level] = pending.back();
    pending.pop_back();
    deepest = std::max(deepest, level);
    for_each_child(*node, [&](const FormulaExpr& child) { pending.emplace_back(&child, level + 1); });
  }
  return deepest;
}

// The pointers lead into this argument and hold only while it lives and its values stay unchanged.
// A range keeps its stored order.
std::vector<const value::SheetValue*> FormulaArg::flatten() const {
  std::vector<const value::SheetValue*> out;
  std::visit(overloaded::Overloaded{
                 [&](const Value& v) { out.push_back(&v.value); },
                 [&](const Range& r) {
                   out.reserve(r.values.size());
                   for (const auto& v : r.values) out.push_back(&v);
                 },
             },
             kind);
  return out;
}

}  // namespace narvo_core::formula::ast

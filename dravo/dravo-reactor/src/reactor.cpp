#include "dravo_reactor/reactor.hpp"

#include <utility>
#include <vector>

#include "narvo_core/formula/dependencies.hpp"

namespace dravo_reactor {

using narvo_core::formula::ast::FormulaExpr;
using narvo_core::value::SheetError;
using narvo_core::value::SheetValue;

namespace {

// Keys carry no marks, so that what the graph hands back reads plainly.
Cell key_of(const Cell& cell) {
  return Cell{cell.col, cell.row};
}

}  // namespace

Reactor::Reactor(crypto::RandomSource& random)
    : formulas_(narvo_core::cell::new_cell_map<FormulaExpr>(random)) {}

std::expected<void, narvo_core::formula::parse::ParseError> Reactor::set_formula(const Cell& cell,
                                                                                 std::string_view text) {
  auto tree = narvo_core::formula::compile(text);
  if (!tree) return std::unexpected(std::move(tree).error());
  std::vector<Cell> reads = narvo_core::formula::dependencies(*tree);
  for (Cell& r : reads) r = key_of(r);
  graph_.set_deps(key_of(cell), reads);
  formulas_.insert_or_assign(key_of(cell), std::move(*tree));
  cache_.plan.reset();
  return {};
}

void Reactor::clear_formula(const Cell& cell) {
  formulas_.erase(cell);
  graph_.clear_deps(key_of(cell));
  cache_.plan.reset();
}

const FormulaExpr* Reactor::formula(const Cell& cell) const {
  auto it = formulas_.find(cell);
  return it == formulas_.end() ? nullptr : &it->second;
}

std::optional<SheetValue> Reactor::eval(const Cell& cell,
                                        const narvo_core::formula::eval::CellResolver& cells,
                                        const narvo_core::formula::eval::FunctionLibrary& library) const {
  const FormulaExpr* tree = formula(cell);
  if (!tree) return std::nullopt;
  return narvo_core::formula::eval::eval_formula(*tree, cells, library);
}

dataflow::Schedule<Cell> Reactor::downstream(const Cell& cell) const {
  return graph_.schedule(key_of(cell));
}

const Reactor::Plan& Reactor::plan_for(const Cell& changed) const {
  const Cell key = key_of(changed);
  if (!cache_.plan || !(cache_.plan->changed == key)) {
    Plan plan{key, downstream(key), {}};
    plan.trees.reserve(plan.schedule.order.size());
    for (const Cell& cell : plan.schedule.order) {
      const FormulaExpr* tree = formula(cell);
      plan.trees.push_back(tree ? std::optional(*tree) : std::nullopt);
    }
    cache_.plan = std::move(plan);
  }
  return *cache_.plan;
}

dataflow::Schedule<Cell> Reactor::recompute(const Cell& changed,
                                            narvo_core::formula::eval::HashMapResolver& values,
                                            const narvo_core::formula::eval::FunctionLibrary& library) const {
  const Plan& plan = plan_for(changed);
  for (std::size_t i = 0; i < plan.trees.size(); ++i) {
    if (const auto& tree = plan.trees[i]) {
      values.values.insert_or_assign(plan.schedule.order[i],
                                     narvo_core::formula::eval::eval_formula(*tree, values, library));
    }
  }
  // A value computed from a cycle would be stale or made up.
  for (const Cell& cell : plan.schedule.left_out) {
    if (formula(cell)) values.values.insert_or_assign(cell, SheetValue(SheetError::Cycle));
  }
  return plan.schedule;
}

}  // namespace dravo_reactor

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
    : formulas_(narvo_core::cell::new_cell_map<Id>(random)) {}

std::expected<void, narvo_core::formula::parse::ParseError> Reactor::set_formula(const Cell& cell,
                                                                                 std::string_view text) {
  auto tree = narvo_core::formula::compile(text);
  if (!tree) return std::unexpected(std::move(tree).error());
  std::vector<Cell> reads = narvo_core::formula::dependencies(*tree);
  for (Cell& r : reads) r = key_of(r);
  const Cell key = key_of(cell);
  graph_.set_deps(key, reads);
  const Id id = *graph_.id_of(key);
  if (trees_.size() <= id) trees_.resize(std::size_t{id} + 1);
  trees_[id] = std::move(*tree);
  set_flat(id, &*trees_[id]);
  formulas_.insert_or_assign(key, id);
  cache_.invalidate();
  return {};
}

void Reactor::clear_formula(const Cell& cell) {
  if (auto it = formulas_.find(cell); it != formulas_.end()) {
    trees_[it->second].reset();
    set_flat(it->second, nullptr);
    formulas_.erase(it);
  }
  graph_.clear_deps(key_of(cell));
  cache_.invalidate();
}

void Reactor::set_flat(Id id, const FormulaExpr* tree) {
  if (flat_of_.size() <= id) flat_of_.resize(std::size_t{id} + 1);
  if (flat_of_[id]) flat_garbage_ += flat_of_[id]->count;
  flat_of_[id] = tree ? flat_.append(*tree) : std::nullopt;
  if (flat_garbage_ <= flat_.size() / 2) return;
  flat_.clear();
  flat_garbage_ = 0;
  for (std::size_t i = 0; i < flat_of_.size(); ++i) {
    if (flat_of_[i]) flat_of_[i] = flat_.append(*trees_[i]);
  }
}

const FormulaExpr* Reactor::formula(const Cell& cell) const {
  auto it = formulas_.find(cell);
  return it == formulas_.end() ? nullptr : tree_of(it->second);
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
  if (cache_.plan && cache_.plan->changed == key) return *cache_.plan;
  const auto ids = graph_.schedule_ids(key);
  // The last plan's vectors are refilled, not freed and allocated again; they
  // leave the cache meanwhile, so that a failure keeps no half-made plan.
  cache_.invalidate();
  Plan plan = std::move(cache_.spare);
  plan.changed = key;
  plan.schedule.order.resize(ids.order.size());
  plan.flat.resize(ids.order.size());
  plan.trees.resize(ids.order.size());
  for (std::size_t i = 0; i < ids.order.size(); ++i) {
    const Id id = ids.order[i];
    plan.schedule.order[i] = graph_.key_of(id);
    plan.flat[i] = id < flat_of_.size() ? flat_of_[id] : std::nullopt;
    plan.trees[i] = tree_of(id);
  }
  plan.schedule.left_out.clear();
  for (const Id id : ids.left_out) plan.schedule.left_out.push_back(graph_.key_of(id));
  link_reads(plan, ids.order);
  cache_.plan = std::move(plan);
  return *cache_.plan;
}

// A cell of the plan is evaluated after every cell of the plan it reads, so a
// reference to one is the value stored a moment before: read where it was
// stored, not looked up again. The reads come from the graph's edges of the
// formula, matched to its references by cell.
void Reactor::link_reads(Plan& plan, std::span<const Id> order) const {
  constexpr std::uint32_t NOT_AT_HAND = Flat::NOT_AT_HAND;
  std::vector<std::uint32_t>& position = cache_.position;
  position.assign(graph_.id_count(), NOT_AT_HAND);
  plan.from.clear();
  plan.from_first.resize(order.size() + 1);
  for (std::size_t i = 0; i < order.size(); ++i) {
    plan.from_first[i] = static_cast<std::uint32_t>(plan.from.size());
    if (plan.flat[i]) {
      flat_.for_each_ref(*plan.flat[i], [&](const Cell& ref) {
        std::uint32_t from = NOT_AT_HAND;
        graph_.for_each_read(order[i], [&](Id read) {
          if (from == NOT_AT_HAND && key_of(ref) == graph_.key_of(read)) from = position[read];
        });
        plan.from.push_back(from);
      });
    }
    // A cell without a formula (none is scheduled so far) has no value stored to read.
    if (plan.flat[i] || plan.trees[i]) position[order[i]] = static_cast<std::uint32_t>(i);
  }
  plan.from_first[order.size()] = static_cast<std::uint32_t>(plan.from.size());
}

const dataflow::Schedule<Cell>& Reactor::recompute(const Cell& changed,
                                            narvo_core::formula::eval::HashMapResolver& values,
                                            const narvo_core::formula::eval::FunctionLibrary& library) const {
  const Plan& plan = plan_for(changed);
  // The plan's order jumps about the flat steps: asked for some formulas
  // ahead, they are in the cache when their turn comes.
  constexpr std::size_t AHEAD = 16;
  const std::size_t n = plan.trees.size();
  // Each position's value where `values` keeps it: its nodes stay put while
  // more are inserted, and nothing else touches the map meanwhile.
  std::vector<const SheetValue*>& at_hand = cache_.at_hand;
  at_hand.assign(n, nullptr);
  const std::span<const std::uint32_t> from(plan.from);
  for (std::size_t i = 0; i < n; ++i) {
    if (i + AHEAD < n && plan.flat[i + AHEAD]) flat_.prefetch(*plan.flat[i + AHEAD]);
    const Cell& cell = plan.schedule.order[i];
    if (plan.flat[i]) {
      const auto reads = from.subspan(plan.from_first[i], plan.from_first[i + 1] - plan.from_first[i]);
      at_hand[i] = &values.values.insert_or_assign(cell, flat_.eval(*plan.flat[i], values, reads, at_hand))
                        .first->second;
    } else if (const FormulaExpr* tree = plan.trees[i]) {
      at_hand[i] =
          &values.values.insert_or_assign(cell, narvo_core::formula::eval::eval_formula(*tree, values, library))
               .first->second;
    }
  }
  // A value computed from a cycle would be stale or made up.
  for (const Cell& cell : plan.schedule.left_out) {
    if (formula(cell)) values.values.insert_or_assign(cell, SheetValue(SheetError::Cycle));
  }
  return plan.schedule;
}

}  // namespace dravo_reactor

#pragma once
// The formulas of a set of cells and the graph of what they read: compiling,
// evaluating on demand, and the order of recomputation after a change. It
// holds no values; they come from the caller's resolver.

#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/random.hpp"
#include "dataflow/dep_graph.hpp"
#include "narvo_core/cell.hpp"
#include "narvo_core/cell_map.hpp"
#include "narvo_core/formula/ast.hpp"
#include "narvo_core/formula/eval.hpp"
#include "narvo_core/formula/parse.hpp"
#include "narvo_core/value.hpp"

namespace dravo_reactor {

using Cell = narvo_core::cell::CellRef;

class Reactor {
 public:
  // Empty; the formula map is hashed under a key drawn from `random`.
  explicit Reactor(crypto::RandomSource& random = crypto::system_random());

  // Compiles `text` (one leading "=" optional) and records what it reads. On
  // a parse error nothing changes: the cell keeps its previous formula.
  std::expected<void, narvo_core::formula::parse::ParseError> set_formula(const Cell& cell,
                                                                          std::string_view text);
  // Drops the cell's formula and what it reads; the cells that read it keep
  // their edges and stay downstream of it.
  void clear_formula(const Cell& cell);

  // Borrowed until the next set_formula or clear_formula; none when the cell
  // has no formula.
  const narvo_core::formula::ast::FormulaExpr* formula(const Cell& cell) const;

  // The cell's formula evaluated over `cells`; none without a formula.
  std::optional<narvo_core::value::SheetValue> eval(
      const Cell& cell, const narvo_core::formula::eval::CellResolver& cells,
      const narvo_core::formula::eval::FunctionLibrary& library) const;

  // The cells to recompute after `cell` changed, in order, and those left
  // out because they lie on or behind a cycle.
  dataflow::Schedule<Cell> downstream(const Cell& cell) const;

  // Recomputes after `changed` changed: every cell of `downstream` in order,
  // each value stored in `values` before the next is evaluated; the cells
  // left out get #CYCLE!. Returns the schedule it followed, borrowed until
  // the next call of `recompute`, `set_formula` or `clear_formula`. The plan (the
  // schedule with each cell's formula) is kept for the next recalculation
  // of the same change until a formula is set or cleared; so a reactor,
  // like its graph, has one owner and no concurrent calls.
  const dataflow::Schedule<Cell>& recompute(const Cell& changed, narvo_core::formula::eval::HashMapResolver& values,
                                     const narvo_core::formula::eval::FunctionLibrary& library) const;

  const dataflow::DepGraph<Cell>& graph() const { return graph_; }

 private:
  using Id = dataflow::DepGraph<Cell>::Id;
  using Flat = narvo_core::formula::eval::FlatFormulas;

  // What a recalculation follows: the schedule and each cell's formula, read
  // in place (`trees_` does not change while a plan is kept), laid out in the
  // order of evaluation so that a recalculation walks memory forward.
  struct Plan {
    Cell changed;
    dataflow::Schedule<Cell> schedule;
    // By `schedule.order`: the formula's flat steps (none: the tree), and its
    // tree (none without a formula).
    std::vector<std::optional<Flat::Span>> flat;
    std::vector<const narvo_core::formula::ast::FormulaExpr*> trees;
    // By `schedule.order`: where the cell's references start in `from`. Each
    // reference of a flat formula names the earlier position of the plan
    // whose value it reads, or Flat::NOT_AT_HAND: a cell outside the plan.
    std::vector<std::uint32_t> from_first;  // one more than the order, the last the end
    std::vector<std::uint32_t> from;
  };
  // A copy or a move of a reactor starts without a plan.
  class PlanCache {
   public:
    PlanCache() = default;
    PlanCache(const PlanCache&) {}
    PlanCache& operator=(const PlanCache&) {
      plan.reset();
      spare = Plan{};
      return *this;
    }
    // Drops the plan but keeps its vectors for the next one.
    void invalidate() {
      if (plan) spare = std::move(*plan);
      plan.reset();
    }
    std::optional<Plan> plan;
    Plan spare;
    // A recalculation's scratch: each position's value where `values` holds
    // it, and while a plan is built, each id's position in it.
    std::vector<const narvo_core::value::SheetValue*> at_hand;
    std::vector<std::uint32_t> position;
  };

  const Plan& plan_for(const Cell& changed) const;
  // Fills the plan's `from` and `from_first`.
  void link_reads(Plan& plan, std::span<const Id> order) const;

  const narvo_core::formula::ast::FormulaExpr* tree_of(Id id) const {
    return id < trees_.size() && trees_[id] ? &*trees_[id] : nullptr;
  }

  // Stores the formula's flat steps under `id`; the steps it replaces stay
  // until those left behind outnumber the live ones.
  void set_flat(Id id, const narvo_core::formula::ast::FormulaExpr* tree);

  // The cells with a formula, each to its key's id in the graph; the formula
  // itself lives in `trees_` under that id, where a plan reaches it without a lookup.
  narvo_core::cell::CellMap<Id> formulas_;
  std::vector<std::optional<narvo_core::formula::ast::FormulaExpr>> trees_;  // by graph id
  // The formulas without calls again, flat, which is what a recalculation
  // evaluates: a sheet's trees lie in the order they were set, a plan walks
  // them in another, and on a large sheet each tree read is then a cache miss.
  Flat flat_;
  std::vector<std::optional<Flat::Span>> flat_of_;  // by graph id
  std::size_t flat_garbage_ = 0;                    // steps no id points at
  dataflow::DepGraph<Cell> graph_;
  mutable PlanCache cache_;
};

}  // namespace dravo_reactor

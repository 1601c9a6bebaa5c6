#pragma once
// Evaluating a formula tree over cells the caller resolves and functions the
// caller's library provides. Evaluation never fails: every failure is an
// Error value in the result.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "crypto/random.hpp"
#include "narvo_core/cell.hpp"
#include "narvo_core/cell_map.hpp"
#include "narvo_core/formula/ast.hpp"
#include "narvo_core/value.hpp"

namespace narvo_core::formula::eval {

class CellResolver {
 public:
  virtual ~CellResolver() = default;
  // The cell's current value; the "$" marks of `cell` make no difference.
  virtual value::SheetValue resolve(const cell::CellRef& cell) const = 0;
};

class FunctionLibrary {
 public:
  virtual ~FunctionLibrary() = default;
  // `name` upper case as parsed; arguments as evaluated, errors included.
  virtual value::SheetValue call(std::string_view name, std::span<const ast::FormulaArg> args) const = 0;
};

// Cell values in a hash map: a present cell gives a copy of its value, an
// absent one Empty.
class HashMapResolver final : public CellResolver {
 public:
  explicit HashMapResolver(crypto::RandomSource& random = crypto::system_random())
      : values(cell::new_cell_map<value::SheetValue>(random)) {}

  value::SheetValue resolve(const cell::CellRef& cell) const override;

  cell::CellMap<value::SheetValue> values;
};

// Deeper than MAX_DEPTH levels (only a tree built by hand): #NUM!. Ranges
// of more than MAX_RANGE_CELLS cells in all, over the arguments of every call
// at any depth: #REF!, with no cell read and no function called.
value::SheetValue eval_formula(const ast::FormulaExpr& expr, const CellResolver& cells,
                               const FunctionLibrary& library);

// A Range node becomes a Range argument (one larger than MAX_RANGE_CELLS,
// only built by hand, the value #REF!); any other tree its value.
ast::FormulaArg eval_arg(const ast::FormulaExpr& expr, const CellResolver& cells,
                         const FunctionLibrary& library);

// Formulas without calls laid out one after another in postfix order, each
// worth what eval_formula gives for its tree: a caller that evaluates many
// formulas in turn reads one compact array, not every tree's scattered nodes.
// Evaluation keeps its stack here, so one caller at a time.
class FlatFormulas {
 public:
  // Where one formula's steps lie; never empty.
  struct Span {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };

  // Appends the tree's steps; none (and nothing appended) for a tree that
  // calls a function, misses an operand or is deeper than MAX_DEPTH: those
  // are evaluated as trees.
  std::optional<Span> append(const ast::FormulaExpr& tree);
  value::SheetValue eval(Span span, const CellResolver& cells) const;

  // `f(cell)` for each of the span's references, in the order its evaluation reads them.
  template <class F>
  void for_each_ref(Span span, F&& f) const {
    for (std::uint32_t i = span.first; i < span.first + span.count; ++i) {
      if (steps_[i].kind == Kind::Ref) f(cell_of(steps_[i]));
    }
  }
  // `eval`, where the k-th reference of the span reads `*at_hand[from[k]]`
  // instead of asking `cells`, unless `from[k]` is NOT_AT_HAND: values the
  // caller holds already and knows to be what `cells` would give.
  static constexpr std::uint32_t NOT_AT_HAND = UINT32_MAX;
  value::SheetValue eval(Span span, const CellResolver& cells, std::span<const std::uint32_t> from,
                         std::span<const value::SheetValue* const> at_hand) const;
  // Asks the cache for the span's first steps, some formulas ahead of need.
  void prefetch(Span span) const;

  std::size_t size() const { return steps_.size(); }
  void clear();

 private:
  enum class Kind : std::uint8_t { Ref, Constant, Unary, Binary };
  // A reference's cell, or the constant's index in `a`; the operator in `op`.
  struct Step {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    Kind kind = Kind::Constant;
    std::uint8_t op = 0;
    bool abs_col = false;
    bool abs_row = false;
  };

  static cell::CellRef cell_of(const Step& step) { return {step.a, step.b, step.abs_col, step.abs_row}; }
  bool append_node(const ast::FormulaExpr& node, std::size_t depth);
  // The steps in order, each reference's value from `read(step, k)` for the k-th reference.
  template <class Read>
  value::SheetValue run(Span span, Read&& read) const;

  std::vector<Step> steps_;
  std::vector<value::SheetValue> constants_;
  mutable std::vector<value::SheetValue> stack_;
};

}  // namespace narvo_core::formula::eval

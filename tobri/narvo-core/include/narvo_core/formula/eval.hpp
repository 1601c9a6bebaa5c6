#pragma once
// Evaluating a formula tree over cells the caller resolves and functions the
// caller's library provides. Evaluation never fails: every failure is an
// Error value in the result.

#include <span>
#include <string_view>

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

}  // namespace narvo_core::formula::eval

/*
 * Moves the relative references of a formula tree by whole rows and columns and returns a new
 * tree, leaving the given one unchanged. The walk in detail::rebuild copies operators and calls,
 * while the function passed to it by shift decides what becomes of each leaf. A coordinate marked
 * as fixed stays put, and a target outside the 32-bit index range turns the leaf into #REF!.
 */
#include <limits>
#include <optional>

#include "formula_walk.hpp"
#include "narvo_core/formula/rewrite.hpp"

namespace narvo_core::formula::rewrite {

using ast::FormulaExpr;

namespace {

std::optional<std::uint32_t> moved(std::uint32_t at, bool fixed, std::int32_t by) {
  if (fixed) return at;
  // Added in 64 bits, so index 0 moved by -1 gives -1 and is refused instead of wrapping to
  // 4294967295.
  const std::int64_t to = std::int64_t{at} + by;
  if (to < 0 || to > std::int64_t{std::numeric_limits<std::uint32_t>::max()}) return std::nullopt;
  return static_cast<std::uint32_t>(to);
}

std::optional<cell::CellRef> moved(const cell::CellRef& cell, std::int32_t rows, std::int32_t cols) {
  auto col = moved(cell.col, cell.abs_col, cols);
  auto row = moved(cell.row, cell.abs_row, rows);
  if (!col || !row) return std::nullopt;
  return cell::CellRef{*col, *row, cell.abs_col, cell.abs_row};
}

}  // namespace

std::string to_string(const ShiftError& error) {
  return "shift would push reference " + error.reference + " out of sheet bounds";
}

FormulaExpr shift(const FormulaExpr& expr, std::int32_t rows, std::int32_t cols) {
  const FormulaExpr off_sheet = FormulaExpr::Error{value::SheetError::Ref};
  return detail::rebuild(expr, [&](const FormulaExpr& leaf) -> FormulaExpr {
    if (const auto* r = std::get_if<FormulaExpr::Ref>(&leaf.kind)) {
      auto cell = moved(r->cell, rows, cols);
      return cell ? FormulaExpr(FormulaExpr::Ref{*cell}) : off_sheet;
    }
    if (const auto* r = std::get_if<FormulaExpr::Range>(&leaf.kind)) {
      auto start = moved(r->range.start, rows, cols);
      auto end = moved(r->range.end, rows, cols);
      if (!start || !end) return off_sheet;
      // The constructor puts the corners in order again, since a relative row moved from 1 to 6
      // can pass a fixed row 3.
      return FormulaExpr::Range{cell::CellRange(*start, *end)};
    }
    return detail::copy_leaf(leaf);
  });
}

}  // namespace narvo_core::formula::rewrite

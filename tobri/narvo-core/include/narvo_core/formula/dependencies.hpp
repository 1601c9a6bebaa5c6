#pragma once
// The cells a formula reads.

#include <vector>

#include "narvo_core/cell.hpp"
#include "narvo_core/formula/ast.hpp"

namespace narvo_core::formula {

// Depth first, left before right: a reference as written (marks included),
// a range's cells row by row without marks. Repeats stay. A range of more
// than MAX_RANGE_CELLS cells, which no parsed formula holds, adds nothing:
// evaluation reads it as #REF!.
std::vector<cell::CellRef> dependencies(const ast::FormulaExpr& expr);

// Appends the cells `expr` reads to `out`, as `dependencies` lists them.
void collect_deps(const ast::FormulaExpr& expr, std::vector<cell::CellRef>& out);

}  // namespace narvo_core::formula

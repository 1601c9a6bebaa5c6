#pragma once
// Moving a formula's relative references, for copying it to another cell.

#include <cstdint>
#include <string>

#include "narvo_core/formula/ast.hpp"

namespace narvo_core::formula::rewrite {

// A reference that a shift would push off the sheet; `shift` itself puts
// #REF! in its place instead.
struct ShiftError {
  std::string reference;  // its text, marks included
  bool operator==(const ShiftError&) const = default;
};

// "shift would push reference A1 out of sheet bounds"
std::string to_string(const ShiftError& error);

// Every reference moved by the offsets on the axes without a "$" mark; one
// that leaves rows or columns 0 to 4294967295 becomes #REF!, and so does a
// range with such a corner. Ranges are normalised again afterwards, since a
// fixed corner can be overtaken by the other.
ast::FormulaExpr shift(const ast::FormulaExpr& expr, std::int32_t rows, std::int32_t cols);

}  // namespace narvo_core::formula::rewrite

// A generated sheet of integer + - * formulas and comparisons, recomputed by
// the reactor and by Gnumeric (ssconvert --recalc): every cell must agree.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dravo_reactor/reactor.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_reactor::Cell;
using dravo_reactor::Reactor;
using narvo_core::formula::ast::FormulaArg;
using narvo_core::formula::eval::FunctionLibrary;
using narvo_core::formula::eval::HashMapResolver;
using narvo_core::value::SheetError;
using narvo_core::value::SheetValue;

class NoFunctions final : public FunctionLibrary {
 public:
  SheetValue call(std::string_view, std::span<const FormulaArg>) const override {
    return SheetValue(SheetError::Name);
  }
};

constexpr std::uint32_t COLUMNS = 40;

// Row 1 holds constants; rows 2 and 3 arithmetic over the row above, the
// first row and small literals (at most two operators, so every value stays
// far inside a double's exact integers); row 4 compares sums of cells.
class SheetMaker {
 public:
  explicit SheetMaker(std::uint64_t seed) : rng_(seed) {}

  std::vector<std::vector<std::string>> make() {
    std::vector<std::vector<std::string>> rows(4);
    for (std::uint32_t col = 0; col < COLUMNS; ++col) {
      rows[0].push_back(std::to_string(pick(19) - 9));
      rows[1].push_back("=" + arithmetic(1));
      rows[2].push_back("=" + arithmetic(2));
      static const char* OPS[] = {"=", "<>", "<", "<=", ">", ">="};
      rows[3].push_back("=" + operand(3) + "+" + operand(3) + OPS[pick(6)] + operand(3));
    }
    return rows;
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

  // A cell of the row above `row` (0-based) or of the first row, or a literal.
  std::string operand(std::uint32_t row) {
    switch (pick(4)) {
      case 0:
        return std::to_string(pick(10));
      case 1:
        return "-" + std::to_string(pick(10));
      case 2:
        return to_string(Cell{static_cast<std::uint32_t>(pick(COLUMNS)), 0});
      default:
        return to_string(Cell{static_cast<std::uint32_t>(pick(COLUMNS)), row - 1});
    }
  }

  std::string arithmetic(std::uint32_t row) {
    static const char* OPS[] = {"+", "-", "*"};
    std::string text = operand(row) + OPS[pick(3)] + operand(row);
    if (pick(2) == 0) text = "(" + text + ")" + OPS[pick(3)] + operand(row);
    return text;
  }

  std::mt19937_64 rng_;
};

std::string csv(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i];
    out += "\n";
  }
  return out;
}

TEST(Spreadsheet, RecomputedValuesMatchGnumeric) {
  if (auto why = outside_tool::missing("ssconvert")) FAIL() << *why;
  const auto rows = SheetMaker(54).make();

  // Ours: the formulas in a reactor, the constants changed all at once,
  // every scheduled cell evaluated in order, so a wrong order shows.
  crypto::SeededRandom random(7);
  Reactor reactor(random);
  HashMapResolver values(random);
  std::vector<Cell> constants;
  for (std::uint32_t col = 0; col < COLUMNS; ++col) {
    constants.push_back(Cell{col, 0});
    values.values.insert_or_assign(constants.back(), SheetValue(*decimal::Decimal::parse(rows[0][col])));
    for (std::uint32_t row = 1; row < rows.size(); ++row) {
      ASSERT_TRUE(reactor.set_formula(Cell{col, row}, rows[row][col])) << rows[row][col];
    }
  }
  const NoFunctions library;
  // Formulas of literals alone read nothing: they are evaluated first and
  // count as changed with the constants.
  for (const Cell& cell : reactor.graph().nodes()) {
    if (reactor.graph().dependencies_of(cell).empty()) {
      values.values.insert_or_assign(cell, *reactor.eval(cell, values, library));
      constants.push_back(cell);
    }
  }
  const auto plan = reactor.graph().schedule(constants);
  EXPECT_TRUE(plan.left_out.empty());
  for (const Cell& cell : plan.order)
    values.values.insert_or_assign(cell, *reactor.eval(cell, values, library));

  // Gnumeric's.
  const outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const std::string sheet = csv(rows);
  const auto in = dir.write("hoja.csv", {reinterpret_cast<const std::uint8_t*>(sheet.data()), sheet.size()});
  const auto out = dir.path() / "valores.csv";
  const auto run = outside_tool::run_tool({"ssconvert", "--recalc", in.string(), out.string()});
  ASSERT_EQ(run.exit_code, 0) << run.error;
  std::ifstream lines(out);
  ASSERT_TRUE(lines) << "no values written";

  std::size_t compared = 0;
  std::string line;
  for (std::uint32_t row = 0; std::getline(lines, line); ++row) {
    std::istringstream fields(line);
    std::string theirs;
    for (std::uint32_t col = 0; std::getline(fields, theirs, ','); ++col) {
      const Cell cell{col, row};
      EXPECT_EQ(values.resolve(cell).to_display_string(), theirs)
          << to_string(cell) << " = " << rows[row][col];
      ++compared;
    }
  }
  EXPECT_EQ(compared, rows.size() * COLUMNS);
}

}  // namespace

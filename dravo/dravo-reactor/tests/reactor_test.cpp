/*
 * Checks that formulas are compiled, that edges follow each edit, and that recomputation runs in
 * dependency order. Small sheets with results worked by hand come first, sharing a fixture; a
 * generated sheet is then compared with Gnumeric's values, and random edits compare planned
 * recalculation with one done step by step. Values live in the resolver, not in the reactor, so a
 * test stores its inputs there before recomputing.
 */
#include "dravo_reactor/reactor.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "narvo_core/formula/render.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_reactor::Cell;
using dravo_reactor::Reactor;
using narvo_core::formula::ast::FormulaArg;
using narvo_core::formula::eval::FunctionLibrary;
using narvo_core::formula::eval::HashMapResolver;
using narvo_core::formula::parse::ParseError;
using narvo_core::value::SheetError;
using narvo_core::value::SheetValue;

// Dereferences the parse unchecked, so `text` must be a valid reference; "$B$1" is one too.
Cell c(std::string_view text) {
  return *Cell::from_str(text);
}

std::string joined(const std::vector<Cell>& list) {
  std::string out;
  for (const auto& x : list) out += (out.empty() ? "" : " ") + to_string(x);
  return out;
}

class NoFunctions final : public FunctionLibrary {
 public:
  SheetValue call(std::string_view, std::span<const FormulaArg>) const override {
    return SheetValue(SheetError::Name);
  }
};

// Holds one reactor and one value map for each test, with helpers that name cells by text and
// return text, so that a failure prints readable cells and values.
class ReactorTest : public ::testing::Test {
 protected:
  ReactorTest() : random(3), reactor(random), values(random) {}

  void set(std::string_view cell, std::string_view text) {
    auto done = reactor.set_formula(c(cell), text);
    // A failed assertion returns from this helper only; the test that called it carries on,
    // already marked as failed.
    ASSERT_TRUE(done) << text << ": " << to_string(done.error());
  }
  // Shows the order alone: cells left out because of a cycle do not appear.
  std::string downstream(std::string_view cell) { return joined(reactor.downstream(c(cell)).order); }
  // Looks into the map directly rather than through `resolve`, so a cell that was never stored is
  // told apart from one with a value.
  std::string shown(std::string_view cell) {
    auto it = values.values.find(c(cell));
    return it == values.values.end() ? "(none)" : it->second.to_display_string();
  }
  std::string formula_text(std::string_view cell) {
    const auto* tree = reactor.formula(c(cell));
    return tree ? narvo_core::formula::render::render(*tree) : "(none)";
  }

  // Must stay the first member: members are built in order of declaration, and the reactor and the
  // values both draw from it.
  crypto::SeededRandom random;
  Reactor reactor;
  HashMapResolver values;
  NoFunctions library;
};

TEST_F(ReactorTest, FormulasReadThroughTheResolver) {
  set("B1", "=A1+1");
  EXPECT_EQ(downstream("A1"), "B1");
  values.values[c("A1")] = SheetValue(decimal::Decimal(2));
  EXPECT_EQ(reactor.eval(c("B1"), values, library)->to_display_string(), "3");
  // The `$` marks play no part in finding a formula.
  EXPECT_EQ(reactor.eval(c("$B$1"), values, library)->to_display_string(), "3");
  EXPECT_FALSE(reactor.eval(c("C1"), values, library));
  EXPECT_EQ(reactor.formula(c("C1")), nullptr);

  set("$C$1", "B1*2");
  EXPECT_EQ(formula_text("C1"), "B1*2");
  // C1 reads A1 only through B1, so it is reached by way of B1 and must come after it.
  EXPECT_EQ(downstream("A1"), "B1 C1");
}

TEST_F(ReactorTest, ANewFormulaReplacesTheOldEdges) {
  set("B1", "=A1");
  set("B1", "=C1");
  EXPECT_EQ(downstream("A1"), "");
  EXPECT_EQ(downstream("C1"), "B1");
}

TEST_F(ReactorTest, RefusedTextsLeaveEverythingAsItWas) {
  set("B1", "=A1+1");
  auto repeat = [](std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
  };
  // The three deep texts read C1, which the old formula does not, so an edge left by a refused
  // text would show downstream of C1. They reach the depth limit by parentheses, by signs and by a
  // sum of 100,000 terms.
  const struct {
    std::string text;
    ParseError::Kind kind;
  } rows[] = {
      {"=1+", ParseError::Kind::UnexpectedEnd},
      {repeat("(", 100'000) + "C1" + repeat(")", 100'000), ParseError::Kind::TooDeep},
      {repeat("-", 100'000) + "C1", ParseError::Kind::TooDeep},
      {"=C1" + repeat("+C1", 99'999), ParseError::Kind::TooDeep},
      {"=SUM(A1:MWLQKWV4294967295)", ParseError::Kind::RangeTooLarge},
  };
  for (const auto& row : rows) {
    const auto started = std::chrono::steady_clock::now();
    auto done = reactor.set_formula(c("B1"), row.text);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, row.kind) << to_string(done.error());
    // A wall-clock bound: a huge text or range must be turned down early, not worked through
    // first.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    EXPECT_EQ(formula_text("B1"), "A1+1");
    EXPECT_EQ(downstream("A1"), "B1");
    EXPECT_EQ(downstream("C1"), "");
  }
  EXPECT_EQ(to_string(reactor.set_formula(c("B1"), "=1+").error()),
            "unexpected end of input; expected expression");
}

// The cells that read a cleared cell keep their edge to it, so they are
// still recomputed when something is written there.
TEST_F(ReactorTest, ClearingDropsOnlyTheCellsOwnReads) {
  set("B1", "=A1");
  set("C1", "=B1");
  reactor.clear_formula(c("$B$1"));
  EXPECT_FALSE(reactor.eval(c("B1"), values, library));
  // Without B1's read of A1, C1 is out of A1's reach as well.
  EXPECT_EQ(downstream("A1"), "");
  EXPECT_EQ(downstream("B1"), "C1");
  reactor.clear_formula(c("Z9"));
  EXPECT_EQ(downstream("B1"), "C1");
}

// B1 and C1 read each other. E1 is on no cycle but reads B1, so it is left out too, while D1 and
// F1 are computed as usual.
TEST_F(ReactorTest, RecomputeStoresInOrderAndMarksCycles) {
  set("B1", "=C1+A1");
  set("C1", "=B1");
  set("D1", "=A1*2");
  set("E1", "=D1+B1");
  set("F1", "=D1+1");
  values.values[c("A1")] = SheetValue(decimal::Decimal(5));
  // Must be overwritten by the cycle error; otherwise the old 99 would pass for a result.
  values.values[c("B1")] = SheetValue(decimal::Decimal(99));  // stale

  // `auto` copies the schedule, which the reactor only lends until its next recomputation or edit.
  const auto plan = reactor.recompute(c("A1"), values, library);
  EXPECT_EQ(joined(plan.order), "D1 F1");
  EXPECT_EQ(joined(plan.left_out), "B1 C1 E1");
  EXPECT_EQ(shown("D1"), "10");
  EXPECT_EQ(shown("F1"), "11");
  EXPECT_EQ(shown("B1"), "#CYCLE!");
  EXPECT_EQ(shown("C1"), "#CYCLE!");
  EXPECT_EQ(shown("E1"), "#CYCLE!");
}

TEST_F(ReactorTest, RecomputeFollowsAChain) {
  set("A2", "=A1+1");
  set("A3", "=A2*A2");
  set("B1", "=A3&\"!\"");
  values.values[c("A1")] = SheetValue(decimal::Decimal(2));
  // With A1 at 2, A2 is 3, A3 is 3 × 3 = 9, and B1 joins "!" to it. Each step needs the value
  // stored just before.
  EXPECT_EQ(joined(reactor.recompute(c("A1"), values, library).order), "A2 A3 B1");
  EXPECT_EQ(shown("B1"), "9!");
}

// ---- A generated sheet beside Gnumeric ----------------------------------
// Integer + - * formulas and comparisons, recomputed by the reactor and by
// Gnumeric (ssconvert --recalc): every cell must agree.

constexpr std::uint32_t COLUMNS = 40;

// Row 1 holds constants; rows 2 and 3 arithmetic over the row above, the
// first row and small literals (at most two operators, so every value stays
// far inside a double's exact integers); row 4 compares sums of cells.
class SheetMaker {
 public:
  // One seed repeats one sheet on a given standard library; another library may map the engine's
  // numbers to other picks.
  explicit SheetMaker(std::uint64_t seed) : rng_(seed) {}

  std::vector<std::vector<std::string>> make() {
    std::vector<std::vector<std::string>> rows(4);
    for (std::uint32_t col = 0; col < COLUMNS; ++col) {
      // pick(19) gives 0 to 18, so the constants run from -9 to 9.
      rows[0].push_back(std::to_string(pick(19) - 9));
      rows[1].push_back("=" + arithmetic(1));
      rows[2].push_back("=" + arithmetic(2));
      static const char* OPS[] = {"=", "<>", "<", "<=", ">", ">="};
      // Row 3 counted from 0 is the comparison row, so its cell operands come from the arithmetic
      // row above or from the constants.
      rows[3].push_back("=" + operand(3) + "+" + operand(3) + OPS[pick(6)] + operand(3));
    }
    return rows;
  }

 private:
  // Both ends are inclusive, so the result is 0 to n - 1; `n` must be at least 1.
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
        // Needs `row` to be at least 1, as 0 - 1 would wrap around in unsigned arithmetic. Reading
        // only rows above also keeps the sheet free of cycles.
        return to_string(Cell{static_cast<std::uint32_t>(pick(COLUMNS)), row - 1});
    }
  }

  // Three operands at most. Over constants and literals up to 9 in size, a value reaches at most 9
  // × 9 × 9 = 729, and the next row at most 729 × 729 × 729 = 387,420,489, well below 2^53.
  std::string arithmetic(std::uint32_t row) {
    static const char* OPS[] = {"+", "-", "*"};
    std::string text = operand(row) + OPS[pick(3)] + operand(row);
    // The parentheses keep the first operator first even when the second is "*", as in "(A1+2)*3".
    if (pick(2) == 0) text = "(" + text + ")" + OPS[pick(3)] + operand(row);
    return text;
  }

  std::mt19937_64 rng_;
};

// Fields are written without quoting, so none may hold a comma, a quote or a line break; the
// maker's formulas use none of these.
std::string csv(const std::vector<std::vector<std::string>>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) out += (i ? "," : "") + row[i];
    out += "\n";
  }
  return out;
}

TEST(Spreadsheet, RecomputedValuesMatchGnumeric) {
  // A missing tool fails the test instead of skipping it.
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
    // A formula such as "=3+4" lies downstream of no constant, so the schedule would never reach
    // it from them.
    if (reactor.graph().dependencies_of(cell).empty()) {
      values.values.insert_or_assign(cell, *reactor.eval(cell, values, library));
      constants.push_back(cell);
    }
  }
  // Starts from all the changed cells together, giving one order for the whole sheet instead of
  // one per constant.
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
      // Compares the displayed text, so numbers and truth values must also be spelled as Gnumeric
      // writes them.
      EXPECT_EQ(values.resolve(cell).to_display_string(), theirs)
          << to_string(cell) << " = " << rows[row][col];
      ++compared;
    }
  }
  // 4 rows of 40 columns make 160 cells. The loops above stop quietly at the end of the output, so
  // a shortened file would pass without this count.
  EXPECT_EQ(compared, rows.size() * COLUMNS);
}

// Random sheets edited between recalculations: the kept plan gives the values
// and the order that a fresh schedule and evaluation give, also in a copy and
// after the replaced formulas' flat steps were dropped.
TEST(ReactorPlan, RecalculationsFollowEveryEdit) {
  std::mt19937_64 random(74);
  crypto::SeededRandom seed(5);
  const NoFunctions library;
  // So few names make the formulas overlap often, which brings chains, cycles and cells that read
  // themselves.
  const char* names[] = {"A1", "A2", "B1", "B2", "C1", "C3"};
  auto any = [&] { return std::string(names[random() % std::size(names)]); };
  for (int round = 0; round < 30; ++round) {
    Reactor reactor(seed);
    // Both maps get the same inputs; `kept` is updated by `recompute`, `fresh` by hand, so a
    // difference comes from the way of recalculating.
    HashMapResolver kept(seed);
    HashMapResolver fresh(seed);
    // Sixty steps over six cells replace formulas again and again, enough for the dropped flat
    // steps to outnumber the live ones and be cleared out.
    for (int step = 0; step < 60; ++step) {
      const std::string cell = any();
      if (random() % 6 == 0) {
        reactor.clear_formula(c(cell));
      } else {
        // Formulas with a call are evaluated as trees, the others flat.
        const bool call = random() % 4 == 0;
        (void)reactor.set_formula(c(cell), call ? "=SUM(" + any() + ")&" + any() : "=" + any() + "+" + any() + "*2");
      }
      const Cell changed = c(any());
      const SheetValue input(decimal::Decimal(static_cast<std::int64_t>(step)));
      kept.values.insert_or_assign(changed, input);
      fresh.values.insert_or_assign(changed, input);
      // The copy starts with an empty plan cache and has to build a plan over its own trees, while
      // the reactor, whose plan the edit dropped, refills the vectors it kept.
      const Reactor copy = reactor;
      for (const Reactor* r : std::initializer_list<const Reactor*>{&reactor, &copy}) {
        const auto plan = r->recompute(changed, kept, library);
        // The same done by hand from a fresh schedule.
        const auto schedule = r->downstream(changed);
        // `eval` walks the tree and looks each cell up, whereas `recompute` runs flat steps on
        // values at hand; the two routes check each other.
        for (const Cell& x : schedule.order) fresh.values.insert_or_assign(x, *r->eval(x, fresh, library));
        for (const Cell& x : schedule.left_out) {
          // As in `recompute`, a cell left out is marked only if it has a formula, so a plain
          // input keeps its value.
          if (r->formula(x)) fresh.values.insert_or_assign(x, SheetValue(SheetError::Cycle));
        }
        ASSERT_EQ(joined(plan.order), joined(schedule.order)) << "round " << round << ", step " << step;
        for (const char* name : names) {
          const auto a = kept.values.find(c(name));
          const auto b = fresh.values.find(c(name));
          // Both maps must hold the cell or both lack it; only then can the two iterators be read
          // together.
          ASSERT_EQ(a == kept.values.end(), b == fresh.values.end()) << name;
          if (a != kept.values.end()) {
            ASSERT_EQ(a->second.to_display_string(), b->second.to_display_string()) << name;
          }
        }
      }
    }
  }
}

}  // namespace

// Building a reactor from 100,000 formulas and recomputing after one change,
// for a chain (A2 = A1+1, A3 = A2+1, ...) and a fan (B1..B100000 all read
// A1), beside inserting the same cells into a std::map.
//
// The schedule's overhead: a full recalculation through the reactor of a
// 10,000-cell chain and of a 100×100 grid (each cell the sum of its left and
// upper neighbours, A1 the input), beside a plain loop that evaluates the same
// compiled formulas in a valid order into the same kind of value map
// (a recalculation that follows the kept plan, and the first one after
// another change, which builds the plan anew), and Gnumeric's
// `ssconvert --recalc` of the same sheet as a CSV file (a whole
// process: start, read, recalculate, write; a one-cell sheet shows the start
// alone). Run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true; each reports its minimum.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dravo_reactor/reactor.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_reactor::Cell;
using dravo_reactor::Reactor;

constexpr std::uint32_t CELLS = 100'000;

struct Sheet {
  std::vector<Cell> cells;
  std::vector<std::string> formulas;
};

const Sheet& chain() {
  static const Sheet sheet = [] {
    Sheet s;
    for (std::uint32_t row = 1; row <= CELLS; ++row) {
      s.cells.push_back(Cell{0, row});
      s.formulas.push_back("=A" + std::to_string(row) + "+1");
    }
    return s;
  }();
  return sheet;
}

const Sheet& fan() {
  static const Sheet sheet = [] {
    Sheet s;
    for (std::uint32_t row = 0; row < CELLS; ++row) {
      s.cells.push_back(Cell{1, row});
      s.formulas.push_back("=A1*2");
    }
    return s;
  }();
  return sheet;
}

class NoFunctions final : public narvo_core::formula::eval::FunctionLibrary {
 public:
  narvo_core::value::SheetValue call(std::string_view,
                                     std::span<const narvo_core::formula::ast::FormulaArg>) const override {
    return narvo_core::value::SheetValue(narvo_core::value::SheetError::Name);
  }
};

Reactor built(const Sheet& sheet) {
  crypto::SeededRandom random(1);
  Reactor reactor(random);
  for (std::size_t i = 0; i < sheet.cells.size(); ++i)
    (void)reactor.set_formula(sheet.cells[i], sheet.formulas[i]);
  return reactor;
}

void build(benchmark::State& state, const Sheet& sheet) {
  for (auto _ : state) {
    Reactor reactor = built(sheet);
    benchmark::DoNotOptimize(reactor);
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
}

// The graph alone, without compiling: what the map insertion is compared to.
void graph_only(benchmark::State& state, const Sheet& sheet, bool chained) {
  for (auto _ : state) {
    dataflow::DepGraph<Cell> graph;
    for (const Cell& cell : sheet.cells) {
      graph.set_deps(cell, {chained ? Cell{0, cell.row - 1} : Cell{0, 0}});
    }
    benchmark::DoNotOptimize(graph);
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
}

void map_insert(benchmark::State& state, const Sheet& sheet) {
  for (auto _ : state) {
    std::map<Cell, int> map;
    for (const Cell& cell : sheet.cells) map.emplace(cell, 0);
    benchmark::DoNotOptimize(map);
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
}

// One change of A1: the schedule, then every cell evaluated and stored. A1 runs
// through 1,000 values so its decimals keep one size however long the run.
// With `cold`, each round first recomputes from another cell, outside the clock,
// so the plan for A1 is built anew: the first recalculation after an edit.
void recompute(benchmark::State& state, const Sheet& sheet, bool cold = false) {
  const Reactor reactor = built(sheet);
  crypto::SeededRandom random(2);
  narvo_core::formula::eval::HashMapResolver values(random);
  const NoFunctions library;
  std::int64_t a1 = 0;
  for (auto _ : state) {
    if (cold) {
      state.PauseTiming();
      (void)reactor.recompute(Cell{500, 500}, values, library);  // read by no one
      state.ResumeTiming();
    }
    values.values.insert_or_assign(Cell{0, 0}, narvo_core::value::SheetValue(decimal::Decimal(++a1 % 1000)));
    const auto& plan = reactor.recompute(Cell{0, 0}, values, library);
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheet.cells.size()));
}

void BM_ChainBuild(benchmark::State& s) {
  build(s, chain());
}
void BM_ChainGraph(benchmark::State& s) {
  graph_only(s, chain(), true);
}
void BM_ChainMapInsert(benchmark::State& s) {
  map_insert(s, chain());
}
void BM_ChainRecompute(benchmark::State& s) {
  recompute(s, chain());
}
void BM_FanBuild(benchmark::State& s) {
  build(s, fan());
}
void BM_FanGraph(benchmark::State& s) {
  graph_only(s, fan(), false);
}
void BM_FanMapInsert(benchmark::State& s) {
  map_insert(s, fan());
}
void BM_FanRecompute(benchmark::State& s) {
  recompute(s, fan());
}

BENCHMARK(BM_ChainBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainRecompute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanGraph)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanMapInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FanRecompute)->Unit(benchmark::kMillisecond);

// ---- Full recalculation beside a plain loop and Gnumeric ----

// Cells in a valid order of evaluation, A1 (the input) first and formula-less.
const Sheet& recalc_chain() {
  static const Sheet sheet = [] {
    Sheet s;
    for (std::uint32_t row = 1; row < 10'000; ++row) {
      s.cells.push_back(Cell{0, row});
      s.formulas.push_back("=A" + std::to_string(row) + "+1");
    }
    return s;
  }();
  return sheet;
}

std::string name_of(std::uint32_t col, std::uint32_t row) {
  return to_string(Cell{col, row});
}

const Sheet& recalc_grid() {
  static const Sheet sheet = [] {
    Sheet s;
    for (std::uint32_t row = 0; row < 100; ++row) {
      for (std::uint32_t col = 0; col < 100; ++col) {
        if (row == 0 && col == 0) continue;
        std::string f = "=";
        if (col > 0) f += name_of(col - 1, row);
        if (col > 0 && row > 0) f += "+";
        if (row > 0) f += name_of(col, row - 1);
        if (col == 0 || row == 0) f += "+1";
        s.cells.push_back(Cell{col, row});
        s.formulas.push_back(std::move(f));
      }
    }
    return s;
  }();
  return sheet;
}

double smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

void reactor_recalc_cold(benchmark::State& state, const Sheet& sheet) { recompute(state, sheet, true); }

// The same formulas, compiled once, evaluated in the sheet's own valid order.
void plain_loop(benchmark::State& state, const Sheet& sheet) {
  std::vector<narvo_core::formula::ast::FormulaExpr> trees;
  for (const std::string& f : sheet.formulas) trees.push_back(*narvo_core::formula::compile(f));
  crypto::SeededRandom random(2);
  narvo_core::formula::eval::HashMapResolver values(random);
  const NoFunctions library;
  std::int64_t a1 = 0;
  for (auto _ : state) {
    values.values.insert_or_assign(Cell{0, 0}, narvo_core::value::SheetValue(decimal::Decimal(++a1 % 1000)));
    for (std::size_t i = 0; i < trees.size(); ++i) {
      values.values.insert_or_assign(sheet.cells[i],
                                     narvo_core::formula::eval::eval_formula(trees[i], values, library));
    }
    benchmark::DoNotOptimize(values);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheet.cells.size()));
}

// The sheet as CSV rows, formulas where the cells have them and 1 in A1.
std::string csv_of(const Sheet& sheet) {
  std::uint32_t rows = 1, cols = 1;
  for (const Cell& c : sheet.cells) {
    rows = std::max(rows, c.row + 1);
    cols = std::max(cols, c.col + 1);
  }
  std::vector<std::vector<std::string>> grid(rows, std::vector<std::string>(cols));
  grid[0][0] = "1";
  for (std::size_t i = 0; i < sheet.cells.size(); ++i)
    grid[sheet.cells[i].row][sheet.cells[i].col] = sheet.formulas[i];
  std::string out;
  for (const auto& row : grid) {
    for (std::size_t c = 0; c < row.size(); ++c) out += (c ? "," : "") + row[c];
    out += "\n";
  }
  return out;
}

void gnumeric_recalc(benchmark::State& state, const Sheet& sheet) {
  if (auto why = outside_tool::missing("ssconvert")) return state.SkipWithError(why->c_str());
  const outside_tool::ScratchDir scratch(std::filesystem::temp_directory_path());
  const std::string csv = csv_of(sheet);
  const auto in =
      scratch.write("sheet.csv", std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size()));
  const auto out = scratch.path() / "recalculated.csv";
  for (auto _ : state) {
    const auto run = outside_tool::run_tool({"ssconvert", "--recalc", in.string(), out.string()});
    if (run.exit_code != 0) return state.SkipWithError("ssconvert failed");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheet.cells.size()));
}

const Sheet& one_cell() {
  static const Sheet sheet;
  return sheet;
}

#define RECALC(fn, name, sheet) \
  BENCHMARK_CAPTURE(fn, name, sheet)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", smallest)

RECALC(recompute, chain, recalc_chain());
RECALC(plain_loop, chain, recalc_chain());
RECALC(reactor_recalc_cold, chain, recalc_chain());
RECALC(recompute, grid, recalc_grid());
RECALC(reactor_recalc_cold, grid, recalc_grid());
RECALC(plain_loop, grid, recalc_grid());
RECALC(gnumeric_recalc, chain, recalc_chain())->UseRealTime()->Iterations(3);
RECALC(gnumeric_recalc, grid, recalc_grid())->UseRealTime()->Iterations(3);
RECALC(gnumeric_recalc, one_cell, one_cell())->UseRealTime()->Iterations(3);

}  // namespace

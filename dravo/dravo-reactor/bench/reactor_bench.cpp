// Building a reactor from 100,000 formulas and recomputing after one change,
// for a chain (A2 = A1+1, A3 = A2+1, ...) and a fan (B1..B100000 all read
// A1), beside inserting the same cells into a std::map.
//
// The schedule's overhead: a full recalculation through the reactor of a
// 10,000-cell chain and of a 100×100 grid as a sheet holds one (each inner cell its
// left and upper neighbours less the one on the diagonal, the first row and column
// their neighbour plus one, A1 the input: every value stays a small whole number,
// A1 + column + row), beside a plain loop that evaluates the same compiled formulas
// in a valid order into the same kind of value map (a recalculation that follows
// the kept plan, and the first one after another change, which builds the plan
// anew), and Gnumeric's `ssconvert --recalc` of the same sheet as a CSV file (a
// whole process: start, read, recalculate, write; a one-cell sheet shows the start
// alone). Every recalculation is checked: no cell may end as an error, and the last
// one must hold its whole number.
//
// `BM_RecalcBesideLoop` takes the three turns in one run, round after round (the
// plain loop, the first recalculation after an edit, the kept plan's), and reports
// each one's minimum and median in microseconds with the ratios to the loop's
// (`cold_ratio_median`, the goal ≤ 1.5, and `warm_ratio_median`). The separate
// cases run with --benchmark_repetitions=N --benchmark_enable_random_interleaving=true;
// each reports its minimum.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "bench_smoke/min_median.hpp"
#include "bench_smoke/smoke.hpp"
#include "dravo_reactor/reactor.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using dravo_reactor::Cell;
using dravo_reactor::Reactor;

constexpr std::uint32_t CELLS = 100'000;

struct Sheet {
  std::vector<Cell> cells;
  std::vector<std::string> formulas;
  // The last cell's value once recalculated: last_factor × A1 + last_offset.
  std::int64_t last_factor = 1;
  std::int64_t last_offset = 0;
};

const Sheet& chain() {
  static const Sheet sheet = [] {
    Sheet s;
    for (std::uint32_t row = 1; row <= CELLS; ++row) {
      s.cells.push_back(Cell{0, row});
      s.formulas.push_back("=A" + std::to_string(row) + "+1");
    }
    s.last_offset = CELLS;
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
    s.last_factor = 2;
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

// What a recalculation must leave: no cell an error, and the sheet's last cell its
// whole number.
std::optional<std::string> wrong_in(const Sheet& sheet, const narvo_core::formula::eval::HashMapResolver& values,
                                    std::int64_t a1) {
  for (const Cell& cell : sheet.cells) {
    const auto v = values.resolve(cell);
    if (std::holds_alternative<narvo_core::value::SheetValue::Error>(v.kind))
      return to_string(cell) + " is an error";
  }
  if (sheet.cells.empty()) return std::nullopt;
  const Cell& last = sheet.cells.back();
  const auto n = values.resolve(last).to_number();
  if (!n || *n != decimal::Decimal(sheet.last_factor * a1 + sheet.last_offset))
    return to_string(last) + " has a wrong value";
  return std::nullopt;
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
  if (auto wrong = wrong_in(sheet, values, a1 % 1000)) state.SkipWithError(wrong->c_str());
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
    s.last_offset = 9'999;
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
        if (col > 0 && row > 0) {
          f += name_of(col - 1, row) + "+" + name_of(col, row - 1) + "-" + name_of(col - 1, row - 1);
        } else {
          f += (col > 0 ? name_of(col - 1, row) : name_of(col, row - 1)) + "+1";
        }
        s.cells.push_back(Cell{col, row});
        s.formulas.push_back(std::move(f));
      }
    }
    s.last_offset = 99 + 99;
    return s;
  }();
  return sheet;
}

double smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

using bench_smoke::min_median;

void reactor_recalc_cold(benchmark::State& state, const Sheet& sheet) { recompute(state, sheet, true); }

// The same formulas, compiled once, evaluated in the sheet's own valid order.
class PlainLoop {
 public:
  explicit PlainLoop(const Sheet& sheet) : sheet_(sheet) {
    for (const std::string& f : sheet.formulas) trees_.push_back(*narvo_core::formula::compile(f));
  }
  void recalc(narvo_core::formula::eval::HashMapResolver& values,
              const narvo_core::formula::eval::FunctionLibrary& library) const {
    for (std::size_t i = 0; i < trees_.size(); ++i) {
      values.values.insert_or_assign(sheet_.cells[i], narvo_core::formula::eval::eval_formula(trees_[i], values, library));
    }
  }

 private:
  const Sheet& sheet_;
  std::vector<narvo_core::formula::ast::FormulaExpr> trees_;
};

void plain_loop(benchmark::State& state, const Sheet& sheet) {
  const PlainLoop loop(sheet);
  crypto::SeededRandom random(2);
  narvo_core::formula::eval::HashMapResolver values(random);
  const NoFunctions library;
  std::int64_t a1 = 0;
  for (auto _ : state) {
    values.values.insert_or_assign(Cell{0, 0}, narvo_core::value::SheetValue(decimal::Decimal(++a1 % 1000)));
    loop.recalc(values, library);
    benchmark::DoNotOptimize(values);
  }
  if (auto wrong = wrong_in(sheet, values, a1 % 1000)) state.SkipWithError(wrong->c_str());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(sheet.cells.size()));
}

// The three recalculations of the sheet in turns, 200 rounds: the plain loop, the
// reactor's first after an edit (its plan built anew: a recalculation from another
// cell, outside the clock, comes first) and the reactor's along the kept plan.
void recalc_beside_loop(benchmark::State& state, const Sheet& sheet) {
  const PlainLoop loop(sheet);
  const Reactor reactor = built(sheet);
  crypto::SeededRandom random(2);
  narvo_core::formula::eval::HashMapResolver values(random);
  const NoFunctions library;
  using Clock = std::chrono::steady_clock;
  auto us = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
  };
  std::vector<double> plain, cold, warm;
  std::int64_t a1 = 0;
  const auto rounds = bench_smoke::count(200, 2);
  std::optional<std::string> wrong;
  auto set_a1 = [&] {
    values.values.insert_or_assign(Cell{0, 0}, narvo_core::value::SheetValue(decimal::Decimal(++a1 % 1000)));
  };
  for (auto _ : state) {
    for (std::int64_t round = 0; round < rounds && !wrong; ++round) {
      set_a1();
      auto t0 = Clock::now();
      loop.recalc(values, library);
      plain.push_back(us(t0, Clock::now()));
      wrong = wrong_in(sheet, values, a1 % 1000);

      (void)reactor.recompute(Cell{500, 500}, values, library);  // read by no one: the plan for A1 goes
      set_a1();
      t0 = Clock::now();
      benchmark::DoNotOptimize(reactor.recompute(Cell{0, 0}, values, library));
      cold.push_back(us(t0, Clock::now()));
      if (!wrong) wrong = wrong_in(sheet, values, a1 % 1000);

      set_a1();
      t0 = Clock::now();
      benchmark::DoNotOptimize(reactor.recompute(Cell{0, 0}, values, library));
      warm.push_back(us(t0, Clock::now()));
      if (!wrong) wrong = wrong_in(sheet, values, a1 % 1000);
    }
    if (wrong) {
      state.SkipWithError(wrong->c_str());
      return;
    }
    const auto p = min_median(plain), c = min_median(cold), w = min_median(warm);
    state.SetIterationTime(c.median / 1e6);
    state.counters["loop_min_us"] = p.min;
    state.counters["loop_median_us"] = p.median;
    state.counters["cold_min_us"] = c.min;
    state.counters["cold_median_us"] = c.median;
    state.counters["warm_min_us"] = w.min;
    state.counters["warm_median_us"] = w.median;
    state.counters["cold_ratio_median"] = c.median / p.median;
    state.counters["cold_ratio_min"] = c.min / p.min;
    state.counters["warm_ratio_median"] = w.median / p.median;
    state.counters["warm_ratio_min"] = w.min / p.min;
  }
  state.counters["goal_ratio"] = 1.5;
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

RECALC(recalc_beside_loop, chain, recalc_chain())->UseManualTime()->Iterations(1);
RECALC(recalc_beside_loop, grid, recalc_grid())->UseManualTime()->Iterations(1);
RECALC(recompute, chain, recalc_chain());
RECALC(plain_loop, chain, recalc_chain());
RECALC(reactor_recalc_cold, chain, recalc_chain());
RECALC(recompute, grid, recalc_grid());
RECALC(reactor_recalc_cold, grid, recalc_grid());
RECALC(plain_loop, grid, recalc_grid());
RECALC(gnumeric_recalc, chain, recalc_chain())->UseRealTime()->Iterations(bench_smoke::count(3));
RECALC(gnumeric_recalc, grid, recalc_grid())->UseRealTime()->Iterations(bench_smoke::count(3));
RECALC(gnumeric_recalc, one_cell, one_cell())->UseRealTime()->Iterations(bench_smoke::count(3));

}  // namespace

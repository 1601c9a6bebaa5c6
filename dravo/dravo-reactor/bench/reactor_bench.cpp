// Building a reactor from 100,000 formulas and recomputing after one change,
// for a chain (A2 = A1+1, A3 = A2+1, ...) and a fan (B1..B100000 all read
// A1), beside inserting the same cells into a std::map.

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "dravo_reactor/reactor.hpp"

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

// One change of A1: the schedule, then every cell evaluated and stored.
void recompute(benchmark::State& state, const Sheet& sheet) {
  const Reactor reactor = built(sheet);
  crypto::SeededRandom random(2);
  narvo_core::formula::eval::HashMapResolver values(random);
  const NoFunctions library;
  std::int64_t a1 = 0;
  for (auto _ : state) {
    values.values.insert_or_assign(Cell{0, 0}, narvo_core::value::SheetValue(decimal::Decimal(++a1)));
    auto plan = reactor.recompute(Cell{0, 0}, values, library);
    benchmark::DoNotOptimize(plan);
  }
  state.SetItemsProcessed(state.iterations() * CELLS);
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

}  // namespace

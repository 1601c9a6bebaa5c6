// First layout and relayout after one text change for a column of text rows.
// BM_RelayoutVsFirstLayout times both on the same trees, interleaved, and prints
// their ratio; neither time includes building the tree.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "quorbel_layout/layout_tree.hpp"

namespace {

using layout::AvailableSpace;
using layout::Size;
using quorbel_layout::LayoutTree;
using quorbel_layout::NodeId;

// Stands in for text: 7 px per character, 16 px per line.
struct Texts {
  std::unordered_map<NodeId, int> chars;
  // A text that fits its limit exactly stays on one line; a longer one takes the limit's full
  // width and rounds its line count up. With 400 characters, full is 2800 px, so a limit of 1280
  // gives 3 lines and a size of 1280 by 48.
  Size<float> operator()(NodeId id, Size<std::optional<float>> known, Size<AvailableSpace> avail) const {
    const float full = 7.0f * static_cast<float>(chars.at(id));
    // A known width wins over the available one. With neither, the huge limit keeps the text on
    // one line.
    float limit = known.width.value_or(avail.width.is_definite() ? avail.width.value : 1e9f);
    if (avail.width.kind == AvailableSpace::Kind::MinContent && !known.width) limit = 70.0f;
    const float lines = full > limit ? std::ceil(full / limit) : 1.0f;
    return {std::min(full, limit), 16.0f * lines};
  }
};

// Each row holds exactly one text leaf, so child 0 of a row is the node whose character count can
// be changed.
struct List {
  LayoutTree tree;
  Texts texts;
  std::vector<NodeId> rows;
  NodeId root;

  explicit List(int n) {
    layout::Style row;
    row.padding = {layout::LengthPercentage::length(8), layout::LengthPercentage::length(8),
                   layout::LengthPercentage::length(2), layout::LengthPercentage::length(2)};
    for (int i = 0; i < n; ++i) {
      const NodeId text = *tree.leaf({});
      // Counts run from 20 to 79, at most 553 px, so every text starts as a single line at the
      // 1280 px width used here.
      texts.chars[text] = 20 + i % 60;
      rows.push_back(*tree.node(row, std::vector{text}));
    }
    layout::Style column;
    column.flex_direction = layout::FlexDirection::Column;
    root = *tree.node(column, rows);
  }
};

void BM_FirstLayout(benchmark::State& state) {
  for (auto _ : state) {
    // The list is built and destroyed inside the timed loop, so this figure covers more than the
    // layout.
    List list(static_cast<int>(state.range(0)));
    auto l = list.tree.compute_with_measure_reciclando(list.root, 1280, 760, list.texts, std::nullopt);
    benchmark::DoNotOptimize(l);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RelayoutAfterOneTextChange(benchmark::State& state) {
  List list(static_cast<int>(state.range(0)));
  std::optional<quorbel_layout::ComputedLayout> previous =
      *list.tree.compute_with_measure_reciclando(list.root, 1280, 760, list.texts, std::nullopt);
  const NodeId changed = list.tree.engine().child_at(list.rows[list.rows.size() / 2], 0);
  int flip = 0;
  for (auto _ : state) {
    // The first pass sets 400 and later ones alternate with 30, so the text switches between
    // several lines and one, and its height really changes each time.
    list.texts.chars[changed] = (++flip % 2) ? 400 : 30;
    // The count lives outside the tree, so the engine has to be told that the node's measured size
    // may differ.
    list.tree.engine().mark_dirty(changed);
    previous =
        *list.tree.compute_with_measure_reciclando(list.root, 1280, 760, list.texts, std::move(previous));
  }
  // The counters are read once after the loop, not summed over iterations.
  state.counters["computed"] = list.tree.engine().last_stats().nodes_computed;
  state.counters["hits"] = list.tree.engine().last_stats().cache_hits;
  state.counters["measures"] = list.tree.engine().last_stats().measure_calls;
}

// Each round builds a fresh list (untimed), lays it out once, then relays it out
// after one text change, several times over; ratio = mean relayout / first layout.
void BM_RelayoutVsFirstLayout(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  constexpr int RELAYOUTS = 8;
  double first_s = 0, relayout_s = 0;
  std::int64_t rounds = 0;
  for (auto _ : state) {
    List list(static_cast<int>(state.range(0)));
    const NodeId changed = list.tree.engine().child_at(list.rows[list.rows.size() / 2], 0);
    const auto t0 = Clock::now();
    std::optional<quorbel_layout::ComputedLayout> previous =
        *list.tree.compute_with_measure_reciclando(list.root, 1280, 760, list.texts, std::nullopt);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(previous);
    double again = 0;
    for (int i = 0; i < RELAYOUTS; ++i) {
      // The edit and the dirty mark come before the clock is read, so only the layout call is
      // timed.
      list.texts.chars[changed] = i % 2 == 0 ? 400 : 30;
      list.tree.engine().mark_dirty(changed);
      const auto a = Clock::now();
      previous =
          *list.tree.compute_with_measure_reciclando(list.root, 1280, 760, list.texts, std::move(previous));
      again += std::chrono::duration<double>(Clock::now() - a).count();
      benchmark::DoNotOptimize(previous);
    }
    const double first = std::chrono::duration<double>(t1 - t0).count();
    first_s += first;
    relayout_s += again / RELAYOUTS;
    ++rounds;
    // The reported iteration time covers the first layout plus all eight relayouts; the per-layout
    // figures are in the counters.
    state.SetIterationTime(first + again);
  }
  state.counters["first_us"] = first_s / static_cast<double>(rounds) * 1e6;
  state.counters["relayout_us"] = relayout_s / static_cast<double>(rounds) * 1e6;
  // Both sums span the same rounds, so the count cancels out: 10 ms first and 1 ms mean relayout
  // give 0.1.
  state.counters["ratio"] = relayout_s / first_s;
}

// UseManualTime makes the library use the value given to SetIterationTime, which leaves list
// building out.
BENCHMARK(BM_RelayoutVsFirstLayout)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->MinTime(bench_smoke::seconds(1.0))
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstLayout)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RelayoutAfterOneTextChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

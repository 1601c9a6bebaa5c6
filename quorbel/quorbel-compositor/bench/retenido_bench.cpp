// A frame's mount and layout of a column of text rows through the retained
// remount: the first frame, and a frame after one label changed.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/retenido.hpp"

namespace {

using namespace quorbel_compositor;

// 7 px per byte, 16 px per line: the cost here is the toolkit's, not a typesetter's.
struct BenchMeasurer final : render::medicion::TextMeasurer {
  // Without a limit the text is one line at its full width. With one, the width is capped and the
  // lines are rounded up: 30 bytes make 210 px, so a limit of 100 gives 3 lines, 100 px wide and
  // 48 high. A limit of 0 stays at one line, which keeps the division away from zero.
  render::medicion::MeasuredText lay(const TextMeasure& t, std::optional<float> limit) {
    const float full = 7.0f * static_cast<float>(t.text.size());
    const float lines = limit && full > *limit && *limit > 0 ? std::ceil(full / *limit) : 1.0f;
    return {limit ? std::min(full, *limit) : full, full, 16.0f * lines};
  }
  render::medicion::MeasuredText clamped(const TextMeasure& t, std::optional<float> limit) override {
    return lay(t, limit);
  }
  render::medicion::MeasuredText spans(const TextMeasure& t, std::optional<float> limit) override {
    return lay(t, limit);
  }
};

// Two nodes per label, a padded row and its text child, under one root: 1000 labels make 2001
// nodes. The tree is built anew on each call, so its cost counts in both benchmarks.
ViewNode list_view(const std::vector<std::string>& labels) {
  ViewNode root;
  root.style_mut().flex_direction = layout::FlexDirection::Column;
  root.children.reserve(labels.size());
  for (const auto& l : labels) {
    ViewNode row;
    row.style_mut().padding.left = layout::LengthPercentage::length(8);
    ViewNode text;
    text.set_text(l, 13, {0, 0, 0, 1}, TextAlign::Start);
    row.children.push_back(std::move(text));
    root.children.push_back(std::move(row));
  }
  return root;
}

std::vector<std::string> labels(std::int64_t n) {
  std::vector<std::string> out;
  for (std::int64_t i = 0; i < n; ++i) out.push_back("nudo número " + std::to_string(i) + " con su título");
  return out;
}

// The layout tree is created inside the loop and no earlier state is passed in, so no iteration
// can reuse another's work. Only the labels are prepared outside the clock.
void BM_FirstFrame(benchmark::State& state) {
  const auto ls = labels(state.range(0));
  BenchMeasurer m;
  for (auto _ : state) {
    quorbel_layout::LayoutTree tree;
    auto r = render::retenido::mount_incremental_reciclando(tree, list_view(ls), std::nullopt, std::nullopt);
    auto l = tree.compute_with_measure_reciclando(r.mounted.root, 1280, 760,
                                                  render::medicion::MountMeasure(r.mounted, m), std::nullopt);
    benchmark::DoNotOptimize(l);
  }
}

// One layout tree lives through all iterations, and each frame hands its retained state, mount and
// computed layout to the next. The first full frame is done before the clock starts.
void BM_FrameAfterOneTextChange(benchmark::State& state) {
  auto ls = labels(state.range(0));
  BenchMeasurer m;
  quorbel_layout::LayoutTree tree;
  auto r = render::retenido::mount_incremental_reciclando(tree, list_view(ls), std::nullopt, std::nullopt);
  // Measuring reads `r.mounted`, so this layout must come before the moves below.
  std::optional<quorbel_layout::ComputedLayout> previous = *tree.compute_with_measure_reciclando(
      r.mounted.root, 1280, 760, render::medicion::MountMeasure(r.mounted, m), std::nullopt);
  std::optional<render::retenido::RetainedLayout> retained = std::move(r.retained);
  std::optional<Mounted> last = std::move(r.mounted);
  int flip = 0;
  for (auto _ : state) {
    // The two texts alternate, 119 and 70 px wide unwrapped, so the middle label differs from the
    // previous frame's in every iteration.
    ls[ls.size() / 2] = (++flip % 2) ? "un texto cambiado" : "otro texto";
    auto next = render::retenido::mount_incremental_reciclando(tree, list_view(ls), std::move(retained), std::move(last));
    previous = *tree.compute_with_measure_reciclando(next.mounted.root, 1280, 760,
                                                     render::medicion::MountMeasure(next.mounted, m),
                                                     std::move(previous));
    // Moved only after the layout above, whose measurer still refers to `next.mounted`.
    retained = std::move(next.retained);
    last = std::move(next.mounted);
  }
}

BENCHMARK(BM_FirstFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAfterOneTextChange)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

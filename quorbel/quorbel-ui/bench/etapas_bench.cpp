// The example's full frame without a window, stage by stage: its view at 20,000
// nodes (no boundaries) with one label changing each frame, the walk over the view,
// the retained remount, the layout, the hover hit test and the culled paint of a
// 1280×760 window. What a frame of the example program costs before its raster and
// present, where a profiler can see it. Counters: each stage's median in
// microseconds over the timed frames.
//
//   build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Etapas

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "ejemplo_app.hpp"
#include "quorbel_compositor/render/cache.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/retenido.hpp"
#include "quorbel_compositor/view_walk.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"

namespace {

using namespace quorbel_compositor;
using Clock = std::chrono::steady_clock;
using quorbel_ejemplo::Ejemplo;

constexpr float ANCHO = 1280, ALTO = 760;

double mediana(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void BM_EtapasEjemplo(benchmark::State& state) {
  Ejemplo::Model model;
  model.filas = static_cast<std::uint32_t>((state.range(0) - 6) / 2);
  quorbel_text::Typesetter typesetter;
  render::medicion::TypesetterMeasurer measurer(typesetter);
  quorbel_layout::LayoutTree tree;
  std::optional<render::retenido::RetainedLayout> retained;
  std::optional<Mounted> mounted;
  std::optional<quorbel_layout::ComputedLayout> layout;
  render::cache::RepaintCache cache;
  scene::Scene scene;
  ViewWalk walk;
  const geometry::Rect ventana{0.0, 0.0, ANCHO, ALTO};
  std::vector<double> t_view, t_walk, t_mount, t_layout, t_hit, t_paint;
  auto us = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
  };
  // The first frames lay every text out; the timed ones change one label.
  int frame = 0;
  for (auto _ : state) {
    ++model.ticks;
    const auto t0 = Clock::now();
    ViewNode view = Ejemplo::view(model).into_node();
    const auto t1 = Clock::now();
    if (retained) walk.structure = std::move(retained->spare_structure);
    walk_view(view, walk);
    const auto t2 = Clock::now();
    auto r = render::retenido::mount_incremental_reciclando(tree, std::move(view), std::move(walk.structure),
                                                             std::move(retained), std::move(mounted));
    retained = std::move(r.retained);
    Mounted m = std::move(r.mounted);
    const auto t3 = Clock::now();
    auto l = tree.compute_with_measure_reciclando(m.root, ANCHO, ALTO, render::medicion::MountMeasure(m, measurer),
                                                  std::move(layout));
    if (!l) {
      state.SkipWithError("layout");
      return;
    }
    list_marked(m);
    const auto t4 = Clock::now();
    const auto hover =
        render::hit::hit_test_pred(render::hit::Predicate::HoverBackground, m.nodes, *l, 640, 380);
    const auto t5 = Clock::now();
    scene.reset();
    render::cache::paint_cached(scene, m.nodes, *l, typesetter, hover, std::nullopt, cache, ventana);
    const auto t6 = Clock::now();
    benchmark::DoNotOptimize(scene);
    layout = std::move(*l);
    mounted = std::move(m);
    if (++frame <= 3) continue;
    t_view.push_back(us(t0, t1));
    t_walk.push_back(us(t1, t2));
    t_mount.push_back(us(t2, t3));
    t_layout.push_back(us(t3, t4));
    t_hit.push_back(us(t4, t5));
    t_paint.push_back(us(t5, t6));
  }
  state.counters["view_us"] = mediana(t_view);
  state.counters["walk_us"] = mediana(t_walk);
  state.counters["mount_us"] = mediana(t_mount);
  state.counters["layout_us"] = mediana(t_layout);
  state.counters["hit_us"] = mediana(t_hit);
  state.counters["paint_us"] = mediana(t_paint);
}

BENCHMARK(BM_EtapasEjemplo)->Arg(20000)->Iterations(bench_smoke::count(300, 4))->Unit(benchmark::kMillisecond);

}  // namespace

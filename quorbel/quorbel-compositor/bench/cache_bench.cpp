// Painting a column of 10,000 labelled rows (20,000 nodes) with one label changed per
// frame: directly, and through the repaint cache with every row a boundary (a hit
// for every row but the changed one). Same list, same typesetter, clocks around the
// painting alone.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "quorbel_compositor/render/cache.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {

using namespace quorbel_compositor;

struct Filas {
  std::vector<MountedNode> nodes;
  quorbel_layout::ComputedLayout layout;
};

Filas filas(std::size_t n, bool boundaries) {
  Filas f;
  f.nodes.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    const float y = 36.0f * static_cast<float>(i);
    MountedNode fila;
    fila.background = scene::Color::from_rgba8(36, 40, 50);
    fila.corner_radius = 6;
    if (boundaries) fila.repaint_boundary = i;
    fila.layout_id = layout::NodeId{2 * i + 1};
    fila.subtree_end = 2 * i + 2;
    f.layout.insert(fila.layout_id, {24, y, 300, 30});
    MountedNode texto;
    TextSpec t;
    t.text = std::to_string(i + 1) + ". una idea suelta";
    t.size = 15;
    t.colour = {0.8f, 0.85f, 0.9f, 1};
    texto.text = std::move(t);
    texto.layout_id = layout::NodeId{2 * i + 2};
    texto.subtree_end = 2 * i + 2;
    f.layout.insert(texto.layout_id, {36, y + 6, 280, 18});
    f.nodes.push_back(std::move(fila));
    f.nodes.push_back(std::move(texto));
  }
  return f;
}

void BM_PintarFilas(benchmark::State& state) {
  const bool cache = state.range(0) != 0;
  Filas f = filas(10000, cache);
  quorbel_text::Typesetter ts(quorbel_text::SystemFonts::none());
  render::cache::RepaintCache repaint;
  scene::Scene escena;
  std::uint64_t tick = 0;
  auto pintar = [&] {
    f.nodes[1].text->text = std::to_string(++tick) + " ticks";
    escena.reset();
    if (cache) {
      render::cache::paint_cached(escena, f.nodes, f.layout, ts, std::nullopt, std::nullopt, repaint);
    } else {
      render::rango::paint_range(escena, f.nodes, f.layout, ts, std::nullopt, std::nullopt, 0, f.nodes.size(),
                                 geometry::Affine::identity());
    }
    benchmark::DoNotOptimize(escena.encoding().draw_tags.size());
  };
  // The first frame shapes every label and fills the cache: not part of the steady frame.
  pintar();
  for (auto _ : state) pintar();
  state.counters["presupuesto_60hz_ms"] = 16.667;
}

BENCHMARK(BM_PintarFilas)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

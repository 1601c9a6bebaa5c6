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

// The notebook's note list as the window paints it: a 1280×760 window, a clipping
// list body scrolled part-way down a column of one-node rows (background, hover
// colour, a one-line label), and a capture field whose text changes every frame.
// Only the rows in the body can show.
Filas lista_de_notas(std::size_t n) {
  Filas f;
  f.nodes.reserve(n + 4);
  const auto nodo = [&f](float x, float y, float w, float h) -> MountedNode& {
    MountedNode& m = f.nodes.emplace_back();
    m.layout_id = layout::NodeId{f.nodes.size()};
    m.subtree_end = f.nodes.size();
    f.layout.insert(m.layout_id, {x, y, w, h});
    return m;
  };
  const auto etiqueta = [](std::string s, float size) {
    TextSpec t;
    t.text = std::move(s);
    t.size = size;
    t.colour = {0.8f, 0.85f, 0.9f, 1};
    t.max_lines = 1;
    t.ellipsis = true;
    return t;
  };
  nodo(0, 0, 1280, 760).background = scene::Color::from_rgba8(20, 22, 28);
  nodo(8, 8, 1264, 28).text = etiqueta("una idea", 14);
  MountedNode& cuerpo = nodo(8, 60, 400, 690);
  cuerpo.clip = true;
  const float desplazamiento = 22.0f * static_cast<float>(n / 2);
  const std::size_t columna = f.nodes.size();
  nodo(8, 60 - desplazamiento, 400, 22.0f * static_cast<float>(n));
  for (std::size_t i = 0; i < n; ++i) {
    MountedNode& fila = nodo(8, 60 - desplazamiento + 22.0f * static_cast<float>(i), 400, 22);
    fila.background = scene::Color::from_rgba8(36, 40, 50);
    fila.hover_background = scene::Color::from_rgba8(46, 50, 60);
    fila.text = etiqueta(std::to_string(i + 1) + ". una idea suelta que sigue y sigue", 12);
  }
  f.nodes[columna].subtree_end = f.nodes.size();
  f.nodes[2].subtree_end = f.nodes.size();
  f.nodes[0].subtree_end = f.nodes.size();
  return f;
}

// Second argument 1: the caches are emptied between frames (outside the clock), as the
// program's other stages leave them for painting.
void BM_PintarListaDeNotas(benchmark::State& state) {
  Filas f = lista_de_notas(static_cast<std::size_t>(state.range(0)));
  const bool fria = state.range(1) != 0;
  std::vector<char> otra_memoria(fria ? std::size_t{64} << 20 : 0);
  quorbel_text::Typesetter ts(quorbel_text::SystemFonts::none());
  render::cache::RepaintCache repaint;
  scene::Scene escena;
  const geometry::Rect ventana{0, 0, 1280, 760};
  std::uint64_t tick = 0;
  auto pintar = [&] {
    f.nodes[1].text->text = "una idea " + std::to_string(++tick);
    escena.reset();
    render::cache::paint_cached(escena, f.nodes, f.layout, ts, std::nullopt, std::nullopt, repaint, ventana);
    benchmark::DoNotOptimize(escena.encoding().draw_tags.size());
  };
  pintar();
  for (auto _ : state) {
    if (fria) {
      state.PauseTiming();
      for (std::size_t k = 0; k < otra_memoria.size(); k += 64) ++otra_memoria[k];
      benchmark::DoNotOptimize(otra_memoria.data());
      state.ResumeTiming();
    }
    pintar();
  }
  state.counters["presupuesto_60hz_ms"] = 16.667;
}

BENCHMARK(BM_PintarListaDeNotas)->ArgsProduct({{1000, 10000}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace

// The retained re-present of the example, under the current X display (run it under
// `xvfb-run -a`): trees of 200, 2,000 and 20,000 nodes, laid out, painted and shown
// once, then redrawn again and again without a message, so that every redraw takes
// the retained road (no view, no layout, no painting). Each redraw is timed from the
// redraw request to the return of the present. Interleaved with the re-presents, in
// the same run: a bare present of the same surface (acquire, then present what the
// window's texture holds, nothing uploaded), and the floor, one frame of the minimal
// SDL2+Vulkan program (fill a host buffer with the whole window, copy it into an
// image, that into the swapchain image, present; `suelo_minimo.hpp`). The counters
// are the minimum and the median of each in microseconds, each figure's ratio to the
// floor's, the median's share of the 60 Hz budget (16,667 µs), and the full frame
// that showed the tree first.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=RePresent

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "../../examples/ejemplo_app.hpp"
#include "bench_smoke/smoke.hpp"
#include "proceso_hijo.hpp"
#include "suelo_minimo.hpp"
#include "quorbel_hal/surface.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/runtime.hpp"
// Last: Xlib's macros (None, Bool, True) would break the headers above.
#include <X11/Xlib.h>

#include "gpu_en_ventana.hpp"

namespace {

using namespace quorbel_ui::eventloop;
using Clock = std::chrono::steady_clock;

constexpr unsigned ANCHO = 1280, ALTO = 760;
constexpr double PRESUPUESTO_US = 16667.0;

std::uint32_t FILAS = 5;
int VIEWS = 0;

// The example with its row count set here rather than from the environment.
struct Ejemplo : quorbel_ejemplo::Ejemplo {
  static Model init(const quorbel_ui::Handle<Msg>&) {
    Model m;
    m.filas = FILAS;
    return m;
  }
  static V view(const Model& m) {
    ++VIEWS;
    return quorbel_ejemplo::Ejemplo::view(m);
  }
};

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
void BM_RePresent(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    state.SkipWithError("sin display X11");
    return;
  }
  // Root, title, column, button with its label and the count, and two nodes per row.
  FILAS = static_cast<std::uint32_t>((state.range(0) - 6) / 2);
  XSetWindowAttributes atributos{};
  atributos.override_redirect = True;
  const ::Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, ANCHO, ALTO, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect, &atributos);
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  XEvent e;
  do XNextEvent(d, &e);
  while (e.type != MapNotify);
  {
    auto backend = std::make_unique<FakeBackend>();
    FakeBackend* b = backend.get();
    EventLoop loop(std::move(backend), quorbel_ui::erase_app<Ejemplo>(),
                   std::make_unique<quorbel_prueba::GpuEnVentana>(d, w, ANCHO, ALTO));
    VIEWS = 0;
    const auto t0 = Clock::now();
    b->empujar(BackendEvent{backend_event::Resumed{}});
    loop.pasada();
    const double completo = micros(Clock::now() - t0);
    std::optional<quorbel_ui::RuntimeState>& s = loop.runtime().state();
    const std::filesystem::path config = std::filesystem::temp_directory_path();
    quorbel_prueba::SueloMinimo minimo(quorbel_prueba::entorno_hijo(true, {}, config));
    if (!s || !s->frame.render_cache) {
      state.SkipWithError("el primer cuadro no se mostró");
    } else if (!minimo.listo()) {
      state.SkipWithError("el programa mínimo no arrancó su bucle de cuadros");
    } else {
      std::vector<double> us, solo, suelo;
      for (auto _ : state) {
        const auto a = Clock::now();
        b->evento(s->window->id(), window_event::RedrawRequested{});
        loop.pasada();
        const auto t = Clock::now() - a;
        us.push_back(micros(t));
        state.SetIterationTime(std::chrono::duration<double>(t).count());
        const auto c = Clock::now();
        if (auto frame = s->surface->acquire()) s->surface->present(std::move(*frame), s->hal);
        solo.push_back(micros(Clock::now() - c));
        if (auto m = minimo.cuadro()) suelo.push_back(*m);
      }
      if (VIEWS != 1) state.SkipWithError("un redibujado no tomó el camino retenido");
      const auto re = quorbel_prueba::min_mediana(us);
      const auto pr = quorbel_prueba::min_mediana(solo);
      const auto mi = quorbel_prueba::min_mediana(suelo);
      state.counters["re_min_us"] = re.min;
      state.counters["re_mediana_us"] = re.mediana;
      state.counters["solo_min_us"] = pr.min;
      state.counters["solo_mediana_us"] = pr.mediana;
      state.counters["minimo_min_us"] = mi.min;
      state.counters["minimo_mediana_us"] = mi.mediana;
      state.counters["re_razon_min"] = mi.min > 0 ? re.min / mi.min : 0.0;
      state.counters["re_razon_mediana"] = mi.mediana > 0 ? re.mediana / mi.mediana : 0.0;
      state.counters["solo_razon_min"] = mi.min > 0 ? pr.min / mi.min : 0.0;
      state.counters["solo_razon_mediana"] = mi.mediana > 0 ? pr.mediana / mi.mediana : 0.0;
      state.counters["presupuesto_razon"] = re.mediana / PRESUPUESTO_US;
      state.counters["primer_cuadro_us"] = completo;
      state.SetLabel(std::string(quorbel_hal::nombre(s->surface->present_mode())));
    }
    if (s) s->hal.esperar_inactivo();
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
}
#pragma GCC diagnostic pop

BENCHMARK(BM_RePresent)
    ->Arg(200)
    ->Arg(2000)
    ->Arg(20000)
    ->Iterations(bench_smoke::count(60))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

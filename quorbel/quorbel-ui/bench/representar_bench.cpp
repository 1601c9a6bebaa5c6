// The retained re-present of the example, under the current X display (run it under
// `xvfb-run -a`): trees of 200, 2,000 and 20,000 nodes, laid out, painted and shown
// once, then redrawn again and again without a message, so that every redraw takes
// the retained road (no view, no layout, no painting). Each redraw is timed from the
// redraw request to the return of the present; the counters are the median and the
// 90th percentile in microseconds and the median's share of the 60 Hz budget
// (16,667 µs). Beside them, interleaved with the re-presents: a bare present of the
// same surface (acquire, then present what the window's texture holds, nothing
// uploaded), the floor any re-present stands on; the median of each re-present's
// excess over the bare present after it, with its share of the budget (what the
// re-present costs of its own where presenting itself is slow, as under a software
// Vulkan driver); and the full frame that showed the tree first.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=RePresent

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "../../examples/ejemplo_app.hpp"
#include "proceso_hijo.hpp"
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
    if (!s || !s->frame.render_cache) {
      state.SkipWithError("el primer cuadro no se mostró");
    } else {
      std::vector<double> us, suelo, exceso;
      for (auto _ : state) {
        const auto a = Clock::now();
        b->evento(s->window->id(), window_event::RedrawRequested{});
        loop.pasada();
        const auto t = Clock::now() - a;
        us.push_back(micros(t));
        state.SetIterationTime(std::chrono::duration<double>(t).count());
        const auto c = Clock::now();
        if (auto frame = s->surface->acquire()) s->surface->present(std::move(*frame), s->hal);
        suelo.push_back(micros(Clock::now() - c));
        exceso.push_back(us.back() - suelo.back());
      }
      if (VIEWS != 1) state.SkipWithError("un redibujado no tomó el camino retenido");
      std::sort(us.begin(), us.end());
      const double mediana = us[us.size() / 2];
      state.counters["mediana_us"] = mediana;
      state.counters["p90_us"] = us[us.size() * 9 / 10];
      state.counters["presupuesto_us"] = PRESUPUESTO_US;
      state.counters["ratio"] = mediana / PRESUPUESTO_US;
      std::sort(suelo.begin(), suelo.end());
      state.counters["solo_present_us"] = suelo[suelo.size() / 2];
      std::sort(exceso.begin(), exceso.end());
      state.counters["sobre_present_us"] = exceso[exceso.size() / 2];
      state.counters["ratio_sobre_present"] = exceso[exceso.size() / 2] / PRESUPUESTO_US;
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
    ->Iterations(60)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

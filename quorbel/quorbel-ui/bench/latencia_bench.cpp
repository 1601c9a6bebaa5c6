// Key-to-screen latency, under the current X display (run it under `xvfb-run -a`):
// a key press injected with XTEST into the example's focused window, until the
// pixels of its typing line have changed on the X server. 50 presses, alternating a
// letter (which the line shows) and Backspace (which takes it away again), each one
// message, one full frame and one present. The counters are the median, the 90th
// percentile and the extremes in milliseconds, and their ratios to the 60 Hz frame.
// Between the presses, one frame each of the minimal SDL2+Vulkan program's frame loop
// (`suelo_minimo.hpp`: fill, upload, copy, present) gives the floor beside them.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Latencia

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "layout_ejemplo.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "suelo_minimo.hpp"
// Last: Xlib's macros (None, Status, ...) would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "huella_x11.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Reloj = std::chrono::steady_clock;

// The example's last text line, where typed text shows: its top and height.
std::optional<std::pair<int, int>> linea_de_escritura() {
  const auto e = quorbel_prueba::ejemplo_montado();
  if (!e || e->mounted.nodes.empty()) return std::nullopt;
  const auto r = e->layout.get(e->mounted.nodes.back().layout_id);
  if (!r) return std::nullopt;
  return std::pair{static_cast<int>(r->y), static_cast<int>(r->h) + 1};
}

void BM_LatenciaTeclaACuadro(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  const auto linea = linea_de_escritura();
  if (!linea) {
    state.SkipWithError("sin layout del ejemplo");
    return;
  }
  std::string plantilla = (fs::temp_directory_path() / "quorbel-latencia-XXXXXX").string();
  if (::mkdtemp(plantilla.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  {
    // The minimal program's window first: the example's, mapped after it, stacks
    // above it, so the pixels read back from the example's window are its own.
    quorbel_prueba::SueloMinimo minimo(quorbel_prueba::entorno_hijo(true, {}, plantilla));
    // The example prints every message: not into the benchmark's report.
    quorbel_prueba::Hijo hijo({QUORBEL_EJEMPLO},
                              quorbel_prueba::entorno_hijo(true, {"QUORBEL_TIMING=1"}, plantilla),
                              quorbel_prueba::Salida::Descartada);
    Display* d = XOpenDisplay(nullptr);
    std::vector<double> ms, suelo_ms;
    if (d != nullptr && hijo.vivo() && hijo.espera_texto("primer-present", 60s)) {
      const auto ids = outside_tool::run_tool(
          {"xdotool", "search", "--all", "--pid", std::to_string(hijo.pid()), "--name", "^vormo$"});
      // The loop below is not entered once skipped.
      if (ids.exit_code == -1) state.SkipWithError(ids.error.c_str());
      const Window w = static_cast<Window>(std::stoul(ids.out.empty() ? "0" : ids.out));
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
      XSync(d, False);
      std::this_thread::sleep_for(200ms);
      const KeyCode teclas[] = {XKeysymToKeycode(d, XK_a), XKeysymToKeycode(d, XK_BackSpace)};
      for (auto _ : state) {
        for (int i = 0; i < 50; ++i) {
          const std::uint64_t antes = quorbel_prueba::huella_filas(d, w, linea->first, linea->second);
          const KeyCode k = teclas[i % 2];
          const auto t0 = Reloj::now();
          XTestFakeKeyEvent(d, k, True, CurrentTime);
          XFlush(d);
          const auto limite = t0 + 5s;
          while (quorbel_prueba::huella_filas(d, w, linea->first, linea->second) == antes &&
                 Reloj::now() < limite) {
          }
          const std::chrono::duration<double, std::milli> t = Reloj::now() - t0;
          XTestFakeKeyEvent(d, k, False, CurrentTime);
          XFlush(d);
          ms.push_back(t.count());
          // The release is no message; let the window settle before the next press.
          std::this_thread::sleep_for(30ms);
          if (auto t = minimo.cuadro()) suelo_ms.push_back(*t / 1000.0);
        }
        std::vector<double> orden = ms;
        std::sort(orden.begin(), orden.end());
        state.SetIterationTime(orden[orden.size() / 2] / 1000.0);
        state.counters["mediana_ms"] = (orden[24] + orden[25]) / 2;
        state.counters["p90_ms"] = orden[44];
        state.counters["min_ms"] = orden.front();
        state.counters["max_ms"] = orden.back();
        state.counters["p90_razon_cuadro"] = orden[44] / 16.667;
        state.counters["mediana_razon_cuadro"] = (orden[24] + orden[25]) / 2 / 16.667;
        const auto m = quorbel_prueba::min_mediana(suelo_ms);
        state.counters["minimo_min_ms"] = m.min;
        state.counters["minimo_mediana_ms"] = m.mediana;
      }
    } else {
      state.SkipWithError("el ejemplo no presentó o no hay display");
    }
    if (d != nullptr) XCloseDisplay(d);
  }
  std::error_code error;
  fs::remove_all(plantilla, error);
}

BENCHMARK(BM_LatenciaTeclaACuadro)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

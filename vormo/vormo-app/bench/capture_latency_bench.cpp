// Key-to-screen latency of the notebook's capture bar, under the current X display
// (run it under `xvfb-run -a`): the program with 1,000 notes (their vectors stored),
// a key press injected with XTEST into its focused window, until the pixels of the
// capture bar's rows have changed on the X server. 50 presses, alternating a letter
// (which the bar shows) and Backspace (which takes it away again). The counters are
// the median, the 90th percentile and the extremes in milliseconds, and their ratios
// to the 60 Hz frame.
//
//   xvfb-run -a build/vormo/vormo-app/vormo-app_bench --benchmark_filter=CaptureBar

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include "notebook_fixture.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "ventana_ejemplo.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/panels.hpp"
// Last: Xlib's macros (None, Status, ...) would clash with the toolkit's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "huella_x11.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vormo_app::modelo::Model;
using Clock = std::chrono::steady_clock;

constexpr const char* CAPTURE_NAME = "bota la idea aquí…  (Enter la anuda al aire)";

void BM_CaptureBarKeyToScreen(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  outside_tool::ScratchDir data{fs::temp_directory_path()};
  fs::create_directories(data.path() / "vormo");
  Model model =
      vormo_bench::notebook_of(data.path() / "vormo" / "notes.bin", static_cast<int>(state.range(0)));
  if (!vormo_bench::save_now(model)) {
    state.SkipWithError("no se pudo guardar el cuaderno");
    return;
  }
  vormo_app::panels::ViewTables tables;
  auto laid = quorbel_widget_testing::lay_out(vormo_app::panels::main_view(model, tables).into_node(), 1280, 760);
  const auto bar = laid.find(CAPTURE_NAME);
  if (!bar) {
    state.SkipWithError("sin barra de captura");
    return;
  }
  const auto r = laid.rect(*bar);
  const int top = static_cast<int>(r.y), height = static_cast<int>(r.h) + 1;
  const auto env = quorbel_prueba::entorno_hijo(true,
                                                {"QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data.path().string(),
                                                 "XDG_RUNTIME_DIR=" + data.path().string()},
                                                data.path());
  quorbel_prueba::Hijo program({VORMO_PROGRAM}, env, quorbel_prueba::Salida::Descartada);
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr || !program.vivo() || !program.espera_texto("primer-present", 120s)) {
    state.SkipWithError("el programa no mostró su ventana");
    if (d != nullptr) XCloseDisplay(d);
    return;
  }
  const std::string window = quorbel_prueba::ventana_de(program);
  const Window w = static_cast<Window>(std::stoul(window.empty() ? "0" : window));
  // A click in the bar gives it the keyboard focus.
  quorbel_prueba::salida({"xdotool", "windowfocus", "--sync", window, "mousemove", "--window", window,
                          std::to_string(static_cast<int>(r.x + r.w / 2)),
                          std::to_string(static_cast<int>(r.y + r.h / 2)), "click", "1"});
  std::this_thread::sleep_for(300ms);
  const KeyCode keys[] = {XKeysymToKeycode(d, XK_a), XKeysymToKeycode(d, XK_BackSpace)};
  for (auto _ : state) {
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
      const std::uint64_t before = quorbel_prueba::huella_filas(d, w, top, height);
      const KeyCode k = keys[i % 2];
      const auto t0 = Clock::now();
      XTestFakeKeyEvent(d, k, True, CurrentTime);
      XFlush(d);
      const auto limit = t0 + 5s;
      while (quorbel_prueba::huella_filas(d, w, top, height) == before && Clock::now() < limit) {
      }
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      XTestFakeKeyEvent(d, k, False, CurrentTime);
      XFlush(d);
      // The release is no message; let the window settle before the next press.
      std::this_thread::sleep_for(30ms);
    }
    std::sort(ms.begin(), ms.end());
    state.SetIterationTime(ms[ms.size() / 2] / 1000.0);
    state.counters["mediana_ms"] = (ms[24] + ms[25]) / 2;
    state.counters["p90_ms"] = ms[44];
    state.counters["min_ms"] = ms.front();
    state.counters["max_ms"] = ms.back();
    state.counters["p90_razon_cuadro"] = ms[44] / 16.667;
    state.counters["mediana_razon_cuadro"] = (ms[24] + ms[25]) / 2 / 16.667;
  }
  XCloseDisplay(d);
}

BENCHMARK(BM_CaptureBarKeyToScreen)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

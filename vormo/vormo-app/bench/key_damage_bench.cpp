// Key press to the screen in the notebook's capture bar, as the X server sees it (run
// it under `xvfb-run -a`): the program over a notebook of 1,000 or 10,000 notes (50
// cords of 10, the rest loose, every vector stored), with the note list closed or
// open, and, press by press beside it, the minimal SDL2+Vulkan program that draws a
// whole frame for each key (`minimo teclas`, the floor). Each press is an XTEST key
// into the focused (and raised) window, timed to the first XDamage notify on that
// window (quorbel-ui's `danio_x11.hpp`); before it the window must have been free of
// damage for the settle time (60 or 250 ms) plus 0 to 16 ms of jitter. Five runs,
// each a fresh start of both programs and 50 presses into each, alternating `a` and
// BackSpace in the focused capture field.
//
// Arguments: notes, list open (1) or closed (0), settle ms. Counters, milliseconds
// unless named: `p90_worst_ms` and `p90_median_ms`, the worst and the median of the
// runs' 90th percentiles, and their ratios to the 60 Hz frame (`p90_worst_frames`,
// the goal is ≤ 1); `runs_p90_within_frame` of `runs`; `median_ms` and `min_ms`
// over every press; the same of the floor (`floor_*`), and `p90_ratio` = ours / the
// floor's, run by run, at the median.
//
//   xvfb-run -a build/vormo/vormo-app/vormo-app_bench --benchmark_filter=KeyToDamage

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "min_mediana.hpp"
#include "notebook_fixture.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "vormo_app/panels.hpp"
// Last: Xlib's macros (None, Status, ...) would clash with the toolkit's names.
#include <X11/Xlib.h>

#include "danio_x11.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vormo_app::modelo::Model;

constexpr double FRAME_MS = 1000.0 / 60.0;
constexpr int CORDS = 50;
constexpr int PER_CORD = 10;
constexpr const char* CAPTURE_NAME = "bota la idea aquí…  (Enter la anuda al aire)";
constexpr const char* LIST_BUTTON = "☰ nudos";

// The window centre of the node named `name` on the main screen, laid out as the
// program lays it out.
std::optional<std::pair<int, int>> centre_of(const Model& m, const char* name) {
  auto laid = quorbel_widget_testing::lay_out(vormo_app::panels::main_view(m).into_node(), 1280, 760);
  const auto i = laid.find(name);
  if (!i) return std::nullopt;
  const auto r = laid.rect(*i);
  return std::pair{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
}

Window window_of(const quorbel_prueba::Hijo& process, const std::string& name) {
  const auto ids = outside_tool::run_tool(
      {"xdotool", "search", "--all", "--pid", std::to_string(process.pid()), "--name", name});
  if (ids.exit_code != 0 || ids.out.empty()) return 0;
  return static_cast<Window>(std::stoul(ids.out.substr(0, ids.out.find('\n'))));
}

bool click(Window w, std::pair<int, int> at) {
  const std::string id = std::to_string(w);
  return outside_tool::run_tool({"xdotool", "windowfocus", "--sync", id, "mousemove", "--window", id,
                                 std::to_string(at.first), std::to_string(at.second), "click", "1"})
             .exit_code == 0;
}

void BM_KeyToDamageInCaptureBar(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  auto x = quorbel_prueba::DanioX11::abrir();
  if (!x) {
    state.SkipWithError("el servidor X no tiene XDamage o XTEST");
    return;
  }
  const bool list_open = state.range(1) != 0;
  outside_tool::ScratchDir data{fs::temp_directory_path()};
  fs::create_directories(data.path() / "vormo");
  Model model = vormo_bench::notebook_of(data.path() / "vormo" / "notes.bin", static_cast<int>(state.range(0)),
                                         CORDS, PER_CORD);
  if (!vormo_app::estado::persist(model)) {
    state.SkipWithError("no se pudo guardar el cuaderno");
    return;
  }
  const auto list_button = centre_of(model, LIST_BUTTON);
  model.show_list = list_open;
  const auto capture = centre_of(model, CAPTURE_NAME);
  if (!list_button || !capture) {
    state.SkipWithError("sin botón de la lista o barra de captura");
    return;
  }
  const auto env = quorbel_prueba::entorno_hijo(true,
                                                {"QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data.path().string(),
                                                 "XDG_RUNTIME_DIR=" + data.path().string()},
                                                data.path());
  const quorbel_prueba::Ritmo pace{std::chrono::milliseconds(state.range(2)), 16ms};
  const auto runs = bench_smoke::count(5);
  const auto presses = static_cast<int>(bench_smoke::count(50, 2));
  for (auto _ : state) {
    std::vector<double> p90, floor_p90, all, floor_all, ratios;
    std::string error;
    for (std::int64_t run = 0; run < runs && error.empty(); ++run) {
      quorbel_prueba::Hijo floor({QUORBEL_MINIMO, "teclas"}, quorbel_prueba::entorno_hijo(true, {}, data.path()),
                                 quorbel_prueba::Salida::Descartada);
      quorbel_prueba::Hijo program({VORMO_PROGRAM}, env, quorbel_prueba::Salida::Descartada);
      if (!floor.espera_texto("listo\n", 60s) || !program.espera_texto("primer-present", 120s)) {
        error = "un programa no presentó";
        break;
      }
      const Window ours = window_of(program, "^vormo$"), theirs = window_of(floor, "^minimo$");
      if (ours == 0 || theirs == 0) {
        error = "sin ventana de un programa";
        break;
      }
      x->enfocar(ours);
      // The list opens from its header button; a click in the bar focuses the field.
      if ((list_open && !click(ours, *list_button)) || !click(ours, *capture)) {
        error = "xdotool no pudo hacer clic";
        break;
      }
      x->vigilar(ours);
      x->vigilar(theirs);
      const auto measured = quorbel_prueba::medir_teclas(*x, {ours, theirs}, presses, pace,
                                                         static_cast<std::uint32_t>(run + 1), error);
      if (!measured) break;
      const quorbel_prueba::Latencias& n = (*measured)[0];
      const quorbel_prueba::Latencias& m = (*measured)[1];
      p90.push_back(n.p90());
      floor_p90.push_back(m.p90());
      ratios.push_back(m.p90() > 0 ? n.p90() / m.p90() : 0.0);
      all.insert(all.end(), n.ms.begin(), n.ms.end());
      floor_all.insert(floor_all.end(), m.ms.begin(), m.ms.end());
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    const double worst = *std::max_element(p90.begin(), p90.end());
    const double median_p90 = quorbel_prueba::min_mediana(p90).mediana;
    state.SetIterationTime(median_p90 / 1000.0);
    state.counters["p90_worst_ms"] = worst;
    state.counters["p90_median_ms"] = median_p90;
    state.counters["p90_worst_frames"] = worst / FRAME_MS;
    state.counters["p90_median_frames"] = median_p90 / FRAME_MS;
    state.counters["runs"] = static_cast<double>(p90.size());
    state.counters["runs_p90_within_frame"] =
        static_cast<double>(std::count_if(p90.begin(), p90.end(), [](double v) { return v <= FRAME_MS; }));
    state.counters["median_ms"] = quorbel_prueba::min_mediana(all).mediana;
    state.counters["min_ms"] = quorbel_prueba::min_mediana(all).min;
    state.counters["floor_p90_worst_ms"] = *std::max_element(floor_p90.begin(), floor_p90.end());
    state.counters["floor_p90_median_ms"] = quorbel_prueba::min_mediana(floor_p90).mediana;
    state.counters["floor_median_ms"] = quorbel_prueba::min_mediana(floor_all).mediana;
    state.counters["floor_min_ms"] = quorbel_prueba::min_mediana(floor_all).min;
    state.counters["p90_ratio"] = quorbel_prueba::min_mediana(ratios).mediana;
  }
  state.counters["frame_60hz_ms"] = FRAME_MS;
}

BENCHMARK(BM_KeyToDamageInCaptureBar)
    ->ArgNames({"notes", "list", "settle_ms"})
    ->ArgsProduct({{1000, 10000}, {0, 1}, {60, 250}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

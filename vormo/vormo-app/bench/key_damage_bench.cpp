// Key press to the screen in the notebook's capture bar, as the X server sees it (run
// it under `xvfb-run -a`): the program over a notebook of 1,000 or 10,000 notes (50
// cords of 10, the rest loose, every vector stored), with the note list closed or
// open, and, press by press beside it, the minimal SDL2+Vulkan program that draws a
// whole frame for each key (`minimo teclas`, the floor). Each press is an XTEST key
// into the focused (and raised) window, timed to the first XDamage notify on that
// window (quorbel-ui's `danio_x11.hpp`); before it the window must have been free of
// damage for the settle time (60 or 250 ms) plus 0 to 16 ms of jitter. Five runs,
// each a fresh start of both programs and 50 presses into each, alternating `a` and
// BackSpace in the focused capture field. With VORMO_BENCH_ANTES naming another
// build of the program (an earlier one), each run starts it too over a copy of the
// notebook, its presses taking turns with the others: `antes_*`, and
// `antes_p90_ratio_median` = ours / that build's p90, at the median of the runs.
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

constexpr double FRAME_MS = quorbel_prueba::KeyRuns::FRAME_MS;
constexpr int CORDS = 50;
constexpr int PER_CORD = 10;
constexpr const char* CAPTURE_NAME = "bota la idea aquí…  (Enter la anuda al aire)";
constexpr const char* LIST_BUTTON = "☰ nudos";

// The window centre of the node named `name` on the main screen, laid out as the
// program lays it out.
std::optional<std::pair<int, int>> centre_of(const Model& m, const char* name) {
  vormo_app::panels::ViewTables tables;
  auto laid = quorbel_widget_testing::lay_out(vormo_app::panels::main_view(m, tables).into_node(), 1280, 760);
  const auto i = laid.find(name);
  if (!i) return std::nullopt;
  const auto r = laid.rect(*i);
  return std::pair{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
}

bool click(Window w, std::pair<int, int> at) {
  const std::string id = std::to_string(w);
  return outside_tool::run_tool({"xdotool", "windowfocus", "--sync", id, "mousemove", "--window", id,
                                 std::to_string(at.first), std::to_string(at.second), "click", "1"})
             .exit_code == 0;
}

// The X server's damage and test extensions; none, with the case skipped, without them.
std::optional<quorbel_prueba::DanioX11> open_x(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return std::nullopt;
  }
  auto x = quorbel_prueba::DanioX11::abrir();
  if (!x) state.SkipWithError("el servidor X no tiene XDamage o XTEST");
  return x;
}

// A notebook of `notes` saved where the program started over `data` opens it; none,
// with the case skipped, when it could not be saved.
std::optional<Model> saved_notebook(benchmark::State& state, const fs::path& data, int notes) {
  fs::create_directories(data / "vormo");
  Model model = vormo_bench::notebook_of(data / "vormo" / "notes.bin", notes, CORDS, PER_CORD);
  if (!vormo_bench::save_now(model)) {
    state.SkipWithError("no se pudo guardar el cuaderno");
    return std::nullopt;
  }
  return model;
}

// The program's environment: its data and runtime folders in `data`, its timing lines on.
std::vector<std::string> program_env(const fs::path& data) {
  return quorbel_prueba::entorno_hijo(
      true, {"QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data.string(), "XDG_RUNTIME_DIR=" + data.string()}, data);
}

// A started notebook program's window, made ready for the presses: focused, the
// list opened from its header button if asked, and the capture field clicked into.
Window ready_program(quorbel_prueba::DanioX11& x, const quorbel_prueba::Hijo& program, bool list_open,
                     std::pair<int, int> list_button, std::pair<int, int> capture, std::string& error) {
  const Window w = quorbel_prueba::window_of(program, "^vormo$");
  if (w == 0) {
    error = "sin ventana de un programa";
    return 0;
  }
  x.enfocar(w);
  if ((list_open && !click(w, list_button)) || !click(w, capture)) {
    error = "xdotool no pudo hacer clic";
    return 0;
  }
  return w;
}

void BM_KeyToDamageInCaptureBar(benchmark::State& state) {
  auto x = open_x(state);
  if (!x) return;
  const bool list_open = state.range(1) != 0;
  outside_tool::ScratchDir data{fs::temp_directory_path()};
  auto saved = saved_notebook(state, data.path(), static_cast<int>(state.range(0)));
  if (!saved) return;
  Model& model = *saved;
  const auto list_button = centre_of(model, LIST_BUTTON);
  model.show_list = list_open;
  const auto capture = centre_of(model, CAPTURE_NAME);
  if (!list_button || !capture) {
    state.SkipWithError("sin botón de la lista o barra de captura");
    return;
  }
  const auto env = program_env(data.path());
  // The earlier build, when named, opens a copy of the notebook: one folder takes one program.
  const auto before = quorbel_prueba::real("VORMO_BENCH_ANTES");
  const bool with_before = before && !before->empty();
  outside_tool::ScratchDir before_data{fs::temp_directory_path()};
  if (with_before) {
    fs::create_directories(before_data.path() / "vormo");
    fs::copy_file(data.path() / "vormo" / "notes.bin", before_data.path() / "vormo" / "notes.bin");
  }
  const auto before_env = program_env(before_data.path());
  const quorbel_prueba::Ritmo pace{std::chrono::milliseconds(state.range(2)), 16ms};
  const auto runs = bench_smoke::count(5);
  const auto presses = static_cast<int>(bench_smoke::count(50, 2));
  for (auto _ : state) {
    quorbel_prueba::KeyRuns key_runs, before_runs;
    std::string error;
    for (std::int64_t run = 0; run < runs && error.empty(); ++run) {
      quorbel_prueba::Hijo floor({QUORBEL_MINIMO, "teclas"}, quorbel_prueba::entorno_hijo(true, {}, data.path()),
                                 quorbel_prueba::Salida::Descartada);
      quorbel_prueba::Hijo program({VORMO_PROGRAM}, env, quorbel_prueba::Salida::Descartada);
      std::optional<quorbel_prueba::Hijo> earlier;
      if (with_before) earlier.emplace(std::vector<std::string>{*before}, before_env, quorbel_prueba::Salida::Descartada);
      if (!floor.espera_texto("listo\n", 60s) || !program.espera_texto("primer-present", 120s) ||
          (earlier && !earlier->espera_texto("primer-present", 120s))) {
        error = "un programa no presentó";
        break;
      }
      const Window theirs = quorbel_prueba::window_of(floor, "^minimo$");
      if (theirs == 0) {
        error = "sin ventana de un programa";
        break;
      }
      std::vector<Window> windows{ready_program(*x, program, list_open, *list_button, *capture, error), theirs};
      if (earlier && error.empty())
        windows.push_back(ready_program(*x, *earlier, list_open, *list_button, *capture, error));
      if (!error.empty()) break;
      for (const Window w : windows) x->vigilar(w);
      const auto measured =
          quorbel_prueba::medir_teclas(*x, windows, presses, pace, static_cast<std::uint32_t>(run + 1), error);
      if (!measured) break;
      key_runs.add((*measured)[0], (*measured)[1]);
      if (earlier) before_runs.add((*measured)[2], (*measured)[1]);
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    key_runs.report(state);
    if (with_before) {
      before_runs.report(state, "antes_");
      const double b = state.counters["antes_p90_median_ms"];
      state.counters["antes_p90_ratio_median"] = b > 0 ? state.counters["p90_median_ms"] / b : 0.0;
    }
  }
  state.counters["frame_60hz_ms"] = FRAME_MS;
}

BENCHMARK(BM_KeyToDamageInCaptureBar)
    ->ArgNames({"notes", "list", "settle_ms"})
    ->ArgsProduct({{1000, 10000}, {0, 1}, {60, 250}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Opening the note list and a search keystroke at 10,000 notes, as the X server sees
// them (run it under `xvfb-run -a`): the program over the notebook above with the list
// closed; each round clicks the list's header button (the press timed to the first
// XDamage notify on the window), waits, clicks it again to close it, four times; then
// opens the list, clicks into its search field and types 20 keys alternating `a` and
// BackSpace (each one filters all the notes again), timed the same way, after the
// settle time of 60 ms and the jitter. Five runs, each a fresh start. With
// VORMO_BENCH_ANTES naming another build of the program (an earlier one), each run
// starts that one too, taking turns at going first: `antes_*`, and `*_ratio` = ours /
// that build's, at the median.
//
// Counters, milliseconds: `open_max_ms`, `open_median_ms`, `open_min_ms` (every
// opening), `close_median_ms`, `search_p90_ms` (worst of the runs' 90th percentiles),
// `search_median_ms`, `search_max_ms`, and their ratios to the 60 Hz frame
// (`open_max_frames`, `search_max_frames`; the goal: ≤ 1).
//
//   xvfb-run -a build/vormo/vormo-app/vormo-app_bench --benchmark_filter=ListAndSearch

struct ListAndSearch {
  std::vector<double> open, close, search, search_p90;
};

constexpr const char* SEARCH_NAME = "buscar (título, cuerpo, etiquetas)";

// One run of `binary`: its openings, closings and search keys; or what went wrong.
std::optional<ListAndSearch> list_and_search_run(quorbel_prueba::DanioX11& x, const std::string& binary,
                                                 const std::vector<std::string>& env, std::pair<int, int> button,
                                                 std::pair<int, int> search, std::uint32_t seed,
                                                 std::string& error) {
  quorbel_prueba::Hijo program({binary}, env, quorbel_prueba::Salida::Descartada);
  if (!program.espera_texto("primer-present", 120s)) {
    error = "el programa no presentó";
    return std::nullopt;
  }
  const Window w = quorbel_prueba::window_of(program, "^vormo$");
  if (w == 0) {
    error = "sin ventana del programa";
    return std::nullopt;
  }
  x.enfocar(w);
  x.vigilar(w);
  ListAndSearch out;
  const auto settle = std::chrono::microseconds(60ms);
  for (std::int64_t i = 0; i < bench_smoke::count(4) * 2; ++i) {
    const auto t = x.pulsar_boton(w, button.first, button.second, settle, 20s);
    if (!t) {
      error = "un clic en la lista no llegó a la pantalla";
      return std::nullopt;
    }
    (i % 2 == 0 ? out.open : out.close).push_back(*t);
  }
  if (!x.pulsar_boton(w, button.first, button.second, settle, 20s) ||
      !x.pulsar_boton(w, search.first, search.second, settle, 20s)) {
    error = "no se pudo abrir la lista y su campo de búsqueda";
    return std::nullopt;
  }
  const quorbel_prueba::Ritmo pace{60ms, 16ms};
  const auto keys = quorbel_prueba::medir_teclas(x, {w}, static_cast<int>(bench_smoke::count(20, 2)), pace, seed, error);
  if (!keys) return std::nullopt;
  out.search = (*keys)[0].ms;
  out.search_p90.push_back((*keys)[0].p90());
  return out;
}

void report_list_and_search(benchmark::State& state, const ListAndSearch& r, const std::string& prefix) {
  const auto open = quorbel_prueba::min_mediana(r.open);
  const auto search = quorbel_prueba::min_mediana(r.search);
  const double open_max = *std::max_element(r.open.begin(), r.open.end());
  const double search_max = *std::max_element(r.search.begin(), r.search.end());
  state.counters[prefix + "open_max_ms"] = open_max;
  state.counters[prefix + "open_median_ms"] = open.mediana;
  state.counters[prefix + "open_min_ms"] = open.min;
  state.counters[prefix + "open_max_frames"] = open_max / FRAME_MS;
  state.counters[prefix + "close_median_ms"] = quorbel_prueba::min_mediana(r.close).mediana;
  state.counters[prefix + "search_p90_ms"] = *std::max_element(r.search_p90.begin(), r.search_p90.end());
  state.counters[prefix + "search_median_ms"] = search.mediana;
  state.counters[prefix + "search_min_ms"] = search.min;
  state.counters[prefix + "search_max_ms"] = search_max;
  state.counters[prefix + "search_max_frames"] = search_max / FRAME_MS;
}

void BM_ListAndSearchToDamage(benchmark::State& state) {
  auto x = open_x(state);
  if (!x) return;
  outside_tool::ScratchDir data{fs::temp_directory_path()};
  auto saved = saved_notebook(state, data.path(), static_cast<int>(state.range(0)));
  if (!saved) return;
  Model& model = *saved;
  const auto button = centre_of(model, LIST_BUTTON);
  model.show_list = true;
  const auto search = centre_of(model, SEARCH_NAME);
  if (!button || !search) {
    state.SkipWithError("sin botón de la lista o campo de búsqueda");
    return;
  }
  const auto env = program_env(data.path());
  const auto before = quorbel_prueba::real("VORMO_BENCH_ANTES");
  const bool with_before = before && !before->empty();
  for (auto _ : state) {
    ListAndSearch ours, theirs;
    std::string error;
    for (std::int64_t run = 0; run < bench_smoke::count(5) && error.empty(); ++run) {
      const int programs = with_before ? 2 : 1;
      ListAndSearch got[2];
      for (int k = 0; k < programs && error.empty(); ++k) {
        const int which = (k + static_cast<int>(run)) % programs;  // 0 ours, 1 the earlier build
        auto r = list_and_search_run(*x, which == 0 ? std::string(VORMO_PROGRAM) : *before, env, *button, *search,
                                     static_cast<std::uint32_t>(run + 1), error);
        if (r) got[which] = std::move(*r);
      }
      if (!error.empty()) break;
      for (int which = 0; which < programs; ++which) {
        ListAndSearch& into = which == 0 ? ours : theirs;
        into.open.insert(into.open.end(), got[which].open.begin(), got[which].open.end());
        into.close.insert(into.close.end(), got[which].close.begin(), got[which].close.end());
        into.search.insert(into.search.end(), got[which].search.begin(), got[which].search.end());
        into.search_p90.insert(into.search_p90.end(), got[which].search_p90.begin(), got[which].search_p90.end());
      }
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    report_list_and_search(state, ours, "");
    state.SetIterationTime(quorbel_prueba::min_mediana(ours.open).mediana / 1000.0);
    if (with_before) {
      report_list_and_search(state, theirs, "antes_");
      const auto ratio = [&](const char* name) {
        const double b = state.counters[std::string("antes_") + name];
        return b > 0 ? state.counters[name] / b : 0.0;
      };
      state.counters["open_median_ratio"] = ratio("open_median_ms");
      state.counters["open_max_ratio"] = ratio("open_max_ms");
      state.counters["search_median_ratio"] = ratio("search_median_ms");
      state.counters["search_max_ratio"] = ratio("search_max_ms");
    }
  }
  state.counters["frame_60hz_ms"] = FRAME_MS;
}

BENCHMARK(BM_ListAndSearchToDamage)
    ->ArgNames({"notes"})
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Full-frame times of the notebook's main screen, from the performance report
// of the program under the current X display (run it under `xvfb-run -a`): a
// notebook of 1,000 or 10,000 notes, 50 cords of 10 and the rest loose, every
// note's vector stored so that loading embeds nothing, the note list open, and
// every typed key a full frame. The counters are the report's means
// in microseconds (its second line, so that the list's opening is not in it); a
// frame is the report's total (view to present) and its acquire, `cuadro_us`; the
// 60 Hz budget is 16,667 µs. Three runs of the program: `total_min_us` and
// `total_mediana_us` are the minimum and the median of their mean frames. Three more
// runs, taking turns with them, draw the raster whole every frame (QUORBEL_RASTER_FULL):
// `completo_*`, and `completo_razon_mediana` = ours / whole. With VORMO_BENCH_ANTES
// naming another build of the program (an earlier one), three runs of it take turns
// too: `antes_*`, and `antes_razon_mediana` = ours / that build's.
//
//   xvfb-run -a build/vormo/vormo-app/vormo-app_bench --benchmark_filter=MainView

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <regex>

#include "bench_smoke/smoke.hpp"
#include "min_mediana.hpp"
#include "notebook_fixture.hpp"
#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "ventana_ejemplo.hpp"
#include "vormo_app/editing.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/panels.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vormo_app::modelo::Model;

constexpr int CORDS = 50;
constexpr int PER_CORD = 10;

// The window point of the header's list button, laid out as the program does.
std::optional<std::pair<int, int>> list_button(const Model& m) {
  vormo_app::panels::ViewTables tables;
  auto laid = quorbel_widget_testing::lay_out(vormo_app::panels::main_view(m, tables).into_node(), 1280, 760);
  const auto i = laid.find("☰ nudos");
  if (!i) return std::nullopt;
  const auto r = laid.rect(*i);
  return std::pair{static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2)};
}


void BM_MainViewFullFrame(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  outside_tool::ScratchDir data{fs::temp_directory_path()};
  fs::create_directories(data.path() / "vormo");
  Model model = vormo_bench::notebook_of(data.path() / "vormo" / "notes.bin",
                                         static_cast<int>(state.range(0)), CORDS, PER_CORD);
  (void)vormo_bench::save_now(model);
  const auto button = list_button(model);
  if (!button) {
    state.SkipWithError("sin botón de la lista");
    return;
  }
  // Frames per performance line: a smoke run takes two lines of a few.
  const std::string frames = std::to_string(bench_smoke::count(30, 3));
  const auto env = quorbel_prueba::entorno_hijo(
      true,
      {"QUORBEL_PERF=" + frames, "QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data.path().string(),
       "XDG_RUNTIME_DIR=" + data.path().string()},
      data.path());
  auto env_whole = env;
  env_whole.push_back("QUORBEL_RASTER_FULL=1");
  const std::regex phase(R"((view|mount|layout|paint|raster|gpu|submit|present|acquire|total) (\d+)/(\d+))");
  const std::string mark = "[quorbel-perf] n=" + frames + " ";
  // One run of the program: the phases of its second report into the counters, its
  // mean frame (acquire included) returned; or what went wrong.
  auto one_run = [&](const std::string& binary, const std::vector<std::string>& run_env,
                     const std::string& prefix) -> std::expected<double, const char*> {
    quorbel_prueba::Hijo program({binary}, run_env);
    if (!program.vivo() || !program.espera_texto("primer-present", 120s)) {
      return std::unexpected("el programa no mostró su ventana");
    }
    const std::string window = quorbel_prueba::ventana_de(program);
    quorbel_prueba::salida({"xdotool", "windowfocus", "--sync", window, "mousemove", "--window", window,
                            std::to_string(button->first), std::to_string(button->second), "click", "1"});
    std::size_t first = std::string::npos;
    std::size_t second = std::string::npos;
    for (int round = 0; round < 20 && second == std::string::npos; ++round) {
      quorbel_prueba::salida({"xdotool", "type", "--delay", "20", "una idea que tarda en llegar "});
      program.espera_texto("\x01", 300ms);
      first = program.err().find(mark);
      if (first != std::string::npos) second = program.err().find(mark, first + 1);
    }
    if (second == std::string::npos) return std::unexpected("sin segunda línea de rendimiento");
    const std::string line = program.err().substr(second, program.err().find('\n', second) - second);
    for (std::sregex_iterator m(line.begin(), line.end(), phase), end; m != end; ++m) {
      state.counters[prefix + (*m)[1].str() + "_us"] = std::stod((*m)[2].str());
    }
    const double frame = state.counters[prefix + "total_us"] + state.counters[prefix + "acquire_us"];
    state.counters[prefix + "cuadro_us"] = frame;
    return frame;
  };
  // Ours, the whole raster and, when named, the earlier build: each round runs them
  // all, starting from a different one each time.
  struct Variant {
    std::string binary;
    const std::vector<std::string>* env;
    std::string prefix;
    std::vector<double> totals;
  };
  std::vector<Variant> variants{{VORMO_PROGRAM, &env, "", {}}, {VORMO_PROGRAM, &env_whole, "completo_", {}}};
  if (const auto before = quorbel_prueba::real("VORMO_BENCH_ANTES"); before && !before->empty())
    variants.push_back({*before, &env, "antes_", {}});
  for (auto _ : state) {
    for (Variant& v : variants) v.totals.clear();
    for (std::int64_t round = 0; round < bench_smoke::count(3); ++round) {
      for (std::size_t k = 0; k < variants.size(); ++k) {
        Variant& v = variants[(k + static_cast<std::size_t>(round)) % variants.size()];
        const auto total = one_run(v.binary, *v.env, v.prefix);
        if (!total) {
          state.SkipWithError(total.error());
          return;
        }
        v.totals.push_back(*total);
      }
    }
    const auto t = quorbel_prueba::min_mediana(variants[0].totals);
    for (std::size_t k = 1; k < variants.size(); ++k) {
      const auto w = quorbel_prueba::min_mediana(variants[k].totals);
      const std::string& prefix = variants[k].prefix;
      state.counters[prefix + "min_us"] = w.min;
      state.counters[prefix + "mediana_us"] = w.mediana;
      state.counters[prefix + "razon_mediana"] = w.mediana > 0 ? t.mediana / w.mediana : 0.0;
    }
    state.SetIterationTime(t.mediana / 1e6);
    state.counters["total_min_us"] = t.min;
    state.counters["total_mediana_us"] = t.mediana;
    state.counters["presupuesto_razon_min"] = t.min / 16667.0;
    state.counters["presupuesto_razon_mediana"] = t.mediana / 16667.0;
  }
  state.counters["presupuesto_60hz_us"] = 16667;
}

BENCHMARK(BM_MainViewFullFrame)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Start-up to the first present of the program with a notebook of 10,000 notes (its
// vectors stored) beside the same program with an empty data folder: fresh processes,
// alternating and taking turns at going first, each timed from the spawn to the
// timing line of its first present. The counters are the minimum and the median of
// each in milliseconds and the ratios of the full notebook's to the empty one's.
void BM_StartupFullNotebookAgainstEmpty(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  outside_tool::ScratchDir full{fs::temp_directory_path()};
  outside_tool::ScratchDir empty{fs::temp_directory_path()};
  fs::create_directories(full.path() / "vormo");
  fs::create_directories(empty.path() / "vormo");
  Model notebook = vormo_bench::notebook_of(full.path() / "vormo" / "notes.bin",
                                            static_cast<int>(state.range(0)), CORDS, PER_CORD);
  if (!vormo_bench::save_now(notebook)) {
    state.SkipWithError("no se pudo guardar el cuaderno");
    return;
  }
  auto env_of = [](const fs::path& data) {
    return quorbel_prueba::entorno_hijo(
        true, {"QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data.string(), "XDG_RUNTIME_DIR=" + data.string()},
        data);
  };
  const auto env_full = env_of(full.path());
  const auto env_empty = env_of(empty.path());
  // Milliseconds from the spawn to the first present; none when it never came.
  auto start = [](const std::vector<std::string>& env) -> std::optional<double> {
    const auto t0 = std::chrono::steady_clock::now();
    quorbel_prueba::Hijo program({VORMO_PROGRAM}, env, quorbel_prueba::Salida::Descartada);
    if (!program.vivo() || !program.espera_texto("primer-present", 120s)) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    std::vector<double> with_notes, without;
    for (std::int64_t round = 0; round < bench_smoke::count(8); ++round) {
      const bool full_first = round % 2 == 0;
      const auto a = start(full_first ? env_full : env_empty);
      const auto b = start(full_first ? env_empty : env_full);
      if (!a || !b) {
        state.SkipWithError("el programa no presentó");
        return;
      }
      with_notes.push_back(full_first ? *a : *b);
      without.push_back(full_first ? *b : *a);
    }
    const auto f = quorbel_prueba::min_mediana(with_notes);
    const auto e = quorbel_prueba::min_mediana(without);
    state.SetIterationTime(f.mediana / 1000.0);
    state.counters["notas_min_ms"] = f.min;
    state.counters["notas_mediana_ms"] = f.mediana;
    state.counters["vacio_min_ms"] = e.min;
    state.counters["vacio_mediana_ms"] = e.mediana;
    state.counters["razon_min"] = e.min > 0 ? f.min / e.min : 0.0;
    state.counters["razon_mediana"] = e.mediana > 0 ? f.mediana / e.mediana : 0.0;
  }
}

BENCHMARK(BM_StartupFullNotebookAgainstEmpty)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Start-up to the first present, under the current X display (run it under
// `xvfb-run -a`): the toolkit's example beside a minimal SDL2+Vulkan program that
// clears and presents once. Each start is a fresh process, and the two alternate,
// start after start, taking turns at going first, so that neither gets the warmer
// caches or the quieter moments of a shared machine. The time runs from the spawn to
// the line each writes once its first present has returned. Five runs of 15 rounds
// (one start of each per round): `razon` and `razon_min` are ours / the minimal
// program's at the median and the minimum over all starts; `razon_peor_corrida` the
// worst of the runs' median ratios and `corridas_en_1_3` how many of them are ≤ 1.3
// (the goal: all). With QUORBEL_BENCH_ANTES naming another build of the example (an
// earlier one), it takes its turns too: `antes_*`, and `antes_razon` = ours / that
// build's.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Arranque

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

#include "bench_smoke/smoke.hpp"
#include "proceso_hijo.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Programa {
  const char* ruta;
  const char* linea;  // written after the first present returns
  std::vector<std::string> entorno;
};

// Seconds from the spawn to the line, or what the program said when it did not present.
std::expected<double, std::string> arrancar(const Programa& p) {
  const auto inicio = std::chrono::steady_clock::now();
  quorbel_prueba::Hijo hijo({p.ruta}, p.entorno);
  if (!hijo.vivo() || !hijo.espera_texto(p.linea, 60s)) {
    return std::unexpected(std::string(p.ruta) + " no presentó: " + hijo.err());
  }
  const std::chrono::duration<double> t = std::chrono::steady_clock::now() - inicio;
  // The process is killed as `hijo` goes out of scope, outside the measured span.
  return t.count();
}

double mediana(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_ArranqueEjemploFrenteAMinimoSdlVulkan(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  std::string plantilla = (fs::temp_directory_path() / "quorbel-arranque-XXXXXX").string();
  if (::mkdtemp(plantilla.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  // A client held for the whole run: the X server resets when its last client leaves,
  // and a program that starts during the reset cannot connect.
  Display* sesion = XOpenDisplay(nullptr);
  const Programa ejemplo{QUORBEL_EJEMPLO, "primer-present",
                         quorbel_prueba::entorno_hijo(true, {"QUORBEL_TIMING=1"}, plantilla)};
  const Programa minimo{QUORBEL_MINIMO, "presentado", quorbel_prueba::entorno_hijo(true, {}, plantilla)};
  // Another build of the example (an earlier one), when named: it takes its turns too.
  const auto antes = quorbel_prueba::real("QUORBEL_BENCH_ANTES");
  const std::string ruta_antes = antes ? *antes : std::string();
  std::vector<const Programa*> programas{&ejemplo, &minimo};
  const Programa previo{ruta_antes.c_str(), "primer-present", ejemplo.entorno};
  if (!ruta_antes.empty()) programas.push_back(&previo);
  const auto rondas = static_cast<int>(state.range(0));
  const auto corridas = bench_smoke::count(5);
  for (auto _ : state) {
    std::string error;
    auto medir = [&](const Programa& p) {
      auto t = arrancar(p);
      if (!t && error.empty()) error = t.error();
      return t.value_or(0.0);
    };
    // One round first, unmeasured: the first start of each reads its libraries from disk.
    for (const Programa* p : programas) medir(*p);
    std::vector<std::vector<double>> tiempos(programas.size());
    std::vector<double> razones_por_corrida;
    for (std::int64_t corrida = 0; corrida < corridas && error.empty(); ++corrida) {
      std::vector<std::vector<double>> de_la_corrida(programas.size());
      // Each round starts with the next program: none always runs first.
      for (int i = 0; i < rondas && error.empty(); ++i) {
        for (std::size_t k = 0; k < programas.size(); ++k) {
          const std::size_t j = (k + static_cast<std::size_t>(i)) % programas.size();
          de_la_corrida[j].push_back(medir(*programas[j]));
        }
      }
      razones_por_corrida.push_back(mediana(de_la_corrida[0]) / mediana(de_la_corrida[1]));
      for (std::size_t j = 0; j < programas.size(); ++j)
        tiempos[j].insert(tiempos[j].end(), de_la_corrida[j].begin(), de_la_corrida[j].end());
    }
    if (!error.empty()) {
      state.SkipWithError(error.c_str());
      break;
    }
    const std::vector<double>& t_ejemplo = tiempos[0];
    const std::vector<double>& t_minimo = tiempos[1];
    const double me = mediana(t_ejemplo), mm = mediana(t_minimo);
    state.SetIterationTime(me);
    state.counters["ejemplo_ms"] = me * 1000;
    state.counters["minimo_ms"] = mm * 1000;
    state.counters["razon"] = me / mm;
    const double ne = *std::min_element(t_ejemplo.begin(), t_ejemplo.end());
    const double nm = *std::min_element(t_minimo.begin(), t_minimo.end());
    state.counters["ejemplo_min_ms"] = ne * 1000;
    state.counters["minimo_min_ms"] = nm * 1000;
    state.counters["razon_min"] = ne / nm;
    state.counters["razon_peor_corrida"] =
        *std::max_element(razones_por_corrida.begin(), razones_por_corrida.end());
    state.counters["corridas"] = static_cast<double>(razones_por_corrida.size());
    state.counters["corridas_en_1_3"] = static_cast<double>(
        std::count_if(razones_por_corrida.begin(), razones_por_corrida.end(), [](double r) { return r <= 1.3; }));
    if (programas.size() > 2) {
      const double ma = mediana(tiempos[2]);
      const double na = *std::min_element(tiempos[2].begin(), tiempos[2].end());
      state.counters["antes_ms"] = ma * 1000;
      state.counters["antes_min_ms"] = na * 1000;
      state.counters["antes_razon"] = me / ma;
      state.counters["antes_razon_min"] = ne / na;
    }
  }
  if (sesion != nullptr) XCloseDisplay(sesion);
  fs::remove_all(plantilla);
}

// Five runs of 15 starts of each.
BENCHMARK(BM_ArranqueEjemploFrenteAMinimoSdlVulkan)
    ->Arg(bench_smoke::count(15))
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Per-phase times of the full frame, from the performance report of the example
// program under the current X display (run it under `xvfb-run -a`): trees of 200,
// 2,000 and 20,000 nodes, a tick every millisecond changing one text, so that every
// frame is a full frame that rasterises. The counters are the report's means in
// microseconds (the second report, so that start-up is not in it); a frame is the
// report's total (view to present) and its acquire, `cuadro_us`; the 60 Hz budget is
// 16,667 µs. The second argument makes every row a repaint boundary (1), and the
// rows also a memoised subtree (2). Three runs of the example take turns with 30
// frames of the minimal SDL2+Vulkan program's frame loop (`suelo_minimo.hpp`, the
// floor: fill, upload, copy, present, timed from before its acquire); `total_min_us`
// and `total_mediana_us` are the minimum and the median of the runs' mean frame
// (acquire included), beside the floor's and the ratios.
// Each round also runs the example with QUORBEL_RASTER_FULL, its raster drawn whole
// every frame (`completo_*`, and `completo_razon_mediana` = ours / whole). With
// QUORBEL_BENCH_ANTES naming another build of the example (an earlier one), each round
// runs it too, in turn: `antes_*`, and `antes_razon_mediana` = ours / that build's.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Cuadro

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <expected>
#include <filesystem>
#include <regex>

#include "bench_smoke/smoke.hpp"
#include "proceso_hijo.hpp"
#include "suelo_minimo.hpp"

namespace {

using namespace std::chrono_literals;

void BM_CuadroCompleto(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  const auto nodos = state.range(0);
  // Root, title, column, button with its label and the count, and two nodes per row.
  const auto filas = (nodos - 6) / 2;
  std::string config = (std::filesystem::temp_directory_path() / "quorbel-cuadro-XXXXXX").string();
  if (::mkdtemp(config.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  // Frames per performance line: a smoke run takes two lines of a few.
  const std::string cuadros = std::to_string(bench_smoke::count(30, 3));
  const auto entorno = quorbel_prueba::entorno_hijo(
      true,
      {"QUORBEL_PERF=" + cuadros, "QUORBEL_EJEMPLO_TICK_MS=1", "QUORBEL_EJEMPLO_FILAS=" + std::to_string(filas),
       "QUORBEL_EJEMPLO_BOUNDARIES=" + std::to_string(state.range(1) > 0 ? 1 : 0),
       "QUORBEL_EJEMPLO_MEMO=" + std::to_string(state.range(1) > 1 ? 1 : 0)},
      config);
  auto entorno_completo = entorno;
  entorno_completo.push_back("QUORBEL_RASTER_FULL=1");
  const std::regex fase(R"((view|mount|layout|paint|raster|gpu|submit|present|acquire|total) (\d+)/(\d+))");
  // One run of the example: the phases of its second report into the counters, its
  // mean frame (acquire included) returned; or what went wrong.
  const auto antes = quorbel_prueba::real("QUORBEL_BENCH_ANTES");
  const bool con_antes = antes && !antes->empty();
  auto una_corrida = [&](const std::vector<std::string>& env, const std::string& prefijo,
                         const std::string& programa = QUORBEL_EJEMPLO) -> std::expected<double, const char*> {
    quorbel_prueba::Hijo hijo({programa}, env);
    const std::string marca = "[quorbel-perf] n=" + cuadros + " ";
    if (!hijo.vivo() || !hijo.espera_texto(marca, 300s)) return std::unexpected("sin línea de rendimiento");
    const auto primera = hijo.err().find(marca);
    const auto limite = std::chrono::steady_clock::now() + 300s;
    // Reads on (a text that never comes, for a moment at a time) until a second line is in.
    while (hijo.err().find(marca, primera + 1) == std::string::npos &&
           std::chrono::steady_clock::now() < limite) {
      hijo.espera_texto("\x01", 200ms);
    }
    const auto inicio = hijo.err().find(marca, primera + 1);
    if (inicio == std::string::npos) return std::unexpected("sin segunda línea de rendimiento");
    const std::string linea = hijo.err().substr(inicio, hijo.err().find('\n', inicio) - inicio);
    for (std::sregex_iterator m(linea.begin(), linea.end(), fase), fin; m != fin; ++m) {
      state.counters[prefijo + (*m)[1].str() + "_us"] = std::stod((*m)[2].str());
    }
    const double cuadro = state.counters[prefijo + "total_us"] + state.counters[prefijo + "acquire_us"];
    state.counters[prefijo + "cuadro_us"] = cuadro;
    return cuadro;
  };
  for (auto _ : state) {
    std::vector<double> totales, completos, suelo, previos;
    const char* error = nullptr;
    const auto rondas = bench_smoke::count(3);
    for (int ronda = 0; ronda < rondas && error == nullptr; ++ronda) {
      {
        quorbel_prueba::SueloMinimo minimo(quorbel_prueba::entorno_hijo(true, {}, config));
        for (std::int64_t i = 0; i < bench_smoke::count(30, 2) && minimo.listo(); ++i) {
          if (auto t = minimo.cuadro()) suelo.push_back(*t);
        }
      }
      // Turns at going first, so that none always runs on a warm cache.
      const int variantes = con_antes ? 3 : 2;
      for (int k = 0; k < variantes && error == nullptr; ++k) {
        const int v = (k + ronda) % variantes;  // 0 ours, 1 whole raster, 2 the earlier build
        auto total = v == 0   ? una_corrida(entorno, "")
                     : v == 1 ? una_corrida(entorno_completo, "completo_")
                              : una_corrida(entorno, "antes_", *antes);
        if (total) {
          (v == 0 ? totales : v == 1 ? completos : previos).push_back(*total);
        } else {
          error = total.error();
        }
      }
    }
    if (error != nullptr) {
      state.SkipWithError(error);
      break;
    }
    const auto t = quorbel_prueba::min_mediana(totales);
    const auto m = quorbel_prueba::min_mediana(suelo);
    const auto c = quorbel_prueba::min_mediana(completos);
    state.counters["completo_min_us"] = c.min;
    state.counters["completo_mediana_us"] = c.mediana;
    state.counters["completo_razon_mediana"] = c.mediana > 0 ? t.mediana / c.mediana : 0.0;
    if (con_antes) {
      const auto a = quorbel_prueba::min_mediana(previos);
      state.counters["antes_min_us"] = a.min;
      state.counters["antes_mediana_us"] = a.mediana;
      state.counters["antes_razon_mediana"] = a.mediana > 0 ? t.mediana / a.mediana : 0.0;
    }
    state.SetIterationTime(t.mediana / 1e6);
    state.counters["total_min_us"] = t.min;
    state.counters["total_mediana_us"] = t.mediana;
    state.counters["minimo_min_us"] = m.min;
    state.counters["minimo_mediana_us"] = m.mediana;
    state.counters["presupuesto_razon_min"] = t.min / 16667.0;
    state.counters["presupuesto_razon_mediana"] = t.mediana / 16667.0;
    state.counters["minimo_razon_mediana"] = m.mediana > 0 ? t.mediana / m.mediana : 0.0;
  }
  state.counters["presupuesto_60hz_us"] = 16667;
  std::filesystem::remove_all(config);
}

BENCHMARK(BM_CuadroCompleto)
    ->ArgsProduct({{200, 2000, 20000}, {0, 1, 2}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

// Per-phase times of the full frame, from the performance report of the example
// program under the current X display (run it under `xvfb-run -a`): trees of 200,
// 2,000 and 20,000 nodes, a tick every millisecond changing one text, so that every
// frame is a full frame that rasterises. The counters are the report's means in
// microseconds (the second report, so that start-up is not in it); the 60 Hz budget
// is 16,667 µs. The second argument makes every row a repaint boundary (1), and the
// rows also a memoised subtree (2).
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Cuadro

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "proceso_hijo.hpp"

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
  const auto entorno = quorbel_prueba::entorno_hijo(
      true,
      {"QUORBEL_PERF=30", "QUORBEL_EJEMPLO_TICK_MS=1", "QUORBEL_EJEMPLO_FILAS=" + std::to_string(filas),
       "QUORBEL_EJEMPLO_BOUNDARIES=" + std::to_string(state.range(1) > 0 ? 1 : 0),
       "QUORBEL_EJEMPLO_MEMO=" + std::to_string(state.range(1) > 1 ? 1 : 0)},
      config);
  const std::regex fase(R"((view|mount|layout|paint|raster|gpu|present|total) (\d+)/(\d+))");
  for (auto _ : state) {
    quorbel_prueba::Hijo hijo({QUORBEL_EJEMPLO}, entorno);
    const std::string marca = "[quorbel-perf] n=30 ";
    if (!hijo.vivo() || !hijo.espera_texto(marca, 300s)) {
      state.SkipWithError("sin línea de rendimiento");
      break;
    }
    const auto primera = hijo.err().find(marca);
    const auto limite = std::chrono::steady_clock::now() + 300s;
    // Reads on (a text that never comes, for a moment at a time) until a second line is in.
    while (hijo.err().find(marca, primera + 1) == std::string::npos &&
           std::chrono::steady_clock::now() < limite) {
      hijo.espera_texto("\x01", 200ms);
    }
    const auto inicio = hijo.err().find(marca, primera + 1);
    if (inicio == std::string::npos) {
      state.SkipWithError("sin segunda línea de rendimiento");
      break;
    }
    const std::string linea = hijo.err().substr(inicio, hijo.err().find('\n', inicio) - inicio);
    for (std::sregex_iterator m(linea.begin(), linea.end(), fase), fin; m != fin; ++m) {
      state.counters[(*m)[1].str() + "_us"] = std::stod((*m)[2].str());
    }
    state.SetIterationTime(state.counters["total_us"] / 1e6);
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

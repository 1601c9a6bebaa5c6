// Start-up to the first present, under the current X display (run it under
// `xvfb-run -a`): the toolkit's example beside a minimal SDL2+Vulkan program that
// clears and presents once. Each repetition is a fresh process; the time runs from
// the spawn to the line the program writes after its first present.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Arranque

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>

#include "proceso_hijo.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

void arrancar(benchmark::State& state, const char* programa, const char* linea, std::vector<std::string> extra) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  std::string plantilla = (fs::temp_directory_path() / "quorbel-arranque-XXXXXX").string();
  if (::mkdtemp(plantilla.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const auto entorno = quorbel_prueba::entorno_hijo(true, extra, plantilla);
  for (auto _ : state) {
    const auto inicio = std::chrono::steady_clock::now();
    quorbel_prueba::Hijo hijo({programa}, entorno);
    if (!hijo.vivo() || !hijo.espera_texto(linea, 60s)) {
      state.SkipWithError("el programa no presentó");
      break;
    }
    const std::chrono::duration<double> t = std::chrono::steady_clock::now() - inicio;
    state.SetIterationTime(t.count());
    // The process is killed as `hijo` goes out of scope, outside the measured span.
  }
  fs::remove_all(plantilla);
}

void BM_ArranqueEjemplo(benchmark::State& state) {
  arrancar(state, QUORBEL_EJEMPLO, "primer-present", {"QUORBEL_TIMING=1"});
}
void BM_ArranqueMinimoSdlVulkan(benchmark::State& state) { arrancar(state, QUORBEL_MINIMO, "presentado", {}); }

BENCHMARK(BM_ArranqueEjemplo)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ArranqueMinimoSdlVulkan)->Iterations(1)->Repetitions(9)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->ReportAggregatesOnly(true);

}  // namespace

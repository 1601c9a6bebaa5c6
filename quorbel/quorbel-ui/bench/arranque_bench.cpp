// Start-up to the first present, under the current X display (run it under
// `xvfb-run -a`): the toolkit's example beside a minimal SDL2+Vulkan program that
// clears and presents once. Each start is a fresh process, and the two alternate,
// start after start, taking turns at going first, so that neither gets the warmer
// caches or the quieter moments of a shared machine. The time runs from the spawn to
// the line each writes once its first present has returned.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=Arranque

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "proceso_hijo.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Programa {
  const char* ruta;
  const char* linea;  // written after the first present returns
  std::vector<std::string> entorno;
};

// Seconds from the spawn to the line, or none when the program did not present.
std::optional<double> arrancar(const Programa& p) {
  const auto inicio = std::chrono::steady_clock::now();
  quorbel_prueba::Hijo hijo({p.ruta}, p.entorno);
  if (!hijo.vivo() || !hijo.espera_texto(p.linea, 60s)) return std::nullopt;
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
  const Programa ejemplo{QUORBEL_EJEMPLO, "primer-present",
                         quorbel_prueba::entorno_hijo(true, {"QUORBEL_TIMING=1"}, plantilla)};
  const Programa minimo{QUORBEL_MINIMO, "presentado", quorbel_prueba::entorno_hijo(true, {}, plantilla)};
  const auto pares = static_cast<int>(state.range(0));
  for (auto _ : state) {
    // One pair first, unmeasured: the first start of each reads its libraries from disk.
    bool presento = arrancar(ejemplo) && arrancar(minimo);
    std::vector<double> t_ejemplo, t_minimo;
    for (int i = 0; i < pares && presento; ++i) {
      const bool ejemplo_primero = i % 2 == 0;
      const auto a = arrancar(ejemplo_primero ? ejemplo : minimo);
      const auto b = arrancar(ejemplo_primero ? minimo : ejemplo);
      presento = a && b;
      if (!presento) break;
      t_ejemplo.push_back(ejemplo_primero ? *a : *b);
      t_minimo.push_back(ejemplo_primero ? *b : *a);
    }
    if (!presento) {
      state.SkipWithError("un programa no presentó");
      break;
    }
    const double me = mediana(t_ejemplo), mm = mediana(t_minimo);
    state.SetIterationTime(me);
    state.counters["ejemplo_ms"] = me * 1000;
    state.counters["minimo_ms"] = mm * 1000;
    state.counters["razon"] = me / mm;
  }
  fs::remove_all(plantilla);
}

// The medians of 15 starts of each.
BENCHMARK(BM_ArranqueEjemploFrenteAMinimoSdlVulkan)
    ->Arg(15)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

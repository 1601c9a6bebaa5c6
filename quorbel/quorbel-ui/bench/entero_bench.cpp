// A frame that changes the whole window, on the toolkit's window surface
// (`quorbel-ui-entero`) beside the minimal SDL2+Vulkan program (`suelo_minimo.hpp`, the
// floor), under the current X display (run it under `xvfb-run -a`). Both are child
// processes driven alike, one frame loop each, doing the same work per frame at
// 1280×760: fill the window's pixels with a shade that changes each frame, upload them
// whole, copy them to the swapchain image and present, timed by the program itself
// from before the wait for the frame's slot to the return of the present. Ours fills a
// raster of its own and uploads it through `subir_rgba8`; the minimal program fills its
// mapped buffer.
//
// Each round starts each program anew and times its first frame (`primer_*`), frames
// one right after another (`entero_*`: min, median, 90th percentile of every frame of
// every round), frames 50 ms apart, as a change made now and then (`pausado_*`), then
// the first frame after a resize to 1200×700 and the first after the resize back
// (`redimension_*`, both in one list). The rounds take turns at going first.
// `razon_*` is ours over the floor's.
//
//   xvfb-run -a build/quorbel/quorbel-ui/quorbel-ui_bench --benchmark_filter=CuadroEntero

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "proceso_hijo.hpp"
#include "suelo_minimo.hpp"

namespace {

constexpr auto PAUSA = std::chrono::milliseconds(50);

double p90(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) * 9 / 10];
}

struct Tiempos {
  std::vector<double> primer, entero, pausado, redimension;
};

// A round of one program: a new process, its first frame, `cuadros` frames one right
// after another, a quarter of that 50 ms apart, and the first frame after each of two
// resizes. False when it stopped answering.
bool ronda(std::vector<std::string> programa, std::int64_t cuadros, Tiempos& t) {
  quorbel_prueba::SueloMinimo hijo(
      quorbel_prueba::entorno_hijo(true, {}, std::filesystem::temp_directory_path()), std::move(programa));
  auto uno = [&](std::vector<double>& en) {
    auto us = hijo.cuadro();
    if (us) en.push_back(*us);
    return us.has_value();
  };
  bool bien = hijo.listo() && uno(t.primer);
  if (bien) {
    const auto seguidos = hijo.cuadros(static_cast<unsigned>(cuadros));
    t.entero.insert(t.entero.end(), seguidos.begin(), seguidos.end());
    bien = seguidos.size() == static_cast<std::size_t>(cuadros);
  }
  for (std::int64_t i = 0; i < cuadros / 4 && bien; ++i) {
    std::this_thread::sleep_for(PAUSA);
    bien = uno(t.pausado);
  }
  for (auto [w, h] : {std::pair{1200u, 700u}, std::pair{1280u, 760u}}) {
    if (!bien) break;
    bien = hijo.redimensionar(w, h) && uno(t.redimension);
  }
  return bien;
}

void contar(benchmark::State& state, const std::string& nombre, const std::vector<double>& propio,
            const std::vector<double>& minimo) {
  const auto p = quorbel_prueba::min_mediana(propio);
  const auto m = quorbel_prueba::min_mediana(minimo);
  state.counters[nombre + "_min_us"] = p.min;
  state.counters[nombre + "_mediana_us"] = p.mediana;
  state.counters[nombre + "_p90_us"] = p90(propio);
  state.counters["minimo_" + nombre + "_min_us"] = m.min;
  state.counters["minimo_" + nombre + "_mediana_us"] = m.mediana;
  state.counters["minimo_" + nombre + "_p90_us"] = p90(minimo);
  state.counters["razon_" + nombre + "_mediana"] = m.mediana > 0 ? p.mediana / m.mediana : 0.0;
  state.counters["razon_" + nombre + "_p90"] = p90(minimo) > 0 ? p90(propio) / p90(minimo) : 0.0;
}

void BM_CuadroEntero(benchmark::State& state) {
  if (!quorbel_prueba::real("DISPLAY")) {
    state.SkipWithError("sin DISPLAY: correr bajo xvfb-run -a");
    return;
  }
  const std::int64_t cuadros = bench_smoke::count(40, 4);
  for (auto _ : state) {
    Tiempos propios, minimos;
    const char* error = nullptr;
    for (int r = 0; r < bench_smoke::count(5, 1) && error == nullptr; ++r) {
      for (int k = 0; k < 2 && error == nullptr; ++k) {
        if ((k + r) % 2 == 0) {
          if (!ronda({QUORBEL_ENTERO}, cuadros, propios)) error = "el programa propio no respondió";
        } else if (!ronda({QUORBEL_MINIMO, "cuadros"}, cuadros, minimos)) {
          error = "el programa mínimo no respondió";
        }
      }
    }
    if (error != nullptr) {
      state.SkipWithError(error);
      break;
    }
    contar(state, "entero", propios.entero, minimos.entero);
    contar(state, "pausado", propios.pausado, minimos.pausado);
    contar(state, "primer", propios.primer, minimos.primer);
    contar(state, "redimension", propios.redimension, minimos.redimension);
    state.SetIterationTime(quorbel_prueba::min_mediana(propios.entero).mediana / 1e6);
  }
  state.counters["presupuesto_60hz_us"] = 16667;
}

BENCHMARK(BM_CuadroEntero)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Section colour classes over one long chain of linked sections, beside
// sorting the same section ids. The chain is the worst case for root finding
// without path shortening: each pair links the first section to the next one,
// and ids fall along the chain so every join hangs the old root under the new.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "dravo_seccion/color.hpp"

namespace {

using dravo_seccion::Uuid;
using dravo_seccion::color::ClasesSeccion;
using dravo_seccion::color::Lienzo;
using dravo_seccion::color::ParAtomos;

Uuid counter_id(std::uint64_t n, std::uint8_t tag) {
  Uuid u;
  u.bytes[0] = tag;
  for (int i = 0; i < 8; ++i) u.bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
  return u;
}

struct Chain {
  std::vector<Uuid> atomos;
  dravo_seccion::Secciones secciones;
  std::vector<Uuid> section_ids;
  std::vector<ParAtomos> pares;

  explicit Chain(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      const Uuid atomo = counter_id(i, 0x01);
      const Uuid seccion = counter_id(n - i, 0x02);  // falling along the chain
      atomos.push_back(atomo);
      section_ids.push_back(seccion);
      secciones.etiquetar(atomo, seccion);
      if (i > 0) pares.push_back({atomos.front(), atomo});
    }
  }
};

void BM_SortSectionIds(benchmark::State& state) {
  const Chain chain(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto ids = chain.section_ids;
    std::sort(ids.begin(), ids.end());
    benchmark::DoNotOptimize(ids.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortSectionIds)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_ClasesLongChain(benchmark::State& state) {
  const Chain chain(static_cast<std::size_t>(state.range(0)));
  const Lienzo lienzos[] = {{chain.atomos, chain.secciones}};
  for (auto _ : state) {
    auto clases = ClasesSeccion::nueva(lienzos, chain.pares);
    if (clases.total != 1) state.SkipWithError("the chain must be one class");
    benchmark::DoNotOptimize(clases);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ClasesLongChain)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

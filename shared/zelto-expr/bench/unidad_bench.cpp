// Unit lookup: `buscar` for a catalogue hit, a prefixed hit, a currency and a
// miss, beside a hash map from the same names to ready units; and parsing a
// compound unit text beside looking its three names up in that map.

#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <unordered_map>

#include "zelto_expr/unidad.hpp"

namespace {

using zelto_expr::unidad::Unidad;

struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Every name the benchmarks look up, resolved once.
const std::unordered_map<std::string, Unidad, Hash, std::equal_to<>>& map() {
  static const auto m = [] {
    std::unordered_map<std::string, Unidad, Hash, std::equal_to<>> out;
    for (const char* name : {"kilómetros", "kPa", "USD", "kg", "m", "s"}) {
      out.emplace(name, *zelto_expr::unidad::buscar(name));
    }
    return out;
  }();
  return m;
}

void lookup_ours(benchmark::State& state, const char* name) {
  for (auto _ : state) {
    auto u = zelto_expr::unidad::buscar(name);
    benchmark::DoNotOptimize(u);
  }
}

// A copy of the unit found, as `buscar` gives.
void lookup_map(benchmark::State& state, const char* name) {
  const auto& m = map();
  for (auto _ : state) {
    std::optional<Unidad> u;
    if (auto it = m.find(std::string_view(name)); it != m.end()) u = it->second;
    benchmark::DoNotOptimize(u);
  }
}

BENCHMARK_CAPTURE(lookup_ours, hit, "kilómetros");
BENCHMARK_CAPTURE(lookup_map, hit, "kilómetros");
BENCHMARK_CAPTURE(lookup_ours, prefixed, "kPa");
BENCHMARK_CAPTURE(lookup_map, prefixed, "kPa");
BENCHMARK_CAPTURE(lookup_ours, currency, "USD");
BENCHMARK_CAPTURE(lookup_map, currency, "USD");
BENCHMARK_CAPTURE(lookup_ours, miss, "furlongs");
BENCHMARK_CAPTURE(lookup_map, miss, "furlongs");

void BM_Parsear(benchmark::State& state) {
  for (auto _ : state) {
    auto u = zelto_expr::unidad::parsear("kg·m^2/s^2");
    benchmark::DoNotOptimize(u);
  }
}
void BM_ParsearNamesInMap(benchmark::State& state) {
  const auto& m = map();
  for (auto _ : state) {
    for (std::string_view name : {"kg", "m", "s"}) {
      auto it = m.find(name);
      benchmark::DoNotOptimize(it);
    }
  }
}
BENCHMARK(BM_Parsear);
BENCHMARK(BM_ParsearNamesInMap);

}  // namespace

/*
 * Measures cutting the largest bridge message into fragments and putting it back together, against
 * a plain copy of the same size. Each benchmark counts one whole message per iteration as its
 * bytes processed, so the three throughputs compare directly.
 */
#include <benchmark/benchmark.h>

#include <cstring>

#include "format/puente.hpp"

namespace {

using namespace format::cable;

// The baseline: one plain copy of the largest bridge message.
void BM_CopiaPlana(benchmark::State& state) {
  std::vector<std::uint8_t> mensaje(MENSAJE_PUENTE_MAXIMO, 0x5a);
  std::vector<std::uint8_t> buffer(MENSAJE_PUENTE_MAXIMO);
  for (auto _ : state) {
    std::memcpy(buffer.data(), mensaje.data(), mensaje.size());
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mensaje.size()));
}
BENCHMARK(BM_CopiaPlana);

void BM_TrocearPuente(benchmark::State& state) {
  std::vector<std::uint8_t> mensaje(MENSAJE_PUENTE_MAXIMO, 0x5a);
  for (auto _ : state) {
    auto f = trocear_puente(1, 7, mensaje);
    benchmark::DoNotOptimize(f);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mensaje.size()));
}
BENCHMARK(BM_TrocearPuente);

void BM_ArmarPuente(benchmark::State& state) {
  std::vector<std::uint8_t> mensaje(MENSAJE_PUENTE_MAXIMO, 0x5a);
  // Cut once, outside the timed loop, so that only reassembly is measured.
  const auto fragmentos = *trocear_puente(1, 7, mensaje);
  std::vector<std::uint8_t> buffer(MENSAJE_PUENTE_MAXIMO);
  for (auto _ : state) {
    // A new assembler per iteration, so no round continues from the previous one; the output
    // buffer is allocated once and reused.
    ArmadorPuente armador;
    for (const auto& f : fragmentos) benchmark::DoNotOptimize(armador.absorber(f, buffer));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mensaje.size()));
}
BENCHMARK(BM_ArmarPuente);

}  // namespace

// Log verification and the witness beside the bare signature checks under
// them, interleaved in one loop so both see the same machine state; the
// counters give each side's time per iteration and ours over the baseline's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "crypto/ed25519.hpp"
#include "fork_proof/escritor.hpp"
#include "fork_proof/testigo.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_of(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void report(benchmark::State& state, Clock::duration ours, Clock::duration base) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["base_us"] = seconds_of(base) / n * 1e6;
  state.counters["ours_us"] = seconds_of(ours) / n * 1e6;
  state.counters["ratio"] = seconds_of(ours) / seconds_of(base);
}

std::vector<std::uint8_t> payload(std::size_t i) {
  std::vector<std::uint8_t> carga(48);
  for (std::size_t k = 0; k < carga.size(); ++k) carga[k] = static_cast<std::uint8_t>(i * 31 + k);
  return carga;
}

const std::array<std::uint8_t, 32> SEED = {0x42};

// A whole log of 10,000 entries, beside 10,000 signature checks of the same
// digests (computed beforehand, so the baseline does no hashing).
void BM_VerificarLog_10000(benchmark::State& state) {
  fork_proof::Escritor escritor = fork_proof::Escritor::desde_semilla(SEED);
  for (std::size_t i = 0; i < 10'000; ++i) escritor.anexar(payload(i));
  const fork_proof::LogFirmado& log = escritor.log();
  std::vector<crypto::Hash> digests;
  for (const auto& e : log.entradas) digests.push_back(e.resumen());

  Clock::duration ours{};
  Clock::duration base{};
  for (auto _ : state) {
    auto start = Clock::now();
    const bool valid = log.verificar().has_value();
    ours += Clock::now() - start;
    if (!valid) {
      state.SkipWithError("log did not verify");
      break;
    }

    start = Clock::now();
    bool all = true;
    for (std::size_t i = 0; i < digests.size(); ++i) {
      all &= crypto::ed25519_verify(log.clave_publica, digests[i].bytes, log.entradas[i].firma);
    }
    base += Clock::now() - start;
    benchmark::DoNotOptimize(all);
  }
  report(state, ours, base);
}
BENCHMARK(BM_VerificarLog_10000)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(5));

// The witness shown a log that grew by one entry since the last call (up to
// 10,000 entries), beside checking that one entry's signature alone.
void BM_ObservarLogCreciente(benchmark::State& state) {
  fork_proof::Escritor escritor = fork_proof::Escritor::desde_semilla(SEED);
  fork_proof::testigo::Testigo testigo;
  std::size_t i = 0;

  Clock::duration ours{};
  Clock::duration base{};
  for (auto _ : state) {
    escritor.anexar(payload(i++));
    const fork_proof::LogFirmado& log = escritor.log();

    auto start = Clock::now();
    auto observed = testigo.observar_log(log);
    ours += Clock::now() - start;
    benchmark::DoNotOptimize(observed);

    start = Clock::now();
    const bool valid = log.entradas.back().verificar_firma(log.clave_publica);
    base += Clock::now() - start;
    benchmark::DoNotOptimize(valid);
  }
  report(state, ours, base);
}
BENCHMARK(BM_ObservarLogCreciente)->Unit(benchmark::kMicrosecond)->Iterations(bench_smoke::count(10'000));

}  // namespace

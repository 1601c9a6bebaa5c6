#include <benchmark/benchmark.h>

#include <vector>

#include "crypto/blake3.hpp"

namespace {

// 64 MiB in one thread: compare with `b3sum --num-threads 1` on a file of the same size.
void BM_Blake3_64MiB(benchmark::State& state) {
  std::vector<std::uint8_t> input(64u << 20);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i % 251);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::blake3(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Blake3_64MiB)->Unit(benchmark::kMillisecond);

// From small records (the common content hash) up to sizes that still fit in cache.
void BM_Blake3_BySize(benchmark::State& state) {
  std::vector<std::uint8_t> input(static_cast<std::size_t>(state.range(0)), 0x5a);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::blake3(input));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_Blake3_BySize)->Arg(64)->Arg(1024)->Arg(16384)->Arg(1 << 20);

}  // namespace

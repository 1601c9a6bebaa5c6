// Search k=8 over N vectors of d=384, beside a plain brute-force loop over the
// same vectors and a memcpy of the index's bytes (the bandwidth bound of a scan).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <unordered_map>

#include "hoska_sorel_index/vector_index.hpp"
#include "kernels.hpp"

namespace {

using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;

constexpr std::size_t DIM = 384;
constexpr std::size_t K = 8;
const ModelId MODEL{"bench", DIM, std::nullopt};

struct Corpus {
  hoska_sorel_index::VectorIndex<std::uint64_t> index{MODEL};
  std::unordered_map<std::uint64_t, std::vector<float>> plain;
  EmbeddingVector query;
};

std::vector<float> random_unit(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  std::vector<float> v(DIM);
  for (float& x : v) x = n(rng);
  const float r = hoska_sorel_index::norm(v);
  for (float& x : v) x /= r;
  return v;
}

const Corpus& corpus(std::size_t n) {
  static std::map<std::size_t, std::unique_ptr<Corpus>> cache;
  auto& slot = cache[n];
  if (!slot) {
    slot = std::make_unique<Corpus>();
    std::mt19937 rng(static_cast<unsigned>(n));
    for (std::uint64_t key = 0; key < n; ++key) {
      auto v = random_unit(rng);
      slot->plain.emplace(key, v);
      (void)slot->index.insert(key, EmbeddingVector{MODEL, std::move(v)});
    }
    slot->query = EmbeddingVector{MODEL, random_unit(rng)};
  }
  return *slot;
}

void BM_VectorIndexSearch(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto r = c.index.search(c.query, K, -1.0f);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.index.byte_size()));
  state.SetLabel(hoska_sorel_index::detail::name(hoska_sorel_index::detail::best_path()));
}

// One vector at a time, norms computed afresh, every pair kept and sorted.
void BM_BruteForceSearch(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    const float qn = hoska_sorel_index::norm(c.query.values);
    std::vector<std::pair<std::uint64_t, float>> kept;
    for (const auto& [key, values] : c.plain) {
      const float s = hoska_sorel_index::cosine_raw(c.query.values, qn, values);
      if (s >= -1.0f) kept.emplace_back(key, s);
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    kept.resize(std::min(kept.size(), K));
    benchmark::DoNotOptimize(kept);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.plain.size() * DIM * sizeof(float)));
}

void BM_MemcpyIndexBytes(benchmark::State& state) {
  const Corpus& c = corpus(static_cast<std::size_t>(state.range(0)));
  const std::size_t bytes = c.index.byte_size();
  std::vector<char> from(bytes, 1), to(bytes, 0);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_VectorIndexSearch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForceSearch)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpyIndexBytes)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The dot-product kernel alone on each CPU path this machine has, over the
// transposed layout of N vectors (what a machine without AVX-512 would run).
void BM_KernelPath(benchmark::State& state) {
  const auto paths = hoska_sorel_index::detail::supported_paths();
  const auto index = static_cast<std::size_t>(state.range(0));
  if (index >= paths.size()) {
    state.SkipWithError("path not supported here");
    return;
  }
  const auto path = paths[index];
  const std::size_t n = static_cast<std::size_t>(state.range(1));
  const std::size_t blocks = (n + 15) / 16;
  std::vector<float, hoska_sorel_index::detail::CacheLineAllocator<float>> packed(blocks * DIM * 16, 0.01f);
  std::vector<float> query(DIM, 0.5f), out(blocks * 16);
  for (auto _ : state) {
    hoska_sorel_index::detail::block_dots(path, packed.data(), blocks, DIM, query.data(), out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * packed.size() * sizeof(float)));
  state.SetLabel(hoska_sorel_index::detail::name(path));
}

BENCHMARK(BM_KernelPath)->ArgsProduct({{0, 1, 2, 3}, {100'000}})->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The memory an index takes while it grows to N vectors of d=384: the peak resident
// size of a child process that builds it (above what it started with), beside the
// vector data the index holds at the end. A store that grows by copying itself
// into a buffer twice as large holds both at its peak.
void BM_GrowthPeak(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0));
  std::mt19937 rng(5);
  std::vector<std::vector<float>> values;
  for (std::size_t i = 0; i < 64; ++i) values.push_back(random_unit(rng));
  auto resident_kb = [] {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1024.0;
  };
  double peak = 0, data = static_cast<double>(n) * DIM * sizeof(float);
  for (auto _ : state) {
    const double start = resident_kb();
    const pid_t child = fork();
    if (child == 0) {
      hoska_sorel_index::VectorIndex<std::uint64_t> index{MODEL};
      for (std::uint64_t key = 0; key < n; ++key) {
        (void)index.insert(key, EmbeddingVector{MODEL, values[key % values.size()]});
      }
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    peak = (static_cast<double>(usage.ru_maxrss) - start) * 1024.0;
  }
  state.counters["peak_mb"] = peak / 1e6;
  state.counters["data_mb"] = data / 1e6;
  state.counters["peak_ratio"] = peak / data;
}

BENCHMARK(BM_GrowthPeak)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

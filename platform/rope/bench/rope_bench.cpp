// Our rope beside libstdc++'s __gnu_cxx::crope on the same work: one insert in
// the middle (and its removal), and char<->line conversions, on texts of 1, 10 and 100 MB.
// crope counts bytes and keeps no line index, so its conversions scan.

#include <benchmark/benchmark.h>
#include <ext/rope>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "bench_smoke/smoke.hpp"
#include "rope/rope.hpp"

namespace {

constexpr std::size_t MB = 1'000'000;

// About 1 MB per step of lines of Spanish text with a few multi-byte characters.
const std::string& sample_text(std::size_t megabytes) {
  static std::size_t held = 0;
  static std::string text;
  if (held != megabytes) {
    const std::string line = "El nudo quedó suelto — resonó con la cuerda del ñandú, línea de prueba.\n";
    text.clear();
    text.reserve(megabytes * MB + line.size());
    while (text.size() < megabytes * MB) text += line;
    held = megabytes;
  }
  return text;
}

template <class R>
R& cached(std::size_t megabytes) {
  static std::size_t held = 0;
  static std::unique_ptr<R> r;
  if (held != megabytes) {
    r.reset();
    const std::string& t = sample_text(megabytes);
    r = std::make_unique<R>(t.data(), t.size());
    held = megabytes;
  }
  return *r;
}

struct Ours {
  rope::Rope r;
  Ours(const char* data, std::size_t n) : r(std::string_view(data, n)) {}
};

void BM_InsertMiddle_Ours(benchmark::State& state) {
  auto& r = cached<Ours>(static_cast<std::size_t>(state.range(0))).r;
  // Each insertion is taken back so the text keeps its size.
  const std::size_t mid = r.len_chars() / 2;
  for (auto _ : state) {
    r.insert(mid, "x");
    r.remove(mid, mid + 1);
  }
  state.counters["chunks"] = static_cast<double>(r.chunk_count());
}

void BM_InsertMiddle_Gnu(benchmark::State& state) {
  auto& r = cached<__gnu_cxx::crope>(static_cast<std::size_t>(state.range(0)));
  const std::size_t mid = r.size() / 2;
  for (auto _ : state) {
    r.insert(mid, 'x');
    r.erase(mid, 1);
  }
}

void BM_CharToLine_Ours(benchmark::State& state) {
  const auto& r = cached<Ours>(static_cast<std::size_t>(state.range(0))).r;
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.char_to_line(rng() % r.len_chars()));
  }
}

void BM_CharToLine_Gnu(benchmark::State& state) {
  const auto& r = cached<__gnu_cxx::crope>(static_cast<std::size_t>(state.range(0)));
  std::mt19937_64 rng(1);
  for (auto _ : state) {
    const std::size_t c = rng() % r.size();
    benchmark::DoNotOptimize(std::count(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(c), '\n'));
  }
}

// Queries inside one 64 KB window: the path stays in cache, so the time shows
// the tree's depth rather than memory latency.
void BM_CharToLineLocal_Ours(benchmark::State& state) {
  const auto& r = cached<Ours>(static_cast<std::size_t>(state.range(0))).r;
  std::mt19937_64 rng(3);
  const std::size_t base = r.len_chars() / 2;
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.char_to_line(base + rng() % 65536));
  }
  state.counters["height"] = static_cast<double>(r.height());
}

void BM_LineToChar_Ours(benchmark::State& state) {
  const auto& r = cached<Ours>(static_cast<std::size_t>(state.range(0))).r;
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.line_to_char(rng() % r.len_lines()));
  }
}

void BM_LineToChar_Gnu(benchmark::State& state) {
  const auto& r = cached<__gnu_cxx::crope>(static_cast<std::size_t>(state.range(0)));
  const auto lines = static_cast<std::size_t>(std::count(r.begin(), r.end(), '\n')) + 1;
  std::mt19937_64 rng(2);
  for (auto _ : state) {
    // Walk to the start of the wanted line.
    std::size_t want = rng() % lines, pos = 0;
    for (auto it = r.begin(); want > 0 && it != r.end(); ++it, ++pos) {
      if (*it == '\n') --want;
    }
    benchmark::DoNotOptimize(pos);
  }
}

void sizes(benchmark::internal::Benchmark* b) { b->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kNanosecond); }
void scan_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(bench_smoke::count(20));
}

BENCHMARK(BM_InsertMiddle_Ours)->Apply(sizes);
BENCHMARK(BM_CharToLine_Ours)->Apply(sizes);
BENCHMARK(BM_LineToChar_Ours)->Apply(sizes);
BENCHMARK(BM_CharToLineLocal_Ours)->Apply(sizes);
BENCHMARK(BM_InsertMiddle_Gnu)->Apply(sizes);
BENCHMARK(BM_CharToLine_Gnu)->Apply(scan_sizes);
BENCHMARK(BM_LineToChar_Gnu)->Apply(scan_sizes);

}  // namespace

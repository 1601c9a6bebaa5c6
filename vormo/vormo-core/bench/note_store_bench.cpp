// Encoding and decoding a notebook of 10,000 notes with 300-character bodies,
// beside memcpy of the same number of bytes. BM_CodecVsMemcpy times all of them
// interleaved in one run and prints the ratios (memcpy time / codec time, so 1.0
// is memory speed): against a copy into a new buffer, the same work of producing
// fresh memory that encode and decode do, and against a copy into a buffer that
// is already there.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "bench_smoke/smoke.hpp"
#include "vormo_core/note_store.hpp"

namespace {

using vormo_core::store::NoteStore;

// Built on the first call and shared by all the benchmarks; each calls it before its loop, so
// building the notes is never timed.
const NoteStore& notebook() {
  static const NoteStore store = [] {
    NoteStore s;
    const std::string palabras = "una idea suelta que vuelve, con ñandú y árbol; ";
    for (int i = 0; i < 10'000; ++i) {
      std::string body;
      while (body.size() < 300) body += palabras;
      // In UTF-8 the phrase takes 50 bytes, so six copies make exactly 300 and nothing is cut
      // here; a phrase of another length could be cut inside a two-byte letter.
      body.resize(300);
      s.create("nota " + std::to_string(i), std::move(body), {"tag", "otra"},
               1'700'000'000 + static_cast<std::uint64_t>(i));
    }
    return s;
  }();
  return store;
}

void BM_Encode(benchmark::State& state) {
  const NoteStore& s = notebook();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // The buffer is local to the iteration, so each pass pays for producing a new one and for
    // letting it go.
    compact::Bytes out = s.encode();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_Decode(benchmark::State& state) {
  const compact::Bytes in = notebook().encode();
  for (auto _ : state) {
    // The decoded store is destroyed at the end of each pass, inside the timed span;
    // BM_CodecVsMemcpy times the decode alone.
    auto s = NoteStore::decode(in);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const compact::Bytes in = notebook().encode();
  compact::Bytes out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read, so repeated copies into the same buffer
    // are not dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

void BM_CodecVsMemcpy(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const NoteStore& s = notebook();
  const compact::Bytes in = s.encode();
  compact::Bytes reused(in.size());
  double encode = 0, decode = 0, fresh = 0, warm = 0;
  auto seconds = [](Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
  };
  for (auto _ : state) {
    const auto t0 = Clock::now();
    compact::Bytes out = s.encode();
    benchmark::DoNotOptimize(out.data());
    const auto t1 = Clock::now();
    // Results are emptied between two clock readings, here and after the decode and the fresh
    // copy, so that work enters none of the four sums.
    out = {};
    const auto t2 = Clock::now();
    auto back = NoteStore::decode(in);
    benchmark::DoNotOptimize(back);
    const auto t3 = Clock::now();
    back = {};
    const auto t4 = Clock::now();
    compact::Bytes copy(in.begin(), in.end());
    benchmark::DoNotOptimize(copy.data());
    const auto t5 = Clock::now();
    copy = {};
    const auto t6 = Clock::now();
    std::memcpy(reused.data(), in.data(), in.size());
    benchmark::ClobberMemory();
    const auto t7 = Clock::now();
    encode += seconds(t0, t1);
    decode += seconds(t2, t3);
    fresh += seconds(t4, t5);
    warm += seconds(t6, t7);
    // Only the codec's two spans are reported as the iteration's time; the copies run in the same
    // pass but show up only in the counters.
    state.SetIterationTime(seconds(t0, t1) + seconds(t2, t3));
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["encode_ms"] = encode / n * 1e3;
  state.counters["decode_ms"] = decode / n * 1e3;
  state.counters["memcpy_new_ms"] = fresh / n * 1e3;
  state.counters["memcpy_ms"] = warm / n * 1e3;
  // Both sums cover the same passes, so the pass count cancels out: 2 ms of copying against 8 ms
  // of encoding gives 0.25.
  state.counters["encode_ratio_new"] = fresh / encode;
  state.counters["decode_ratio_new"] = fresh / decode;
  state.counters["encode_ratio"] = warm / encode;
  state.counters["decode_ratio"] = warm / decode;
}
BENCHMARK(BM_CodecVsMemcpy)->UseManualTime()->MinTime(bench_smoke::seconds(2.0))->Unit(benchmark::kMillisecond);

}  // namespace

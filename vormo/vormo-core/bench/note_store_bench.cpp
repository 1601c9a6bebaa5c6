// Encoding and decoding a notebook of 10,000 notes with 300-character bodies,
// beside memcpy of the same number of bytes.

#include <benchmark/benchmark.h>

#include <cstring>

#include "vormo_core/note_store.hpp"

namespace {

using vormo_core::store::NoteStore;

const NoteStore& notebook() {
  static const NoteStore store = [] {
    NoteStore s;
    const std::string palabras = "una idea suelta que vuelve, con ñandú y árbol; ";
    for (int i = 0; i < 10'000; ++i) {
      std::string body;
      while (body.size() < 300) body += palabras;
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
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * in.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

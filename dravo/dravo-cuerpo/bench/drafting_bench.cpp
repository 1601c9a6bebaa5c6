// Drafting a cord runs inside `update`: building a body of atoms, encoding it
// and reading it back, each beside a plain copy of the same text bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"

namespace {

// With TEXT_BYTES this makes 2,000,000 text bytes per iteration in every benchmark here.
constexpr std::size_t ATOMS = 10'000;
constexpr std::size_t TEXT_BYTES = 200;

// Built once and kept, so all the benchmarks work on the same texts.
const std::vector<std::string>& texts() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ATOMS; ++i) {
      std::string t(TEXT_BYTES, 'a');
      // Varies the letters by atom and position without randomness: text 0 begins "anan" and text
      // 1 "huhu". The pattern repeats every 26 atoms.
      for (std::size_t j = 0; j < TEXT_BYTES; ++j) t[j] = static_cast<char>('a' + (i * 7 + j * 13) % 26);
      out.push_back(std::move(t));
    }
    return out;
  }();
  return all;
}

// Groups the atoms with the body that lists their ids, so that one call encodes or decodes both.
struct Draft {
  std::vector<dravo_core::NarrativeAtom> atoms;
  dravo_cuerpo::Cuerpo cuerpo;
  COMPACT_FIELDS(atoms, cuerpo)
};

// Each atom copies its text, hashes it and draws an id from the system's random source, so all of
// that is part of the building time. Sections are normalised once, after the last atom is added.
Draft build() {
  Draft draft;
  draft.atoms.reserve(ATOMS);
  draft.cuerpo = dravo_cuerpo::Cuerpo::nuevo("vormo", "cuerda", dravo_cuerpo::Ninguna{}, 1'700'000'000);
  for (const auto& text : texts()) {
    draft.atoms.emplace_back(text, "vormo");
    draft.cuerpo.agregar(draft.atoms.back().id, 1'700'000'000);
  }
  draft.cuerpo.normalizar_secciones();
  return draft;
}

// Counts text bytes only, not ids, hashes or lengths, so the throughput figures can be set beside
// the plain copy's.
void set_text_bytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ATOMS * TEXT_BYTES));
}

void BM_MemcpyTexts(benchmark::State& state) {
  std::vector<char> out(ATOMS * TEXT_BYTES);
  for (auto _ : state) {
    char* at = out.data();
    for (const auto& text : texts()) {
      std::memcpy(at, text.data(), text.size());
      at += text.size();
    }
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read, so it cannot drop the copies.
    benchmark::ClobberMemory();
  }
  set_text_bytes(state);
}
BENCHMARK(BM_MemcpyTexts)->Unit(benchmark::kMicrosecond);

void BM_BuildBody(benchmark::State& state) {
  for (auto _ : state) {
    // The draft is destroyed at the end of each iteration, so freeing it is timed as well.
    auto draft = build();
    benchmark::DoNotOptimize(draft);
  }
  set_text_bytes(state);
}
BENCHMARK(BM_BuildBody)->Unit(benchmark::kMicrosecond);

void BM_EncodeBody(benchmark::State& state) {
  // Built before the loop, so only the encoding is timed.
  const auto draft = build();
  for (auto _ : state) {
    auto bytes = compact::encode_compact(draft);
    benchmark::DoNotOptimize(bytes.data());
  }
  set_text_bytes(state);
  // The full encoded size, taken once after timing, shows what the record adds to the text bytes.
  state.counters["encoded_bytes"] = static_cast<double>(compact::encode_compact(draft).size());
}
BENCHMARK(BM_EncodeBody)->Unit(benchmark::kMicrosecond);

void BM_DecodeBody(benchmark::State& state) {
  // One encoded record serves every iteration; building and encoding it stay outside the timing.
  const auto bytes = compact::encode_compact(build());
  for (auto _ : state) {
    auto draft = compact::decode_compact<Draft>(bytes);
    if (!draft) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(draft);
  }
  set_text_bytes(state);
}
BENCHMARK(BM_DecodeBody)->Unit(benchmark::kMicrosecond);

}  // namespace

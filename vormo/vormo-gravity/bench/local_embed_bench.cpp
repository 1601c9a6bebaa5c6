/*
 * Times local_embed at 16 dimensions on one fixed accented text, built before the timed loop, and
 * reports throughput in bytes.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "vormo_gravity/local_embed.hpp"

namespace {

// A note of 300 characters with accents, as the capture bar sends it.
std::string note_300() {
  const std::string piece = "Idea suelta: la cuerda que ata los nudos de ayer también sostiene la de mañana. ";
  std::string text;
  std::size_t chars = 0;
  for (std::size_t i = 0;; i = (i + 1) % piece.size()) {
    // UTF-8 continuation bytes have the form 10xxxxxx, so only other bytes count; breaking at the
    // 301st start keeps the 300th character whole.
    const bool starts_char = (static_cast<unsigned char>(piece[i]) & 0xC0) != 0x80;
    if (starts_char && chars++ == 300) break;
    text += piece[i];
  }
  return text;
}

void BM_LocalEmbed300(benchmark::State& state) {
  const std::string text = note_300();
  for (auto _ : state) benchmark::DoNotOptimize(vormo_gravity::local_embed(text, 16));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LocalEmbed300);

}  // namespace

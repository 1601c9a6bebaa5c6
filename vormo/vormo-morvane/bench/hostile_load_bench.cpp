// Honest fetches of a 4 MiB envelope by new peers (a new identity each: dial,
// Noise, Yamux, fetch), each started once a hostile load is in place, beside
// the same node unloaded in the same run. The loads (tests/hostile_loads.hpp):
// 130 idle connections of stock js-libp2p peers with distinct ids; 8 ids × 4
// envelope streams held paused and opened again when reset; 200 silent
// sockets from the honest peer's own address, opened again when closed; a
// churn of refused handshakes from 200 addresses; five slow readers of the
// plain-TCP server; 750 envelope streams over three connections, each with a
// full window of unread bytes. Counters per load: the honest fetch's min and
// median unloaded and loaded (ms) and their ratio, successes of 5, whether
// the node's own dial out succeeded, and resident memory before the load and
// 3 s after it left (the served node runs in this process, each newcomer in
// one of its own, the js peers in Node.js). Everything stays on loopback. A
// smoke run makes one fetch each of a small envelope beside small loads.

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

#include "bench_smoke/smoke.hpp"
#include "hostile_loads.hpp"
#include "tarv_net/behaviour.hpp"

namespace hostile_load_bench {

using hostile_loads::Figures;
using hostile_loads::Load;
using hostile_loads::Over;

const std::size_t ENVELOPE_BYTES = static_cast<std::size_t>(bench_smoke::count(4 << 20, 64 << 10));
const int FETCHES = static_cast<int>(bench_smoke::count(5));

// A load's count, smaller in a smoke run.
int many(int full, int smoke) {
  return static_cast<int>(bench_smoke::count(full, smoke));
}

const bool lan_isolated = (tarv_net::aislar_de_la_lan(), true);

void newcomers_beside(benchmark::State& state, const std::function<std::unique_ptr<Load>()>& make, Over over) {
  Figures figures;
  for (auto _ : state) {
    hostile_loads::Served served(ENVELOPE_BYTES);
    auto load = make();
    figures = hostile_loads::measure(served, *load, over, FETCHES,
                                     std::chrono::milliseconds(bench_smoke::count(3000, 100)));
    if (!figures.problem.empty()) {
      state.SkipWithError(figures.problem.c_str());
      return;
    }
    state.SetIterationTime(Figures::median(figures.loaded) / 1000.0);
  }
  state.counters["unloaded_min_ms"] = Figures::fastest(figures.unloaded);
  state.counters["unloaded_median_ms"] = Figures::median(figures.unloaded);
  state.counters["loaded_min_ms"] = Figures::fastest(figures.loaded);
  state.counters["loaded_median_ms"] = Figures::median(figures.loaded);
  state.counters["ratio"] = figures.ratio();
  state.counters["successes"] = figures.successes();
  state.counters["dial_out_ok"] = figures.dialled_out ? 1 : 0;
  state.counters["rss_before_MiB"] = figures.resident_before_kib / 1024;
  state.counters["rss_after_MiB"] = figures.resident_after_kib / 1024;
  state.SetLabel(figures.load_stats + (figures.successes() < FETCHES ? "; failed: " + figures.failures() : ""));
}

// One run each: a load is a state the node is put in, not a loop.
#define NEWCOMER_BENCHMARK(name, ...)                                                    \
  BENCHMARK_CAPTURE(newcomers_beside, name, __VA_ARGS__)                                 \
      ->Unit(benchmark::kMillisecond)                                                    \
      ->UseManualTime()                                                                  \
      ->Iterations(1)

NEWCOMER_BENCHMARK(idle_connections_130, [] { return hostile_loads::idle_connections(many(130, 4)); }, Over::Stream);
NEWCOMER_BENCHMARK(paused_streams_8x4, [] { return hostile_loads::paused_streams(many(8, 2), many(4, 2)); },
                   Over::Stream);
NEWCOMER_BENCHMARK(silent_sockets_200, [] { return hostile_loads::silent_sockets(many(200, 8)); }, Over::Stream);
NEWCOMER_BENCHMARK(refused_handshakes_200, [] { return hostile_loads::refused_handshakes(many(200, 8)); },
                   Over::Stream);
NEWCOMER_BENCHMARK(slow_tcp_readers_5, [] { return hostile_loads::slow_readers(many(5, 2)); }, Over::Tcp);
NEWCOMER_BENCHMARK(full_windows_750, [] { return hostile_loads::full_windows(many(3, 2), many(750, 8)); },
                   Over::Stream);

}  // namespace hostile_load_bench

// 100 sequential `complete` calls on one client against the in-process fake
// server: over one pooled connection, and with every answer closing its
// connection so each call connects afresh. Both batches run in every
// iteration, one after the other, timed by the same clock.

#include <benchmark/benchmark.h>

#include <chrono>

#include "bench_smoke/smoke.hpp"
#include "dravo_llm_anthropic/anthropic_client.hpp"
#include "fake_http/fake_server.hpp"

namespace {

using dravo_llm_anthropic::AnthropicClient;
using fake_http::FakeServer;
using fake_http::Reply;

// The counter names below say "per_100", so they have to change along with this number.
constexpr int CALLS = 100;
constexpr const char* ANSWER =
    R"({"id":"msg_1","type":"message","role":"assistant","content":[{"type":"text","text":"Un hilo que une )"
    R"(tres notas sobre el invierno."}],"stop_reason":"end_turn","usage":{"input_tokens":812,"output_tokens":19}})";

// Returns the wall time of one batch in seconds, with the calls made strictly one after another.
double seconds_for_batch(const AnthropicClient& client, const dravo_llm_core::ChatRequest& request) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < CALLS; ++i) {
    auto result = client.complete(request);
    // Aborts on a failed call, since an early failure would otherwise be timed as a fast answer.
    if (!result) std::abort();
    benchmark::DoNotOptimize(result);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_HundredCompletes(benchmark::State& state) {
  // Each mode has its own server, so the connection counts can be told apart at the end.
  FakeServer pooled;
  pooled.set_default(Reply::json(200, ANSWER));
  FakeServer closing;
  Reply close = Reply::json(200, ANSWER);
  close.ending = fake_http::Ending::Close;
  closing.set_default(close);

  auto made = AnthropicClient::with_api_key("sk-bench");
  if (!made) std::abort();
  // Both clients derive from the same one and differ only in endpoint; the closing behaviour lives
  // in the server's reply.
  const AnthropicClient reuse = made->with_endpoint(pooled.url("/v1/messages"));
  const AnthropicClient fresh = made->with_endpoint(closing.url("/v1/messages"));
  const auto request =
      dravo_llm_core::ChatRequest::una_vuelta(std::string(2000, 'n'), 1024).con_sistema("Eres breve.");

  double reuse_total = 0;
  double fresh_total = 0;
  for (auto _ : state) {
    // Each total grows over all iterations. The time the framework itself reports covers both
    // batches together, which is why the split is kept by hand.
    reuse_total += seconds_for_batch(reuse, request);
    fresh_total += seconds_for_batch(fresh, request);
  }
  const double runs = static_cast<double>(state.iterations());
  // Seconds become milliseconds per batch: 0.5 s over 10 iterations gives 50.
  state.counters["reuse_ms_per_100"] = 1e3 * reuse_total / runs;
  state.counters["fresh_ms_per_100"] = 1e3 * fresh_total / runs;
  // Both totals cover the same number of iterations, so no division by runs is needed.
  state.counters["fresh_over_reuse"] = fresh_total / reuse_total;
  // Read after the loop, so these are totals over the whole run and not per batch.
  state.counters["connections_fresh"] = static_cast<double>(closing.connections());
  state.counters["connections_reuse"] = static_cast<double>(pooled.connections());
}
BENCHMARK(BM_HundredCompletes)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(10));

}  // namespace

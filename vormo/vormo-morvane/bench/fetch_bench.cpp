// A 64 MiB envelope fetched from a peer by the node's envelope stream (Noise
// and Yamux over loopback), beside the plain-TCP fetch of the same envelope
// bytes, interleaved in one run: each round of either connects or opens its
// stream anew, reads the one frame and decodes the envelope.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "bench_smoke/smoke.hpp"
#include "tarv_net/behaviour.hpp"
#include "vormo_morvane/node.hpp"
#include "vormo_share/net.hpp"

namespace {

using vormo_morvane::VormoNode;

// The application's runtime: an io_context on two threads.
struct Runtime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::jthread> threads;
  Runtime() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~Runtime() { io.stop(); }
  asio::any_io_executor executor() { return io.get_executor(); }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
};
using vormo_share::Bytes;

const Bytes& envelope_bytes() {
  static const Bytes bytes = [] {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(9);
    const auto key = fesky_core::identity::Keypair::from_seed(seed);
    // 110 bytes of envelope around a body of this size make exactly the cap.
    std::string body(vormo_morvane::FRAME_CAP - 110, 'x');
    return *vormo_share::seal(key, {{"nota", std::move(body), {"t"}}}, 42)->to_bytes();
  }();
  return bytes;
}

// Built before any node.
const bool isolated = (tarv_net::aislar_de_la_lan(), true);

struct Peers {
  Runtime runtime;
  VormoNode fetcher = *VormoNode::standalone(runtime.executor());
  VormoNode server = *VormoNode::standalone(runtime.executor());
  std::string address;

  Peers() {
    // Nothing of the benchmark leaves the machine.
    address = *runtime.run(server.listen_str("/ip4/127.0.0.1/tcp/0"));
    server.run_serve([bytes = std::make_shared<const Bytes>(envelope_bytes())] { return bytes; });
  }
};

Peers& peers() {
  static Peers p;
  return p;
}

void BM_NodeStreamFetch64MiB(benchmark::State& state) {
  (void)envelope_bytes();  // sealed before the clock starts
  auto& p = peers();
  for (auto _ : state) {
    auto fetched = p.runtime.run(p.fetcher.fetch_addr_str(p.address));
    if (!fetched) state.SkipWithError(to_string(fetched.error()).c_str());
    benchmark::DoNotOptimize(fetched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope_bytes().size()));
}

void BM_PlainTcpFetch64MiB(benchmark::State& state) {
  (void)envelope_bytes();  // sealed before the clock starts
  auto listener = vormo_share::net::TcpListener::bind("127.0.0.1:0");
  const auto address = "127.0.0.1:" + std::to_string(listener->port());
  std::jthread server([&](std::stop_token stop) {
    while (!stop.stop_requested()) (void)vormo_share::net::serve_once(*listener, envelope_bytes());
  });
  for (auto _ : state) {
    auto fetched = vormo_share::net::fetch(address);
    if (!fetched) state.SkipWithError(to_string(fetched.error()).c_str());
    benchmark::DoNotOptimize(fetched);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * envelope_bytes().size()));
  server.request_stop();
  (void)vormo_share::net::fetch(address);  // wakes the last accept
}

// Real time: the work happens on the runtime's and the server's threads. Run with
// --benchmark_enable_random_interleaving=true to interleave the repetitions.
BENCHMARK(BM_PlainTcpFetch64MiB)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::count(2))->Repetitions(bench_smoke::count(3));
BENCHMARK(BM_NodeStreamFetch64MiB)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench_smoke::count(2))
    ->Repetitions(bench_smoke::count(3));

}  // namespace

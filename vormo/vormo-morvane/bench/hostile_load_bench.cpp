// An honest fetch of a 4 MiB envelope from a serving node, unloaded and under
// hostile loads made in the same run: 70 sockets that connect to the node and
// never speak, and 30 envelope streams opened by another node that never
// reads them. The server serves its bundle file as the shell does, read once
// per change of the file and shared by every stream. Counters give the process's resident memory before the load
// and its peak while the load is held (every node runs in this process).
// Everything stays on loopback.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_future.hpp>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "tarv_net/behaviour.hpp"
#include "vormo_morvane/node.hpp"
#include "vormo_share/net.hpp"

namespace hostile_load_bench {

using vormo_morvane::VormoNode;
using vormo_share::Bytes;

constexpr std::size_t ENVELOPE_BYTES = 4u << 20;
constexpr int SILENT_SOCKETS = 70;
constexpr int PAUSED_STREAMS = 30;

struct LoadRuntime {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::jthread> threads;
  LoadRuntime() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
  }
  ~LoadRuntime() { io.stop(); }
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
};

// Resident memory from /proc/self/status: "VmRSS" now, "VmHWM" the peak since the last reset.
double resident_mib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

const bool lan_isolated = (tarv_net::aislar_de_la_lan(), true);

struct ServingNode {
  LoadRuntime runtime;
  std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("vormo-hostile-bench-" + std::to_string(::getpid()) + ".vormo");
  VormoNode server = *VormoNode::standalone(runtime.io.get_executor());
  VormoNode fetcher = *VormoNode::standalone(runtime.io.get_executor());
  VormoNode hostile = *VormoNode::standalone(runtime.io.get_executor());
  std::string address;
  std::uint16_t port = 0;

  ServingNode() {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(7);
    const auto key = fesky_core::identity::Keypair::from_seed(seed);
    const auto bytes =
        *vormo_share::seal(key, {{"nota", std::string(ENVELOPE_BYTES - 110, 'x'), {"t"}}}, 42)->to_bytes();
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    address = *runtime.run(server.listen_str("/ip4/127.0.0.1/tcp/0"));
    port = libp2p::Multiaddr::parse(address)->components().at(1).port().value_or(0);
    server.run_serve([envelope = vormo_share::net::EnvelopeFile(file)] { return envelope.current(); });
  }
  ~ServingNode() { std::filesystem::remove(file); }
};

ServingNode& serving() {
  static ServingNode node;
  return node;
}

void fetch_once(benchmark::State& state, ServingNode& node) {
  auto fetched = node.runtime.run(node.fetcher.fetch_addr_str(node.address));
  if (!fetched) state.SkipWithError(to_string(fetched.error()).c_str());
  benchmark::DoNotOptimize(fetched);
}

void BM_HonestFetchUnloaded(benchmark::State& state) {
  auto& node = serving();
  fetch_once(state, node);  // connected before the clock starts
  for (auto _ : state) fetch_once(state, node);
}

void BM_HonestFetchBeside70SilentSockets(benchmark::State& state) {
  auto& node = serving();
  fetch_once(state, node);
  const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), node.port);
  for (auto _ : state) {
    state.PauseTiming();
    // Made anew each round: the node closes silent sockets after its first-bytes limit.
    std::vector<asio::ip::tcp::socket> silent;
    for (int i = 0; i < SILENT_SOCKETS; ++i) {
      silent.emplace_back(node.runtime.io);
      asio::error_code ec;
      silent.back().connect(at, ec);
    }
    state.ResumeTiming();
    fetch_once(state, node);
  }
}

// Opens streams to the server on the envelope protocol and keeps them, unread;
// runs on the opening node's strand, where its streams live.
asio::awaitable<std::vector<libp2p::Stream>> open_paused(const VormoNode& from, libp2p::PeerId to, int count) {
  std::vector<libp2p::Stream> held;
  for (int i = 0; i < count; ++i) {
    auto stream = co_await from.net()->control().open_stream(to, std::string(vormo_morvane::SOBRE_PROTOCOL));
    if (stream) held.push_back(std::move(*stream));
  }
  co_return held;
}

void BM_HonestFetchBeside30PausedStreams(benchmark::State& state) {
  auto& node = serving();
  fetch_once(state, node);
  (void)node.hostile.dial_str(node.address);
  double before = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    before = resident_mib("VmRSS");
    reset_peak();
    auto held = node.runtime.run(asio::co_spawn(node.hostile.net()->executor(),
                                                open_paused(node.hostile, node.server.peer_id(), PAUSED_STREAMS),
                                                asio::use_awaitable));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the server fills their windows
    state.ResumeTiming();
    fetch_once(state, node);
    state.PauseTiming();
    peak = resident_mib("VmHWM");
    state.counters["paused"] = static_cast<double>(held.size());
    node.runtime.run(asio::co_spawn(
        node.hostile.net()->executor(),
        [](std::vector<libp2p::Stream> streams) -> asio::awaitable<void> {
          for (auto& s : streams) s.reset();
          co_return;
        }(std::move(held)),
        asio::use_awaitable));
    state.ResumeTiming();
  }
  state.counters["rss_before_MiB"] = before;
  state.counters["rss_peak_MiB"] = peak;
}

// Real time: the work happens on the runtime's threads. Run with
// --benchmark_enable_random_interleaving=true to interleave the repetitions.
BENCHMARK(BM_HonestFetchUnloaded)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_smoke::count(5))->Repetitions(bench_smoke::count(5));
BENCHMARK(BM_HonestFetchBeside70SilentSockets)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench_smoke::count(5))
    ->Repetitions(bench_smoke::count(5));
BENCHMARK(BM_HonestFetchBeside30PausedStreams)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(bench_smoke::count(2))
    ->Repetitions(bench_smoke::count(5));

}  // namespace hostile_load_bench

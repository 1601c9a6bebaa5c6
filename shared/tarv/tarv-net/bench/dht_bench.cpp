// Time to a find_providers answer in a loopback swarm of one node and two
// js-libp2p DHT peers, beside a js peer's lookup of the same key, interleaved
// in each iteration. One js peer provides the key; the node and the other js
// peer look it up. Each clock runs from the lookup's start to its last answer
// (the js peer times its own lookup).

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "bench_smoke/smoke.hpp"
#include "crypto/hex.hpp"
#include "crypto/sha256.hpp"
#include "js_peer.hpp"
#include "tarv_net/morvane_net.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The constructor leaves either a swarm ready for lookups or a text in error, which the benchmark
// checks before it uses anything else here.
struct Swarm {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  std::shared_ptr<tarv_net::MorvaneNet> net;
  std::unique_ptr<libp2p_test::JsPeer> provider, seeker;
  // The head of a SHA-256 multihash: 0x12 names the function and 0x20 is the digest's length, 32
  // bytes. The constructor appends the digest, which makes 34 bytes.
  std::vector<std::uint8_t> key{0x12, 0x20};
  std::string error;

  // Blocks the calling thread until the coroutine ends and rethrows what it throws. Call it from
  // outside io's two threads, since a thread blocked here cannot drive the coroutine.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }

  Swarm() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    const auto digest = crypto::sha256(std::string_view("a key for the benchmark"));
    key.insert(key.end(), digest.bytes.begin(), digest.bytes.end());
    const auto node = libp2p_test::check_node();
    if (node.status != libp2p_test::NodeCheck::Status::Usable) {
      error = node.message;
      return;
    }
    auto created = tarv_net::MorvaneNet::create(io.get_executor());
    if (!created) {
      error = tarv_net::to_string(created.error());
      return;
    }
    net = *created;
    error = run(set_up());
  }

  asio::awaitable<std::string> set_up() {
    auto listened = co_await net->listen(*libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
    std::vector<std::string> dht(1, "--dht");
    auto a = co_await libp2p_test::JsPeer::start(dht);
    auto b = co_await libp2p_test::JsPeer::start(dht);
    if (!listened || !a || !b) co_return "the swarm did not start";
    provider = std::move(*a);
    seeker = std::move(*b);
    const auto ours = listened->with(libp2p::Component::p2p(net->peer_id())).to_string();
    // Both js peers dial the node. Each is asked up to 100 times, 50 ms apart (about 5 s of
    // waiting), whether its routing table holds the node, because DHT queries start from that
    // table.
    for (auto* js : {provider.get(), seeker.get()}) {
      co_await js->command(libp2p_test::dial_command(ours));
      for (int i = 0; i < 100; ++i) {
        auto in = co_await js->command(libp2p_test::in_routing_table_command(net->peer_id().to_string()));
        if (in.value("found", false)) break;
        asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
        co_await timer.async_wait(asio::use_awaitable);
      }
    }
    const auto provided = co_await provider->command(libp2p_test::provide_command(crypto::to_hex(key)));
    co_return provided.value("ok", false) ? "" : provided.dump();
  }

  // The js peers are destroyed first, in a coroutine on io, so this must happen while the threads
  // still run; both are null when construction stopped early. The node serves its listeners until
  // the runtime stops, so releasing the work guard is not enough to end io.run(), and io.stop()
  // has to come before the joins.
  ~Swarm() {
    if (provider || seeker) {
      run([&]() -> asio::awaitable<int> {
        provider.reset();
        seeker.reset();
        co_return 0;
      }());
    }
    net.reset();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }

  // Seconds to the node's answer; negative when the provider is not found.
  double ours_once() {
    const auto started = Clock::now();
    const auto found = run(net->find_providers(key));
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    return found.size() == 1 ? seconds : -1;
  }

  // Takes the js peer's own figure in milliseconds, so 12.5 becomes 0.0125 s. An answer that does
  // not list exactly one provider, or has no list, gives -1.
  double js_once() {
    const auto answer = run([&]() -> asio::awaitable<nlohmann::json> {
      co_return co_await seeker->command(libp2p_test::find_providers_command(crypto::to_hex(key)));
    }());
    return answer.value("providers", nlohmann::json::array()).size() == 1 ? answer.value("ms", 0.0) / 1000.0
                                                                          : -1;
  }
};

void BM_FindProviders(benchmark::State& state) {
  Swarm swarm;
  if (!swarm.error.empty()) {
    state.SkipWithError(swarm.error.c_str());
    return;
  }
  double ours_total = 0, js_total = 0;
  for (auto _ : state) {
    const double o = swarm.ours_once();
    const double j = swarm.js_once();
    if (o < 0 || j < 0) {
      state.SkipWithError("a lookup missed the provider");
      return;
    }
    // Only the node's time becomes the benchmark's result; the js time shows in the counters
    // alone.
    state.SetIterationTime(o);
    ours_total += o;
    js_total += j;
  }
  const double n = static_cast<double>(state.iterations());
  // The totals are in seconds: 0.5 s over 20 iterations gives 25 ms.
  state.counters["ours_ms"] = ours_total / n * 1e3;
  state.counters["js_ms"] = js_total / n * 1e3;
  state.counters["ours/js"] = ours_total / js_total;
}
BENCHMARK(BM_FindProviders)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(20));

}  // namespace

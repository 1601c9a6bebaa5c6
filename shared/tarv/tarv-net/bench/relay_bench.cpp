// 100 KiB sent through a node acting as relay, beside the same 100 KiB over a
// direct connection, interleaved in each iteration:
//   relayed - a caller whose only path to the target is a circuit through the relay;
//   direct  - a caller connected to the target itself.
// Each clock starts before the stream opens and stops when the target's
// one-byte acknowledgement of the last byte is back. All four nodes share one
// runtime of two threads on loopback. The relay's byte limit per circuit is
// lifted here (every iteration uses the same circuit); hole punching is off so
// that the circuit stays the caller's path.

#include <benchmark/benchmark.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "bench_smoke/smoke.hpp"
#include "tarv_net/morvane_net.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* SINK = "/vormo/bench/sink/1.0.0";
constexpr std::size_t BYTES = 100 * 1024;

// Reads until the other side closes, then acknowledges with one byte.
asio::awaitable<void> sink(libp2p::Stream stream) {
  std::vector<std::uint8_t> buffer(64 * 1024);
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n) co_return;
    if (*n == 0) break;
  }
  const std::uint8_t ack[1] = {1};
  (void)co_await stream.write(ack);
  stream.close_write();
}

asio::awaitable<void> serve(libp2p::IncomingStreams streams) {
  while (auto next = co_await streams.next()) {
    asio::co_spawn(co_await asio::this_coro::executor, sink(std::move(next->second)), asio::detached);
  }
}

libp2p::Multiaddr address(const std::string& text) {
  return *libp2p::Multiaddr::parse(text);
}

// Each node's DHT on a protocol of its own, so nothing but the dials below connects them.
tarv_net::NodeSettings apart(const std::string& name) {
  tarv_net::NodeSettings settings;
  settings.kademlia.protocol = "/vormo/bench/kad/" + name;
  settings.dcutr.attempts = 0;
  settings.diagnostics = [](std::string_view) {};
  settings.relay.max_circuit_bytes = std::uint64_t{1} << 40;
  return settings;
}

struct Nodes {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  std::shared_ptr<tarv_net::MorvaneNet> relay, target, relayed, direct;
  std::string error;

  Nodes() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    for (auto [slot, name] : {std::pair(&relay, "relay"), std::pair(&target, "target"),
                              std::pair(&relayed, "relayed"), std::pair(&direct, "direct")}) {
      auto made = tarv_net::MorvaneNet::create(io.get_executor(), apart(name));
      if (!made) {
        error = tarv_net::to_string(made.error());
        return;
      }
      *slot = *made;
    }
    auto incoming = target->control().accept(SINK);
    asio::co_spawn(target->executor(), serve(std::move(*incoming)), asio::detached);
    error = asio::co_spawn(io, connect(), asio::use_future).get();
  }

  asio::awaitable<std::string> connect() {
    auto at_relay = co_await relay->listen(address("/ip4/127.0.0.1/tcp/0"));
    auto at_target = co_await target->listen(address("/ip4/127.0.0.1/tcp/0"));
    if (!at_relay || !at_target) co_return "listen";
    const auto relay_address = at_relay->with(libp2p::Component::p2p(relay->peer_id())).to_string();
    auto circuit = co_await target->listen(address(relay_address + "/p2p-circuit"));
    if (!circuit) co_return tarv_net::to_string(circuit.error());
    relayed->dial(address(relay_address + "/p2p-circuit/p2p/" + target->peer_id().to_string()));
    direct->dial(at_target->with(libp2p::Component::p2p(target->peer_id())));
    asio::steady_timer tick(io);
    for (int i = 0; i < 500; ++i) {
      auto through = co_await relayed->connections();
      auto straight = co_await direct->connections();
      const bool ready = std::ranges::any_of(through, [&](const auto& c) {
        return c.peer_id == target->peer_id() && c.camino == tarv_net::Camino(tarv_net::Camino::Relevo);
      });
      if (ready && !straight.empty()) co_return "";
      tick.expires_after(std::chrono::milliseconds(10));
      co_await tick.async_wait(asio::use_awaitable);
    }
    co_return "no connections";
  }

  ~Nodes() {
    relay.reset();
    target.reset();
    relayed.reset();
    direct.reset();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }

  // Seconds for one transfer from `from` to the target, or a negative number on failure.
  double once(const std::shared_ptr<tarv_net::MorvaneNet>& from) {
    return asio::co_spawn(
               from->executor(),
               [this, from]() -> asio::awaitable<double> {
                 const std::vector<std::uint8_t> bytes(BYTES, 0x5a);
                 const auto started = Clock::now();
                 auto stream = co_await from->control().open_stream(target->peer_id(), SINK);
                 if (!stream) co_return -1;
                 auto sent = co_await stream->write(bytes);
                 if (!sent) co_return -1;
                 stream->close_write();
                 std::uint8_t ack[1];
                 auto got = co_await stream->read_exactly(ack);
                 if (!got) co_return -1;
                 co_return std::chrono::duration<double>(Clock::now() - started).count();
               }(),
               asio::use_future)
        .get();
  }
};

void BM_Transfer100KiB(benchmark::State& state) {
  Nodes nodes;
  if (!nodes.error.empty()) {
    state.SkipWithError(nodes.error.c_str());
    return;
  }
  double relayed_total = 0, direct_total = 0;
  for (auto _ : state) {
    const double r = nodes.once(nodes.relayed);
    const double d = nodes.once(nodes.direct);
    if (r < 0 || d < 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    state.SetIterationTime(r);
    relayed_total += r;
    direct_total += d;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["relayed_ms"] = relayed_total / n * 1e3;
  state.counters["direct_ms"] = direct_total / n * 1e3;
  state.counters["relayed/direct"] = relayed_total / direct_total;
}
BENCHMARK(BM_Transfer100KiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(200));

}  // namespace

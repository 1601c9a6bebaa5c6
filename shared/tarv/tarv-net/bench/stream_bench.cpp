// A new stream and one round trip of one byte on an open connection between
// two nodes, beside a new loopback TCP connection and one round trip of one
// byte, interleaved in each iteration:
//   ours - open_stream on the node's executor, write, read the echo;
//   tcp  - connect, write, read the echo, close, with blocking sockets.
// Each clock starts before the open (the connect) and stops when the echoed
// byte is back.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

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
constexpr const char* ECHO = "/vormo/echo/1.0.0";

// Owns the stream for as long as the coroutine runs. A read of zero bytes means the other side has
// closed its writing half, which ends the loop just as a failed read or write does.
asio::awaitable<void> echo(libp2p::Stream stream) {
  std::uint8_t buffer[256];
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n || *n == 0) break;
    if (!co_await stream.write(std::span(buffer, *n))) break;
  }
  stream.close_write();
}

asio::awaitable<void> serve(libp2p::IncomingStreams streams) {
  while (auto next = co_await streams.next()) {
    // Each stream gets its own coroutine, so one that stays open does not hold up the next. It
    // runs on the executor of this loop, the server's strand, where the server's streams have to
    // be used.
    asio::co_spawn(co_await asio::this_coro::executor, echo(std::move(next->second)), asio::detached);
  }
}

// Two nodes on one runtime of two threads, the second connected to the first.
struct Ours {
  asio::io_context io;
  // Keeps io.run() from returning while nothing is queued, as when the threads start before either
  // node exists.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  std::shared_ptr<tarv_net::MorvaneNet> server;
  std::shared_ptr<tarv_net::MorvaneNet> client;
  std::string error;

  Ours() {
    for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    auto a = tarv_net::MorvaneNet::create(io.get_executor());
    auto b = tarv_net::MorvaneNet::create(io.get_executor());
    if (!a || !b) {
      error = "node";
      return;
    }
    server = *a;
    client = *b;
    // The protocol is accepted before the server listens, so it is already in place when the
    // client's first stream arrives.
    auto incoming = server->control().accept(ECHO);
    asio::co_spawn(server->executor(), serve(std::move(*incoming)), asio::detached);
    error = asio::co_spawn(
                io,
                [this]() -> asio::awaitable<std::string> {
                  auto listened = co_await server->listen(*libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"));
                  if (!listened) co_return tarv_net::to_string(listened.error());
                  // dial reports nothing back, so the loop below polls the client's connections up
                  // to 500 times, 10 ms apart, and gives up after about 5 s.
                  client->dial(listened->with(libp2p::Component::p2p(server->peer_id())));
                  asio::steady_timer tick(io);
                  for (int i = 0; i < 500; ++i) {
                    if (!(co_await client->connections()).empty()) co_return "";
                    tick.expires_after(std::chrono::milliseconds(10));
                    co_await tick.async_wait(asio::use_awaitable);
                  }
                  co_return "no connection";
                }(),
                asio::use_future)
                .get();
  }

  ~Ours() {
    server.reset();
    client.reset();
    work.reset();
    io.stop();
    for (auto& t : threads) t.join();
  }

  // Seconds for one new stream and round trip, or a negative number on failure.
  double once() {
    // Runs on the client's strand, because its streams may be used only there. The closure is a
    // temporary that the coroutine reads through, and it lives long enough because get() blocks
    // within the same expression.
    return asio::co_spawn(
               client->executor(),
               [this]() -> asio::awaitable<double> {
                 const auto started = Clock::now();
                 auto stream = co_await client->control().open_stream(server->peer_id(), ECHO);
                 if (!stream) co_return -1;
                 std::uint8_t byte[1] = {0x5a};
                 if (!co_await stream->write(byte)) co_return -1;
                 if (!co_await stream->read_exactly(byte)) co_return -1;
                 // Read before close_write, so closing is not timed. The close then lets the
                 // server's echo loop read zero bytes and finish.
                 const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
                 stream->close_write();
                 co_return seconds;
               }(),
               asio::use_future)
        .get();
  }
};

// A loopback TCP server that echoes one byte per connection.
struct Tcp {
  int listener = -1;
  sockaddr_in address{};
  std::thread thread;

  Tcp() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so the kernel picks a free one. getsockname writes the
    // chosen port back into address, which once() connects to.
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener, 64);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    // Serves one connection at a time and ends when accept fails, which is how the destructor
    // stops it.
    thread = std::thread([this] {
      for (;;) {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0) return;
        std::uint8_t byte;
        if (read(c, &byte, 1) == 1) (void)!write(c, &byte, 1);
        close(c);
      }
    });
  }
  ~Tcp() {
    // On Linux, shutdown wakes a thread blocked in accept, which close alone does not do; without
    // it the join could wait forever.
    shutdown(listener, SHUT_RDWR);
    close(listener);
    thread.join();
  }

  double once() const {
    const auto started = Clock::now();
    const int c = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    // Turns off Nagle's algorithm, so that small writes are sent without waiting for earlier data
    // to be acknowledged.
    setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool ok = connect(c, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    std::uint8_t byte = 0x5a;
    // Each step runs only if the one before succeeded. The clock is read before close, as on the
    // node's side.
    ok = ok && write(c, &byte, 1) == 1 && read(c, &byte, 1) == 1;
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    close(c);
    return ok ? seconds : -1;
  }
};

void BM_NewStreamRoundTrip(benchmark::State& state) {
  Ours ours;
  Tcp tcp;
  if (!ours.error.empty()) {
    state.SkipWithError(ours.error.c_str());
    return;
  }
  double ours_total = 0, tcp_total = 0;
  for (auto _ : state) {
    const double o = ours.once();
    const double t = tcp.once();
    if (o < 0 || t < 0) {
      state.SkipWithError("a round trip failed");
      return;
    }
    state.SetIterationTime(o);
    ours_total += o;
    tcp_total += t;
  }
  const double n = static_cast<double>(state.iterations());
  // The totals are in seconds: 0.6 s over 3000 iterations gives 200 us, and beside a TCP total of
  // 0.15 s (50 us) the ratio is 4.
  state.counters["ours_us"] = ours_total / n * 1e6;
  state.counters["tcp_us"] = tcp_total / n * 1e6;
  state.counters["ours/tcp"] = ours_total / tcp_total;
}
// Manual time makes the library report what SetIterationTime was given, not its own clock, which
// would also take in the TCP round trip. The fixed iteration count keeps it from calling the
// function again with larger counts, each call building new nodes.
BENCHMARK(BM_NewStreamRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(bench_smoke::count(3000));

}  // namespace

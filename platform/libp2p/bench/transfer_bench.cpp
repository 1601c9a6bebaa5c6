// 64 MiB over one stream, three ways, interleaved in each iteration:
//   ours  - C++ to C++ over Noise and Yamux, each peer on a thread of its own;
//   raw   - a plain write/read loop on loopback TCP, one thread per end;
//   js    - js-libp2p to js-libp2p, two Node.js processes.
// Each clock starts at the first byte written on an open stream or socket and
// stops when the receiver's 8-byte count of what it got arrives back.
//
// And Noise encryption beside bare libsodium ChaCha20-Poly1305 over the same
// 64 MiB in full-size frames.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <thread>

#include "../tests/js_peer.hpp"
#include "bench_smoke/smoke.hpp"
#include "crypto/random.hpp"
#include "libp2p/noise.hpp"
#include "libp2p/tcp.hpp"

namespace {

// An exact multiple of CHUNK: 64 MiB in 64 KiB pieces is 1024 writes, so a loop that steps by
// CHUNK sends SIZE bytes and no more. Changing either constant must keep that.
constexpr std::uint64_t SIZE = 64ull << 20;
constexpr std::size_t CHUNK = 64 * 1024;
constexpr const char* SINK = "/vormo/sink/1.0.0";

using Clock = std::chrono::steady_clock;

// Takes the seconds one SIZE transfer took. SIZE over 2^20 is 64, so 0.5 s gives 128 MiB/s.
double mib_per_s(double seconds) {
  return static_cast<double>(SIZE) / (1 << 20) / seconds;
}

// An io_context on a thread of its own, for one peer.
struct PeerThread {
  // Members are built in this order, and the thread must come last: it calls io.run() at once, and
  // without the work guard already in place run() would find nothing to do and return.
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::thread thread{[this] { io.run(); }};
  ~PeerThread() {
    work.reset();
    // Dropping the guard only lets run() end once no work is left. stop() ends it even while a
    // coroutine still waits, as an accept loop does, so that join() returns. The join must come
    // before io is destroyed.
    io.stop();
    thread.join();
  }
  // Blocks the caller until the coroutine ends, and rethrows what it threw. Never call it from
  // this peer's own thread, which would wait for itself. Because it blocks, a capturing lambda
  // written in the call lives until its coroutine is done.
  template <class T>
  T run(asio::awaitable<T> task) {
    return asio::co_spawn(io, std::move(task), asio::use_future).get();
  }
};

libp2p::Identity identity(std::uint64_t seed) {
  crypto::SeededRandom random(seed);
  return std::make_shared<const crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair::generate(random));
}

// --- ours ---

asio::awaitable<void> sink(libp2p::Stream stream) {
  std::vector<std::uint8_t> buffer(CHUNK);
  std::uint64_t count = 0;
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    // A failed read and the end of the stream both end the count, and the sink answers with what
    // it has so far.
    if (!n || *n == 0) break;
    count += *n;
  }
  std::uint8_t answer[8];
  // Most significant byte first. A count of 64 MiB, 0x04000000, goes out as 00 00 00 00 04 00 00
  // 00.
  for (int i = 0; i < 8; ++i) answer[i] = static_cast<std::uint8_t>(count >> (56 - 8 * i));
  co_await stream.write(answer);
  stream.close_write();
}

// Accepts until accept fails. It holds the listener by reference, so the listener must stay in
// place while this runs. Each connection gets a coroutine of its own, so the next accept does not
// wait for it.
asio::awaitable<void> serve_sinks(libp2p::TcpListener& listener) {
  for (;;) {
    auto connection = co_await listener.accept();
    if (!connection) co_return;
    // The lambda captures nothing and takes the connection as a parameter, which the coroutine
    // keeps in its own frame. A capture would dangle, since the lambda itself is gone once this
    // statement ends.
    asio::co_spawn(
        connection->executor(),
        [](libp2p::Connection c) -> asio::awaitable<void> {
          for (;;) {
            auto stream = co_await c.accept_stream();
            if (!stream) co_return;
            asio::co_spawn(c.executor(), sink(std::move(*stream)), asio::detached);
          }
        }(*connection),
        asio::detached);
  }
}

// Seconds for one transfer into the sink, or a negative number on failure.
asio::awaitable<double> send_to_sink(libp2p::Connection connection) {
  auto stream = co_await connection.open_stream(SINK);
  if (!stream) co_return -1;
  std::vector<std::uint8_t> chunk(CHUNK, 0x5a);
  const auto started = Clock::now();
  for (std::uint64_t at = 0; at < SIZE; at += CHUNK) {
    if (!co_await stream->write(chunk)) co_return -1;
  }
  // The sink answers only after it reads the end of the stream, so without this close both ends
  // would wait for each other.
  stream->close_write();
  std::uint8_t answer[8];
  if (!co_await stream->read_exactly(answer)) co_return -1;
  co_return std::chrono::duration<double>(Clock::now() - started).count();
}

// The threads are declared first and so destroyed last, after the listener and connection that run
// on them. One connection serves all iterations; each call of once() opens a new stream on it.
struct Ours {
  PeerThread listening;
  PeerThread dialling;
  std::optional<libp2p::TcpListener> listener;
  libp2p::Connection connection;

  Ours() {
    libp2p::ConnectionOptions options;
    options.supports = [](std::string_view p) { return p == SINK; };
    listening.run([&]() -> asio::awaitable<int> {
      // Port 0 lets the system pick a free port, which the dialler then reads from addresses().
      listener.emplace(*libp2p::TcpListener::listen(co_await asio::this_coro::executor,
                                                    *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"),
                                                    identity(2), options));
      asio::co_spawn(co_await asio::this_coro::executor, serve_sinks(*listener), asio::detached);
      co_return 0;
    }());
    // Runs only after the listening side's run() has returned, so the listener is set by the time
    // this other thread reads it. A failed dial leaves a default connection, which once() catches
    // with valid().
    connection = dialling.run([&]() -> asio::awaitable<libp2p::Connection> {
      auto c = co_await libp2p::dial_tcp(co_await asio::this_coro::executor, listener->addresses()[0],
                                         identity(1));
      co_return c ? *c : libp2p::Connection{};
    }());
  }
  ~Ours() {
    // Each end is released on the thread that used it, the dialling one first, while both threads
    // still run.
    dialling.run([&]() -> asio::awaitable<int> {
      connection = {};
      co_return 0;
    }());
    listening.run([&]() -> asio::awaitable<int> {
      listener.reset();
      co_return 0;
    }());
  }
  double once() { return connection.valid() ? dialling.run(send_to_sink(connection)) : -1; }
};

// --- raw TCP ---

double raw_once() {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(server, reinterpret_cast<sockaddr*>(&address), length);
  listen(server, 1);
  // The bind asked for port 0, so this reads back the port the system chose, for connect to use.
  // The socket already listens, so a connect that comes before accept is queued.
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
  std::thread receiver([server] {
    const int s = accept(server, nullptr, nullptr);
    std::vector<std::uint8_t> buffer(CHUNK);
    std::uint64_t count = 0;
    for (;;) {
      const ssize_t n = read(s, buffer.data(), buffer.size());
      if (n <= 0) break;
      count += static_cast<std::uint64_t>(n);
    }
    std::uint8_t answer[8];
    for (int i = 0; i < 8; ++i) answer[i] = static_cast<std::uint8_t>(count >> (56 - 8 * i));
    [[maybe_unused]] const auto written = write(s, answer, sizeof answer);
    close(s);
  });
  const int client = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  // Turns off Nagle's algorithm, so a short segment does not wait for an earlier one to be
  // acknowledged.
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  double seconds = -1;
  if (connect(client, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    std::vector<std::uint8_t> chunk(CHUNK, 0x5a);
    const auto started = Clock::now();
    bool ok = true;
    for (std::uint64_t at = 0; at < SIZE && ok;) {
      const ssize_t n = write(client, chunk.data(), chunk.size());
      ok = n > 0;
      // Advances by what the kernel took, which may be less than a chunk. The max keeps a failed
      // write's -1 from wrapping to a huge unsigned number.
      at += static_cast<std::uint64_t>(std::max<ssize_t>(n, 0));
    }
    // Closes only the sending half: the receiver's read returns 0 and ends its loop, while the
    // count can still come back.
    shutdown(client, SHUT_WR);
    std::uint8_t answer[8];
    std::size_t got = 0;
    // TCP may hand over the 8 bytes in pieces, so read until all are here.
    while (ok && got < sizeof answer) {
      const ssize_t n = read(client, answer + got, sizeof answer - got);
      ok = n > 0;
      got += static_cast<std::size_t>(std::max<ssize_t>(n, 0));
    }
    if (ok) seconds = std::chrono::duration<double>(Clock::now() - started).count();
  }
  close(client);
  receiver.join();
  close(server);
  return seconds;
}

// --- js to js ---

struct Js {
  PeerThread thread;
  std::unique_ptr<libp2p_test::JsPeer> listener;
  std::unique_ptr<libp2p_test::JsPeer> dialler;
  // Empty while the js pair is usable. Once set, by a failed start or a wrong count, every later
  // once() returns -1 without trying, and the benchmark shows the text in its label.
  std::string error;

  Js() {
    const auto node = libp2p_test::check_node();
    if (node.status != libp2p_test::NodeCheck::Status::Usable) {
      error = node.message;
      return;
    }
    thread.run([&]() -> asio::awaitable<int> {
      auto a = co_await libp2p_test::JsPeer::start();
      auto b = co_await libp2p_test::JsPeer::start();
      // Both peers or neither: if one fails, the other is dropped with this coroutine's locals.
      if (!a || !b) {
        error = !a ? a.error() : b.error();
        co_return 0;
      }
      listener = std::move(*a);
      dialler = std::move(*b);
      co_return 0;
    }());
  }
  ~Js() {
    thread.run([&]() -> asio::awaitable<int> {
      listener.reset();
      dialler.reset();
      co_return 0;
    }());
  }
  double once() {
    if (!error.empty()) return -1;
    const auto answer = thread.run([&]() -> asio::awaitable<nlohmann::json> {
      co_return co_await dialler->command(libp2p_test::sink_command(listener->addresses().at(0), SIZE),
                                          std::chrono::seconds(120));
    }());
    // A missing count reads as -1 and fails too. SIZE is 2^26, which a double holds exactly, so
    // comparing with != is sound.
    if (answer.value("counted", -1.0) != static_cast<double>(SIZE)) {
      error = answer.dump();
      return -1;
    }
    // The time is the one the js side reports, so passing the command to its process is not timed
    // here: 250 ms becomes 0.25 s.
    return answer.value("ms", 0.0) / 1000.0;
  }
};

void BM_Stream64MiB(benchmark::State& state) {
  Ours ours;
  Js js;
  double ours_total = 0, raw_total = 0, js_total = 0;
  for (auto _ : state) {
    const double o = ours.once();
    const double r = raw_once();
    const double j = js.once();
    // Only a failure of ours or raw ends the benchmark. Without a usable js pair the other two are
    // still measured.
    if (o < 0 || r < 0) {
      state.SkipWithError("a transfer failed");
      return;
    }
    state.SetIterationTime(o);
    ours_total += o;
    raw_total += r;
    js_total += j > 0 ? j : 0;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["ours_MiB/s"] = mib_per_s(ours_total / n);
  state.counters["raw_MiB/s"] = mib_per_s(raw_total / n);
  // Rates are the inverse of times, so the times are divided the other way round: raw at 0.05 s
  // and ours at 0.2 s give 0.25, a quarter of raw's speed.
  state.counters["ours/raw"] = (raw_total / n) / (ours_total / n);
  if (js_total > 0) {
    state.counters["js_MiB/s"] = mib_per_s(js_total / n);
    state.counters["ours/js"] = (js_total / n) / (ours_total / n);
  } else {
    state.SetLabel("js to js not measured: " + js.error);
  }
}
BENCHMARK(BM_Stream64MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(3));

void BM_NoiseVsBareChaCha(benchmark::State& state) {
  // The division drops a remainder and the 1 makes up for it, so the frames hold at least SIZE
  // bytes. Both sides seal the same number of frames, which keeps their ratio fair.
  const std::size_t frames = SIZE / libp2p::noise::MAX_PLAINTEXT + 1;
  std::vector<std::uint8_t> plain(libp2p::noise::MAX_PLAINTEXT, 0x5a);
  std::vector<std::uint8_t> sealed(libp2p::noise::MAX_MESSAGE);
  std::array<std::uint8_t, 32> key{};
  key.fill(7);
  // Only a negative result is a failure; sodium_init() returns 1 when the library was already
  // initialised.
  if (sodium_init() < 0) state.SkipWithError("libsodium");
  double ours_total = 0, bare_total = 0;
  for (auto _ : state) {
    // A new cipher for each iteration, made before the clock starts so that its setup is not
    // timed.
    libp2p::noise::CipherState cipher(crypto::SecretBytes::copy_of(key));
    auto started = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) {
      if (!cipher.encrypt(plain, sealed)) state.SkipWithError("encrypt");
    }
    const double o = std::chrono::duration<double>(Clock::now() - started).count();
    benchmark::DoNotOptimize(sealed.data());

    started = Clock::now();
    for (std::uint64_t i = 0; i < frames; ++i) {
      std::uint8_t nonce[12] = {};
      // Four zero bytes, then the frame number in little-endian order, as Noise lays out its
      // ChaCha20-Poly1305 nonce. Frame 258 gives nonce[4] = 2 and nonce[5] = 1.
      for (int b = 0; b < 8; ++b) nonce[4 + b] = static_cast<std::uint8_t>(i >> (8 * b));
      unsigned long long written = 0;
      crypto_aead_chacha20poly1305_ietf_encrypt(sealed.data(), &written, plain.data(), plain.size(), nullptr,
                                                0, nullptr, nonce, key.data());
    }
    const double b = std::chrono::duration<double>(Clock::now() - started).count();
    benchmark::DoNotOptimize(sealed.data());
    // The reported time is Noise's alone; the bare cipher shows only in the counters.
    state.SetIterationTime(o);
    ours_total += o;
    bare_total += b;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["noise_MiB/s"] = mib_per_s(ours_total / n);
  state.counters["bare_MiB/s"] = mib_per_s(bare_total / n);
  state.counters["noise/bare"] = (bare_total / n) / (ours_total / n);
}
BENCHMARK(BM_NoiseVsBareChaCha)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(5));

}  // namespace

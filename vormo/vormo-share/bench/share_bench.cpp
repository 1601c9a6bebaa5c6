// Sealing and opening an envelope of 10,000 notes beside memcpy of its bytes,
// and `from_bytes` + `open` beside its floor: BLAKE3 of the bundle's bytes,
// libsodium's Ed25519 verification and ICU's UTF-8 check and a copy of every
// text (run with --benchmark_repetitions=N
// --benchmark_enable_random_interleaving=true; each reports its minimum);
// a 64 MiB fetch over loopback, from a bare writer and from the shell's
// server (serve_loop), beside a raw write/read loop on a loopback socket, each
// connecting anew per round as the fetch does.

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sodium.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "crypto/blake3.hpp"
#include "vormo_share/net.hpp"

namespace {

using fesky_core::identity::Keypair;
using vormo_share::Bytes;
using vormo_share::SharedNote;
using vormo_share::SignedBundle;
using vormo_share::net::TcpListener;
using vormo_share::net::TcpStream;

// Derived from a fixed seed on the first call and kept, so the benchmarks sign with the same key
// in every run.
const Keypair& key() {
  static const Keypair k = [] {
    std::array<std::uint8_t, 32> seed{};
    seed.fill(3);
    return Keypair::from_seed(seed);
  }();
  return k;
}

// Builds the 10,000 notes once and hands out the same list afterwards, so the benchmarks of
// sealing, opening, floor and memcpy work on equal input.
const std::vector<SharedNote>& notes() {
  static const std::vector<SharedNote> all = [] {
    std::vector<SharedNote> out;
    const std::string words = "una idea suelta que vuelve, con ñandú y árbol; ";
    for (int i = 0; i < 10'000; ++i) {
      // The phrase takes 50 bytes in UTF-8, three of its letters taking two each. Six copies make
      // exactly 300, so the resize splits no letter; a phrase of another length could leave
      // ill-formed text at the end.
      std::string body;
      while (body.size() < 300) body += words;
      body.resize(300);
      out.push_back({"nota " + std::to_string(i), std::move(body), {"tag", "otra"}});
    }
    return out;
  }();
  return all;
}

void BM_SealToBytes(benchmark::State& state) {
  std::size_t size = 0;
  for (auto _ : state) {
    auto bytes = vormo_share::seal(key(), notes(), 1'700'000'000)->to_bytes();
    // Each round seals the same input, so the size of the last one stands for them all in the
    // throughput below.
    size = bytes->size();
    benchmark::DoNotOptimize(bytes->data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_SealToBytes)->Unit(benchmark::kMillisecond);

void BM_FromBytesOpen(benchmark::State& state) {
  // Sealed before the loop, so that only parsing and opening are timed.
  const Bytes bytes = *vormo_share::seal(key(), notes(), 1'700'000'000)->to_bytes();
  for (auto _ : state) {
    auto envelope = SignedBundle::from_bytes(bytes);
    auto opened = vormo_share::open(*envelope);
    benchmark::DoNotOptimize(opened.has_value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
// Reduces the repetitions to the fastest, the one least disturbed by other load on the machine.
double smallest(const std::vector<double>& v) {
  return *std::min_element(v.begin(), v.end());
}

BENCHMARK(BM_FromBytesOpen)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", smallest);

// Where every text of the envelope lies in its bytes, found once outside the clock.
std::vector<std::span<const std::uint8_t>> text_spans(const Bytes& bytes) {
  // Walks the envelope in its byte order: 32 bytes of public key, a varint, the number of notes,
  // then for each note two texts and a counted list of tags. A change to that format must be
  // followed here. The spans point into bytes, which has to outlive them.
  compact::Reader r(bytes);
  (void)r.take(32);
  (void)r.varint64();
  std::vector<std::span<const std::uint8_t>> out;
  // Each text is preceded by its length, which count reads before take steps over the text.
  auto text = [&] { out.push_back(r.take(r.count())); };
  for (std::uint64_t n = r.count(); n > 0; --n) {
    text();
    text();
    for (std::uint64_t tags = r.count(); tags > 0; --tags) text();
  }
  return out;
}

// The same work done by the libraries themselves.
void BM_FromBytesOpenFloor(benchmark::State& state) {
  // sodium_init returns 1 when the library was already set up, so only a negative result is a
  // failure.
  if (sodium_init() < 0) return state.SkipWithError("libsodium");
  const Bytes bytes = *vormo_share::seal(key(), notes(), 1'700'000'000)->to_bytes();
  const auto texts = text_spans(bytes);
  // The last 64 bytes are the Ed25519 signature. It signs the BLAKE3 hash of what comes before it,
  // not those bytes themselves.
  const std::span<const std::uint8_t> bundle(bytes.data(), bytes.size() - 64);
  const std::uint8_t* signature = bytes.data() + bundle.size();
  for (auto _ : state) {
    std::vector<std::string> copies;
    // Room for every text at once, so the floor does not pay for a growing vector.
    copies.reserve(texts.size());
    bool valid = true;
    for (const auto& t : texts) {
      const auto* s = reinterpret_cast<const char*>(t.data());
      const auto length = static_cast<std::int32_t>(t.size());
      // U8_NEXT advances i past the character it decodes, hence no step in the loop.
      for (std::int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // U8_NEXT gives a negative c for ill-formed input. The flag is carried on without an early
        // exit, so the scan covers every byte.
        valid = valid && c >= 0;
      }
      copies.emplace_back(s, t.size());
    }
    // The hash is the signed message, and the public key is read from the first 32 bytes of the
    // envelope.
    const auto hash = crypto::blake3(bundle);
    const bool verified =
        crypto_sign_verify_detached(signature, hash.bytes.data(), hash.bytes.size(), bytes.data()) == 0;
    // Using both results keeps the compiler from dropping the scan or the verification.
    benchmark::DoNotOptimize(valid && verified);
    benchmark::DoNotOptimize(copies.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_FromBytesOpenFloor)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", smallest);

void BM_MemcpyEnvelope(benchmark::State& state) {
  const Bytes bytes = *vormo_share::seal(key(), notes(), 1'700'000'000)->to_bytes();
  // The vector is zero-filled here, so its pages are already in memory when the clock starts.
  Bytes copy(bytes.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler assume the copy is read, so it cannot discard the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_MemcpyEnvelope)->Unit(benchmark::kMillisecond);

// An envelope of one note, filling the frame to just under the cap.
const Bytes& large_envelope() {
  // One body 200 bytes short of the cap; the gap leaves room for the key (32), the signature (64),
  // the title and the length fields.
  static const Bytes bytes = [] {
    return *vormo_share::seal(key(), {{"grande", std::string(vormo_share::net::FRAME_CAP - 200, 'x'), {}}}, 1)
                ->to_bytes();
  }();
  return bytes;
}

void BM_Fetch64MiB(benchmark::State& state) {
  const Bytes& body = large_envelope();
  // Port 0 lets the system choose a free port, which is then read back for the address.
  TcpListener listener = *TcpListener::bind("127.0.0.1:0");
  const std::string address = "127.0.0.1:" + std::to_string(listener.port());
  // Declared after the listener and the body it uses, so it is destroyed first: the jthread
  // destructor requests a stop and joins while both still exist. The token also goes to accept, so
  // that a stop can end the wait for a client.
  std::jthread server([&](std::stop_token stop) {
    while (!stop.stop_requested()) {
      auto stream = listener.accept({}, stop);
      // A failed write is ignored here; the fetching side checks its own result.
      if (stream) (void)vormo_share::net::write_frame(*stream, body);
    }
  });
  for (auto _ : state) {
    auto envelope = vormo_share::net::fetch(address);
    if (!envelope) state.SkipWithError(to_string(envelope.error()).c_str());
    benchmark::DoNotOptimize(envelope->bundle.notes.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
// Real time, because the work is split with the server thread and the CPU time of this thread
// alone would miss that share and the waiting.
BENCHMARK(BM_Fetch64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fetch from the server the shell runs, serving the envelope file.
void BM_Fetch64MiBFromServeLoop(benchmark::State& state) {
  const Bytes& body = large_envelope();
  // The process id keeps two benchmark runs at once from sharing a file.
  const auto file = std::filesystem::temp_directory_path() /
                    ("vormo-share-bench-" + std::to_string(::getpid()) + ".vormo");
  // The unnamed stream closes at the end of the statement, so the file is complete before the
  // server starts.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  TcpListener listener = *TcpListener::bind("127.0.0.1:0");
  const std::string address = "127.0.0.1:" + std::to_string(listener.port());
  // The listener moves into the thread, so its port has to be read before this. The lambda is
  // mutable because a captured value cannot be moved out of a const one.
  std::jthread server([listener = std::move(listener), file](std::stop_token stop) mutable {
    vormo_share::net::serve_loop(std::move(listener), file, {}, stop);
  });
  for (auto _ : state) {
    auto envelope = vormo_share::net::fetch(address);
    if (!envelope) state.SkipWithError(to_string(envelope.error()).c_str());
    benchmark::DoNotOptimize(envelope->bundle.notes.data());
  }
  // Assigning an empty jthread stops and joins the server, so it has finished with the file before
  // the removal.
  server = {};
  std::filesystem::remove(file);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_Fetch64MiBFromServeLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes with plain blocking sockets: connect, read into a ready buffer until the end.
void BM_RawLoopback64MiB(benchmark::State& state) {
  const Bytes& body = large_envelope();
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port stays 0, so bind picks a free one. getsockname writes it back into address, which the
  // clients then connect to.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 8);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
  // This loop takes no stop token: it ends when the shutdown of the listener after the timing
  // makes accept fail, and the thread is joined as the function returns.
  std::jthread server([&] {
    for (;;) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      // send may accept only part of the data, so each call continues from what has gone out.
      for (std::size_t sent = 0; sent < body.size();) {
        // With MSG_NOSIGNAL a closed peer gives an error, where a SIGPIPE would end the process.
        const ssize_t n = ::send(fd, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::close(fd);
    }
  });
  // Allocated and zero-filled outside the clock, at exactly the size to be received.
  Bytes in(body.size());
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::size_t got = 0;
    // Once the buffer is full the next read asks for 0 bytes and returns 0, which ends the loop
    // just as the end of the stream would.
    for (ssize_t n; (n = ::read(fd, in.data() + got, in.size() - got)) > 0;)
      got += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(in.data());
  }
  ::shutdown(listener, SHUT_RDWR);
  ::close(listener);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RawLoopback64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

#include "vormo_share/net.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "outside_tool/outside_tool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fesky_core::identity::Keypair;
using vormo_share::Bytes;
using vormo_share::IoError;
using vormo_share::SignedBundle;
using vormo_share::net::FRAME_CAP;
using vormo_share::net::Limits;
using vormo_share::net::NetError;
using vormo_share::net::TcpListener;
using vormo_share::net::TcpStream;

using Clock = std::chrono::steady_clock;

TcpListener loopback_listener() {
  auto listener = TcpListener::bind("127.0.0.1:0");
  EXPECT_TRUE(listener.has_value()) << (listener ? "" : listener.error().text);
  return std::move(*listener);
}

std::string address_of(const TcpListener& listener) {
  return "127.0.0.1:" + std::to_string(listener.port());
}

Bytes pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + (i >> 16));
  return bytes;
}

SignedBundle envelope_with_body(std::string body) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  return *vormo_share::seal(Keypair::from_seed(seed), {{"nota", std::move(body), {"t"}}}, 42);
}

void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const fs::path temporary = path.string() + ".tmp";
  std::ofstream(temporary, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  fs::rename(temporary, path);
}

std::string text_of(const std::expected<SignedBundle, NetError>& fetched) {
  return fetched ? std::string("(sobre)") : to_string(fetched.error());
}

void expect_fetched(const std::expected<SignedBundle, NetError>& fetched, const SignedBundle& expected) {
  ASSERT_TRUE(fetched.has_value()) << to_string(fetched.error());
  EXPECT_TRUE(*fetched == expected) << "another envelope came";
}

bool is_io(const std::expected<SignedBundle, NetError>& fetched) {
  return !fetched && std::holds_alternative<NetError::Io>(fetched.error().kind);
}

// Runs serve_loop on a thread of its own until dropped.
struct FileServer {
  explicit FileServer(fs::path file, Limits limits = {}) {
    TcpListener listener = loopback_listener();
    address = address_of(listener);
    thread = std::jthread([listener = std::move(listener), file, limits](std::stop_token stop) mutable {
      vormo_share::net::serve_loop(std::move(listener), file, limits, stop);
    });
  }
  std::string address;
  std::jthread thread;
};

// Accepts one connection, writes `bytes` raw and closes: a peer that does not follow the rules.
std::jthread raw_peer(TcpListener& listener, Bytes bytes) {
  return std::jthread([&listener, bytes = std::move(bytes)] {
    auto stream = listener.accept();
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(stream->write_all(bytes).has_value());
  });
}

// A source that hands out its bytes a few at a time, then ends.
class ScriptedSource final : public vormo_share::net::ByteSource {
 public:
  explicit ScriptedSource(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::expected<std::size_t, IoError> read_some(std::span<std::uint8_t> out) override {
    largest_request = std::max(largest_request, out.size());
    const std::size_t n = std::min({out.size(), bytes_.size() - at_, std::size_t{3}});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), n, out.begin());
    at_ += n;
    return n;
  }
  std::size_t largest_request = 0;

 private:
  Bytes bytes_;
  std::size_t at_ = 0;
};

TEST(Frame, ReadFromAnySourceInPiecesWithTheBufferGrowingAsBytesCome) {
  ScriptedSource whole({0, 0, 0, 5, 'h', 'o', 'l', 'a', '!', 'x'});
  EXPECT_EQ(vormo_share::net::read_frame_from(whole), (Bytes{'h', 'o', 'l', 'a', '!'}));

  ScriptedSource empty({0, 0, 0, 0});
  EXPECT_EQ(vormo_share::net::read_frame_from(empty), Bytes{});

  // Four bytes announcing the cap, then nothing: no 64 MiB buffer was made for them.
  ScriptedSource promise({0x04, 0, 0, 0, 'a'});
  const auto result = vormo_share::net::read_frame_from(promise);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(std::holds_alternative<IoError>(result.error()));
  EXPECT_LE(promise.largest_request, 64u * 1024);

  ScriptedSource over({0x04, 0, 0, 1});
  EXPECT_EQ(vormo_share::net::read_frame_from(over),
            std::unexpected(vormo_share::net::FrameError{vormo_share::net::FrameTooLong{FRAME_CAP + 1}}));
}

TEST(Frame, ExactlyTheCapPassesOverLoopback) {
  TcpListener listener = loopback_listener();
  const Bytes body = pattern(FRAME_CAP);
  auto served = std::async(std::launch::async, [&] { return vormo_share::net::serve_once(listener, body); });
  auto stream = TcpStream::connect(address_of(listener));
  ASSERT_TRUE(stream.has_value()) << stream.error().text;
  const auto read = vormo_share::net::read_frame(*stream);
  ASSERT_TRUE(read.has_value()) << to_string(read.error());
  EXPECT_EQ(read->size(), FRAME_CAP);
  EXPECT_TRUE(*read == body);
  EXPECT_TRUE(served.get().has_value());
}

TEST(Frame, OneByteOverTheCapIsNeitherSentNorRead) {
  TcpListener listener = loopback_listener();
  const Bytes body(FRAME_CAP + 1, 0x5a);
  auto served = std::async(std::launch::async, [&] { return vormo_share::net::serve_once(listener, body); });
  auto stream = TcpStream::connect(address_of(listener));
  ASSERT_TRUE(stream.has_value());
  const auto sent = served.get();
  ASSERT_FALSE(sent.has_value());
  EXPECT_EQ(sent.error().text, "sobre demasiado grande para el marco");
  std::array<std::uint8_t, 8> any{};
  EXPECT_EQ(stream->read_some(any), 0u);  // closed with nothing written

  auto peer = raw_peer(listener, {0x04, 0x00, 0x00, 0x01, 0xaa});
  auto reader = TcpStream::connect(address_of(listener));
  ASSERT_TRUE(reader.has_value());
  const auto read = vormo_share::net::read_frame(*reader);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), (NetError{NetError::Marco{"largo declarado 67108865 excede el tope"}}));
  EXPECT_EQ(to_string(read.error()), "marco inválido: largo declarado 67108865 excede el tope");
}

TEST(Fetch, FailuresOfThePeerAndOfTheFile) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  {
    TcpListener listener = loopback_listener();
    auto peer = raw_peer(listener, {0x00, 0x00, 0x00, 0x10});
    const auto fetched = vormo_share::net::fetch(address_of(listener));
    EXPECT_TRUE(is_io(fetched)) << text_of(fetched);
    EXPECT_EQ(text_of(fetched), "io de red: la conexión terminó antes de completar el marco");
  }
  {
    FileServer missing(dir.path() / "no-existe.vormo");
    EXPECT_EQ(text_of(vormo_share::net::fetch(missing.address)),
              "io de red: la conexión terminó antes de completar el marco");
  }
  {
    // A FIFO in the envelope's place: opening it must not wait for a writer.
    const fs::path fifo = dir.path() / "fifo.vormo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    FileServer server(fifo);
    EXPECT_EQ(text_of(vormo_share::net::fetch(server.address)),
              "io de red: la conexión terminó antes de completar el marco");
  }
  {
    FileServer empty(dir.write("vacio.vormo", Bytes{}));
    const auto fetched = vormo_share::net::fetch(empty.address);
    EXPECT_EQ(fetched, std::unexpected(NetError{NetError::Share{vormo_share::ShareError::Serializacion}}));
    EXPECT_EQ(text_of(fetched), "no se pudo (de)serializar el sobre");
  }
  {
    // A port nobody listens on any more.
    const std::string closed = address_of(loopback_listener());
    EXPECT_TRUE(is_io(vormo_share::net::fetch(closed)));
  }
  for (const char* bad : {"127.0.0.1", "127.0.0.1:", ":7700", "127.0.0.1:70000", "::1:7700", "[::1]7700"}) {
    EXPECT_EQ(text_of(vormo_share::net::fetch(bad)), "io de red: dirección inválida: " + std::string(bad));
  }
}

TEST(Fetch, TheServedFileIsReadAnewAndClientsAreServedInTurn) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path file = dir.path() / "compartido.vormo";
  const SignedBundle first = envelope_with_body("primera");
  write_file(file, *first.to_bytes());
  FileServer server(file);

  auto a = std::async(std::launch::async, [&] { return vormo_share::net::fetch(server.address); });
  auto b = std::async(std::launch::async, [&] { return vormo_share::net::fetch(server.address); });
  expect_fetched(a.get(), first);
  expect_fetched(b.get(), first);

  const SignedBundle second = envelope_with_body("segunda");
  write_file(file, *second.to_bytes());
  expect_fetched(vormo_share::net::fetch(server.address), second);
}

// One read per version of the file, whoever asks; the bytes are shared.
TEST(EnvelopeFile, ReadOncePerChangeAndSharedByEveryCaller) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path file = dir.path() / "compartido.vormo";
  const vormo_share::net::EnvelopeFile envelope(file);
  EXPECT_EQ(envelope.current(), nullptr) << "no file yet";

  write_file(file, pattern(1000));
  const auto first = envelope.current();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(*first, pattern(1000));
  std::vector<std::future<std::shared_ptr<const Bytes>>> callers;
  for (int i = 0; i < 8; ++i)
    callers.push_back(std::async(std::launch::async, [&] { return envelope.current(); }));
  for (auto& caller : callers) EXPECT_EQ(caller.get(), first);
  EXPECT_EQ(envelope.reads(), 1u);

  // A new export replaces the file; one of the same size is told apart too.
  write_file(file, pattern(1001));
  EXPECT_EQ(*envelope.current(), pattern(1001));
  auto same_size = pattern(1001);
  same_size[0] ^= 1;
  write_file(file, same_size);
  EXPECT_EQ(*envelope.current(), same_size);
  EXPECT_EQ(envelope.reads(), 3u);
  EXPECT_EQ(*first, pattern(1000)) << "a caller's bytes stay as they were handed out";

  fs::remove(file);
  EXPECT_EQ(envelope.current(), nullptr) << "a removed file is not served from memory";
}

TEST(Fetch, OverIpv6Loopback) {
  auto listener = TcpListener::bind("[::1]:0");
  if (!listener) GTEST_SKIP() << "no IPv6 loopback here: " << listener.error().text;
  const Bytes body = *envelope_with_body("v6").to_bytes();
  auto served = std::async(std::launch::async, [&] { return vormo_share::net::serve_once(*listener, body); });
  expect_fetched(vormo_share::net::fetch("[::1]:" + std::to_string(listener->port())),
                 envelope_with_body("v6"));
  EXPECT_TRUE(served.get().has_value());
}

// A body far larger than loopback's socket buffers, so a writer must wait for its reader.
constexpr std::size_t LARGE = 16u << 20;
constexpr Limits SHORT{.connect = 1000ms, .stall = 200ms, .transfer = 5000ms};

TEST(TcpLimitsTiming, AClientThatNeverReadsHoldsTheServerOnlyUntilItsLimit) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const SignedBundle large = envelope_with_body(std::string(LARGE, 'x'));
  FileServer server(dir.write("grande.vormo", *large.to_bytes()), SHORT);

  auto idle = TcpStream::connect(server.address);  // never reads
  ASSERT_TRUE(idle.has_value());
  // Would time out waiting behind the idle client if the server had no limit of its own.
  constexpr Limits PATIENT{.connect = 1000ms, .stall = 3000ms, .transfer = 20'000ms};
  expect_fetched(vormo_share::net::fetch(server.address, PATIENT), large);
}

TEST(TcpLimitsTiming, TwoStalledClientsDoNotHoldUpAnHonestFetch) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const SignedBundle large = envelope_with_body(std::string(LARGE, 'x'));
  // The server waits the full default stall on a client that does not read.
  FileServer server(dir.write("grande.vormo", *large.to_bytes()));
  const auto alone_began = Clock::now();
  expect_fetched(vormo_share::net::fetch(server.address), large);
  const auto alone = Clock::now() - alone_began;

  auto first = TcpStream::connect(server.address);  // neither ever reads
  auto second = TcpStream::connect(server.address);
  ASSERT_TRUE(first.has_value() && second.has_value());
  std::this_thread::sleep_for(50ms);  // both are taken by the server before the honest one
  const auto began = Clock::now();
  expect_fetched(vormo_share::net::fetch(server.address, SHORT), large);
  EXPECT_LT(Clock::now() - began, std::max<Clock::duration>(2 * alone, 500ms));
}

// A reader that takes about 1 KiB a second through a receive buffer of 4 KiB,
// so the server cannot hand its frame to the kernel and be done with it.
class SlowReader {
 public:
  explicit SlowReader(const std::string& address) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1))));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    reading_ = std::jthread([this](std::stop_token stop) {
      std::array<std::uint8_t, 64> some{};
      while (!stop.stop_requested()) {
        if (::recv(fd_, some.data(), some.size(), MSG_DONTWAIT) > 0) taken_ += some.size();
        std::this_thread::sleep_for(62ms);
      }
    });
  }
  ~SlowReader() {
    reading_.request_stop();
    reading_.join();
    ::close(fd_);
  }
  bool connected() const { return connected_; }
  std::size_t taken() const { return taken_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::atomic<std::size_t> taken_ = 0;
  std::jthread reading_;
};

// Whether the server has sent bytes to every reader, waiting as long as a busy
// machine takes (at most 10 s).
bool every_one_served(const std::vector<std::unique_ptr<SlowReader>>& readers) {
  const auto until = Clock::now() + 10s;
  const auto served = [&] { return std::ranges::all_of(readers, [](const auto& r) { return r->taken() > 0; }); };
  while (!served() && Clock::now() < until) std::this_thread::sleep_for(20ms);
  return served();
}

// Five readers of a 4 MiB envelope at about 1 KiB/s each: every honest fetch
// beside them is served as fast as alone, give or take the machine's noise.
TEST(TcpLimitsTiming, FiveSlowReadersDoNotHoldUpAnHonestFetch) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const SignedBundle envelope = envelope_with_body(std::string(4u << 20, 'x'));
  FileServer server(dir.write("grande.vormo", *envelope.to_bytes()));
  constexpr Limits PATIENT{.connect = 1000ms, .stall = 3000ms, .transfer = 10'000ms};
  auto timed_fetches = [&](int count) {
    std::vector<Clock::duration> times;
    for (int i = 0; i < count; ++i) {
      const auto began = Clock::now();
      expect_fetched(vormo_share::net::fetch(server.address, PATIENT), envelope);
      times.push_back(Clock::now() - began);
    }
    std::ranges::sort(times);
    return times;
  };
  const auto alone = timed_fetches(3);

  std::vector<std::unique_ptr<SlowReader>> slow;
  for (int i = 0; i < 5; ++i) {
    slow.push_back(std::make_unique<SlowReader>(server.address));
    ASSERT_TRUE(slow.back()->connected());
  }
  std::this_thread::sleep_for(300ms);  // every one of them is being served
  const auto beside = timed_fetches(5);
  EXPECT_LT(beside[2], std::max<Clock::duration>(2 * alone[1], 250ms))
      << std::chrono::duration_cast<std::chrono::milliseconds>(beside[2]).count() << " ms beside them, "
      << std::chrono::duration_cast<std::chrono::milliseconds>(alone[1]).count() << " ms alone";
  for (const auto& reader : slow) EXPECT_GT(reader->taken(), 0u) << "a slow reader was not served";
}

// Past the share of one address, a newcomer takes the place of that
// address's slowest reader once it has been served SERVE_GRACE.
TEST(TcpLimitsTiming, ANewcomerTakesThePlaceOfTheSlowestReader) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const SignedBundle envelope = envelope_with_body(std::string(4u << 20, 'x'));
  FileServer server(dir.write("grande.vormo", *envelope.to_bytes()));
  std::vector<std::unique_ptr<SlowReader>> slow;
  for (std::size_t i = 0; i < vormo_share::net::SERVED_PER_HOST; ++i)
    slow.push_back(std::make_unique<SlowReader>(server.address));
  // Their grace counts from when the server took them, which a busy machine
  // puts off past their connect.
  ASSERT_TRUE(every_one_served(slow));
  std::this_thread::sleep_for(vormo_share::net::SERVE_GRACE + 200ms);
  constexpr Limits PATIENT{.connect = 1000ms, .stall = 3000ms, .transfer = 10'000ms};
  expect_fetched(vormo_share::net::fetch(server.address, PATIENT), envelope);
}

TEST(TcpLimitsTiming, ASilentServerFailsTheFetchWithinItsLimit) {
  TcpListener listener = loopback_listener();  // the kernel accepts; nobody ever writes
  const auto start = Clock::now();
  const auto fetched = vormo_share::net::fetch(address_of(listener), SHORT);
  EXPECT_EQ(text_of(fetched), "io de red: tiempo de espera agotado al leer");
  EXPECT_LT(Clock::now() - start, 2s);
}

TEST(TcpLimitsTiming, APeerThatHangsUpFailsTheWriteWithoutASignal) {
  TcpListener listener = loopback_listener();
  const Bytes body = pattern(LARGE);
  auto served =
      std::async(std::launch::async, [&] { return vormo_share::net::serve_once(listener, body, SHORT); });
  {
    auto quitter = TcpStream::connect(address_of(listener));
    ASSERT_TRUE(quitter.has_value());
    std::array<std::uint8_t, 16> some{};
    ASSERT_TRUE(quitter->read_some(some).has_value());
  }  // closed with most of the frame unread: the server's next writes hit a reset
  const auto sent = served.get();
  ASSERT_FALSE(sent.has_value());
  EXPECT_TRUE(sent.error().code == EPIPE || sent.error().code == ECONNRESET) << sent.error().text;
}

}  // namespace

/*
 * Drives local stream sockets through real socket files and checks both the bytes that cross and
 * the error kind each failure gives. Tests that need a path make their own temporary directory
 * first, so it is destroyed last, after the listeners and streams that use it. A listener must be
 * bound before a client connects, but accepting can come later. That lets most tests run on one
 * thread; only the two-way exchange needs a server thread.
 */
#include "socket_local/unix_stream.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using socket_local::ErrorKind;
using socket_local::UnixListener;
using socket_local::UnixStream;

namespace {

// A fresh folder under /tmp (short enough for a socket address), removed when dropped.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the X characters in place, so it needs this writable string, and path_ can
    // be taken only after the call.
    std::string tmpl = "/tmp/socket-local-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal through ec instead of throwing
    // filesystem_error out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::filesystem::path operator/(const char* name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The span borrows the text, so the text must outlive it; the callers here pass string literals.
std::span<const std::uint8_t> bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

TEST(SocketLocal, NoHayNamesTheOperation) {
  const auto e = socket_local::no_hay("abrir algo");
  EXPECT_EQ(e.kind, ErrorKind::Unsupported);
  EXPECT_EQ(to_string(e), "socket-local: abrir algo necesita un socket de dominio Unix, que esta plataforma no tiene");

  const auto c = socket_local::sin_unix::UnixStream::connect("/no/importa");
  ASSERT_FALSE(c.has_value());
  EXPECT_EQ(c.error(), socket_local::no_hay("conectarse a un daemon local"));
}

TEST(SocketLocal, ConnectFailuresHaveTheirKinds) {
  TempDir dir;
  { std::ofstream(dir / "plain") << "x"; }
  // 5 + 120 = 125 characters, more than a Unix socket address can hold (108 bytes on Linux), so
  // the path is refused as input and not reported as missing.
  const std::string too_long = "/tmp/" + std::string(120, 'a');
  struct Case {
    std::filesystem::path path;
    ErrorKind kind;
  };
  const Case cases[] = {
      {dir / "missing.sock", ErrorKind::NotFound},
      {dir / "plain", ErrorKind::ConnectionRefused},
      {too_long, ErrorKind::InvalidInput},
      {"", ErrorKind::InvalidInput},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.string());
    auto s = UnixStream::connect(c.path, 200ms);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind, c.kind) << s.error().mensaje;
  }
}

TEST(SocketLocal, BytesTravelBothWays) {
  TempDir dir;
  auto listener = UnixListener::bind(dir / "s.sock");
  ASSERT_TRUE(listener.has_value()) << listener.error().mensaje;
  // The listener is already bound here, so the client cannot arrive before the socket file exists.
  // Both ends block waiting for each other's five bytes, hence the second thread.
  std::thread server([&] {
    auto peer = listener->accept(2s);
    ASSERT_TRUE(peer.has_value()) << peer.error().mensaje;
    std::array<std::uint8_t, 5> in{};
    ASSERT_TRUE(peer->read_exact(in).has_value());
    // Reversing shows that the reply passed through the server: "hola!" must come back as "!aloh".
    std::reverse(in.begin(), in.end());
    ASSERT_TRUE(peer->write_all(in).has_value());
  });
  auto s = UnixStream::connect(dir / "s.sock", 2s);
  ASSERT_TRUE(s.has_value()) << s.error().mensaje;
  ASSERT_TRUE(s->write_all(bytes("hola!")).has_value());
  std::array<std::uint8_t, 5> out{};
  ASSERT_TRUE(s->read_exact(out).has_value());
  EXPECT_EQ(std::string(out.begin(), out.end()), "!aloh");
  server.join();
}

TEST(SocketLocal, PeerGoneIsEofOnReadAndBrokenPipeOnWrite) {
  TempDir dir;
  auto listener = UnixListener::bind(dir / "s.sock");
  ASSERT_TRUE(listener.has_value());
  // This succeeds before accept is called, because the pending connection waits in the listener's
  // queue.
  auto s = UnixStream::connect(dir / "s.sock", 2s);
  ASSERT_TRUE(s.has_value());
  {
    auto peer = listener->accept(2s);
    ASSERT_TRUE(peer.has_value());
    ASSERT_TRUE(peer->write_all(bytes("ab")).has_value());
  }  // the peer closes here
  // One byte more than the peer sends: "ab" arrives, then the stream ends with the third byte
  // still missing, which makes it an unexpected end and not a short success.
  std::array<std::uint8_t, 3> out{};
  auto r = s->read_exact(out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::UnexpectedEof);

  // Writing to a closed peer must report, not kill the process with SIGPIPE.
  std::vector<std::uint8_t> big(1 << 20, 0x55);
  auto w = s->write_all(big);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind, ErrorKind::BrokenPipe);
}

TEST(SocketLocal, ListenerOwnsItsFile) {
  TempDir dir;
  const auto path = dir / "s.sock";
  {
    auto listener = UnixListener::bind(path);
    ASSERT_TRUE(listener.has_value());
    EXPECT_TRUE(std::filesystem::exists(path));
    auto again = UnixListener::bind(path);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, ErrorKind::AddrInUse);
    // The failed bind must not have removed the first listener's file.
    EXPECT_TRUE(std::filesystem::exists(path));
  }
  // The inner scope has destroyed the listener, and that must have removed the socket file.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SocketLocalTiming, SilentPeersCostOneTimeout) {
  TempDir dir;
  auto listener = UnixListener::bind(dir / "s.sock");
  ASSERT_TRUE(listener.has_value());

  auto t0 = std::chrono::steady_clock::now();
  auto none = listener->accept(100ms);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().kind, ErrorKind::TimedOut);
  // 10 ms under the timeout leaves room for timer rounding while still catching an accept that
  // returns at once.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 90ms);

  // Connected but never answered: the kernel queues the connection unaccepted.
  auto s = UnixStream::connect(dir / "s.sock", 100ms);
  ASSERT_TRUE(s.has_value());
  // Restarted after connecting, so only the read is measured. No set_timeout has been called yet,
  // so the 100 ms given to connect must bound reads too.
  t0 = std::chrono::steady_clock::now();
  std::array<std::uint8_t, 1> out{};
  auto r = s->read_exact(out);
  const auto took = std::chrono::steady_clock::now() - t0;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ErrorKind::TimedOut);
  EXPECT_GE(took, 90ms);
  EXPECT_LT(took, 2s);

  // A peer that never reads: writes stop at the timeout once the buffers fill.
  s->set_timeout(150ms);
  // 8 MiB is meant to exceed what the socket buffers take, so write_all has to wait for a reader
  // that never comes.
  std::vector<std::uint8_t> big(8 << 20, 0x11);
  t0 = std::chrono::steady_clock::now();
  auto w = s->write_all(big);
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().kind, ErrorKind::TimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);
}

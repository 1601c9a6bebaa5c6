#include "hoska_sorel_daemon/listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "hoska_sorel_daemon/client.hpp"
#include "hoska_sorel_daemon/endpoint.hpp"
#include "listener_owner.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using hoska_sorel_daemon::transport::Daemon;
using hoska_sorel_daemon::transport::deadline_in;
using hoska_sorel_daemon::transport::Listener;
using hoska_sorel_daemon::transport::port_file_for;
using hoska_sorel_daemon::transport::TcpStream;
using hoska_sorel_daemon::wire::read_frame;
using hoska_sorel_daemon::wire::Request;
using hoska_sorel_daemon::wire::Response;
using hoska_sorel_daemon::wire::write_frame;
using namespace std::chrono_literals;

std::string contents(const std::filesystem::path& path) {
  std::ostringstream out;
  out << std::ifstream(path).rdbuf();
  return out.str();
}

TEST(Listener, PublishesItsPortInAPrivateSidecar) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto socket = dir.path() / "sorel.sock";
  std::ofstream(port_file_for(socket)) << "1\n";  // a stale one is replaced
  auto listener = Listener::bind(socket);
  ASSERT_TRUE(listener) << listener.error().mensaje;
  EXPECT_EQ(listener->sidecar(), port_file_for(socket));
  EXPECT_EQ(contents(listener->sidecar()), std::to_string(listener->port()));
  struct stat st {};
  ASSERT_EQ(::stat(listener->sidecar().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(std::filesystem::exists(socket));  // the socket path itself is never made
  // Nothing else was left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

  auto client = TcpStream::connect_loopback(listener->port(), deadline_in(1s));
  ASSERT_TRUE(client) << client.error().mensaje;
  EXPECT_TRUE(listener->accept(1s));
}

TEST(Listener, UnwritableSidecarFailsTheBind) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto bound = Listener::bind(dir.path() / "missing" / "sorel.sock");
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error().kind, socket_local::ErrorKind::NotFound);
}

TEST(Listener, CleanupRemovesOnlyItsOwnSidecar) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto socket = dir.path() / "sorel.sock";
  auto older = Listener::bind(socket).value();
  auto newer = Listener::bind(socket).value();
  older.cleanup();  // the sidecar now names the newer one
  ASSERT_TRUE(std::filesystem::exists(port_file_for(socket)));
  EXPECT_EQ(contents(port_file_for(socket)), std::to_string(newer.port()));
  newer.cleanup();
  EXPECT_FALSE(std::filesystem::exists(port_file_for(socket)));
}

TEST(Listener, AcceptWaitsBoundedly) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  auto listener = Listener::bind(dir.path() / "sorel.sock").value();
  const auto accepted = listener.accept(10ms);
  ASSERT_FALSE(accepted);
  EXPECT_EQ(accepted.error().kind, socket_local::ErrorKind::TimedOut);
}

TEST(Daemon, ServesOneRequestPerConnectionAndLeavesNoSidecar) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto socket = dir.path() / "sorel.sock";
  std::vector<std::size_t> seen;
  {
    Daemon daemon(Listener::bind(socket).value(), [&](const Request& request) {
      seen.push_back(request.kind.index());
      return Response{Response::Error{"hola"}};
    });
    const std::uint16_t port = daemon.listener().port();
    std::thread client([port] {
      auto stream = TcpStream::connect_loopback(port, deadline_in(2s)).value();
      ASSERT_TRUE(write_frame(stream, Request{Request::Embed{"abc"}}));
      EXPECT_EQ(std::get<Response::Error>(read_frame<Response>(stream).value().kind).message, "hola");

      // Garbage gets a reason back instead of silence.
      auto bad = TcpStream::connect_loopback(port, deadline_in(2s)).value();
      const std::uint8_t garbage[] = {0x01, 0, 0, 0, 0x09};
      ASSERT_TRUE(bad.write_all(garbage));
      const auto reply = read_frame<Response>(bad).value();
      EXPECT_TRUE(std::get<Response::Error>(reply.kind).message.starts_with("petición ilegible: "));
    });
    EXPECT_EQ(daemon.serve_one(2s), true);
    EXPECT_EQ(daemon.serve_one(2s), true);
    client.join();
    EXPECT_EQ(daemon.serve_one(1ms), false);
    EXPECT_TRUE(std::filesystem::exists(port_file_for(socket)));
  }
  EXPECT_EQ(seen, (std::vector<std::size_t>{2}));
  EXPECT_FALSE(std::filesystem::exists(port_file_for(socket)));
}

// The daemon serving on a thread of its own until dropped.
class Running {
 public:
  explicit Running(Daemon daemon)
      : daemon_(std::move(daemon)), loop_([this] {
          while (!stop_) (void)daemon_.serve_one(10ms);
        }) {}
  ~Running() {
    stop_ = true;
    loop_.join();
  }
  std::uint16_t port() const { return daemon_.listener().port(); }

 private:
  Daemon daemon_;
  std::atomic<bool> stop_{false};
  std::thread loop_;
};

Response echo(const Request& request) {
  if (const auto* embed = std::get_if<Request::Embed>(&request.kind))
    return Response{Response::Error{embed->text}};
  return Response{Response::ModelInfo{hoska_sorel_core::ModelId{"eco", 4, std::nullopt}}};
}

TcpStream silent_client(std::uint16_t port) {
  return TcpStream::connect_loopback(port, deadline_in(1s)).value();
}

// How long until the daemon closed `stream` (read gave the end), none when it
// had not by `wait`.
std::optional<std::chrono::steady_clock::duration> closed_after(TcpStream& stream,
                                                                std::chrono::milliseconds wait) {
  const auto start = std::chrono::steady_clock::now();
  stream.set_deadline(deadline_in(wait));
  std::uint8_t byte = 0;
  const auto read = stream.read_exact(std::span(&byte, 1));
  if (read || read.error().kind == socket_local::ErrorKind::TimedOut) return std::nullopt;
  return std::chrono::steady_clock::now() - start;
}

std::string asked(std::uint16_t port, const std::string& text, std::chrono::milliseconds wait = 2s) {
  auto stream = TcpStream::connect_loopback(port, deadline_in(wait)).value();
  stream.set_deadline(deadline_in(wait));
  if (!write_frame(stream, Request{Request::Embed{text}})) return "(no enviado)";
  auto reply = read_frame<Response>(stream);
  if (!reply) return "(sin respuesta: " + reply.error().mensaje + ")";
  return std::get<Response::Error>(reply->kind).message;
}

TEST(DaemonTiming, ASilentClientHoldsUpNoOtherAndIsClosedAfterItsAllowance) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  Running running(Daemon(Listener::bind(dir.path() / "sorel.sock").value(), echo, 1000ms));
  std::vector<TcpStream> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(silent_client(running.port()));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(asked(running.port(), "hola"), "hola");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);  // one at a time would take 3 s
  for (auto& stream : silent) {
    const auto closed = closed_after(stream, 3000ms);
    ASSERT_TRUE(closed);
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 900ms);
}

TEST(DaemonTiming, ConnectionsPastTheCapWaitForATurn) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  Running running(Daemon(Listener::bind(dir.path() / "sorel.sock").value(), echo, 500ms));
  std::vector<TcpStream> silent;
  for (std::size_t i = 0; i < Daemon::MAX_CONNECTIONS; ++i) silent.push_back(silent_client(running.port()));
  const auto start = std::chrono::steady_clock::now();
  // Its turn comes after every silent one was accepted and one was let go, which
  // takes well past two seconds on a loaded machine under a sanitizer.
  EXPECT_EQ(asked(running.port(), "luego", 10s), "luego");
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);  // a place freed when a silent one was closed
}

// The owner of each connection is looked up by its addresses: ten thousand
// closed connections on the machine (each a line of the kernel's tables) cost
// the asker nothing. Reading the tables whole took 12 ms per connection.
TEST(DaemonTiming, ManyClosedConnectionsOnTheMachineDoNotSlowTheCheckOfAnAsker) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  Running running(Daemon(Listener::bind(dir.path() / "sorel.sock").value(), echo));
  {
    // The accepting end closes first, so each waits out its time in the
    // tables without holding a port a later connection needs.
    auto other = Listener::bind(dir.path() / "otro.sock").value();
    {
      auto client = TcpStream::connect_loopback(other.port(), deadline_in(1s)).value();
      if (!hoska_sorel_daemon::transport::peer_owner_by_lookup(other.accept(1s).value().native_handle()))
        GTEST_SKIP() << "this kernel has no socket lookup; the tables are read whole";
    }
    for (int i = 0; i < 10'000; ++i) {
      auto client = TcpStream::connect_loopback(other.port(), deadline_in(1s));
      ASSERT_TRUE(client) << client.error().mensaje;
      ASSERT_TRUE(other.accept(1s));
    }
  }
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) ASSERT_EQ(asked(running.port(), "hola"), "hola");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 120ms);  // the tables took 240 ms
}

// Another local user connecting again and again, never sending, as the owner's
// notebook asks for its model.
TEST(DaemonAsAnotherUser, TheirConnectionsAreClosedAtOnceAndOursServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto socket = dir.path() / "sorel.sock";
  Running running(Daemon(Listener::bind(socket).value(), echo));
  const std::uint16_t port = running.port();
  int started[2];
  ASSERT_EQ(::pipe(started), 0);
  const pid_t other = ::fork();
  if (other == 0) {
    ::close(started[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int late = 0;
    std::vector<int> held;
    for (int i = 0; i < 10; ++i) {
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_port = htons(port);
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
      held.push_back(fd);
      if (i == 0) (void)!::write(started[1], "x", 1);
      // Closed by the daemon within half a second, well before any allowance ran out.
      pollfd watch{fd, POLLIN, 0};
      char byte = 0;
      if (::poll(&watch, 1, 500) != 1 || ::read(fd, &byte, 1) > 0) ++late;
      ::usleep(50'000);
    }
    ::_exit(late == 0 ? 0 : 1);
  }
  ::close(started[1]);
  char go = 0;
  ASSERT_EQ(::read(started[0], &go, 1), 1);
  ::close(started[0]);

  const auto start = std::chrono::steady_clock::now();
  const auto client = hoska_sorel_daemon::client::DaemonClient::connect(socket);
  EXPECT_TRUE(client) << to_string(client.error());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a connection stayed open, 3: could not become another user";
}

}  // namespace

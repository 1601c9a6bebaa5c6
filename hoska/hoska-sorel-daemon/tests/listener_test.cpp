#include "hoska_sorel_daemon/listener.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "hoska_sorel_daemon/endpoint.hpp"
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

TEST(DaemonTiming, ASilentClientCostsOnlyItsAllowance) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  Daemon daemon(
      Listener::bind(dir.path() / "sorel.sock").value(), [](const Request&) { return Response{}; }, 100ms);
  auto silent = TcpStream::connect_loopback(daemon.listener().port(), deadline_in(1s)).value();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(daemon.serve_one(1s), true);
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 100ms);
  EXPECT_LT(spent, 1s);
}

}  // namespace

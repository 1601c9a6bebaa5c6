#include "vormo_app/embedder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "support.hpp"
#include "test_daemon_process.hpp"

namespace {

using vormo_app::modelo::Embedder;
using namespace vormo_test;

TEST(Embedder, LocalFallbackHasSixteenValuesAndItsLabel) {
  const auto local = Embedder::local();
  EXPECT_FALSE(local.is_daemon());
  EXPECT_EQ(local.label(), "vormo-trigram-16d");
  EXPECT_EQ(local.embed_blocking("una idea suelta").size(), 16u);
}

TEST(Embedder, AFailedDaemonEmbeddingIsNoVectorAtAll) {
  const auto daemon = Embedder::daemon(std::make_shared<FakeProvider>(
      "m", 8, [](std::string_view) -> std::optional<std::vector<float>> { return std::nullopt; }));
  EXPECT_EQ(daemon.label(), "m(8d)");
  EXPECT_TRUE(daemon.embed_blocking("x").empty());
}

// The real daemon protocol, against the stand-in daemon on a private socket.
class DaemonEmbedder : public ::testing::Test {
 protected:
  outside_tool::ScratchDir scratch{"/tmp"};  // short enough for a socket address
  fs::path runtime = scratch.path() / "run";
  void SetUp() override { ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0); }
};

TEST_F(DaemonEmbedder, ConnectsToTheDaemonAndFallsBackWhenItIsGone) {
  env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", runtime.string()}});
  Embedder daemon;
  {
    sorel_test::TestDaemonProcess process(runtime / "sorel.sock", {"--name", "prueba", "--dim", "24"});
    daemon = Embedder::connect();
    ASSERT_TRUE(daemon.is_daemon());
    EXPECT_EQ(daemon.label(), "prueba(24d)");
    EXPECT_EQ(daemon.embed_blocking("hola").size(), 24u);
  }
  // The daemon went away after the connection: no vector, not zeros.
  EXPECT_TRUE(daemon.embed_blocking("hola").empty());
  EXPECT_FALSE(Embedder::connect().is_daemon());
}

// The start takes the connection begun ahead, made while the daemon still ran,
// rather than connecting when the window is ready.
TEST_F(DaemonEmbedder, TheStartTakesTheConnectionBegunAhead) {
  env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", runtime.string()}});
  {
    sorel_test::TestDaemonProcess process(runtime / "sorel.sock", {"--name", "antes", "--dim", "8"});
    Embedder::connect_ahead();
    // Time for the handshake with a daemon that is already listening.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const Embedder taken = Embedder::take_connection();
  ASSERT_TRUE(taken.is_daemon());
  EXPECT_EQ(taken.label(), "antes(8d)");
  // Taken once: the next start connects anew, and finds no daemon now.
  EXPECT_FALSE(Embedder::take_connection().is_daemon());
}

}  // namespace

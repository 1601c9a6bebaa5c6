/*
 * Runs DaemonClient against a scripted daemon on a real loopback socket. Each script handles one
 * connection in turn, the first being the handshake made by connect(), and the daemon records when
 * connections came and what bytes they carried. The tests check three things: what the client
 * returns, what it sent, and how many connections it used, which tells a final error from one that
 * is retried. They call stop() before reading those records.
 */
#include "hoska_sorel_daemon/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "fake_daemon.hpp"
#include "hoska_sorel_daemon/endpoint.hpp"
#include "outside_tool/outside_tool.hpp"

namespace hoska_sorel_core {
// Failures show as their display text.
void PrintTo(const EmbedError& error, std::ostream* out) {
  *out << to_string(error);
}
}  // namespace hoska_sorel_core

namespace {

using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::EmbedError;
using hoska_sorel_core::ModelId;
using hoska_sorel_daemon::client::DaemonClient;
using hoska_sorel_daemon::client::Limits;
using hoska_sorel_daemon::wire::MAX_BODY;
using sorel_test::FakeDaemon;
using sorel_test::hang_up;
using sorel_test::reply;
using sorel_test::reply_bytes;
using sorel_test::Request;
using sorel_test::reset_unread;
using sorel_test::Response;
using namespace std::chrono_literals;
using Bytes = compact::Bytes;

// Three values and no hash: a scripted vector must have exactly three values to be accepted.
const ModelId MODEL{"m", 3, std::nullopt};
// The one message for a transient failure that happened twice, whether the sidecar was missing,
// the port refused or the connection closed early.
constexpr const char* GONE = "el daemon sorel no respondió tras un reintento (¿caído?)";

EmbeddingVector vector_of(std::vector<float> values, ModelId model = MODEL) {
  return {std::move(model), values};
}

EmbedError backend(std::string message) {
  return EmbedError{EmbedError::Backend{std::move(message)}};
}

// The answer to the model question that connect() asks. It uses up a whole connection, so it goes
// first in any script list that is meant to get as far as an embed.
FakeDaemon::Script handshake() {
  return reply({Response::ModelInfo{MODEL}});
}

Bytes frame_of(const Request& request) {
  return hoska_sorel_daemon::wire::encode_frame(request).value();
}

// A fresh folder for each test or table row, so no sidecar from an earlier row can be found.
// Declared before the daemon, it is destroyed after it.
struct Fixture {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
};

// Four scripts for four connections: the handshake, one text, a batch of two and an empty batch.
// The empty batch is sent to the daemon too, not answered locally.
TEST(Client, ConnectsThenEmbedsOneConnectionPerRequest) {
  Fixture f;
  FakeDaemon daemon(f.dir.path(),
                    {handshake(), reply({Response::Embedding{vector_of({1, 2, 3})}}),
                     reply({Response::Embeddings{{vector_of({1, 0, 0}), vector_of({0, 1, 0})}}}),
                     reply({Response::Embeddings{}})});
  auto client = DaemonClient::connect(daemon.socket_path());
  ASSERT_TRUE(client) << to_string(client.error());
  EXPECT_EQ(client->model_id(), MODEL);

  const auto one = client->embed("abc");
  ASSERT_TRUE(one) << to_string(one.error());
  EXPECT_EQ(one->values, (std::vector<float>{1, 2, 3}));

  const std::vector<std::string> texts{"a", "b"};
  const auto two = client->embed_batch(texts);
  ASSERT_TRUE(two) << to_string(two.error());
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].values, (std::vector<float>{0, 1, 0}));

  const auto none = client->embed_batch({});
  ASSERT_TRUE(none) << to_string(none.error());
  EXPECT_TRUE(none->empty());

  daemon.stop();
  EXPECT_EQ(daemon.accepted().size(), 4u);
  // Pins the bytes on the wire. In the second request 05 00 00 00 is the body length, 02 the kind,
  // 03 the text's length, then "abc". The last has a body of 2 bytes: kind 03 and a count of 0.
  EXPECT_EQ(
      daemon.requests(),
      (std::vector<Bytes>{Bytes{0x01, 0, 0, 0, 0x00}, Bytes{0x05, 0, 0, 0, 0x02, 0x03, 0x61, 0x62, 0x63},
                          frame_of({Request::EmbedBatch{texts}}), Bytes{0x02, 0, 0, 0, 0x03, 0x00}}));
}

// None of these is worth a second try: each ends on its one connection.
TEST(Client, HandshakeFailuresTable) {
  // A header with no body after it: the client has to refuse on the length alone.
  const Bytes oversize = {0x01, 0x00, 0x80, 0x00};  // MAX_BODY + 1
  ModelId too_wide = MODEL;
  // A value takes 4 bytes, so 8388608 / 4 + 1 = 2097153 values could never fit in one frame. That
  // is the number in the expected message.
  too_wide.dim = MAX_BODY / 4 + 1;
  ModelId no_values = MODEL;
  no_values.dim = 0;
  struct Case {
    const char* name;
    FakeDaemon::Script script;
    std::string message;
  };
  // The error row passes the daemon's own text through with no prefix. The undecodable row has a
  // correct length of 1, so framing succeeds and only decoding the byte 07 fails.
  const Case cases[] = {
      {"an embedding", reply({Response::Embedding{vector_of({1, 2, 3})}}),
       "respuesta del daemon sorel inesperada"},
      {"the unnamed reply", reply({Response::Reserved{}}), "respuesta del daemon sorel inesperada"},
      {"an error", reply({Response::Error{"sin modelo"}}), "sin modelo"},
      {"a model of no values", reply({Response::ModelInfo{no_values}}),
       "modelo del daemon sorel inválido: m(0d)"},
      {"a model wider than a frame", reply({Response::ModelInfo{too_wide}}),
       "modelo del daemon sorel inválido: m(2097153d)"},
      {"an undecodable reply", reply_bytes({0x01, 0, 0, 0, 0x07}),
       "lectura del daemon sorel: The bytes are well formed but do not fit the expected record"},
      {"an oversized reply", reply_bytes(oversize), "lectura del daemon sorel: frame demasiado grande"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FakeDaemon daemon(f.dir.path(), {c.script});
    const auto client = DaemonClient::connect(daemon.socket_path());
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error(), backend(c.message));
    daemon.stop();
    EXPECT_EQ(daemon.accepted().size(), 1u);
  }
  // The table compares bare messages; the prefix appears only in the display text.
  EXPECT_EQ(to_string(backend("sin modelo")), "backend de embeddings: sin modelo");
}

TEST(Client, EmbedRefusesWhatDoesNotFitTheModel) {
  ModelId other = MODEL;
  // Same name and width as MODEL, differing only in having a hash. Its vector has the right three
  // values, so only the comparison of models can refuse it.
  other.hash = hoska_sorel_core::ModelHash{};
  struct Case {
    const char* name;
    Response response;
    EmbedError error;
  };
  // In both mismatch errors the expected side comes first: {3, 2} means three values wanted and
  // two received.
  const Case cases[] = {
      {"an error", {Response::Error{"x"}}, backend("x")},
      {"a batch reply", {Response::Embeddings{}}, backend("respuesta del daemon sorel inesperada")},
      {"too few values", {Response::Embedding{vector_of({1, 2})}}, {EmbedError::DimensionMismatch{3, 2}}},
      {"too many values",
       {Response::Embedding{vector_of({1, 2, 3, 4})}},
       {EmbedError::DimensionMismatch{3, 4}}},
      {"another model",
       {Response::Embedding{vector_of({1, 2, 3}, other)}},
       {EmbedError::ModelMismatch{MODEL, other}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FakeDaemon daemon(f.dir.path(), {handshake(), reply(c.response)});
    const auto got = DaemonClient::connect(daemon.socket_path()).value().embed("t");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(Client, BatchRefusesAnotherCountOrAnIllFittingVector) {
  const std::vector<std::string> texts{"a", "b"};
  struct Case {
    const char* name;
    std::vector<EmbeddingVector> vectors;
    EmbedError error;
  };
  // The last row has the right count and a good first vector, so it fails unless the vectors after
  // the first are checked as well.
  const Case cases[] = {
      {"one short", {vector_of({1, 2, 3})}, backend("el daemon sorel devolvió 1 vectores para 2 textos")},
      {"one over",
       {vector_of({1, 2, 3}), vector_of({1, 2, 3}), vector_of({1, 2, 3})},
       backend("el daemon sorel devolvió 3 vectores para 2 textos")},
      {"second too short", {vector_of({1, 2, 3}), vector_of({1})}, {EmbedError::DimensionMismatch{3, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FakeDaemon daemon(f.dir.path(), {handshake(), reply({Response::Embeddings{c.vectors}})});
    const auto got = DaemonClient::connect(daemon.socket_path()).value().embed_batch(texts);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.error);
  }
}

TEST(Client, OversizedRequestIsRefusedAndNothingIsSent) {
  Fixture f;
  FakeDaemon daemon(f.dir.path(), {handshake(), hang_up()});
  const auto client = DaemonClient::connect(daemon.socket_path()).value();
  // The text alone is 4 bytes under the limit; the kind and length written in front of it take the
  // body over.
  const auto got = client.embed(std::string(MAX_BODY - 4, 'a'));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), backend("envío al daemon sorel: frame demasiado grande"));
  daemon.stop();
  // The second connection was opened but carried no bytes: the frame is refused after connecting
  // and before anything is written.
  ASSERT_EQ(daemon.requests().size(), 2u);
  EXPECT_TRUE(daemon.requests()[1].empty());
}

TEST(Client, InvalidSidecarIsFinal) {
  Fixture f;
  const auto socket = f.dir.path() / "sorel.sock";
  // Above 65535, so no port can have this number. The expected message names the sidecar instead
  // of being GONE, which shows that a bad sidecar is not taken for an absent daemon.
  std::ofstream(hoska_sorel_daemon::transport::port_file_for(socket)) << "70000";
  const auto client = DaemonClient::connect(socket);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), backend("conexión al daemon sorel: puerto sorel inválido en sidecar"));
}

TEST(Client, SidecarInAFolderOpenToOthersIsNeverFollowed) {
  Fixture f;
  FakeDaemon daemon(f.dir.path(), {handshake()});
  // Opened up only once the daemon is running with its sidecar in place, so the folder's mode is
  // the sole reason to refuse. The mode is put back before the assertions, because a failing
  // ASSERT leaves the test at once.
  ASSERT_EQ(::chmod(f.dir.path().c_str(), 0777), 0);
  const auto client = DaemonClient::connect(daemon.socket_path());
  ::chmod(f.dir.path().c_str(), 0700);
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), backend("conexión al daemon sorel: carpeta del daemon sorel no privada: " +
                                    f.dir.path().string()));
  daemon.stop();
  // The folder is checked before connecting, so the daemon sees no connection at all.
  EXPECT_TRUE(daemon.accepted().empty());
}

// A listener of user 65534 in a child process; it reports how many bytes
// reached it once told to stop.
class ForeignListener {
 public:
  // Both pipes exist before the fork so that parent and child share them: `report_` carries the
  // port and later the byte count to the parent, `stop_` tells the child to finish. Each side
  // closes the ends it does not use.
  ForeignListener() {
    if (::pipe(report_) != 0 || ::pipe(stop_) != 0) throw std::runtime_error("pipe");
    child_ = ::fork();
    if (child_ == 0) run();
    ::close(report_[1]);
    ::close(stop_[0]);
    // Waits until the child is listening. A child that exits early closes its end and the read
    // returns 0 bytes, leaving port 0; this works only because the parent has already closed its
    // own write end.
    if (::read(report_[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
  }
  ~ForeignListener() {
    ::close(report_[0]);
    // Closing this end wakes the child, so it must come before waitpid. It is -1 when
    // bytes_heard() has closed it already.
    if (stop_[1] >= 0) ::close(stop_[1]);
    if (child_ > 0) ::waitpid(child_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }
  // Closing the stop pipe makes the child leave its loop and send its total, which this waits for.
  // Good for one call, since the child reports once. UINT32_MAX stands for no report, so a child
  // that died cannot pass for one that heard 0 bytes.
  std::uint32_t bytes_heard() {
    ::close(stop_[1]);
    stop_[1] = -1;
    std::uint32_t heard = 0;
    if (::read(report_[0], &heard, sizeof heard) != sizeof heard) return UINT32_MAX;
    return heard;
  }

 private:
  // The child's whole life. It leaves through _exit, so it never returns into the test runner and
  // does not flush output buffers copied from the parent.
  [[noreturn]] void run() {
    ::close(report_[0]);
    ::close(stop_[1]);
    // The group goes first: once the user is no longer root, setgid would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port was left at 0, so the kernel picks a free one and getsockname reads it back.
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ::_exit(3);
    }
    const std::uint16_t port = ntohs(addr.sin_port);
    (void)!::write(report_[1], &port, sizeof port);
    std::uint32_t heard = 0;
    std::vector<int> connections;
    for (;;) {
      // Rebuilt on every pass because connections are added: entry 0 is the stop pipe, 1 the
      // listener, and the accepted connections start at 2.
      std::vector<pollfd> watch{{stop_[0], POLLIN, 0}, {fd, POLLIN, 0}};
      for (const int c : connections) watch.push_back({c, POLLIN, 0});
      // A closed pipe shows as POLLHUP, which poll reports without being asked, hence the test for
      // any event. Five seconds without activity also end the loop, so the child cannot wait
      // forever.
      if (::poll(watch.data(), watch.size(), 5000) <= 0 || watch[0].revents != 0) break;
      if (watch[1].revents & POLLIN) connections.push_back(::accept(fd, nullptr, nullptr));
      for (std::size_t i = 2; i < watch.size(); ++i) {
        char buffer[256];
        if (watch[i].revents & POLLIN) {
          const ssize_t n = ::read(watch[i].fd, buffer, sizeof buffer);
          if (n > 0) heard += static_cast<std::uint32_t>(n);
        }
      }
    }
    (void)!::write(report_[1], &heard, sizeof heard);
    ::_exit(0);
  }

  int report_[2] = {-1, -1};
  int stop_[2] = {-1, -1};
  pid_t child_ = -1;
  std::uint16_t port_ = 0;
};

TEST(Client, AnotherUsersListenerNeverHearsATextOfOurs) {
  // Only root can switch the child to user 65534.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  Fixture f;
  ForeignListener foreign;
  ASSERT_NE(foreign.port(), 0);
  const auto socket = f.dir.path() / "sorel.sock";
  std::ofstream(hoska_sorel_daemon::transport::port_file_for(socket)) << foreign.port();
  const auto client = DaemonClient::connect(socket);
  ASSERT_FALSE(client);
  // The uid in the message shows that the client found out who owns the port, and the zero count
  // below that it did so before sending even the handshake.
  EXPECT_EQ(client.error(), backend("conexión al daemon sorel: el puerto sorel " +
                                    std::to_string(foreign.port()) + " lo escucha otro usuario (uid 65534)"));
  EXPECT_EQ(foreign.bytes_heard(), 0u);
}

TEST(Client, OneClientServesManyThreadsAtOnce) {
  Fixture f;
  constexpr int THREADS = 4;
  std::vector<FakeDaemon::Script> scripts{handshake()};
  // All replies are alike because the order in which the threads reach the daemon is not fixed.
  for (int i = 0; i < THREADS; ++i) scripts.push_back(reply({Response::Embedding{vector_of({1, 2, 3})}}));
  FakeDaemon daemon(f.dir.path(), scripts);
  const auto client = DaemonClient::connect(daemon.socket_path()).value();
  std::vector<std::thread> threads;
  std::atomic<int> good{0};
  for (int i = 0; i < THREADS; ++i) {
    threads.emplace_back([&] {
      // The client is const and shared without a lock; the counter is atomic because the threads
      // raise it together.
      if (client.embed("t")) ++good;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, THREADS);
}

// ---- the retry rule and time limits (real time) ----

TEST(ClientTiming, NoDaemonGivesUpAfterOneRetry) {
  Fixture f;
  const auto socket = f.dir.path() / "sorel.sock";
  const auto start = std::chrono::steady_clock::now();
  const auto no_sidecar = DaemonClient::connect(socket);
  // The pause before the second try lasts at least 100 ms, so a quicker failure would mean there
  // was no retry.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
  ASSERT_FALSE(no_sidecar);
  EXPECT_EQ(no_sidecar.error(), backend(GONE));

  // A sidecar left behind, naming a port nobody listens on.
  std::uint16_t stale = 0;
  {
    auto gone = hoska_sorel_daemon::transport::Listener::bind(socket).value();
    stale = gone.port();
  }
  // Makes sure the sidecar outlived its listener; otherwise the next connect would only repeat the
  // case without one.
  ASSERT_EQ(hoska_sorel_daemon::transport::read_port(socket, ::getuid()), stale);
  const auto refused = DaemonClient::connect(socket);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), backend(GONE));
}

TEST(ClientTiming, TwoEarlyHangUpsAreTwoConnectionsAtLeast100msApart) {
  Fixture f;
  // Both scripts are spent on the handshake, since connect() never gets its reply.
  FakeDaemon daemon(f.dir.path(), {hang_up(), hang_up()});
  const auto client = DaemonClient::connect(daemon.socket_path());
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error(), backend(GONE));
  std::this_thread::sleep_for(150ms);  // a third try would have arrived by now
  daemon.stop();
  ASSERT_EQ(daemon.accepted().size(), 2u);
  EXPECT_GE(daemon.accepted()[1] - daemon.accepted()[0], 100ms);
}

TEST(ClientTiming, OneTransientFailureIsRetriedOnANewConnection) {
  struct Case {
    const char* name;
    FakeDaemon::Script first;
    std::string text;
  };
  // The second text is 4 MiB, half of MAX_BODY, so it is allowed, yet long enough that the reset
  // is meant to arrive during sending. The first row fails while reading instead.
  const Case cases[] = {
      {"closed before the reply", hang_up(), "t"},
      {"reset while the request is sent", reset_unread(), std::string(4u << 20, 'a')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    FakeDaemon daemon(f.dir.path(),
                      {handshake(), c.first, reply({Response::Embedding{vector_of({1, 2, 3})}})});
    const auto got = DaemonClient::connect(daemon.socket_path()).value().embed(c.text);
    ASSERT_TRUE(got) << to_string(got.error());
    daemon.stop();
    // The handshake, the failed try and the retry; the handshake is not repeated.
    EXPECT_EQ(daemon.accepted().size(), 3u);
  }
}

TEST(ClientTiming, SilentDaemonTimesOutWithoutRetry) {
  Fixture f;
  // The daemon stays silent for 600 ms, three times the limit set below.
  FakeDaemon daemon(f.dir.path(),
                    {{[](sorel_test::TcpStream&, const Bytes&) { std::this_thread::sleep_for(600ms); }}});
  Limits limits;
  limits.handshake_reply = 200ms;
  const auto start = std::chrono::steady_clock::now();
  const auto client = DaemonClient::connect(daemon.socket_path(), limits);
  const auto spent = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(client);
  // Two layers of prefix: the client's own, then "leer" from the stream's read.
  EXPECT_EQ(client.error(), backend("lectura del daemon sorel: leer: tiempo de espera agotado"));
  EXPECT_GE(spent, 200ms);
  // Leaves room for a slow machine; that no second try was made is settled by the single
  // connection below.
  EXPECT_LT(spent, 1s);
  daemon.stop();
  EXPECT_EQ(daemon.accepted().size(), 1u);
}

}  // namespace

/*
 * Runs the client against a real Unix socket, served mostly by a TestBus whose handler decides the
 * raw bytes of each answer. The tests check what reaches the listener, how answers become results
 * or error messages, when a connection is reused or replaced, and how long a silent emission may
 * take. Constructing a TestBus also points XDG_RUNTIME_DIR at its folder, so the client finds it
 * without being given a path. The test for a foreign listener forks a child under another user
 * instead, and needs root.
 */
#include "drumon_emit/emisor.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "drumon_emit/emit.hpp"
#include "test_bus.hpp"

using namespace std::chrono_literals;
using drumon_core::Evento;
using drumon_test::frame_of;
using drumon_test::TestBus;
namespace proto = drumon_core::proto;

namespace {

Evento sample() { return Evento::checkpoint("vormo", "nota:1", "t", std::string(64, 'a'), std::nullopt, 1); }

compact::Bytes answer(const proto::Respuesta& r) { return frame_of(compact::encode_compact(r)); }

// The plain obliging handler: success whatever the request holds.
std::optional<compact::Bytes> hecho(const compact::Bytes&) { return answer(proto::respuesta::Hecho{}); }

}  // namespace

TEST(EmitirSilencioso, DeliversExactlyOneRequestThatDecodesBackToTheEvent) {
  TestBus bus(hecho);
  drumon_emit::emitir_silencioso(sample());
  // Joins the listener thread, so the counts and requests read below are final.
  bus.stop();
  EXPECT_EQ(bus.connections(), 1);
  const auto requests = bus.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto solicitud = compact::decode_compact<proto::Solicitud>(requests[0]);
  ASSERT_TRUE(solicitud.has_value());
  ASSERT_TRUE(std::holds_alternative<proto::solicitud::Emitir>(*solicitud));
  // The expected event goes through the same inheritance as the sent one, so the comparison holds
  // whether or not this process has a cause.
  EXPECT_EQ(std::get<proto::solicitud::Emitir>(*solicitud).evento, drumon_emit::con_causa_heredada(sample()));
}

TEST(EmitirSilencioso, AnEventWithItsOwnCauseIsSentAsItIs) {
  TestBus bus(hecho);
  crypto::Hash causa;
  causa.bytes.fill(9);
  const auto own = sample().con_causa(causa);
  drumon_emit::emitir_silencioso(own);
  bus.stop();
  ASSERT_EQ(bus.requests().size(), 1u);
  EXPECT_EQ(compact::decode_compact<proto::Solicitud>(bus.requests()[0]),
            proto::Solicitud(proto::solicitud::Emitir{own}));
}

// Feeds one raw answer per case through the whole path of reading, decoding and acuse, and
// compares the final text. The malformed cases fail at different depths: {0x09} is a sound frame
// with a body that does not decode, 01 00 80 00 announces 8,388,609 bytes and is refused on its
// length, and the last one announces five bytes but delivers one.
TEST(Emisor, AnswersMapToSuccessOrTheirErrors) {
  struct Case {
    const char* name;
    compact::Bytes raw_answer;
    std::optional<std::string> error;  // none: success
  };
  const Case cases[] = {
      {"hecho", answer(proto::respuesta::Hecho{}), std::nullopt},
      {"daemon error", answer(proto::respuesta::Error{"cola llena"}), "cola llena"},
      {"other answer", answer(proto::respuesta::Eventos{}), "respuesta inesperada a Emitir"},
      {"pushed event", answer(proto::respuesta::Empuje{sample()}), "respuesta inesperada a Emitir"},
      {"unknown index", frame_of({0x09}), "drumon-emit: respuesta ilegible: " +
                                             std::string(compact::to_string(compact::CompactError::RecordMismatch))},
      {"frame too large", {0x01, 0x00, 0x80, 0x00}, "drumon-emit: frame demasiado grande"},
      {"hung up mid-frame", {0x05, 0x00, 0x00, 0x00, 0x00}, "socket-local: leer: fin inesperado de los datos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Hanging up after the answer is what gives the truncated frame its end of data; on an open
    // connection the client would wait for the other four bytes until its time ran out.
    TestBus bus([&](const compact::Bytes&) { return c.raw_answer; }, TestBus::Mode::AnswerAndHangUp);
    auto emisor = drumon_emit::Emisor::conectar(2s);
    ASSERT_TRUE(emisor.has_value()) << emisor.error().mensaje;
    const auto r = emisor->emitir(sample());
    if (c.error) {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(to_string(r.error()), *c.error);
    } else {
      EXPECT_TRUE(r.has_value()) << to_string(r.error());
    }
  }
}

TEST(Emisor, RegistersWithItsBytesOnOneConnection) {
  TestBus bus([](const compact::Bytes& req) -> std::optional<compact::Bytes> {
    // Byte 0 is the index of the Registrar record and byte 1 the payload length, so a size above 2
    // means a non-empty payload. The empty registration succeeds and the one with bytes gets an
    // answer of the wrong kind, which shows both on the same connection.
    if (req.at(0) == 6 && req.size() > 2) return answer(proto::respuesta::Suscrito{1});
    return answer(proto::respuesta::Hecho{});
  });
  {
    // The client lives only in this block. Were it still connected at bus.stop(), the listener
    // would sit in its read for up to 2 s before noticing.
    auto emisor = drumon_emit::Emisor::conectar(2s);
    ASSERT_TRUE(emisor.has_value());
    EXPECT_TRUE(emisor->registrar(std::vector<std::uint8_t>{}).has_value());
    const auto r = emisor->registrar(std::vector<std::uint8_t>{0xca, 0xfe});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(to_string(r.error()), "respuesta inesperada a Registrar");
  }
  bus.stop();
  // An unexpected answer was still read and decoded whole, so the second request did not need a
  // new connection.
  EXPECT_EQ(bus.connections(), 1);
  const auto reqs = bus.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0], (compact::Bytes{0x06, 0x00}));
  EXPECT_EQ(reqs[1], (compact::Bytes{0x06, 0x02, 0xca, 0xfe}));

  // The silent form sends the empty registration.
  TestBus other(hecho);
  drumon_emit::registrar_silencioso();
  other.stop();
  ASSERT_EQ(other.requests().size(), 1u);
  EXPECT_EQ(other.requests()[0], (compact::Bytes{0x06, 0x00}));
}

// After an exchange that went wrong, whatever the old connection still holds
// (a late answer, the rest of a refused frame) must never be read as the
// answer to the next request.
TEST(Emisor, AFailedExchangeIsFollowedByANewConnection) {
  struct Case {
    const char* name;
    compact::Bytes first_answer;
    bool late;  // sent only once the first request has timed out
  };
  compact::Bytes oversized{0x01, 0x00, 0x80, 0x00};
  // A complete error frame placed right behind the refused header. A client that kept the stream
  // would take "resto" as the answer to its second request.
  const compact::Bytes rest = answer(proto::respuesta::Error{"resto"});
  oversized.insert(oversized.end(), rest.begin(), rest.end());
  const Case cases[] = {
      {"late answer", answer(proto::respuesta::Error{"tarde"}), true},
      {"frame too large", oversized, false},
      {"unreadable answer", frame_of({0x09}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> seen{0};
    std::atomic<bool> first_over{false};
    TestBus bus([&](const compact::Bytes&) -> std::optional<compact::Bytes> {
      // Only the first request gets the case's answer; later ones succeed. In the late case the
      // handler holds that answer back until the client has given up on it.
      if (seen++ > 0) return answer(proto::respuesta::Hecho{});
      while (c.late && !first_over) std::this_thread::sleep_for(2ms);
      return c.first_answer;
    });
    {
      // The late case has to run into its timeout, so it gets a shorter one; the others fail as
      // soon as the answer is read.
      auto emisor = drumon_emit::Emisor::conectar(c.late ? 500ms : 2s);
      ASSERT_TRUE(emisor.has_value()) << emisor.error().mensaje;
      EXPECT_FALSE(emisor->emitir(sample()).has_value());
      first_over = true;
      const auto second = emisor->emitir(sample());
      EXPECT_TRUE(second.has_value()) << to_string(second.error());
    }
    bus.stop();
    // One connection for the failed exchange and one for its successor; a reused stream would
    // leave this at 1.
    EXPECT_EQ(bus.connections(), 2);
  }
}

// A listener run by another user, reached through a link planted as the bus
// socket: connecting is refused before a byte is sent.
TEST(Emisor, AListenerOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a listener as another user";
  constexpr uid_t NOBODY = 65534;
  drumon_test::RuntimeDir runtime;
  drumon_test::RuntimeDir theirs;
  ASSERT_EQ(::chown(theirs.path().c_str(), NOBODY, NOBODY), 0);
  const std::string socket_file = (theirs.path() / "s").string();

  // The child writes one byte here once it is listening, so the parent does not connect too early.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here on: the parent may have had other threads.
    ::alarm(10);
    // The group goes first: after setuid the child is no longer root and could not change it.
    if (::setgid(NOBODY) != 0 || ::setuid(NOBODY) != 0) ::_exit(1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most size - 1 bytes keeps the final zero that addr{} put there.
    std::strncpy(addr.sun_path, socket_file.c_str(), sizeof addr.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0)
      ::_exit(2);
    (void)!::write(ready[1], "r", 1);
    for (;;) {
      const int peer = ::accept(fd, nullptr, nullptr);
      if (peer >= 0) ::close(peer);
    }
  }
  ::close(ready[1]);
  // With the parent's write end closed, a child that exits early ends the pipe: poll returns 1 and
  // read returns 0, so listening is false at once and not after 5 s.
  pollfd wait_ready{ready[0], POLLIN, 0};
  char byte = 0;
  const bool listening = ::poll(&wait_ready, 1, 5000) == 1 && ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);

  if (listening) {
    // The link sits in our own private folder, so socket_path accepts it and only the check of the
    // peer's user can refuse the connection.
    ASSERT_EQ(::symlink(socket_file.c_str(), (runtime.path() / "drumon.sock").c_str()), 0);
    env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", runtime.path().string()}});
    const auto e = drumon_emit::Emisor::conectar(2s);
    EXPECT_FALSE(e.has_value());
    if (!e) {
      EXPECT_EQ(e.error().kind, socket_local::ErrorKind::PermissionDenied);
      EXPECT_EQ(e.error().mensaje, "drumon-emit: el bus es de otro usuario");
    }
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Asserted only after the child has been killed and reaped, so that a failed start leaves no
  // process behind.
  ASSERT_TRUE(listening) << "the other user's listener did not start";
}

TEST(Emisor, NoPrivateRuntimeFolderMeansNoConnection) {
  env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", "relativo"}});
  const auto e = drumon_emit::Emisor::conectar();
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().kind, socket_local::ErrorKind::NotFound);
  drumon_emit::emitir_silencioso(sample());  // returns, nothing to see
}

TEST(EmitirSilenciosoTiming, ReturnsWithinTheTimeoutWhateverTheBusDoes) {
  auto timed = [] {
    const auto t0 = std::chrono::steady_clock::now();
    drumon_emit::emitir_silencioso(sample());
    return std::chrono::steady_clock::now() - t0;
  };
  // The bound is connect plus one exchange; allow a loaded machine plenty.
  const auto bound = 2 * drumon_emit::ESPERA_BUS + 1s;
  {
    drumon_test::RuntimeDir empty;  // no socket file at all
    env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", empty.path().string()}});
    EXPECT_LT(timed(), bound);
  }
  {
    // The kernel completes a connection that waits in the listen queue, so connecting succeeds and
    // the time goes into waiting for the answer.
    TestBus never_accepts(hecho, TestBus::Mode::NeverAccept);
    const auto took = timed();
    EXPECT_LT(took, bound);
    EXPECT_GE(took, drumon_emit::ESPERA_BUS - 20ms);  // it did wait for an answer
  }
  {
    // Here the request is read but the handler returns none, so the listener holds the connection
    // open in silence.
    TestBus never_answers([](const compact::Bytes&) { return std::nullopt; });
    const auto took = timed();
    EXPECT_LT(took, bound);
    never_answers.stop();
    EXPECT_EQ(never_answers.requests().size(), 1u);
  }
}

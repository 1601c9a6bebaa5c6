/*
 * Exercises connections over real loopback TCP sockets, from the dial and handshakes through
 * streams, flow control and close. The coroutine tests run on an io_context through run_async,
 * turn what happened into strings or a small struct, and compare that once the coroutine has
 * finished, because the ASSERT macros return from their function and cannot be used in a
 * coroutine. Several start from link(), which listens, dials and accepts in that order and hands
 * back both ends; others build listeners, raw sockets or a proxy themselves. Error texts are
 * compared literally, so rewording one in the library breaks the matching test.
 */
#include "libp2p/connection.hpp"

#include <gtest/gtest.h>

#include <array>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <thread>

#include "async_support.hpp"
#include "crypto/random.hpp"
#include "libp2p/tcp.hpp"
#include "outside_tool/sanitizer.hpp"

namespace {

using libp2p::ErrorKind;
using libp2p_test::ECHO;
using libp2p_test::identity;
using libp2p_test::peer_of;
using libp2p_test::run_async;

// Accepts exactly ECHO, so any other protocol proposed to a side with these options is refused.
// link() gives them to both sides by default, since either side may be the one that serves echo.
libp2p::ConnectionOptions echo_options() {
  libp2p::ConnectionOptions options;
  options.supports = [](std::string_view p) { return p == ECHO; };
  return options;
}

// Port 0 lets the system pick a free port, so tests can run side by side. The real port has to be
// read back from the listener's addresses() after listen, as this address cannot be dialled.
libp2p::Multiaddr loopback() {
  return *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0");
}

// Adds the peer id the dialler insists on. A dial to an address without this component has no
// expected id to compare, so a test that leaves it out cannot fail for a wrong peer.
libp2p::Multiaddr with_peer(const libp2p::Multiaddr& address, const libp2p::PeerId& peer) {
  return address.with(libp2p::Component::p2p(peer));
}

// Copies the text, so the result does not depend on the viewed characters staying alive.
std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

// Serves early exits from a coroutine as well as expectations: an error text returned this way
// does not match the expected list, so it shows up in the failed comparison.
std::vector<std::string> one(std::string text) {
  std::vector<std::string> list;
  list.push_back(std::move(text));
  return list;
}

// Lists built outside the coroutines: g++ 12 mishandles initializer lists inside them.
std::vector<std::string> protocols(std::string a, std::string b) {
  std::vector<std::string> list;
  list.push_back(std::move(a));
  list.push_back(std::move(b));
  return list;
}

// One round trip on a fresh echo stream; the echoed text or the error's text.
asio::awaitable<std::string> echo_once(libp2p::Connection connection, std::string text) {
  // The connection is a parameter by value, so the coroutine frame keeps its own handle across
  // every suspension, whatever the caller does with the original.
  auto stream = co_await connection.open_stream(ECHO);
  if (!stream) co_return "error: " + stream.error().to_string();
  if (stream->protocol() != ECHO) co_return "wrong protocol";
  // The temporary vector from bytes() lives until the whole co_await expression ends, so the
  // buffer stays valid while the write is suspended.
  if (auto ok = co_await stream->write(bytes(text)); !ok) co_return "error: " + ok.error().to_string();
  // The loop below ends on a zero-length read or an error, so the far side has to finish its
  // direction too. Closing ours first tells it that no more text is coming, while reading stays
  // possible.
  stream->close_write();
  std::string echoed;
  // The buffer size bounds one read and not the text: an echo of 300 bytes takes at least two
  // reads, each appended in order.
  std::vector<std::uint8_t> buffer(256);
  for (;;) {
    auto n = co_await stream->read_some(buffer);
    if (!n) co_return "error: " + n.error().to_string();
    if (*n == 0) co_return echoed;
    echoed.append(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// Keeps the listener together with both ends, so it is not destroyed when link() returns. Members
// are destroyed in reverse order, the two connections before the listener.
struct Linked {
  libp2p::TcpListener listener;
  libp2p::Connection dialled;   // the dialler's side
  libp2p::Connection accepted;  // the listener's side
};

// Identity 1 dials and identity 2 listens, which tests rely on when they check remote_peer(). The
// first step that fails ends the coroutine and its error is passed on unchanged.
asio::awaitable<std::expected<Linked, libp2p::Error>> link(
    libp2p::ConnectionOptions dialler_options = echo_options(),
    libp2p::ConnectionOptions listener_options = echo_options()) {
  auto executor = co_await asio::this_coro::executor;
  const auto a = identity(1);
  const auto b = identity(2);
  auto listener = libp2p::TcpListener::listen(executor, loopback(), b, std::move(listener_options));
  if (!listener) co_return std::unexpected(listener.error());
  // Listening comes first because the port is known only afterwards. The dial is awaited to its
  // end before accept() is called, so the listener does its half of the handshake with no accept
  // waiting, and accept() then collects the finished connection.
  auto dialled = co_await libp2p::dial_tcp(executor, with_peer(listener->addresses().at(0), peer_of(b)), a,
                                           std::move(dialler_options));
  if (!dialled) co_return std::unexpected(dialled.error());
  auto accepted = co_await listener->accept();
  if (!accepted) co_return std::unexpected(accepted.error());
  co_return Linked{std::move(*listener), std::move(*dialled), std::move(*accepted)};
}

TEST(Connection, BothSidesOpenStreamsAndEcho) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto linked = co_await link();
    if (!linked) co_return one(linked.error().to_string());
    auto executor = co_await asio::this_coro::executor;
    // Both ends need a server before the first echo, because either end opens streams below and
    // echo_once waits for an answer.
    asio::co_spawn(executor, libp2p_test::serve_echo(linked->accepted), asio::detached);
    asio::co_spawn(executor, libp2p_test::serve_echo(linked->dialled), asio::detached);
    std::vector<std::string> out;
    out.push_back(linked->dialled.remote_peer() == peer_of(identity(2)) ? "dialled the right peer"
                                                                        : "wrong peer");
    out.push_back(linked->accepted.remote_peer() == peer_of(identity(1)) ? "accepted the right peer"
                                                                         : "wrong peer");
    // One stream from each end, then another from the dialler, which shows that streams can be
    // opened in both directions and that a connection outlives a finished stream.
    out.push_back(co_await echo_once(linked->dialled, "from the dialler"));
    out.push_back(co_await echo_once(linked->accepted, "from the listener"));
    out.push_back(co_await echo_once(linked->dialled, "a second stream"));
    linked->dialled.close();
    linked->accepted.close();
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"dialled the right peer", "accepted the right peer",
                                               "from the dialler", "from the listener", "a second stream"}));
}

TEST(Connection, SixtyFourMiBEachWayWithinTheWindow) {
  // This is 67,108,864 bytes, or 256 times a window of 256 KiB, so the transfer can finish only if
  // the window is replenished over and over.
  constexpr std::uint64_t SIZE = 64ull << 20;
  asio::io_context io;
  struct Outcome {
    libp2p_test::Received received;
    // Empty means success; it also carries a failure of link() or open_stream().
    std::string write_error;
    std::size_t peak_dialled = 0;
    std::size_t peak_accepted = 0;
  };
  const auto outcome = run_async(io, [&]() -> asio::awaitable<Outcome> {
    Outcome o;
    auto linked = co_await link();
    if (!linked) {
      o.write_error = linked.error().to_string();
      co_return o;
    }
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, libp2p_test::serve_echo(linked->accepted), asio::detached);
    auto stream = co_await linked->dialled.open_stream(ECHO);
    if (!stream) {
      o.write_error = stream.error().to_string();
      co_return o;
    }
    // Writing and reading back at once: each side holds at most one window unread.
    auto writing = libp2p_test::spawn(executor, libp2p_test::write_pattern(*stream, SIZE));
    // Reading has to go on beside the writer. Were the write awaited first, the echoed bytes would
    // pile up unread, the 256 KiB windows would run out in both directions and 64 MiB could never
    // get through.
    o.received = co_await libp2p_test::read_pattern(*stream);
    if (auto ok = co_await libp2p_test::join(writing); !ok) o.write_error = ok.error().to_string();
    o.peak_dialled = linked->dialled.stats().peak_unread;
    o.peak_accepted = linked->accepted.stats().peak_unread;
    linked->dialled.close();
    linked->accepted.close();
    co_return o;
  }());
  EXPECT_EQ(outcome.write_error, "");
  // The streamed message is evaluated only when the expectation fails, so the optional error is
  // not dereferenced while it is empty.
  EXPECT_FALSE(outcome.received.error.has_value()) << outcome.received.error->to_string();
  EXPECT_EQ(outcome.received.bytes, SIZE);
  EXPECT_TRUE(outcome.received.intact);
  // Without this lower bound, a statistic that was never updated would stay at 0 and pass the
  // limit check below.
  EXPECT_GT(outcome.peak_dialled, 0u);
  EXPECT_LE(outcome.peak_dialled, libp2p::yamux::INITIAL_WINDOW);
  EXPECT_LE(outcome.peak_accepted, libp2p::yamux::INITIAL_WINDOW);
}

TEST(Connection, DiallingTheWrongPeerIdFails) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::pair<std::string, std::string>> {
    auto executor = co_await asio::this_coro::executor;
    auto listener = libp2p::TcpListener::listen(executor, loopback(), identity(2));
    // The listener is identity 2, so asking for identity 3 gives an address that is reachable but
    // belongs to another peer.
    const auto someone_else = peer_of(identity(3));
    auto dialled = co_await libp2p::dial_tcp(executor, with_peer(listener->addresses().at(0), someone_else),
                                             identity(1));
    // accept() reports an upgrade that failed as an error instead of waiting for the next
    // connection; otherwise this await would not end, as nobody else dials.
    auto accepted = co_await listener->accept();
    co_return std::pair{
        dialled ? std::string("connected") : dialled.error().to_string(),
        accepted ? std::string("connected") : std::string(libp2p::to_string(accepted.error().kind))};
  }());
  // Just the start of the text is compared, up to and including the id that was asked for.
  EXPECT_TRUE(
      outcome.first.starts_with("el par no es el esperado: se esperaba " + peer_of(identity(3)).to_string()))
      << outcome.first;
  // The listener's side sees the dialler give up instead of a connection.
  EXPECT_NE(outcome.second, "connected");
}

TEST(Connection, AFlippedHandshakeByteFailsTheDial) {
  // Bytes 0 to 38 are the listener's multistream answer; the Noise reply follows.
  for (std::size_t flip_at : {45u, 80u, 150u}) {
    // Each position gets a fresh io_context, listener and proxy. The positions lie beyond the
    // multistream answer, so the security protocol has been agreed and it is the Noise exchange
    // that meets the changed byte.
    asio::io_context io;
    // The closure is a temporary that lives until run_async returns, so the coroutine may read the
    // captured flip_at after it has been suspended.
    const auto outcome = run_async(io, [flip_at]() -> asio::awaitable<std::string> {
      auto executor = co_await asio::this_coro::executor;
      auto listener = libp2p::TcpListener::listen(executor, loopback(), identity(2));
      const auto target = listener->addresses().at(0);
      asio::ip::tcp::acceptor proxy(executor, {asio::ip::make_address("127.0.0.1"), 0});
      asio::co_spawn(
          executor,
          libp2p_test::flipping_proxy(
              proxy, {asio::ip::make_address("127.0.0.1"), *target.components()[1].port()}, flip_at),
          asio::detached);
      // This address names the proxy's port and carries no peer id, so the failure cannot come
      // from a comparison of ids.
      const auto via_proxy =
          *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(proxy.local_endpoint().port()));
      auto dialled = co_await libp2p::dial_tcp(executor, via_proxy, identity(1));
      co_return dialled ? std::string("connected") : std::string(libp2p::to_string(dialled.error().kind));
    }());
    EXPECT_EQ(outcome, "el saludo Noise falló") << "byte " << flip_at;
  }
}

TEST(Connection, UnknownStreamProtocolsAreRefusedAndTheConnectionGoesOn) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto linked = co_await link();
    if (!linked) co_return one(linked.error().to_string());
    asio::co_spawn(co_await asio::this_coro::executor, libp2p_test::serve_echo(linked->accepted),
                   asio::detached);
    std::vector<std::string> out;
    // The listener supports neither name, so the open has to fail as a negotiation and leave the
    // connection alone.
    auto refused = co_await linked->dialled.open_stream(protocols("/nope/1", "/nope/2"));
    out.push_back(refused ? "opened" : std::string(libp2p::to_string(refused.error().kind)));
    // Fallback to a later proposal.
    auto second = co_await linked->dialled.open_stream(protocols("/nope/1", ECHO));
    // The stream reports the protocol that was agreed and not the first one proposed, so ECHO here
    // proves that the refusal of the first name led on to the second.
    out.push_back(second ? second->protocol() : second.error().to_string());
    out.push_back(co_await echo_once(linked->dialled, "still up"));
    linked->dialled.close();
    linked->accepted.close();
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"la negociación de protocolo falló", ECHO, "still up"}));
}

// The stream is held by value, so the handle stays alive in the frame while the read waits. An
// orderly end of stream would give "read 0", which keeps it apart from the error kind of a closed
// connection.
asio::awaitable<std::string> read_once(libp2p::Stream s) {
  std::vector<std::uint8_t> buffer(16);
  auto n = co_await s.read_some(buffer);
  co_return n ? "read " + std::to_string(*n) : std::string(libp2p::to_string(n.error().kind));
}

TEST(Connection, ClosingEndsTheOtherSidesStreams) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto linked = co_await link();
    if (!linked) co_return one(linked.error().to_string());
    auto executor = co_await asio::this_coro::executor;
    std::vector<std::string> out;
    auto stream = co_await linked->dialled.open_stream(ECHO);
    // The stream is accepted but never read or answered, so the reader on the other end has
    // nothing to receive and can be ended only by the close.
    auto inbound = co_await linked->accepted.accept_stream();
    if (!stream || !inbound) co_return one("no stream");
    // A reader waiting on the dialler's side when the listener's side goes away.
    auto reading = libp2p_test::spawn(executor, read_once(*stream));
    linked->accepted.close();
    out.push_back(co_await libp2p_test::join(reading));
    // The dialler learns of the close through the socket, some time after the other side made it.
    // is_open() is therefore checked only after this wait.
    co_await linked->dialled.wait_closed();
    out.push_back(linked->dialled.is_open() ? "open" : "closed");
    // A stream opened after the close has to report that the other side closed, the same kind the
    // waiting reader got.
    auto late = co_await linked->dialled.open_stream(ECHO);
    out.push_back(late ? "opened" : std::string(libp2p::to_string(late.error().kind)));
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"el otro lado cerró la conexión", "closed",
                                               "el otro lado cerró la conexión"}));
}

TEST(Connection, DroppingEveryHandleClosesTheConnection) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::string> {
    auto linked = co_await link();
    if (!linked) co_return linked.error().to_string();
    // A second handle to the listener's end. That end is never dropped or closed here, so its
    // closing can come only from the dialler's side.
    auto accepted = linked->accepted;
    {
      // The block sets the stream's lifetime. Once the dialler's connection handle is emptied, the
      // stream is what still holds that connection, and leaving the block releases it, which lets
      // wait_closed() below return.
      auto stream = co_await linked->dialled.open_stream(ECHO);
      linked->dialled = {};  // the stream still holds the connection
      if (!stream || !accepted.is_open()) co_return "closed too early";
    }
    co_await accepted.wait_closed();
    co_return accepted.is_open() ? "open" : "closed";
  }());
  EXPECT_EQ(outcome, "closed");
}

TEST(Connection, ListenAndDialErrors) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    std::vector<std::string> out;
    // Only the transport part of the address is unsuitable: it parses, and listen() has to turn it
    // down.
    auto udp = libp2p::TcpListener::listen(executor, *libp2p::Multiaddr::parse("/ip4/127.0.0.1/udp/1234"),
                                           identity(1));
    out.push_back(udp ? "listening" : udp.error().to_string());
    auto first = libp2p::TcpListener::listen(executor, loopback(), identity(1));
    // Uses the concrete port the first listener got, so the bind collides. With port 0 the system
    // would pick another port and both would succeed.
    auto taken = libp2p::TcpListener::listen(executor, first->addresses().at(0), identity(1));
    out.push_back(taken ? "listening" : std::string(libp2p::to_string(taken.error().kind)));
    // The expected error rejects the kind of address, so the result does not depend on resolving a
    // name or on a network.
    auto dns = co_await libp2p::dial_tcp(executor, *libp2p::Multiaddr::parse("/dns4/example.com/tcp/1"),
                                         identity(1));
    out.push_back(dns ? "connected" : dns.error().to_string());
    // Closing frees the port but leaves addresses() readable, so the next dial goes to a port
    // where nothing listens any more.
    first->close();
    auto refused = co_await libp2p::dial_tcp(executor, first->addresses().at(0), identity(1));
    out.push_back(refused ? "connected" : std::string(libp2p::to_string(refused.error().kind)));
    co_return out;
  }());
  EXPECT_EQ(outcome,
            (std::vector<std::string>{
                "dirección no admitida por el transporte: el transporte no atiende /ip4/127.0.0.1/udp/1234",
                "error de entrada/salida",
                "dirección no admitida por el transporte: el transporte no atiende /dns4/example.com/tcp/1",
                "error de entrada/salida"}));
}

TEST(Connection, AListenerOnEveryAddressReportsConcreteOnes) {
  asio::io_context io;
  // listen() is an ordinary call that binds at once, so the io_context never has to run here and
  // the ASSERT macros can be used.
  auto listener = libp2p::TcpListener::listen(io.get_executor(),
                                              *libp2p::Multiaddr::parse("/ip4/0.0.0.0/tcp/0"), identity(1));
  ASSERT_TRUE(listener.has_value()) << listener.error().to_string();
  const auto& addresses = listener->addresses();
  ASSERT_FALSE(addresses.empty());
  // Component 0 is the IP part and component 1 the TCP part. One socket serves all the addresses,
  // so the port of the first one must appear in each of the others.
  const auto port = addresses[0].components()[1].port();
  bool has_loopback = false;
  for (const auto& a : addresses) {
    EXPECT_EQ(a.components()[0].protocol, libp2p::Protocol::Ip4);
    EXPECT_NE(a.components()[0].value_text(), "0.0.0.0");
    EXPECT_EQ(a.components()[1].port(), port);
    // Accumulates over the loop, because the order of the addresses depends on the machine and
    // loopback may come anywhere.
    has_loopback |= a.to_string() == "/ip4/127.0.0.1/tcp/" + std::to_string(*port);
  }
  EXPECT_TRUE(has_loopback);
  EXPECT_NE(*port, 0);
}

TEST(Connection, ASilentPeerTimesOut) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::string> {
    auto executor = co_await asio::this_coro::executor;
    // Accepts and never answers.
    asio::ip::tcp::acceptor silent(executor, {asio::ip::make_address("127.0.0.1"), 0});
    // No accept call is made: the system completes the TCP connect from the listening socket's
    // queue. The dial therefore gets as far as the handshake and waits there for an answer.
    const auto address =
        *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(silent.local_endpoint().port()));
    libp2p::ConnectionOptions options;
    options.handshake_timeout = std::chrono::milliseconds(200);
    const auto started = std::chrono::steady_clock::now();
    auto dialled = co_await libp2p::dial_tcp(executor, address, identity(1), options);
    const auto took = std::chrono::steady_clock::now() - started;
    // Ten times the 200 ms limit leaves room for a slow machine. It is checked before the error
    // kind, so a late timeout is not taken for a good one.
    if (took > std::chrono::seconds(2)) co_return "took too long";
    co_return dialled ? std::string("connected") : std::string(libp2p::to_string(dialled.error().kind));
  }());
  EXPECT_EQ(outcome, "se agotó el tiempo de espera");
}

// 70 sockets from one address that never speak must not shut an honest peer
// out: the newcomer takes the place of the oldest pending one, and silent
// sockets are closed once the first-bytes limit passes.
TEST(Connection, SilentSocketsFromOneAddressDoNotShutAnHonestPeerOut) {
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    auto options = echo_options();
    // This limit is longer than the 250 ms within which the honest peer must connect. A pass
    // therefore means the newcomer was let in at once, not after the silent sockets had expired.
    options.inbound_first_bytes_timeout = std::chrono::milliseconds(300);
    auto listener = libp2p::TcpListener::listen(executor, loopback(), identity(2), options);
    if (!listener) co_return std::vector<std::string>(1, "no listener");
    const auto port = listener->addresses().at(0).components().at(1).port().value_or(0);
    const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"), port);
    std::vector<asio::ip::tcp::socket> silent;
    for (int i = 0; i < 70; ++i) {
      silent.emplace_back(executor);
      asio::error_code ec;
      // redirect_error stores a failure in ec instead of throwing it. Growing the vector moves the
      // earlier sockets, which is fine because none of them has an operation pending.
      co_await silent.back().async_connect(at, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return std::vector<std::string>(1, "silent connect: " + ec.message());
    }
    std::vector<std::string> out;
    const auto started = std::chrono::steady_clock::now();
    auto honest = co_await libp2p::dial_tcp(
        executor, with_peer(listener->addresses().at(0), peer_of(identity(2))), identity(1), echo_options());
    // The listener's side of the honest one, past the failures of the given-up ones.
    std::optional<libp2p::Connection> accepted;
    // Each silent socket given up may surface as one failed accept. With 70 of them, 80 tries
    // reach past every such failure and still bound the loop.
    for (int i = 0; i < 80 && !accepted; ++i) {
      auto next = co_await listener->accept();
      if (next) accepted = std::move(*next);
    }
    out.push_back(honest && accepted ? "honest peer connected" : "honest peer shut out");
    out.push_back(std::chrono::steady_clock::now() - started < std::chrono::milliseconds(250) ? "at once"
                                                                                              : "late");
    // Every silent socket is closed by the listener within the limit and a margin.
    asio::steady_timer wait(executor, std::chrono::milliseconds(600));
    // Twice the limit of 300 ms, counted from after all the silent sockets were connected, so each
    // has passed its limit when the count starts.
    co_await wait.async_wait(asio::use_awaitable);
    int open = 0;
    for (auto& s : silent) {
      // A blocking read on a socket that is still open would hang the thread. In non-blocking mode
      // it gives would_block, while a socket closed by the listener gives end of file or a reset
      // and is not counted.
      s.non_blocking(true);
      std::array<std::uint8_t, 1> byte{};
      asio::error_code ec;
      s.read_some(asio::buffer(byte), ec);
      if (ec == asio::error::would_block) ++open;
    }
    out.push_back(std::to_string(open) + " silent sockets still open");
    co_return out;
  }());
  EXPECT_EQ(outcome,
            (std::vector<std::string>{"honest peer connected", "at once", "0 silent sockets still open"}));
}

// Loads of raw sockets on a listener's pending handshakes, each from one
// address: a socket the listener lets go is opened again at once.
enum class HandshakeLoad {
  Silent,   // connects and says nothing
  Refused,  // proposes a security protocol the listener refuses, and says no more
};

asio::awaitable<void> keep_loading(asio::ip::tcp::endpoint at, asio::ip::address from, HandshakeLoad load) {
  // Runs until its io_context is stopped, as the loop has no exit. Within a round each step runs
  // only if ec is still clear, so the first failure skips straight to the check at the end.
  auto executor = co_await asio::this_coro::executor;
  // Header and proposal of multistream-select; the answer is the header and "na".
  const std::vector<std::uint8_t> refused = bytes("\x13/multistream/1.0.0\n\x0b/tls/1.0.0\n");
  for (;;) {
    asio::ip::tcp::socket socket(executor);
    asio::error_code ec;
    socket.open(asio::ip::tcp::v4(), ec);
    // Binding sets the source address the listener sees, and port 0 leaves the port to the system.
    // The socket has to be open before it can be bound.
    if (!ec) socket.bind({from, 0}, ec);
    if (!ec) co_await socket.async_connect(at, asio::redirect_error(asio::use_awaitable, ec));
    if (!ec && load == HandshakeLoad::Refused) {
      // Each message starts with its length, newline included: 0x13 is 19 for the header line and
      // 0x0b is 11 for the proposal. A wrong length would make this a malformed message instead of
      // a refused protocol.
      co_await asio::async_write(socket, asio::buffer(refused),
                                 asio::redirect_error(asio::use_awaitable, ec));
    }
    std::array<std::uint8_t, 64> answer{};
    // The answer is read and thrown away. The loop stays here until the listener closes the
    // socket, which is what keeps the handshake pending.
    while (!ec) {
      (void)co_await socket.async_read_some(asio::buffer(answer),
                                            asio::redirect_error(asio::use_awaitable, ec));
    }
    // End of file or a reset means the listener let the socket go, so the next one is opened
    // without delay. Other errors, such as a failed bind or connect, would come back immediately
    // and make the loop spin, hence the pause.
    if (ec != asio::error::eof && ec != asio::error::connection_reset) {
      asio::steady_timer pause(executor, std::chrono::milliseconds(5));  // out of ports and the like
      co_await pause.async_wait(asio::use_awaitable);
    }
  }
}

// Serves echo on every connection the listener upgrades; failed upgrades are dropped.
asio::awaitable<void> accept_all(libp2p::TcpListener& listener) {
  for (;;) {
    auto next = co_await listener.accept();
    if (next) {
      // Serving runs on its own, so a long-lived connection does not hold up the next accept.
      asio::co_spawn(next->executor(), libp2p_test::serve_echo(std::move(*next)), asio::detached);
    } else if (next.error().kind == ErrorKind::Closed && !listener.is_open()) {
      co_return;
    }
  }
}

// A new peer each time: dial, Noise, Yamux and one echo; the time it took, or why it failed.
asio::awaitable<std::expected<std::chrono::milliseconds, std::string>> honest_round(libp2p::Multiaddr at,
                                                                                    std::uint64_t seed) {
  auto executor = co_await asio::this_coro::executor;
  const auto began = std::chrono::steady_clock::now();
  auto connection = co_await libp2p::dial_tcp(executor, at, identity(seed), echo_options());
  if (!connection) co_return std::unexpected(connection.error().to_string());
  const auto echoed = co_await echo_once(*connection, "hola");
  // Whatever came back becomes the failure, whether it is an error text from echo_once or a wrong
  // echo.
  if (echoed != "hola") co_return std::unexpected(echoed);
  co_return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
}

// Five honest peers, one after another, get in beside each load of pending
// handshakes, the listener letting go one of the load for each newcomer: 200
// silent sockets from the honest peers' own address, and 800 refused
// handshakes from 200 other addresses. A handshake under way is never given up
// for a silent or a refused one.
TEST(Connection, HonestPeersGetInBesideLoadsOfPendingHandshakes) {
  struct Case {
    const char* name;
    HandshakeLoad load;
    // A value of 1 also selects the source address below, not just how many there are.
    int addresses;  // the honest one, or as many others
    int each;
  };
  const std::vector<Case> cases = {
      {"200 silent sockets from the honest address", HandshakeLoad::Silent, 1, 200},
      {"refused handshakes from 200 addresses", HandshakeLoad::Refused, 200, 4},
  };
  constexpr int HONEST = 5;
  for (const auto& c : cases) {
    asio::io_context io;
    const auto outcome = run_async(io, [&]() -> asio::awaitable<std::vector<std::string>> {
      auto executor = co_await asio::this_coro::executor;
      auto listener = libp2p::TcpListener::listen(executor, loopback(), identity(2), echo_options());
      if (!listener) co_return one("no listener");
      asio::co_spawn(executor, accept_all(*listener), asio::detached);
      const auto at = with_peer(listener->addresses().at(0), peer_of(identity(2)));
      const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"),
                                             at.components().at(1).port().value_or(0));
      std::vector<std::string> out;
      // Honest peers and the load each run on a thread of their own, as other processes would.
      asio::io_context honest;
      // Without the guard, run() would return as soon as the context had no work, before the first
      // round is spawned or between two rounds, and later rounds would never run.
      auto honest_work = asio::make_work_guard(honest);
      std::jthread honest_thread([&honest] { honest.run(); });
      const auto round = [&](std::uint64_t seed) {
        // The round runs on the honest thread, while its completion resumes this coroutine on its
        // own executor. The variables of the test are thus touched from one thread only.
        return asio::co_spawn(honest, honest_round(at, seed), asio::use_awaitable);
      };
      std::vector<std::chrono::milliseconds> unloaded;
      for (int i = 0; i < HONEST; ++i) {
        // Seeds 100 to 104 here and 200 to 204 under load give ten different identities, so every
        // round is a peer the listener has not met. These first times are the baseline.
        if (auto took = co_await round(100 + i)) unloaded.push_back(*took);
      }
      asio::io_context attackers;
      for (int a = 0; a < c.addresses; ++a) {
        // With several addresses, a runs from 0 to 199 and the last byte from 2 to 201, so none of
        // them equals the honest peers' address, which ends in 1.
        const auto from = c.addresses == 1
                              ? asio::ip::make_address_v4("127.0.0.1")
                              : asio::ip::make_address_v4(0x7f000002u + static_cast<unsigned>(a));
        for (int i = 0; i < c.each; ++i) {
          asio::co_spawn(attackers, keep_loading(endpoint, from, c.load), asio::detached);
        }
      }
      // Started after the coroutines are spawned, since run() on a context without work returns at
      // once.
      std::jthread loading([&attackers] { attackers.run(); });
      // Gives the load time to fill the pending handshakes; rounds measured earlier could slip in
      // before it builds up.
      asio::steady_timer settle(executor, std::chrono::milliseconds(300));
      co_await settle.async_wait(asio::use_awaitable);
      int passed = 0;
      std::vector<std::chrono::milliseconds> loaded;
      for (int i = 0; i < HONEST; ++i) {
        auto took = co_await round(200 + i);
        if (took) {
          ++passed;
          loaded.push_back(*took);
        } else {
          out.push_back("failed: " + took.error());
        }
      }
      // The loading coroutines never finish, so stopping the context is what makes run() return.
      // Without it the join would wait for ever.
      attackers.stop();
      loading.join();
      // Ends the honest thread's run(). The thread is joined by its destructor, which runs before
      // that of the context because it was declared later.
      honest_work.reset();
      honest.stop();
      listener->close();
      out.push_back(std::to_string(passed) + " of " + std::to_string(HONEST));
      std::ranges::sort(unloaded);
      // Once sorted, the front is the fastest round and the back the slowest, which the time limit
      // below relies on.
      std::ranges::sort(loaded);
      if (!loaded.empty() && !unloaded.empty()) {
        // Recorded in the test report for comparison; these figures do not decide whether the test
        // passes.
        RecordProperty(std::string(c.name) + " ms (unloaded min/median, loaded min/median)",
                       std::to_string(unloaded.front().count()) + "/" +
                           std::to_string(unloaded[HONEST / 2].count()) + ", " +
                           std::to_string(loaded.front().count()) + "/" +
                           std::to_string(loaded[loaded.size() / 2].count()));
        // A sanitizer's listener takes each handshake of the load several times
        // slower, beside the honest one's cryptography, which it does not slow.
        const auto slow = outside_tool::UNDER_SANITIZER ? std::chrono::seconds(8) : std::chrono::seconds(2);
        if (loaded.back() > slow) out.push_back("slow: " + std::to_string(loaded.back().count()) + " ms");
      }
      co_return out;
    }());
    // Any "failed" or "slow" entry makes the list longer than this single line, so one bad round
    // is enough to fail the case and its reason is printed.
    EXPECT_EQ(outcome, one(std::to_string(HONEST) + " of " + std::to_string(HONEST))) << c.name;
  }
}

// Three peers each open 250 streams and fill every one's window (256 KiB) while
// nothing reads them: each connection holds no more than its receive budget
// unread instead of 62.5 MiB, the streams holding the most given up for it,
// and stays up; whatever is read afterwards comes whole or as a reset, never
// cut short or changed.
TEST(Connection, ManyFullWindowsStayWithinTheReceiveBudget) {
  // These are compile-time constants, so the coroutine lambda can use them without capturing
  // anything.
  constexpr int PEERS = 3;
  constexpr int STREAMS = 250;
  constexpr std::uint64_t WINDOW = libp2p::yamux::INITIAL_WINDOW;
  asio::io_context io;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    libp2p::ConnectionOptions options;
    options.supports = [](std::string_view p) { return p == libp2p_test::SINK; };
    // Taken from the default options, so the checks follow the budget if its default changes.
    const std::size_t budget = options.yamux.receive_budget;
    auto listener = libp2p::TcpListener::listen(executor, loopback(), identity(2), options);
    if (!listener) co_return std::vector<std::string>(1, "no listener");
    const auto at = with_peer(listener->addresses().at(0), peer_of(identity(2)));
    std::vector<libp2p::Connection> dialled, accepted;
    for (int p = 0; p < PEERS; ++p) {
      auto out = co_await libp2p::dial_tcp(executor, at, identity(10 + p), options);
      // Accepting right after each dial pairs the ends: accepted[p] is the listener's end of
      // dialled[p].
      auto in = co_await listener->accept();
      if (!out || !in) co_return std::vector<std::string>(1, "no connection");
      dialled.push_back(std::move(*out));
      accepted.push_back(std::move(*in));
    }
    std::vector<libp2p::Stream> opened;
    for (auto& connection : dialled) {
      for (int i = 0; i < STREAMS; ++i) {
        std::string protocol(libp2p_test::SINK);
        auto stream = co_await connection.open_stream(std::move(protocol));
        if (!stream) co_return std::vector<std::string>(1, "open: " + stream.error().to_string());
        opened.push_back(std::move(*stream));
      }
    }
    // Each writer sends exactly one window, which it may do without the reader granting more. The
    // writers can therefore fill the receiving side although nothing there reads.
    for (auto& stream : opened) {
      auto writing = libp2p_test::write_pattern(std::move(stream), WINDOW);
      asio::co_spawn(executor, std::move(writing), asio::detached);
    }
    // Until every connection is full to within a window of its budget, for a while.
    const auto filled = [&] {
      // Filled means that not even one more window would fit. With a budget of 16 windows, for
      // example, a connection counts once it holds more than 15 windows unread.
      return std::ranges::all_of(accepted, [&](const auto& c) { return c.stats().unread + WINDOW > budget; });
    };
    asio::steady_timer settle(executor);
    // Checks every 50 ms, for 20 seconds at most (400 times 50 ms). If the time runs out the test
    // goes on, and the figures below show how far each connection got.
    for (int i = 0; i < 400 && !filled(); ++i) {
      settle.expires_after(std::chrono::milliseconds(50));
      co_await settle.async_wait(asio::use_awaitable);
    }

    std::vector<std::string> out;
    for (const auto& connection : accepted) {
      const auto stats = connection.stats();
      // Both halves are needed: the peak shows the budget was never exceeded, and the current
      // amount shows it was really used. A connection that received little would pass the first
      // half alone.
      const bool within = stats.peak_unread_total <= budget && stats.unread + WINDOW > budget;
      out.push_back(within ? "held at the budget"
                           : std::to_string(stats.unread) + " unread, " +
                                 std::to_string(stats.peak_unread_total) + " at most");
    }
    // One connection's streams: each comes whole or was reset.
    std::uint64_t whole = 0, reset = 0, broken = 0;
    for (int i = 0; i < STREAMS; ++i) {
      auto stream = co_await accepted[0].accept_stream();
      // Stopping early leaves fewer than 250 streams counted, which the sum below turns into a
      // failure.
      if (!stream) break;
      const auto received = co_await libp2p_test::read_pattern(std::move(*stream));
      // All three conditions matter: a stream that ends in good order after half a window is
      // intact and free of errors, yet counts as broken because of its length.
      if (received.intact && !received.error && received.bytes == WINDOW) {
        ++whole;
      } else if (received.intact && received.error &&
                 received.error->kind == libp2p::ErrorKind::StreamReset) {
        ++reset;
      } else {
        ++broken;
      }
    }
    // The sum catches streams that never arrived, which a count of broken ones would miss: 240
    // accepted streams, all whole, still fail against 250.
    out.push_back(whole + reset == STREAMS && broken == 0
                      ? "whole or reset"
                      : std::to_string(whole) + " whole, " + std::to_string(reset) + " reset, " +
                            std::to_string(broken) + " broken");
    // Giving up streams to keep the budget must not cost the connection itself.
    out.push_back(accepted[0].is_open() ? "still open" : "closed");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"held at the budget", "held at the budget",
                                               "held at the budget", "whole or reset", "still open"}));
}

}  // namespace

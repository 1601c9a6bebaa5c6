// Against js-libp2p: the same addresses, ids and connections, both ways.

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "async_support.hpp"
#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "js_peer.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/tcp.hpp"
#include "outside_tool/sanitizer.hpp"
#include "resident_memory.hpp"

namespace {

using libp2p_test::ECHO;
using libp2p_test::identity;
using libp2p_test::JsPeer;
using libp2p_test::reset_peak;
using libp2p_test::resident_kib;
using libp2p_test::run_async;
using nlohmann::json;

// GoogleTest builds a new fixture for each test, so every test has its own io_context and a
// coroutine left detached in one cannot run in the next.
class Interop : public libp2p_test::JsPeerTest {
 protected:
  asio::io_context io;
};

// Used by dialler and listener alike. A protocol other than ECHO is reported as unsupported.
libp2p::ConnectionOptions echo_options() {
  libp2p::ConnectionOptions options;
  options.supports = [](std::string_view p) { return p == ECHO; };
  return options;
}

// Not a coroutine itself: it passes on the awaitable of JsPeer::start(), and a failed start
// arrives as a string in the result.
asio::awaitable<std::expected<std::unique_ptr<JsPeer>, std::string>> start_js() {
  return JsPeer::start();
}

// Empty for a successful answer, and "?" for a failed one that gives no reason.
std::string js_error(const json& answer) {
  return answer.value("ok", false) ? "" : answer.value("error", "?");
}

// Three comparisons for each address: our bytes against those of js, our text against the text js
// prints, and the bytes of js read back by our parser. Failures are collected, so one run shows
// every address that differs.
TEST_F(Interop, AddressesConvertAsJsConvertsThem) {
  const std::string peer = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
  const std::vector<std::string> texts = {
      "/ip4/127.0.0.1/udp/1234",
      "/ip4/192.168.1.20/tcp/4001",
      "/ip6/::1/tcp/4001",
      "/ip6/::/tcp/0",
      "/ip6/2001:db8::ff00:42:8329/udp/443",
      "/ip6/fe80::1/tcp/1",
      "/dns4/example.com/tcp/443",
      "/dns6/example.com/tcp/443",
      "/dns/localhost/tcp/80",
      "/dnsaddr/bootstrap.libp2p.io",
      "/ip4/1.2.3.4/tcp/4001/p2p/" + peer,
      "/ip4/1.2.3.4/tcp/4001/p2p/" + peer + "/p2p-circuit/p2p/" + peer,
      "/p2p/QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N",
  };
  // The coroutine reaches texts through the lambda's captures. That works because the lambda lives
  // until the end of this full expression, and run_async() has the result by then.
  const auto mismatches = run_async(io, [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> out;
    auto js = co_await start_js();
    // A failed start is returned as a single mismatch, so its reason shows up in the final check.
    if (!js) co_return std::vector<std::string>(1, js.error());
    for (const auto& text : texts) {
      const auto answer = co_await (*js)->command(libp2p_test::multiaddr_command(text));
      const auto ours = libp2p::Multiaddr::parse(text);
      // Either side refusing the address is a mismatch. Nothing after the colon means that js
      // accepted it and our parser did not.
      if (!ours || !answer.value("ok", false)) {
        out.push_back(text + ": " + js_error(answer));
        continue;
      }
      if (crypto::to_hex(ours->to_bytes()) != answer["hex"].get<std::string>())
        out.push_back(text + ": bytes differ from js");
      // The reference is the text js prints, not the input, so both sides must also normalise
      // alike.
      if (ours->to_string() != answer["text"].get<std::string>())
        out.push_back(text + ": text differs from js " + answer["text"].dump());
      const auto back = libp2p::Multiaddr::from_bytes(*crypto::from_hex(answer["hex"].get<std::string>()));
      if (!back || back->to_string() != answer["text"].get<std::string>())
        out.push_back(text + ": js bytes read back differently");
    }
    co_return out;
  }());
  EXPECT_TRUE(mismatches.empty()) << ::testing::PrintToString(mismatches);
}

// One fixed seed must lead to the same public key record and the same peer id in both
// implementations, and to the id written out below. The literals catch a change that both sides
// would share.
TEST_F(Interop, TheReferenceEd25519KeyIsTheSamePeerInJs) {
  const std::string seed = "7e0830617c4a7de83925dfb2694556b12936c477a0e1feb2e148ec9da60fee7d";
  const auto answer = run_async(io, [&]() -> asio::awaitable<json> {
    auto js = co_await start_js();
    // Shaped like a failed command, so the check of "ok" below reports a failed start too.
    if (!js) co_return libp2p_test::failure(js.error());
    co_return co_await (*js)->command(libp2p_test::key_command(seed));
  }());
  ASSERT_TRUE(answer.value("ok", false)) << answer.dump();
  std::array<std::uint8_t, 32> seed_bytes{};
  ASSERT_TRUE(crypto::from_hex_into(seed, seed_bytes));
  const crypto::Ed25519KeyPair key(seed_bytes);
  const auto peer = libp2p::PeerId::from_ed25519(key.public_key());
  EXPECT_EQ(crypto::to_hex(libp2p::PublicKey::ed25519(key.public_key()).encode()),
            answer["record"].get<std::string>());
  // 08 01 is field 1 with key type Ed25519, 12 20 is field 2 with 32 bytes, and the key itself
  // begins with 1e d1 e8 fa.
  EXPECT_TRUE(
      crypto::to_hex(libp2p::PublicKey::ed25519(key.public_key()).encode()).starts_with("080112201ed1e8fa"));
  EXPECT_EQ(peer.to_string(), answer["peer"].get<std::string>());
  EXPECT_EQ(peer.to_string(), "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq");
  // parse() also takes the CID spelling of an id, and it must give the same peer as the base58
  // one.
  const auto from_cid = libp2p::PeerId::parse(answer["cid"].get<std::string>());
  ASSERT_TRUE(from_cid.has_value());
  EXPECT_EQ(*from_cid, peer);
}

// Opens an echo stream on `connection` and sends `size` pattern bytes through it.
asio::awaitable<std::string> echo_through(libp2p::Connection connection, std::uint64_t size) {
  // Returns "ok" or a description of the first problem, so that callers can compare whole lists of
  // outcomes.
  auto stream = co_await connection.open_stream(ECHO);
  if (!stream) co_return stream.error().to_string();
  auto executor = co_await asio::this_coro::executor;
  // Writing runs beside reading because the echo comes back while data is still being sent. If all
  // the writing came first, a large transfer would fill the windows both ways and neither side
  // could go on.
  auto writing = libp2p_test::spawn(executor, libp2p_test::write_pattern(*stream, size));
  const auto received = co_await libp2p_test::read_pattern(*stream);
  // The writer uses the local stream, so it is joined before any path below returns and destroys
  // that stream.
  const auto written = co_await libp2p_test::join(writing);
  if (!written) co_return "write: " + written.error().to_string();
  if (received.error) co_return "read: " + received.error->to_string();
  // A stream that ends early without an error is caught by the count, and altered content by the
  // pattern check after it.
  if (received.bytes != size) co_return "read " + std::to_string(received.bytes) + " bytes";
  if (!received.intact) co_return "bytes changed on the way";
  co_return "ok";
}

// Dials js, checks the identity it proved, and echoes a small and a larger transfer over the same
// connection. Then it dials the same socket address while expecting another peer, which must be
// refused for that reason.
TEST_F(Interop, CppDialsJs) {
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    auto js = co_await start_js();
    if (!js) co_return std::vector<std::string>(1, js.error());
    const auto address = libp2p::Multiaddr::parse((*js)->addresses().at(0));
    std::vector<std::string> out;
    auto connection = co_await libp2p::dial_tcp(executor, *address, identity(1), echo_options());
    if (!connection) co_return std::vector<std::string>(1, connection.error().to_string());
    out.push_back(connection->remote_peer().to_string() == (*js)->peer_id() ? "proved" : "another peer");
    out.push_back(co_await echo_through(*connection, 11));
    // A transfer larger than the window finishes only if window updates are sent and honoured in
    // both directions.
    out.push_back(co_await echo_through(*connection, 300'000));  // past one window
    connection->close();

    // The same address naming another peer.
    const auto wrong = address->without_peer_id().with(
        libp2p::Component::p2p(libp2p::PeerId::from_ed25519(identity(9)->public_key())));
    // The TCP connection itself can succeed here. What must fail is the identity check, since js
    // proves its own key and not that of identity(9).
    auto refused = co_await libp2p::dial_tcp(executor, wrong, identity(1), echo_options());
    out.push_back(refused ? "connected" : std::string(libp2p::to_string(refused.error().kind)));
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"proved", "ok", "ok", "el par no es el esperado"}));
}

// The lambda in JsDialsCpp has no captures and loops over this array by reference, which an
// ordinary local of the test would not allow.
constexpr int SIZES[] = {5, 300'000};

TEST_F(Interop, JsDialsCpp) {
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    auto js = co_await start_js();
    if (!js) co_return std::vector<std::string>(1, js.error());
    // Port 0 lets the system choose, so the real address has to be read from the listener
    // afterwards.
    auto listener = libp2p::TcpListener::listen(executor, *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"),
                                                identity(2), echo_options());
    const auto me = libp2p::PeerId::from_ed25519(identity(2)->public_key());
    // With our peer id in the address, js can check who answers.
    const auto address = listener->addresses().at(0).with(libp2p::Component::p2p(me)).to_string();
    // Serve every connection js makes.
    asio::co_spawn(
        executor,
        [](libp2p::TcpListener& l) -> asio::awaitable<void> {
          // The listener is passed as a parameter because parameters are kept in the coroutine
          // frame, while captures would vanish with the temporary lambda as soon as the coroutine
          // first suspends.
          for (;;) {
            auto c = co_await l.accept();
            if (!c && c.error().kind == libp2p::ErrorKind::Closed) co_return;  // l may be gone now
            // An error other than Closed costs one connection and the loop goes on. Each
            // connection is served in a coroutine of its own, so a slow one does not hold up the
            // next accept.
            if (c) asio::co_spawn(c->executor(), libp2p_test::serve_echo(*c), asio::detached);
          }
        }(*listener),
        asio::detached);
    std::vector<std::string> out;
    const auto dialled = co_await (*js)->command(libp2p_test::dial_command(address));
    // An answer without a peer cannot match, and the whole answer is then shown in the outcome.
    out.push_back(dialled.value("peer", js_error(dialled)) == me.to_string() ? "proved" : dialled.dump());
    for (const int size : SIZES) {
      const auto echoed = co_await (*js)->command(libp2p_test::echo_command(address, size));
      out.push_back(echoed.value("intact", false) ? "ok" : echoed.dump());
    }
    // Ends the accept loop, which would otherwise still be waiting on this listener.
    listener->close();
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"proved", "ok", "ok"}));
}

// Puts a proxy that changes one byte between the two sides, once for each direction of dialling.
// The handshake must fail for the dialler and, when C++ listens, for the listener too.
TEST_F(Interop, AFlippedHandshakeByteFailsEitherWay) {
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    auto js = co_await start_js();
    if (!js) co_return std::vector<std::string>(1, js.error());
    std::vector<std::string> out;
    const auto loopback = asio::ip::make_address("127.0.0.1");

    // C++ dials js through the proxy; the flip lands in js's Noise reply.
    const auto js_address = *libp2p::Multiaddr::parse((*js)->addresses().at(0));
    asio::ip::tcp::acceptor proxy(executor, {loopback, 0});
    asio::co_spawn(executor,
                   libp2p_test::flipping_proxy(proxy, {loopback, *js_address.components()[1].port()}, 80),
                   asio::detached);
    // This address names no peer, so a refusal cannot come from an identity mismatch and must come
    // from the handshake.
    const auto via =
        libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/" + std::to_string(proxy.local_endpoint().port()));
    auto dialled = co_await libp2p::dial_tcp(executor, *via, identity(1));
    out.push_back(dialled ? "connected" : std::string(libp2p::to_string(dialled.error().kind)));

    // js dials C++ through another proxy; the flip lands in our Noise reply.
    auto listener =
        libp2p::TcpListener::listen(executor, *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"), identity(2));
    asio::ip::tcp::acceptor proxy2(executor, {loopback, 0});
    asio::co_spawn(
        executor,
        libp2p_test::flipping_proxy(proxy2, {loopback, *listener->addresses()[0].components()[1].port()}, 80),
        asio::detached);
    // Again without a peer id, so js has nothing but the damaged handshake to object to.
    const auto js_dial = co_await (*js)->command(
        libp2p_test::dial_command("/ip4/127.0.0.1/tcp/" + std::to_string(proxy2.local_endpoint().port())));
    out.push_back(js_dial.value("ok", false) ? "js connected" : "js failed");
    // A failed inbound handshake comes out of accept() as an error while the listener stays open.
    // This is why the accept loops in the other tests carry on after such an error.
    auto accepted = co_await listener->accept();
    out.push_back(accepted ? "accepted" : "refused");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"el saludo Noise falló", "js failed", "refused"}));
}

// Sends 64 MiB through an echo stream, first on a connection dialled by C++ and then on one
// dialled by js. Besides intact data it checks flow control: the unread data held by our side must
// never have passed one initial window.
TEST_F(Interop, SixtyFourMiBEachWayWithJs) {
  constexpr std::uint64_t SIZE = 64ull << 20;
  const auto outcome = run_async(io, []() -> asio::awaitable<std::vector<std::string>> {
    auto executor = co_await asio::this_coro::executor;
    auto js = co_await start_js();
    if (!js) co_return std::vector<std::string>(1, js.error());
    std::vector<std::string> out;
    auto connection = co_await libp2p::dial_tcp(executor, *libp2p::Multiaddr::parse((*js)->addresses().at(0)),
                                                identity(1), echo_options());
    if (!connection) co_return std::vector<std::string>(1, connection.error().to_string());
    out.push_back(co_await echo_through(*connection, SIZE));
    // Each connection carries a single stream here, so the peak for the connection is bounded by
    // the window of that stream.
    out.push_back(connection->stats().peak_unread <= libp2p::yamux::INITIAL_WINDOW ? "within the window"
                                                                                   : "held too much");

    auto listener = libp2p::TcpListener::listen(executor, *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"),
                                                identity(2), echo_options());
    // Keeps a copy of the accepted connection so that its statistics can be read once js has
    // finished. The accepting coroutine writes to it by reference, so it must outlive that write.
    std::optional<libp2p::Connection> inbound;
    asio::co_spawn(
        executor,
        [](libp2p::TcpListener& l, std::optional<libp2p::Connection>& keep) -> asio::awaitable<void> {
          // Accepts one connection and no more, which is all the single echo command below needs.
          auto c = co_await l.accept();
          if (!c) co_return;
          // Stored before serving starts, so the copy is there by the time js reports its result.
          keep = *c;
          co_await libp2p_test::serve_echo(*c);
        }(*listener, inbound),
        asio::detached);
    // Passes a limit of 60 seconds to allow for the size of the transfer.
    const auto echoed = co_await (*js)->command(
        libp2p_test::echo_command(listener->addresses()[0].to_string(), SIZE), std::chrono::seconds(60));
    out.push_back(echoed.value("intact", false) ? "ok" : echoed.dump());
    // Also says "held too much" when no connection was accepted, so a missing one cannot pass.
    out.push_back(inbound && inbound->stats().peak_unread <= libp2p::yamux::INITIAL_WINDOW
                      ? "within the window"
                      : "held too much");
    connection->close();
    if (inbound) inbound->close();
    listener->close();
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"ok", "within the window", "ok", "within the window"}));
}

// Three stock peers each open 250 streams and fill every one's window while
// nothing reads them: most are reset by the receive budget, the rest stay
// open. The buffers of the reset streams are given back at once, and once the
// peers have left those of every stream and connection: resident memory stays
// within the budgets and 8 MiB of its level before the load, and returns to
// within 8 MiB of it.
TEST_F(Interop, TheMemoryOfFullWindowsIsGivenBackOnceThePeersLeave) {
  constexpr int PEERS = 3;
  // A sanitizer's node on a busy machine reads the windows slowly, and the
  // peers' later streams are negotiated behind them: it gets fewer (a hundred
  // still hold six times the receive budget) and longer to open them.
  constexpr int STREAMS = outside_tool::UNDER_SANITIZER ? 100 : 250;
  // Static because the multiplication below takes it by reference, which a lambda without captures
  // cannot do with an ordinary local constant.
  static constexpr std::chrono::seconds OPENING = outside_tool::UNDER_SANITIZER ? std::chrono::seconds(30)
                                                                         : std::chrono::seconds(10);
  constexpr std::size_t WINDOW = libp2p::yamux::INITIAL_WINDOW;
  // Each peer must offer well over the receive budget of its connection. With less, few streams
  // would be reset, and the memory figures would say nothing about the budget.
  static_assert(STREAMS * WINDOW > 4 * libp2p::yamux::Config{}.receive_budget);
  // The memory figures are in KiB. A problem that is not empty makes them meaningless, so it is
  // checked before them.
  struct Seen {
    std::size_t before = 0, peak = 0, held = 0, after = 0;
    std::size_t streams_open = 0;
    std::string problem;
  };
  const auto seen = run_async(io, []() -> asio::awaitable<Seen> {
    auto executor = co_await asio::this_coro::executor;
    Seen out;
    libp2p::ConnectionOptions options;
    // SINK has to be supported for the streams to be negotiated and filled at all. Nothing here
    // accepts or reads them.
    options.supports = [](std::string_view p) { return p == libp2p_test::SINK; };
    auto listener = libp2p::TcpListener::listen(executor, *libp2p::Multiaddr::parse("/ip4/127.0.0.1/tcp/0"),
                                                identity(2), options);
    if (!listener) co_return Seen{.problem = "no listener"};
    // Connections are kept until they end, their streams never accepted.
    auto open = std::make_shared<std::vector<libp2p::Connection>>();
    asio::co_spawn(
        executor,
        [](libp2p::TcpListener& l,
           std::shared_ptr<std::vector<libp2p::Connection>> open) -> asio::awaitable<void> {
          for (;;) {
            auto c = co_await l.accept();
            // An error ends the loop once the listener is closed. While it is open, the error
            // concerns one connection and the next may still come.
            if (!c) {
              if (!l.is_open()) co_return;
              continue;
            }
            // The list is shared by pointer, so a watcher that wakes late still finds it.
            open->push_back(*c);
            asio::co_spawn(
                c->executor(),
                [](libp2p::Connection c,
                   std::shared_ptr<std::vector<libp2p::Connection>> open) -> asio::awaitable<void> {
                  // One watcher per connection takes it off the list when it ends. Left there, the
                  // copy would go on holding the connection, and the wait for an empty list could
                  // not finish.
                  co_await c.wait_closed();
                  // Compares the address of the peer id, not its value: copies of one connection
                  // refer to the same object, while two connections from one peer stay distinct.
                  std::erase_if(*open, [&](const auto& o) { return &o.remote_peer() == &c.remote_peer(); });
                }(*c, open),
                asio::detached);
          }
        }(*listener, open),
        asio::detached);
    auto crowd = co_await libp2p_test::JsCrowd::start(PEERS);
    if (!crowd) co_return Seen{.problem = crowd.error()};
    const auto at =
        listener->addresses().at(0).with(libp2p::Component::p2p(libp2p_test::peer_of(identity(2))));
    // The baseline is taken after the crowd has started and things have been quiet for 300 ms, so
    // the cost of starting it is not counted as load.
    asio::steady_timer settle(executor);
    settle.expires_after(std::chrono::milliseconds(300));
    co_await settle.async_wait(asio::use_awaitable);
    out.before = resident_kib("VmRSS");
    // Without this, VmHWM would still show the highest level reached earlier in the process.
    reset_peak();
    // The command may take three times the opening time: 30 seconds, or 90 under a sanitizer. Both
    // fit in the 120 seconds given to the whole run.
    const auto filled = co_await (*crowd)->command(
        libp2p_test::crowd_fill_command(at.to_string(), libp2p_test::SINK, STREAMS, WINDOW, OPENING),
        3 * OPENING);
    // Expects 3 * 250 = 750 streams, or 300 under a sanitizer. A shortfall is noted and the run
    // goes on, so that the peers still hang up and the listener is closed.
    if (filled.value("opened", 0) != PEERS * STREAMS) out.problem = filled.dump();
    const std::size_t budget = options.yamux.receive_budget;
    // Waits up to 200 * 50 ms, about ten seconds, for the load to arrive. The size is tested first
    // because all_of() is true for an empty list.
    for (int i = 0; i < 200; ++i) {
      const bool full = open->size() == PEERS && std::ranges::all_of(*open, [&](const auto& c) {
                          // Full means that one more window would no longer fit in the budget of
                          // the connection.
                          return c.stats().unread + WINDOW > budget;
                        });
      if (full) break;
      settle.expires_after(std::chrono::milliseconds(50));
      co_await settle.async_wait(asio::use_awaitable);
    }
    for (const auto& c : *open) out.streams_open += c.stats().streams_in_use;  // not reset
    // The peak is merely recorded in the report. The limits below apply to the level held under
    // load and the level afterwards.
    out.peak = resident_kib("VmHWM");
    out.held = resident_kib("VmRSS");
    (void)co_await (*crowd)->command(libp2p_test::crowd_command("hangup"));
    // Gone once every connection has closed: on a busy machine that can take the crowd several seconds.
    for (int i = 0; i < 400 && !open->empty(); ++i) {
      settle.expires_after(std::chrono::milliseconds(50));
      co_await settle.async_wait(asio::use_awaitable);
    }
    // Memory still held by open connections would spoil the last figure, so this replaces any
    // earlier problem.
    if (!open->empty()) out.problem = std::to_string(open->size()) + " connections still open after the peers left";
    // Leaves time for the last closed connections to finish and free their buffers before the
    // final reading.
    settle.expires_after(std::chrono::milliseconds(300));
    co_await settle.async_wait(asio::use_awaitable);
    out.after = resident_kib("VmRSS");
    listener->close();
    co_return out;
  }(), std::chrono::seconds(120));
  // Checked first and fatally, because the figures mean something only after a complete run.
  ASSERT_EQ(seen.problem, "");
  // Goes into the test report even when the limits below hold, so that drift can be followed.
  RecordProperty("resident_kib_before_peak_held_after",
                 std::to_string(seen.before) + " " + std::to_string(seen.peak) + " " +
                     std::to_string(seen.held) + " " + std::to_string(seen.after));
  RecordProperty("streams_open_under_load", std::to_string(seen.streams_open));
  if (!outside_tool::UNDER_SANITIZER) {  // a sanitizer's own bookkeeping swamps the figure
    // What is held meanwhile is the unread data the budgets allow, and little more.
    const std::size_t budgets_kib = PEERS * libp2p::yamux::Config{}.receive_budget / 1024;
    // Everything is in KiB: the level before, the budgets of the three connections, and 8 * 1024
    // KiB, or 8 MiB, for the rest.
    EXPECT_LT(seen.held, seen.before + budgets_kib + 8 * 1024)
        << seen.before << " KiB before, " << seen.held << " KiB under the load";
    // The budgets no longer count here, since after the peers have left their unread data must be
    // gone as well.
    EXPECT_LT(seen.after, seen.before + 8 * 1024)
        << seen.before << " KiB before, " << seen.after << " KiB after";
  }
}

}  // namespace

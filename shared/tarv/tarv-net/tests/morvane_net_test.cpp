/*
 * Drives a MorvaneNet node through its public handle: texts and address classification, listening,
 * streams, dialling, and traffic with a live js-libp2p peer. A test builds a Runtime, makes nodes
 * on it with node(), and passes coroutines to runtime.run(), which returns their result to the
 * test's own thread. Dials, blocks and hang-ups take effect some time after the call, so tests
 * wait through connections_once with a condition before they count. The js tests collect short
 * strings inside one coroutine and compare the whole vector afterwards, because gtest's ASSERT
 * macros contain a plain return, which a coroutine can't have.
 */
#include "tarv_net/morvane_net.hpp"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/ip/tcp.hpp>

#include "crypto/random.hpp"
#include "env/env.hpp"
#include "js_peer.hpp"
#include "namespaces.hpp"
#include "nodes.hpp"
#include "runtime.hpp"
#include "tarv_net/behaviour.hpp"

namespace {

using libp2p::Multiaddr;
using libp2p::PeerId;
using libp2p_test::JsPeer;
using tarv_net::Camino;
using tarv_net::Conexion;
using tarv_net::MorvaneNet;
using tarv_net_test::address;
using tarv_net_test::connections_once;
using tarv_net_test::Lines;
using tarv_net_test::node;
using tarv_net_test::Runtime;
using tarv_net_test::sleep_for;
using tarv_net_test::text_of;

// Both ends must name the same protocol for a stream to open: the echo server accepts under this
// name, and the idle test opens it towards the js peer.
const char* const ECHO = "/vormo/echo/1.0.0";

// Condition for connections_once. Callers still report the size of the list they get back, so a
// connection that lingers shows up as a number in the outcome.
bool none(const std::vector<Conexion>& all) {
  return all.empty();
}
// Exactly one: a second connection to the same peer doesn't meet it.
bool one(const std::vector<Conexion>& all) {
  return all.size() == 1;
}

TEST(NodeError, DisplayTexts) {
  EXPECT_EQ(tarv_net::to_string(tarv_net::NodeError{tarv_net::NodeError::Transport{"sin resolvedor"}}),
            "transport build failed: sin resolvedor");
  EXPECT_EQ(tarv_net::to_string(tarv_net::NodeError{
                tarv_net::NodeError::Listen{"/ip4/127.0.0.1/tcp/1", "Address already in use"}}),
            "no se pudo escuchar en /ip4/127.0.0.1/tcp/1: Address already in use");
}

// The first and third cases differ only in whether a target follows the circuit component, so the
// answer can't depend on how the address ends. A /p2p/ part alone doesn't make a path relayed: the
// dns4 case has one and stays Directo.
TEST(Camino, RelayedWhereverTheCircuitComponentIs) {
  const std::string relay = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
  const std::string target = "QmNnooDu7bfjPFoTZYxMNLWUQJyrVwtbZg5gBMjTezGAJN";
  const std::vector<std::pair<std::string, Camino>> cases = {
      {"/ip4/192.0.2.1/tcp/5002/p2p/" + relay + "/p2p-circuit/p2p/" + target, Camino::Relevo},
      {"/ip4/192.0.2.1/tcp/4001", Camino::Directo},
      {"/ip4/192.0.2.1/tcp/5002/p2p/" + relay + "/p2p-circuit", Camino::Relevo},
      {"/dns4/example.com/tcp/443/p2p/" + target, Camino::Directo},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(Camino::de_addr(address(text)), expected) << text;
  }
  EXPECT_EQ(Camino(Camino::Relevo).to_string(), "Relevo");
}

// A StreamsEvent prints as a bare pair of parentheses after the wrapper's name.
TEST(MorvaneBehaviourEvent, DebugTextNamesTheCarriedEvent) {
  const tarv_net::MorvaneBehaviourEvent event{libp2p::StreamsEvent{}};
  EXPECT_EQ(event.debug_string(), "MorvaneBehaviourEvent: ()");
}

TEST(MorvaneNet, EveryNewNodeHasAPeerIdOfItsOwn) {
  // Declared before the nodes, so it is destroyed after these handles are released.
  Runtime runtime;
  const auto a = node(runtime);
  const auto b = node(runtime);
  EXPECT_NE(a->peer_id(), b->peer_id());

  // The fixed seed gives the same key on each run; the node's id must then be the one derived from
  // that key's public half, not a fresh one.
  crypto::SeededRandom random(3);
  const auto keypair = crypto::Ed25519KeyPair::generate(random);
  const auto fixed = MorvaneNet::with_keypair(keypair, runtime.executor());
  ASSERT_TRUE(fixed.has_value());
  EXPECT_EQ((*fixed)->peer_id(), PeerId::from_ed25519(keypair.public_key()));
}

// --- listening ---

TEST(MorvaneNetListen, AWildcardGivesOneConcreteAddressWithTheChosenPort) {
  // No peer is ever connected to this listener.
  Runtime runtime;
  const auto net = node(runtime);
  // text_of gives text for success and failure alike, so a failed listen reaches the parse below
  // as an error message, doesn't parse, and is printed by the assertion.
  const auto outcome = text_of(runtime.run(net->listen(address("/ip4/0.0.0.0/tcp/0"))));
  const auto listened = Multiaddr::parse(outcome);
  ASSERT_TRUE(listened.has_value()) << outcome;
  const auto& c = listened->components();
  // Just an IP and a port: listen returns no peer id, so tests that need one in the address append
  // it themselves.
  ASSERT_EQ(c.size(), 2u) << outcome;
  EXPECT_EQ(c[0].protocol, libp2p::Protocol::Ip4);
  EXPECT_NE(c[0].value_text(), "0.0.0.0");
  // Port 0 in the request leaves the choice to the system. value_or(0) makes a component without a
  // port fail here too.
  EXPECT_NE(c[1].port().value_or(0), 0);
}

TEST(MorvaneNetListen, FailuresCarryTheAddressAndTheReason) {
  Runtime runtime;
  // Binding and listening here makes the port busy for certain. The acceptor has to stay alive
  // until the second try_listen has answered.
  asio::ip::tcp::acceptor taken(runtime.io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string busy = "/ip4/127.0.0.1/tcp/" + std::to_string(taken.local_endpoint().port());
  const auto net = node(runtime);
  // The address appears twice because the listen error puts it in front and the transport's own
  // reason repeats it.
  EXPECT_EQ(text_of(runtime.run(net->try_listen(address("/ip4/127.0.0.1/udp/0")))),
            "no se pudo escuchar en /ip4/127.0.0.1/udp/0: el transporte no atiende /ip4/127.0.0.1/udp/0");
  EXPECT_EQ(text_of(runtime.run(net->try_listen(address(busy)))),
            "no se pudo escuchar en " + busy + ": Address already in use");
}

TEST(MorvaneNetListen, TwoListensStartedTogetherBothComplete) {
  Runtime runtime;
  const auto net = node(runtime);
  // Both listens are launched before either is waited for, so the second can reach the node while
  // the first is still under way.
  auto first = asio::co_spawn(runtime.io, net->listen(address("/ip4/127.0.0.1/tcp/0")), asio::use_future);
  auto second = asio::co_spawn(runtime.io, net->listen(address("/ip4/127.0.0.1/tcp/0")), asio::use_future);
  // A bounded wait: a listen whose completion got lost fails the test here instead of blocking it
  // in get().
  ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  ASSERT_EQ(second.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a.has_value() && b.has_value());
  // Each request asked for port 0, so two live listeners on one IP must have got different ports.
  EXPECT_NE(*a, *b);
}

// --- streams ---

// Takes one stream at a time: reads it to its end and writes the bytes back.
asio::awaitable<void> echo_one_at_a_time(libp2p::IncomingStreams incoming, int count) {
  // Ends after `count` streams, or earlier when no further stream comes. `incoming` is a by-value
  // parameter, so it lives in the coroutine's frame even when the coroutine is detached.
  for (int i = 0; i < count; ++i) {
    auto next = co_await incoming.next();
    if (!next) co_return;
    auto& stream = next->second;
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
      auto n = co_await stream.read_some(buffer);
      // An error and a read of zero bytes both end the loop. The zero comes from the client
      // closing its writing side; a client that didn't would hold up the streams queued behind it.
      if (!n || *n == 0) break;
      bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    (void)co_await stream.write(bytes);
    // Closes the writing side before `next`, which owns the stream, is destroyed at the end of
    // this pass.
    stream.close_write();
  }
}

// Any step that fails gives false. The parameters are taken by value because the coroutine runs on
// after the expression that spawned it, and the shared pointer keeps the node's handle alive until
// the echo is read.
asio::awaitable<bool> echoed_on_new_stream(std::shared_ptr<MorvaneNet> net, PeerId peer, int n) {
  auto stream = co_await net->control().open_stream(std::move(peer), ECHO);
  if (!stream) co_return false;
  // Each stream sends its own text, such as "flujo 7", so bytes that came back on the wrong stream
  // wouldn't compare equal.
  const std::string text = "flujo " + std::to_string(n);
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (!co_await stream->write(bytes)) co_return false;
  // The echo side answers only after reading to the end. Without this half-close both ends would
  // wait for each other.
  stream->close_write();
  std::vector<std::uint8_t> back(bytes.size());
  const auto read = co_await stream->read_exactly(back);
  co_return read.has_value() && back == bytes;
}

// A burst far past what one protocol's taker has in hand waits for it rather than being reset.
TEST(MorvaneNetStreams, AHundredStreamsOpenedAtOnceAllGetTheirTurn) {
  constexpr int STREAMS = 100;
  Runtime runtime;
  const auto server = node(runtime);
  const auto client = node(runtime);
  // Accepting comes before the client dials, so the protocol is already taken when the first
  // stream arrives.
  auto incoming = server->control().accept(ECHO);
  ASSERT_TRUE(incoming.has_value());
  asio::co_spawn(server->executor(), echo_one_at_a_time(std::move(*incoming), STREAMS), asio::detached);
  const auto listened = runtime.run(server->listen(address("/ip4/127.0.0.1/tcp/0")));
  ASSERT_TRUE(listened.has_value());
  client->dial(listened->with(libp2p::Component::p2p(server->peer_id())));
  // The streams below need an established connection, and dial itself isn't waited for, so the
  // wait is here.
  ASSERT_FALSE(runtime.run(connections_once(client, one)).empty());

  std::vector<std::future<bool>> all;
  for (int i = 0; i < STREAMS; ++i) {
    // All hundred are spawned before any is waited for; waiting inside this loop would open them
    // one by one and never build up the burst.
    all.push_back(asio::co_spawn(client->executor(), echoed_on_new_stream(client, server->peer_id(), i),
                                 asio::use_future));
  }
  int echoed = 0;
  for (auto& f : all) {
    // The limit applies to each future in turn. One that isn't ready counts as missing, and get()
    // is reached only when it can't block.
    if (f.wait_for(std::chrono::seconds(20)) == std::future_status::ready && f.get()) ++echoed;
  }
  EXPECT_EQ(echoed, STREAMS);
}

// In a namespace with loopback and one more interface, listening on every
// address reports the one another machine can reach first.
class ListenNamespaces : public tarv_net_test::LinkedNamespaces {};

TEST_F(ListenNamespaces, AWildcardReportsAReachableAddressBeforeLoopback) {
  // On Linux a socket belongs to the network namespace of the thread that opens it, so the runtime
  // is given a step that enters side a's namespace before the node listens.
  Runtime runtime([&] { tarv_net_test::enter(ns('a')); });
  const auto net = node(runtime);
  const auto listened = runtime.run(net->listen(address("/ip4/0.0.0.0/tcp/0")));
  ASSERT_TRUE(listened.has_value()) << text_of(listened);
  EXPECT_TRUE(listened->to_string().starts_with("/ip4/198.51.100.1/tcp/")) << listened->to_string();
}

// --- dialling ---

TEST(MorvaneNetDial, ASilentListenerFailsWithinTheLimitSaidOnlyUnderDebug) {
  Runtime runtime;
  // accept() is never called on this socket. The kernel still completes the TCP handshake from the
  // backlog, so the dial connects and then waits for an answer that doesn't come, which only the
  // establishing limit can end.
  asio::ip::tcp::acceptor silent(runtime.io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string where = "/ip4/127.0.0.1/tcp/" + std::to_string(silent.local_endpoint().port());
  // A well-formed id with nobody behind it, so that the failure line has a peer to name.
  const auto stranger =
      PeerId::from_ed25519(crypto::Ed25519KeyPair::generate(crypto::system_random()).public_key());
  Lines lines;
  tarv_net::NodeSettings settings;
  settings.establish_timeout = std::chrono::milliseconds(300);
  settings.diagnostics = lines.sink();
  const auto net = node(runtime, std::move(settings));

  {
    // Without MORVANE_DEBUG the failure must go unsaid. The 700 ms wait is over twice the 300 ms
    // limit, so this dial has failed before the block ends; a later failure would fall under the
    // debug environment below and add a line there.
    env::ScopedEnv quiet{env::FakeEnv{{"MORVANE_NO_MDNS", "1"}}};
    net->dial(address(where));
    runtime.run(sleep_for(std::chrono::milliseconds(700)));
    EXPECT_TRUE(lines.all().empty());
  }
  env::ScopedEnv debug{env::FakeEnv{{"MORVANE_DEBUG", ""}, {"MORVANE_NO_MDNS", "1"}}};
  const auto started = std::chrono::steady_clock::now();
  net->dial(address(where + "/p2p/" + stranger.to_string()));
  // Polls from the test's thread for the failure line, for at most 5 s.
  while (lines.all().empty() && std::chrono::steady_clock::now() - started < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  // The lower bound sits a little under the 300 ms limit and shows that the dial really waited
  // instead of being refused at once; the upper one leaves room for a slow machine.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
  // Comparing the whole vector also proves that the dial produced a single line and that the quiet
  // one left none.
  EXPECT_EQ(lines.all(), std::vector<std::string>{
                             "morvane: conexión saliente falló (Some(PeerId(\"" + stranger.to_string() +
                             "\"))): ninguna dirección sirvió: " + where + "/p2p/" + stranger.to_string() +
                             " (se agotó el tiempo de espera: establecimiento de la conexión)"});
}

// --- against js-libp2p ---

class MorvaneNetJs : public libp2p_test::JsPeerTest {
 protected:
  // gtest builds a new fixture object for each test, so no two tests share a runtime.
  Runtime runtime;
};

// Gives -1 when the answer carries no count, which can't be mistaken for 0, a number the tests do
// wait for. `js` is held by reference and must outlive the await.
asio::awaitable<int> js_connections(JsPeer& js, const PeerId& peer) {
  const auto answer = co_await js.command(libp2p_test::connections_command(peer.to_string()));
  co_return answer.value("count", -1);
}

// How many connections js has to `peer` once that number is `wanted`, or after a few seconds.
asio::awaitable<int> js_connections_once(JsPeer& js, const PeerId& peer, int wanted) {
  // Up to 100 questions with 30 ms between them, so at least 3 s before giving up. The last count
  // seen is returned even when it isn't `wanted`, and the caller's expected text then shows the
  // wrong number.
  int count = -1;
  for (int i = 0; i < 100; ++i) {
    count = co_await js_connections(js, peer);
    if (count == wanted) break;
    co_await sleep_for(std::chrono::milliseconds(30));
  }
  co_return count;
}

// A node listening on loopback and a js peer to dial it.
struct Meeting {
  std::string ours;  // the node's address, with its peer id
  std::unique_ptr<JsPeer> js;
  PeerId js_peer;
};

// Listens first, so that `ours` holds the port really chosen, then starts js. If either step fails
// its text comes back as the error, which the tests return as their whole outcome.
asio::awaitable<std::expected<Meeting, std::string>> meet(std::shared_ptr<MorvaneNet> net) {
  auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
  if (!listened) co_return std::unexpected(tarv_net::to_string(listened.error()));
  auto js = co_await JsPeer::start();
  if (!js) co_return std::unexpected(js.error());
  auto js_peer = *PeerId::parse((*js)->peer_id());
  co_return Meeting{listened->with(libp2p::Component::p2p(net->peer_id())).to_string(), std::move(*js),
                    std::move(js_peer)};
}

TEST_F(MorvaneNetJs, AnInboundConnectionIsListedUntilTheHangUp) {
  auto net = node(runtime);
  // The closure is a temporary that the coroutine uses through its captures. It lasts until the
  // end of this full expression, and run() returns only once the coroutine has its result.
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto met = co_await meet(net);
    if (!met) co_return std::vector<std::string>(1, met.error());
    const auto& [ours, js, js_peer] = *met;
    std::vector<std::string> out;
    const auto dialled = co_await js->command(libp2p_test::dial_command(ours));
    out.push_back(dialled.value("ok", false) ? "dialled" : dialled.dump());
    const auto listed = co_await connections_once(net, one);
    for (const auto& c : listed) {
      const auto& parts = c.addr.components();
      const bool from_loopback = parts.size() == 2 && parts[0].value_text() == "127.0.0.1" &&
                                 parts[1].protocol == libp2p::Protocol::Tcp;
      out.push_back(std::string(c.camino.to_string()) + (c.peer_id == js_peer ? " js" : " someone") +
                    (from_loopback ? " from loopback" : " from " + c.addr.to_string()));
    }
    // js hangs up, so the node has to notice the close from its own side before its list empties.
    co_await js->command(libp2p_test::hangup_command(net->peer_id().to_string()));
    out.push_back(std::to_string((co_await connections_once(net, none)).size()) + " after the hang-up");

    // With its handle gone the node still takes connections.
    const auto peer = net->peer_id();
    // The id was copied above because `net` is null from here on. With no handle left to ask, the
    // new connection is counted at js.
    net.reset();
    co_await js->command(libp2p_test::dial_command(ours));
    out.push_back(std::to_string(co_await js_connections_once(*js, peer, 1)) + " without the handle");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"dialled", "Directo js from loopback", "0 after the hang-up",
                                               "1 without the handle"}));
}

TEST_F(MorvaneNetJs, ABlockedPeerIsClosedAndRefusedBothWaysUntilUnblocked) {
  env::ScopedEnv debug{env::FakeEnv{{"MORVANE_DEBUG", "1"}, {"MORVANE_NO_MDNS", "1"}}};
  Lines lines;
  tarv_net::NodeSettings settings;
  settings.diagnostics = lines.sink();
  const auto net = node(runtime, std::move(settings));
  std::string js_address;
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto met = co_await meet(net);
    if (!met) co_return std::vector<std::string>(1, met.error());
    const auto& [ours, js, js_peer] = *met;
    // Kept outside the coroutine because the expected failure line is built from it after the run.
    js_address = js->addresses().at(0);
    std::vector<std::string> out;
    co_await js->command(libp2p_test::dial_command(ours));
    out.push_back(std::to_string((co_await connections_once(net, one)).size()) + " connected");

    // Blocking must also close the connection already open, which is checked at both ends: first
    // in the node's list, then at js.
    net->block_peer(js_peer);
    out.push_back(std::to_string((co_await connections_once(net, none)).size()) + " once blocked");
    out.push_back(std::to_string(co_await js_connections_once(*js, net->peer_id(), 0)) + " left at js");
    co_await js->command(libp2p_test::dial_command(ours));
    out.push_back(std::to_string(co_await js_connections_once(*js, net->peer_id(), 0)) + " after js dials");
    out.push_back(std::to_string((co_await net->connections()).size()) + " listed");
    net->dial(address(js_address));
    // Nothing signals that a connection did not come about, so the test allows a fixed time and
    // then looks.
    co_await sleep_for(std::chrono::milliseconds(300));
    out.push_back(std::to_string((co_await net->connections()).size()) + " after we dial");

    net->unblock_peer(js_peer);
    // js has to dial again: the test expects unblocking to lift the refusal, not to bring the
    // closed connection back.
    co_await js->command(libp2p_test::dial_command(ours));
    out.push_back(std::to_string((co_await connections_once(net, one)).size()) + " once unblocked");
    co_return out;
  }());
  EXPECT_EQ(outcome,
            (std::vector<std::string>{"1 connected", "0 once blocked", "0 left at js", "0 after js dials",
                                      "0 listed", "0 after we dial", "1 once unblocked"}));
  auto said = lines.all();
  // The node's line on local-network discovery came first, when it was built.
  ASSERT_EQ(said.size() > 1 ? said.front() : "", "morvane: mDNS APAGADO por MORVANE_NO_MDNS");
  // The text after the last slash of the js address is its peer id: from ".../p2p/X" this takes
  // "X". The assertion above has already made sure that a second line exists.
  EXPECT_EQ(said[1], "morvane: no pude dializar " + js_address + ": conexión rechazada: el par " +
                         js_address.substr(js_address.rfind('/') + 1) + " está bloqueado");
}

TEST_F(MorvaneNetJs, DialsAnAddressWithAHostName) {
  const auto net = node(runtime);
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto js = co_await JsPeer::start();
    if (!js) co_return std::vector<std::string>(1, js.error());
    const auto js_address = address((*js)->addresses().at(0));
    const auto port = js_address.components().at(1).port().value_or(0);
    // Takes the port from the numeric address js reports and puts a host name in place of the IP,
    // so the dial has to resolve it.
    const auto named = "/dns4/localhost/tcp/" + std::to_string(port) + "/p2p/" + (*js)->peer_id();
    net->dial(address(named));
    std::vector<std::string> out;
    for (const auto& c : co_await connections_once(net, one)) {
      out.push_back(c.addr.to_string() + " " + std::string(c.camino.to_string()));
    }
    // Goes last so that the check outside can compare: one connection plus this text makes two
    // entries, while a js peer that didn't start leaves one.
    out.push_back(named);
    co_return out;
  }());
  ASSERT_EQ(outcome.size(), 2u) << ::testing::PrintToString(outcome);
  // The connection must be listed under the name that was dialled, not the IP it resolved to.
  EXPECT_EQ(outcome[0], outcome[1] + " Directo");
}

TEST_F(MorvaneNetJs, AnIdleConnectionClosesOneWithAStreamStays) {
  tarv_net::NodeSettings settings;
  settings.idle_timeout = std::chrono::milliseconds(250);
  const auto net = node(runtime, std::move(settings));
  // Streams belong to the node's executor: the whole exchange runs there.
  const auto outcome = runtime.run(net->executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
    auto js = co_await JsPeer::start();
    if (!js) co_return std::vector<std::string>(1, js.error());
    const auto js_peer = *PeerId::parse((*js)->peer_id());
    const auto js_address = address((*js)->addresses().at(0));
    std::vector<std::string> out;
    net->dial(js_address);
    out.push_back(std::to_string((co_await connections_once(net, one)).size()) + " dialled");
    // More than twice the 250 ms idle time, with no stream open.
    co_await sleep_for(std::chrono::milliseconds(600));
    out.push_back(std::to_string((co_await net->connections()).size()) + " after idling");

    // The first connection has closed by now, so the second half needs a new one.
    net->dial(js_address);
    co_await connections_once(net, one);
    auto stream = co_await net->control().open_stream(js_peer, ECHO);
    out.push_back(stream ? "stream open" : stream.error().to_string());
    co_await sleep_for(std::chrono::milliseconds(600));
    // No byte was sent during the same 600 ms; the open stream alone keeps the connection.
    out.push_back(std::to_string((co_await net->connections()).size()) + " with the stream");
    // Assigning an error destroys the stream held in the expected, which drops it and lets the
    // idle time count again.
    stream = std::unexpected(libp2p::OpenStreamError{});
    out.push_back(std::to_string((co_await connections_once(net, none)).size()) + " once it is dropped");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"1 dialled", "0 after idling", "stream open",
                                               "1 with the stream", "0 once it is dropped"}));
}

// Stock peers ping every connection (here every 200 ms) and identify it: that
// upkeep is not use, so their connections close once the idle time has passed.
TEST_F(MorvaneNetJs, PingsAndIdentifyDoNotKeepAConnectionFromItsIdleClose) {
  tarv_net::NodeSettings settings;
  // Long beside the pings, so that a busy machine's late answer from the crowd
  // still finds every connection within it.
  settings.idle_timeout = std::chrono::milliseconds(2000);
  const auto net = node(runtime, std::move(settings));
  // On a busy machine (a sanitizer's build or not) pings every 200 ms are
  // answered late enough that the stock peers give a connection up; every
  // second is still twice within the idle time.
  const std::vector<std::string> pinging{"--ping-every", "1000"};
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
    if (!listened) co_return std::vector<std::string>(1, text_of(listened));
    auto crowd = co_await libp2p_test::JsCrowd::start(3, pinging);
    if (!crowd) co_return std::vector<std::string>(1, crowd.error());
    const auto at = listened->to_string() + "/p2p/" + net->peer_id().to_string();
    const auto dialled = co_await (*crowd)->command(libp2p_test::crowd_dial_command(at));
    std::vector<std::string> out;
    out.push_back(std::to_string(dialled.value("connected", 0)) + " connected");
    // A quarter of the 2000 ms idle time, so all three connections should still be there.
    co_await sleep_for(std::chrono::milliseconds(500));
    out.push_back(std::to_string((co_await net->connections()).size()) + " within the idle time");
    // Three times the idle time. If the pings sent every 1000 ms counted as use, the idle time
    // would keep starting over and three connections would still be listed at the end.
    const auto idle = co_await connections_once(net, none, std::chrono::seconds(6));
    out.push_back(std::to_string(idle.size()) + " once it has passed");
    co_return out;
  }());
  EXPECT_EQ(outcome,
            (std::vector<std::string>{"3 connected", "3 within the idle time", "0 once it has passed"}));
}

}  // namespace

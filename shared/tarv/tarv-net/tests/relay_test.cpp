// Circuits through relays: the node listening through a js relay, the node
// relaying between js peers and within its limits, and relayed connections
// upgraded to direct ones.

#include "libp2p/relay.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/strand.hpp>

#include "async_support.hpp"
#include "env/env.hpp"
#include "js_peer.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/tcp.hpp"
#include "namespaces.hpp"
#include "nodes.hpp"
#include "runtime.hpp"

namespace {

using libp2p::Multiaddr;
using libp2p::PeerId;
using libp2p::Stream;
using libp2p::relay::HopMessage;
using libp2p::relay::Status;
using libp2p::relay::StopMessage;
using libp2p_test::ECHO;
using libp2p_test::identity;
using libp2p_test::JsPeer;
using libp2p_test::peer_of;
using tarv_net::Camino;
using tarv_net::Conexion;
using tarv_net::MorvaneNet;
using namespace tarv_net_test;

// Sends back whatever arrives until the other side ends its half or an error stops a read or a
// write. The final close_write() tells the other side that no more bytes will come, which is what
// ends the read loop in round_trip().
asio::awaitable<void> echo(Stream stream) {
  std::vector<std::uint8_t> buffer(16 * 1024);
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n || *n == 0) break;
    // A read may fill only part of the buffer, so just the first n bytes go back; the rest is left
    // over from earlier reads.
    auto sent = co_await stream.write(std::span(buffer.data(), *n));
    if (!sent) break;
  }
  stream.close_write();
}

// Gives every incoming stream a coroutine of its own, so a slow stream does not hold up the next.
// The loop ends when next() has nothing more to give.
asio::awaitable<void> serve_echo(libp2p::IncomingStreams streams) {
  while (auto next = co_await streams.next()) {
    asio::co_spawn(co_await asio::this_coro::executor, echo(std::move(next->second)), asio::detached);
  }
}

// The node answers ECHO streams for as long as it lives.
void serve_echo_on(const std::shared_ptr<MorvaneNet>& net) {
  // Registers the protocol before the caller goes on, so the tests call this before anyone can
  // dial the node. The assertion on the next line returns from this helper alone; the calling test
  // continues with its failure recorded.
  auto incoming = net->control().accept(ECHO);
  ASSERT_TRUE(incoming.has_value());
  asio::co_spawn(net->executor(), serve_echo(std::move(*incoming)), asio::detached);
}

std::vector<std::uint8_t> pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  libp2p_test::fill_pattern(bytes, 0);
  return bytes;
}

// The shared pointer is taken by value because this runs detached: the bytes must outlive a
// round_trip() that has already returned on a read error. The write's result is dropped, since the
// reader reports how much came back.
asio::awaitable<void> write_all(Stream stream, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
  (void)co_await stream.write(*bytes);
  stream.close_write();
}

// Sends `size` bytes on an echo stream while reading them back: "intact", or how far it got.
asio::awaitable<std::string> round_trip(Stream stream, std::size_t size) {
  auto sent = std::make_shared<const std::vector<std::uint8_t>>(pattern(size));
  // Writing runs beside the reading below. The echoing side does not read on until its own write
  // is done, so sending everything first could leave both ends waiting once the buffers between
  // them are full.
  asio::co_spawn(co_await asio::this_coro::executor, write_all(stream, sent), asio::detached);
  std::vector<std::uint8_t> back;
  std::vector<std::uint8_t> buffer(64 * 1024);
  // This reason stands when the stream closes normally; a read error replaces it with its own
  // text.
  std::string end = "the stream ended";
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n) {
      end = n.error().to_string();
      break;
    }
    if (*n == 0) break;
    back.insert(back.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  // The whole content is compared, so missing, extra and altered bytes all fail. A stream that
  // closes after one 64 KiB buffer of a 1 MiB trip gives "65536 of 1048576 bytes back: the stream
  // ended".
  if (back == *sent) co_return "intact";
  co_return std::to_string(back.size()) + " of " + std::to_string(size) + " bytes back: " + end;
}

// The lines that begin with `prefix`, once there is one or `limit` has passed.
asio::awaitable<std::vector<std::string>> lines_once(
    const Lines& lines, std::string prefix, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  // The deadline is looked at only after a scan, so the lines are searched at least once however
  // small the limit. An empty result means the time ran out. `lines` is a reference and must
  // outlive the wait, while the prefix is copied into the coroutine.
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::vector<std::string> found;
    for (const auto& line : lines.all()) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    if (!found.empty() || std::chrono::steady_clock::now() > until) co_return found;
    co_await sleep_for(std::chrono::milliseconds(20));
  }
}

std::string circuit_to(const std::string& relay_address, const PeerId& peer) {
  return relay_address + "/p2p-circuit/p2p/" + peer.to_string();
}

// The js peers' flags, built outside the coroutines: g++ 12 mishandles initializer lists inside them.
std::vector<std::string> flags(std::initializer_list<std::string> list) {
  return list;
}
const std::vector<std::string> JS_RELAY = flags({"--relay"});
const std::vector<std::string> JS_REFUSING_RELAY = flags({"--relay-refuse"});
const std::vector<std::string> JS_SILENT_RELAY = flags({"--silent-relay"});
const std::vector<std::string> JS_CALLER = flags({"--circuits"});
const std::vector<std::string> JS_PUNCHING_CALLER = flags({"--circuits", "--dcutr"});
// A function and not a constant like the others, because the circuit's address holds the port and
// the peer id of a relay that is already listening.
std::vector<std::string> js_behind(const std::string& circuit) {
  return flags({"--no-listen", "--listen-via", circuit});
}

// gtest makes a new fixture object for each test, so no two tests share a runtime. As a member,
// the runtime also outlives the local variables of the test body.
class RelayJs : public libp2p_test::JsPeerTest {
 protected:
  Runtime runtime;
};

// The node reserves on a js relay; a js peer reaches it through the relay, and
// its hole punching, which drops every private address, cannot upgrade.
TEST_F(RelayJs, TheNodeListensThroughAJsRelayAndTakesACircuit) {
  env::ScopedEnv quiet(env::FakeEnv{});
  Lines lines;
  tarv_net::NodeSettings settings;
  settings.diagnostics = lines.sink();
  const auto net = node(runtime, std::move(settings));
  // Echo is registered before the node listens on the circuit, so the js peer's first stream finds
  // a handler.
  serve_echo_on(net);
  const auto outcome = runtime.run(net->executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
    auto relay = co_await JsPeer::start(JS_RELAY);
    auto peer = co_await JsPeer::start(JS_PUNCHING_CALLER);
    // A peer that did not start ends the script with its error as the only entry, which then shows
    // up in the comparison at the end. The count-and-value constructor keeps an initializer list
    // out of the coroutine, as the comment on the flags asks.
    if (!relay || !peer) co_return std::vector<std::string>(1, relay ? peer.error() : relay.error());
    const std::string relay_address = (*relay)->addresses().at(0);
    std::vector<std::string> out;
    const auto listened = co_await net->try_listen(address(relay_address + "/p2p-circuit"));
    // A successful listen must report exactly the circuit address that was asked for; any other
    // address, or the error's text, lands in the outcome.
    out.push_back(text_of(listened) == relay_address + "/p2p-circuit" ? "listens on the circuit"
                                                                      : text_of(listened));

    const auto answer =
        co_await (*peer)->command(libp2p_test::echo_command(circuit_to(relay_address, net->peer_id()), 4096));
    // A missing "intact" field counts as false, and then the whole answer is reported, so that the
    // failure shows what the js peer said.
    out.push_back(answer.value("intact", false) ? "echoed" : answer.dump());

    const auto relay_id = *PeerId::parse((*relay)->peer_id());
    const auto peer_id = *PeerId::parse((*peer)->peer_id());
    // Two connections are expected: the node's own to the relay and the one the js peer opened
    // through it. If the wait runs out, the list comes back as it is and the missing one shows in
    // the outcome.
    const auto all = co_await connections_once(net, [](const auto& c) { return c.size() >= 2; });
    // Two passes put the relay before the peer, whatever order the connections are listed in.
    // Every match adds an entry, so an unexpected direct connection to the peer would lengthen the
    // outcome and fail the test.
    for (const auto& c : all) {
      if (c.peer_id == relay_id) out.push_back("relay " + std::string(c.camino.to_string()));
    }
    for (const auto& c : all) {
      if (c.peer_id == peer_id) out.push_back("peer " + std::string(c.camino.to_string()));
    }
    // The prefix stops at the colon, so the reason for the failure is left open. The line may come
    // well after the echo, hence the wait.
    const auto failed =
        co_await lines_once(lines, "morvane: dcutr NO pudo con " + peer_id.to_string() + ": ");
    out.push_back(failed.empty() ? "no dcutr line" : "dcutr failed");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"listens on the circuit", "echoed", "relay Directo",
                                               "peer Relevo", "dcutr failed"}));
}

// Both ways of not getting a reservation must end the listen with an error of their own: an
// explicit refusal, and a relay that stays quiet until the timeout. An ordinary listen on the same
// node then has to succeed.
TEST_F(RelayJs, ARefusingOrSilentRelayFailsTheListenAndLaterListensStillComplete) {
  tarv_net::NodeSettings settings;
  // Short enough that the silent relay's case, connecting included, ends well inside the 3 seconds
  // checked below.
  settings.relay_client.reservation_timeout = std::chrono::milliseconds(800);
  const auto net = node(runtime, std::move(settings));
  const auto outcome = runtime.run(net->executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
    auto refusing = co_await JsPeer::start(JS_REFUSING_RELAY);
    auto silent = co_await JsPeer::start(JS_SILENT_RELAY);
    if (!refusing || !silent)
      co_return std::vector<std::string>(1, refusing ? silent.error() : refusing.error());
    std::vector<std::string> out;
    const std::string refused_at = (*refusing)->addresses().at(0) + "/p2p-circuit";
    out.push_back(text_of(co_await net->try_listen(address(refused_at))));

    const std::string silent_at = (*silent)->addresses().at(0) + "/p2p-circuit";
    const auto started = std::chrono::steady_clock::now();
    out.push_back(text_of(co_await net->try_listen(address(silent_at))));
    // The time covers reaching the relay as well as the 800 ms wait for its answer, which leaves a
    // little over 2 seconds for a slow machine.
    const auto waited = std::chrono::steady_clock::now() - started;
    out.push_back(waited < std::chrono::seconds(3) ? "within the limit" : "too late");

    // A plain TCP listen, on a port the system picks, shows that the two failures left nothing
    // pending that would block the node's later listens.
    const auto later = co_await net->try_listen(address("/ip4/127.0.0.1/tcp/0"));
    out.push_back(later ? "later listen completes" : text_of(later));
    co_return out;
  }());
  // A script that stopped early returns a single entry. This has to be an assertion, because the
  // checks below index up to entry 3.
  ASSERT_EQ(outcome.size(), 4u) << ::testing::PrintToString(outcome);
  // The relay's address changes with each run, so it is taken from the message itself: "no se pudo
  // escuchar en " is 23 characters long, and the address runs from there to the first colon
  // followed by a space. What is compared is the wording around it.
  EXPECT_EQ(outcome[0], "no se pudo escuchar en " + outcome[0].substr(23, outcome[0].find(": ") - 23) +
                            ": el relé no dio servicio: reserva rechazada (RESERVATION_REFUSED)");
  EXPECT_TRUE(outcome[1].ends_with(": se agotó el tiempo de espera: el relé no respondió a la reserva"))
      << outcome[1];
  EXPECT_EQ(outcome[2], "within the limit");
  EXPECT_EQ(outcome[3], "later listen completes");
}

// Here the roles are turned round: the node is the relay, and both ends of the circuit are js
// peers.
TEST_F(RelayJs, TheNodeRelaysBetweenTwoJsPeers) {
  const auto net = node(runtime);
  const auto outcome = runtime.run(net->executor(), [&]() -> asio::awaitable<std::string> {
    auto listened = co_await net->try_listen(address("/ip4/127.0.0.1/tcp/0"));
    if (!listened) co_return text_of(listened);
    // The listen address carries the port that was picked but not the node's identity, so the peer
    // id is added to make it a full relay address.
    const std::string relay_address = listened->with(libp2p::Component::p2p(net->peer_id())).to_string();
    // The peer behind the relay starts first because it needs a reservation before anyone asks for
    // it; without one the relay answers NO_RESERVATION, as the limits below show.
    auto behind = co_await JsPeer::start(js_behind(relay_address + "/p2p-circuit"));
    auto caller = co_await JsPeer::start(JS_CALLER);
    if (!behind || !caller) co_return behind ? caller.error() : behind.error();
    const auto target = *PeerId::parse((*behind)->peer_id());
    const auto answer =
        co_await (*caller)->command(libp2p_test::echo_command(circuit_to(relay_address, target), 20000));
    co_return answer.value("intact", false) ? "echoed" : answer.dump();
  }());
  EXPECT_EQ(outcome, "echoed");
}

// --- the relay's limits, against peers that speak hop and stop by hand ---

// One message out on a new stream: the answer's status, or "no answer", and the stream.
asio::awaitable<std::pair<std::string, Stream>> hop(libp2p::Connection& connection, HopMessage request) {
  // Whatever goes wrong, from opening the stream to an answer that does not decode or does not
  // come within 5 seconds, is reported as "no answer". The write's result can be ignored because a
  // failed write leaves nothing to read.
  auto stream = co_await connection.open_stream(libp2p::relay::HOP_PROTOCOL);
  if (!stream) co_return std::pair(std::string("no answer"), Stream());
  const auto bytes = libp2p::relay::encode(request);
  (void)co_await libp2p::write_frame(*stream, bytes);
  auto frame = co_await libp2p::read_frame_within(*stream, 4096, std::chrono::seconds(5), "answer");
  const auto answer = frame ? libp2p::relay::decode_hop(*frame) : std::nullopt;
  // An answer without a status is told apart from no answer at all: it gets the name of
  // Status::Unused. The stream is returned too, because after an accepted Connect it is the
  // circuit itself.
  co_return std::pair(answer ? std::string(libp2p::relay::to_string(answer->status.value_or(Status::Unused)))
                             : std::string("no answer"),
                      *stream);
}

// A default HopMessage asks for a reservation. The stream is dropped once the status is in: the
// reservation goes with the connection, and the circuits that follow come as new streams on it.
asio::awaitable<std::string> reserve(libp2p::Connection& connection) {
  auto [status, stream] = co_await hop(connection, HopMessage{});
  stream.reset();
  co_return status;
}

asio::awaitable<std::pair<std::string, Stream>> connect_to(libp2p::Connection& connection,
                                                           const PeerId& target) {
  HopMessage request;
  request.type = HopMessage::Type::Connect;
  // The target is named by its id with no addresses, since the relay reaches it over the
  // connection on which it reserved.
  request.peer = libp2p::relay::Peer{target.bytes(), {}};
  co_return co_await hop(connection, request);
}

// Agrees to every circuit the relay announces on `connection`, echoing what comes through.
asio::awaitable<void> take_circuits(libp2p::Connection connection) {
  for (;;) {
    auto stream = co_await connection.accept_stream();
    // The end of the connection is what stops this loop. A stream whose announcement cannot be
    // read is skipped, and the next one is still served.
    if (!stream) co_return;
    auto frame = co_await libp2p::read_frame_within(*stream, 4096, std::chrono::seconds(5), "stop");
    if (!frame) continue;
    StopMessage answer;
    answer.type = StopMessage::Type::Status;
    // The agreement must be written before echo() starts, because the same stream carries the
    // circuit's bytes right after it. The announcement is not decoded, so every circuit is
    // accepted.
    answer.status = Status::Ok;
    const auto bytes = libp2p::relay::encode(answer);
    (void)co_await libp2p::write_frame(*stream, bytes);
    asio::co_spawn(co_await asio::this_coro::executor, echo(std::move(*stream)), asio::detached);
  }
}

// The same seed gives the same peer, which lets a script open two connections as one peer or name
// a target by its seed alone. A failed dial returns a default Connection.
asio::awaitable<libp2p::Connection> connect_raw(const Multiaddr& relay, std::uint8_t seed) {
  libp2p::ConnectionOptions options;
  // Only the stop protocol is accepted from the relay, so the streams that reach take_circuits()
  // are circuit announcements.
  options.supports = [](std::string_view p) { return p == libp2p::relay::STOP_PROTOCOL; };
  auto connection =
      co_await libp2p::dial_tcp(co_await asio::this_coro::executor, relay, identity(seed), options);
  co_return connection ? *connection : libp2p::Connection();
}

// Writes `size` bytes through an open circuit to an echoing peer and reads
// until the circuit ends: how many came back and how it ended.
asio::awaitable<std::string> through(Stream circuit, std::size_t size, std::chrono::milliseconds wait) {
  const auto bytes = pattern(size);
  if (size > 0) (void)co_await circuit.write(bytes);
  std::vector<std::uint8_t> buffer(4096);
  std::size_t back = 0;
  const auto started = std::chrono::steady_clock::now();
  for (;;) {
    auto n = co_await circuit.read_some(buffer);
    if (!n || *n == 0) break;
    back += *n;
    // Checked only after a read that brought bytes. With 1000 bytes and no wait, it returns once
    // the last byte is back. With 10 bytes and a wait of 2000 ms, the tenth byte comes too early,
    // so the next read waits for the circuit to end.
    if (back >= size && std::chrono::steady_clock::now() - started > wait) co_return "still open";
  }
  co_return "cut after " + std::to_string(back) + " bytes back";
}

// One row of the limits table: `set` changes the relay's default configuration, `script` gets the
// relay's full address, and its whole report must equal `expected`.
struct LimitCase {
  std::string name;
  std::function<void(libp2p::relay::ServerConfig&)> set;
  // What the script reports: each request's status, or how a circuit ended.
  std::function<asio::awaitable<std::vector<std::string>>(const Multiaddr&)> script;
  std::vector<std::string> expected;
};

// Peers 1 and 2 reserve; peer 9 asks for circuits to them.
asio::awaitable<std::vector<std::string>> circuits_script(const Multiaddr& relay,
                                                          std::vector<std::uint8_t> targets) {
  std::vector<std::string> out;
  // Keeps the targets' connections open until the script ends, so that their reservations still
  // stand when peer 9 asks.
  std::vector<libp2p::Connection> held;
  for (const auto seed : targets) {
    held.push_back(co_await connect_raw(relay, seed));
    // The status is not reported here; a reservation that failed would show below as
    // NO_RESERVATION in place of the expected status.
    co_await reserve(held.back());
    asio::co_spawn(co_await asio::this_coro::executor, take_circuits(held.back()), asio::detached);
  }
  auto source = co_await connect_raw(relay, 9);
  // Holds on to every circuit, so that the earlier ones still count against the limit when the
  // next is asked for.
  std::vector<Stream> open;
  for (const auto seed : targets) {
    auto [status, stream] = co_await connect_to(source, peer_of(identity(seed)));
    out.push_back(status);
    open.push_back(stream);
  }
  co_return out;
}

// Peer 1 reserves and echoes what comes through; peer 9 asks for a circuit to it.
asio::awaitable<std::pair<std::string, Stream>> open_circuit(const Multiaddr& relay) {
  auto target = co_await connect_raw(relay, 1);
  co_await reserve(target);
  // The detached coroutine has its own copy of the connection, so the echo goes on after this
  // function returns and its local variables are gone.
  asio::co_spawn(co_await asio::this_coro::executor, take_circuits(target), asio::detached);
  auto source = co_await connect_raw(relay, 9);
  co_return co_await connect_to(source, peer_of(identity(1)));
}

// Peers 1, 2 and 3 reserve, each over a connection of its own from this machine.
asio::awaitable<std::vector<std::string>> three_peers_reserve(const Multiaddr& relay) {
  // The earlier connections stay open, so the first two reservations are still in force when peer
  // 3 asks. Three identities on one address suit both the limit on all reservations and the one on
  // requests per IP address.
  std::vector<libp2p::Connection> held;
  std::vector<std::string> out;
  for (std::uint8_t seed = 1; seed <= 3; ++seed) {
    held.push_back(co_await connect_raw(relay, seed));
    out.push_back(co_await reserve(held.back()));
  }
  co_return out;
}

// Each row runs against a relay of its own with one limit lowered, and makes just enough requests
// to go past it. The entries before the refusal matter as much as the refusal: they show that the
// limit does not strike too early.
TEST(RelayLimits, EachLimitRefusesTheNextRequestOrCutsTheCircuit) {
  using std::chrono::milliseconds;
  const std::vector<LimitCase> cases = {
      {"reservations per peer",
       [](auto& c) { c.max_reservations_per_peer = 1; },
       [](const Multiaddr& relay) -> asio::awaitable<std::vector<std::string>> {
         auto first = co_await connect_raw(relay, 1);
         // The same peer on a second connection. With one reservation allowed, the first
         // connection gets it and the second is refused; the first may then ask again, because
         // renewing its own reservation does not count as another.
         auto second = co_await connect_raw(relay, 1);
         std::vector<std::string> out;
         out.push_back(co_await reserve(first));
         out.push_back(co_await reserve(second));
         out.push_back(co_await reserve(first));
         co_return out;
       },
       {"OK", "RESERVATION_REFUSED", "OK"}},
      {"reservations in all",
       [](auto& c) { c.max_reservations = 2; },
       [](const Multiaddr& relay) { return three_peers_reserve(relay); },
       {"OK", "OK", "RESERVATION_REFUSED"}},
      {"circuits per peer",
       [](auto& c) { c.max_circuits_per_peer = 1; },
       [](const Multiaddr& relay) {
         // Peer 9 opens both circuits, so the one to peer 1 uses up its allowance of one and the
         // one to peer 2 is refused, although peer 2 has none.
         return circuits_script(relay, {1, 2});
       },
       {"OK", "RESOURCE_LIMIT_EXCEEDED"}},
      {"circuits in all",
       [](auto& c) { c.max_circuits = 2; },
       [](const Multiaddr& relay) {
         // The second circuit must still be accepted, so this row also relies on the default limit
         // per peer letting peer 9 hold two.
         return circuits_script(relay, {1, 2, 3});
       },
       {"OK", "OK", "RESOURCE_LIMIT_EXCEEDED"}},
      {"no reservation",
       [](auto&) {},
       [](const Multiaddr& relay) -> asio::awaitable<std::vector<std::string>> {
         // Peer 1 never connects to this relay, so there is nothing to lead a circuit to.
         auto source = co_await connect_raw(relay, 9);
         co_return std::vector<std::string>(1, (co_await connect_to(source, peer_of(identity(1)))).first);
       },
       {"NO_RESERVATION"}},
      {"bytes per circuit",
       [](auto& c) { c.max_circuit_bytes = 1000; },
       [](const Multiaddr& relay) -> asio::awaitable<std::vector<std::string>> {
         auto [status, circuit] = co_await open_circuit(relay);
         std::vector<std::string> out(1, status);
         // 1000 bytes go out and 1000 come back without a cut, so the limit of 1000 holds for each
         // direction by itself and not for their sum. The single byte sent next is over it, and
         // the circuit ends before anything returns.
         out.push_back(co_await through(circuit, 1000, milliseconds(0)));
         out.push_back(co_await through(circuit, 1, milliseconds(0)));
         co_return out;
       },
       {"OK", "still open", "cut after 0 bytes back"}},
      {"time per circuit",
       [](auto& c) { c.max_circuit_duration = milliseconds(300); },
       [](const Multiaddr& relay) -> asio::awaitable<std::vector<std::string>> {
         auto [status, circuit] = co_await open_circuit(relay);
         const auto started = std::chrono::steady_clock::now();
         // The wait is far longer than the circuit's 300 ms, so the relay's cut is what ends the
         // reading. The 1500 ms bound lies between the two and leaves room for a slow machine.
         auto ended = co_await through(circuit, 10, milliseconds(2000));
         const bool on_time = std::chrono::steady_clock::now() - started < milliseconds(1500);
         std::vector<std::string> out(1, status);
         out.push_back(ended);
         out.push_back(on_time ? "on time" : "late");
         co_return out;
       },
       {"OK", "cut after 10 bytes back", "on time"}},
      {"requests per peer",
       [](auto& c) {
         // Two requests a minute. The third would only renew a reservation the peer already holds,
         // and is refused all the same, because requests are counted and not reservations.
         c.per_peer = {2, std::chrono::minutes(1)};
       },
       [](const Multiaddr& relay) -> asio::awaitable<std::vector<std::string>> {
         auto one = co_await connect_raw(relay, 1);
         std::vector<std::string> out;
         for (int i = 0; i < 3; ++i) out.push_back(co_await reserve(one));
         co_return out;
       },
       {"OK", "OK", "RESERVATION_REFUSED"}},
      {"requests per IP address",
       [](auto& c) {
         // The three requests come from different peers, one each, so only their shared address
         // can bring the count to three.
         c.per_ip = {2, std::chrono::minutes(1)};
       },
       [](const Multiaddr& relay) { return three_peers_reserve(relay); },
       {"OK", "OK", "RESERVATION_REFUSED"}},
      {"a request window that passes",
       [](auto& c) {
         // One request per 300 ms: the second follows at once and is refused, and the 400 ms pause
         // outlasts the window, so the third is accepted.
         c.per_peer = {1, milliseconds(300)};
       },
       [](const Multiaddr& relay) -> asio::awaitable<std::vector<std::string>> {
         auto one = co_await connect_raw(relay, 1);
         std::vector<std::string> out;
         out.push_back(co_await reserve(one));
         out.push_back(co_await reserve(one));
         co_await sleep_for(milliseconds(400));
         out.push_back(co_await reserve(one));
         co_return out;
       },
       {"OK", "RESERVATION_REFUSED", "OK"}},
  };
  for (const auto& c : cases) {
    // A new runtime and node for each row, so that no reservation or request count carries over
    // from the row before.
    Runtime runtime;
    tarv_net::NodeSettings settings;
    // The limits have to be set before the node is created, since the settings are moved into it.
    c.set(settings.relay);
    const auto net = node(runtime, std::move(settings));
    // The scripts spawn their helpers on the executor they run on. A strand keeps the script and
    // those helpers from running at the same moment on different threads.
    auto where = asio::make_strand(runtime.executor());
    const auto outcome = runtime.run(where, [&]() -> asio::awaitable<std::vector<std::string>> {
      auto listened = co_await net->try_listen(address("/ip4/127.0.0.1/tcp/0"));
      if (!listened) co_return std::vector<std::string>(1, text_of(listened));
      // The scripts take the address by reference, and it is a temporary here. It lives until this
      // co_await completes, so the script must be awaited in the same expression that builds it.
      co_return co_await c.script(listened->with(libp2p::Component::p2p(net->peer_id())));
    }());
    EXPECT_EQ(outcome, c.expected) << c.name;
  }
}

// --- hole punching between two nodes ---

// A relay and two nodes on one runtime: `behind` listens directly and through
// the relay, `caller` listens directly and dials `behind` through the relay.
struct Triangle {
  std::shared_ptr<MorvaneNet> relay;
  std::shared_ptr<MorvaneNet> behind;
  std::shared_ptr<MorvaneNet> caller;
};

// Returns an empty string once the dial has been started, or the text of the first listen that
// failed. The connection may not exist yet by then, so callers wait for it themselves. The
// triangle is passed by value, which keeps the three nodes alive meanwhile.
asio::awaitable<std::string> dial_through_relay(Triangle nodes, std::string relay_at, std::string behind_at,
                                                std::string caller_at) {
  auto relayed = co_await nodes.relay->try_listen(address(relay_at));
  if (!relayed) co_return text_of(relayed);
  const auto relay_address = relayed->with(libp2p::Component::p2p(nodes.relay->peer_id())).to_string();
  // Both nodes listen directly before the circuit is opened, so that each has an address to offer
  // when the upgrade begins.
  for (auto [net, at] : {std::pair(nodes.behind, behind_at), std::pair(nodes.caller, caller_at)}) {
    auto direct = co_await net->try_listen(address(at));
    if (!direct) co_return text_of(direct);
  }
  auto circuit = co_await nodes.behind->try_listen(address(relay_address + "/p2p-circuit"));
  if (!circuit) co_return text_of(circuit);
  nodes.caller->dial(address(circuit_to(relay_address, nodes.behind->peer_id())));
  co_return "";
}

// Each node's DHT speaks a protocol of its own, so that the DHT, which would
// hand each node the other's direct address, dials nothing: only the upgrade does.
tarv_net::NodeSettings apart(const std::string& name, Lines* lines = nullptr) {
  // The three names in a test must differ, since the name alone separates the protocols: "relay"
  // gives /vormo/test/kad/relay. Without `lines`, the diagnostics setting keeps its default.
  tarv_net::NodeSettings settings;
  settings.kademlia.protocol = "/vormo/test/kad/" + name;
  if (lines) settings.diagnostics = lines->sink();
  return settings;
}

// The first part waits until the node behind the relay reports the upgrade and lists the direct
// connection. The second part sends more than a circuit would let through, which tells which
// connection the new stream took.
TEST(Dcutr, ARelayedConnectionBecomesDirectAndCarriesWhatTheCircuitWouldCut) {
  env::ScopedEnv quiet(env::FakeEnv{});
  Runtime runtime;
  Lines lines;
  Triangle nodes{node(runtime, apart("relay")), node(runtime, apart("behind", &lines)),
                 node(runtime, apart("caller"))};
  serve_echo_on(nodes.behind);
  const auto caller = nodes.caller->peer_id();
  const auto outcome =
      runtime.run(nodes.behind->executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
        const auto loopback = "/ip4/127.0.0.1/tcp/0";
        auto started = co_await dial_through_relay(nodes, loopback, loopback, loopback);
        if (!started.empty()) co_return std::vector<std::string>(1, started);
        std::vector<std::string> out;
        const auto promoted =
            co_await lines_once(lines, "morvane: dcutr promovió a directa con " + caller.to_string());
        out.push_back(promoted.empty() ? ::testing::PrintToString(lines.all()) : "promoted");
        const auto all = co_await connections_once(nodes.behind, [&](const std::vector<Conexion>& c) {
          return std::ranges::any_of(c, [&](const Conexion& x) {
            return x.peer_id == caller && x.camino == Camino(Camino::Directo);
          });
        });
        // Both paths must be listed: the upgrade adds a direct connection beside the circuit and
        // does not replace it.
        for (const auto camino : {Camino::Relevo, Camino::Directo}) {
          const bool found = std::ranges::any_of(
              all, [&](const Conexion& x) { return x.peer_id == caller && x.camino == Camino(camino); });
          out.push_back(std::string(Camino(camino).to_string()) + (found ? " there" : " missing"));
        }
        co_return out;
      }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"promoted", "Relevo there", "Directo there"}));

  // A new stream goes over the direct connection: 1 MiB, which the circuit would cut at 128 KiB.
  const auto behind = nodes.behind->peer_id();
  const auto carried = runtime.run(nodes.caller->executor(), [&]() -> asio::awaitable<std::string> {
    auto stream = co_await nodes.caller->control().open_stream(behind, ECHO);
    if (!stream) co_return stream.error().to_string();
    // 1 MiB is 1048576 bytes, eight times the 131072 a circuit lets through, so "intact" cannot
    // come from the relayed path.
    co_return co_await round_trip(std::move(*stream), 1024 * 1024);
  }());
  EXPECT_EQ(carried, "intact");
}

// The relay keeps a reservation that outlives its first term: the node renewed it.
TEST(RelayClient, RenewsItsReservationBeforeItExpires) {
  Runtime runtime;
  auto relay_settings = apart("relay");
  // The term is shorter than the pause below: at 2500 ms the first reservation has been over for a
  // second. Without a renewal the relay would refuse the circuit, and the caller would find no
  // connection.
  relay_settings.relay.reservation_duration = std::chrono::milliseconds(1500);
  Triangle nodes{node(runtime, std::move(relay_settings)), node(runtime, apart("behind")),
                 node(runtime, apart("caller"))};
  const auto behind = nodes.behind->peer_id();
  const auto outcome = runtime.run(nodes.caller->executor(), [&]() -> asio::awaitable<std::string> {
    auto relayed = co_await nodes.relay->try_listen(address("/ip4/127.0.0.1/tcp/0"));
    if (!relayed) co_return text_of(relayed);
    const auto relay_address = relayed->with(libp2p::Component::p2p(nodes.relay->peer_id())).to_string();
    auto circuit = co_await nodes.behind->try_listen(address(relay_address + "/p2p-circuit"));
    if (!circuit) co_return text_of(circuit);
    co_await sleep_for(std::chrono::milliseconds(2500));
    nodes.caller->dial(address(circuit_to(relay_address, behind)));
    const auto to_behind = [&](const Conexion& c) { return c.peer_id == behind; };
    const auto all = co_await connections_once(
        nodes.caller, [&](const std::vector<Conexion>& c) { return std::ranges::any_of(c, to_behind); });
    const auto found = std::ranges::find_if(all, to_behind);
    // Only the relay listens on TCP in this test, so the connection found must be the circuit. "no
    // circuit" means that the 5 seconds of connections_once() passed without one.
    co_return found == all.end() ? "no circuit" : std::string(found->camino.to_string());
  }());
  EXPECT_EQ(outcome, "Relevo");
}

// A relay between two namespaces that do not reach each other: each node
// reaches the relay over a veth pair of its own, and the relay forwards nothing.
class DcutrApart : public Namespaces {
 protected:
  // The sides are the relay's namespace and one for each node. The base class makes them all
  // before it calls link().
  DcutrApart() : Namespaces("d60", "rab") {}

  void link() override {
    for (char side : {'a', 'b'}) {
      const std::string subnet = side == 'a' ? "10.60.1." : "10.60.2.";
      // The pair is made in the home namespace, and then each end is moved out. Addresses come
      // only after the move, because Linux takes an interface down and drops its addresses when it
      // changes namespace.
      sh("ip link add " + veth('r', side) + " type veth peer name " + veth(side, side));
      sh("ip link set " + veth('r', side) + " netns " + ns('r'));
      sh("ip link set " + veth(side, side) + " netns " + ns(side));
      // From this thread inside each namespace: `ip -n` remounts /, which a chroot cannot take.
      enter(ns('r'));
      sh("ip addr add " + subnet + "1/24 dev " + veth('r', side) + " && ip link set " + veth('r', side) +
         " up && ip link set lo up");
      enter(ns(side));
      sh("ip addr add " + subnet + "2/24 dev " + veth(side, side) + " && ip link set " + veth(side, side) +
         " up && ip link set lo up");
      // Back home before the next round, whose `ip link add` and moves start from there.
      enter("");
    }
  }

  // `in` is the namespace that holds the end and `towards` the node it serves. With process id
  // 1234, the pair for node a is v601234ra and v601234aa. Linux allows 15 characters for an
  // interface name, so little can be added to the prefix.
  std::string veth(char in, char towards) const { return "v60" + tag() + in + towards; }
};

TEST_F(DcutrApart, WithTheDirectPathCutTheUpgradeSaysWhy) {
  env::ScopedEnv quiet(env::FakeEnv{});
  // A socket belongs to the namespace of the thread that opens it, so each node needs a runtime
  // whose threads have entered its own. The test's thread stays at home.
  Runtime in_r([&] { enter(ns('r')); });
  Runtime in_a([&] { enter(ns('a')); });
  Runtime in_b([&] { enter(ns('b')); });
  Lines lines;
  const auto relay = node(in_r, apart("relay"));
  const auto behind = node(in_a, apart("behind", &lines));
  const auto caller = node(in_b, apart("caller"));
  const auto outcome = in_a.run(behind->executor(), [&]() -> asio::awaitable<std::vector<std::string>> {
    auto relayed = co_await relay->try_listen(address("/ip4/0.0.0.0/tcp/0"));
    if (!relayed) co_return std::vector<std::string>(1, text_of(relayed));
    // Component 0 is the IP address and component 1 the TCP port. Only the port is kept, because
    // each node must use the relay's address in its own subnet.
    const auto port = std::to_string(*relayed->components().at(1).port());
    const auto relay_id = "/p2p/" + relay->peer_id().to_string();
    // Each node listens on the address of its own link, which the other one has no route to.
    for (auto [net, at] :
         {std::pair(behind, "/ip4/10.60.1.2/tcp/0"), std::pair(caller, "/ip4/10.60.2.2/tcp/0")}) {
      auto direct = co_await net->try_listen(address(at));
      if (!direct) co_return std::vector<std::string>(1, text_of(direct));
    }
    auto circuit =
        co_await behind->try_listen(address("/ip4/10.60.1.1/tcp/" + port + relay_id + "/p2p-circuit"));
    if (!circuit) co_return std::vector<std::string>(1, text_of(circuit));
    caller->dial(address(circuit_to("/ip4/10.60.2.1/tcp/" + port + relay_id, behind->peer_id())));
    // The prefix fits success as well as failure, so an unexpected upgrade is returned at once and
    // shown by the checks below, without waiting for the time limit.
    co_return co_await lines_once(lines, "morvane: dcutr ");
  }());
  // An empty outcome means that no upgrade line came in time; the assertion stops the test before
  // entry 0 is read.
  ASSERT_EQ(outcome.size(), 1u) << ::testing::PrintToString(outcome);
  const std::string failed = "morvane: dcutr NO pudo con " + caller->peer_id().to_string() + ": ";
  EXPECT_TRUE(outcome[0].starts_with(failed)) << outcome[0];
  // The expected text ends right after the colon, so a longer line means that some reason follows.
  // Its wording is left open.
  EXPECT_GT(outcome[0].size(), failed.size()) << "no reason given";
}

}  // namespace

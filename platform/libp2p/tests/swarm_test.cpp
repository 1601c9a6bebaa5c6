// The swarm with its behaviours: how a behaviour set delegates, which
// addresses a dial tries, and raw streams against the js peer.

#include "libp2p/swarm.hpp"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <deque>
#include <map>

#include "async_support.hpp"
#include "crypto/random.hpp"
#include "js_peer.hpp"
#include "libp2p/block_list.hpp"
#include "libp2p/streams.hpp"

namespace {

using libp2p::Multiaddr;
using libp2p::PeerId;
using libp2p_test::ECHO;
using libp2p_test::JsPeer;
using libp2p_test::run_async;

using libp2p_test::identity;

// Equal seeds must give equal ids: tests rebuild a node's or dialler's id from its seed, as
// peer_of(1) stands for a Node made with seed 1.
PeerId peer_of(std::uint64_t seed) {
  return libp2p_test::peer_of(identity(seed));
}

// The parse result is dereferenced without a check, so the text has to be a well-formed multiaddr.
Multiaddr address(const std::string& text) {
  return *Multiaddr::parse(text);
}

// A behaviour that answers from its settings and writes down what it is asked and told.
class Member final : public libp2p::NetworkBehaviour {
 public:
  // The log is held by reference and shared between members, which is what makes the order of
  // calls across them visible; it must outlive the member.
  Member(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

  // A peer missing here gets an empty list, which is an answer and not a refusal.
  std::map<PeerId, std::vector<Multiaddr>> known;  // offered when dialling these peers
  std::optional<std::string> refusal;              // refuses dials and connections
  std::optional<std::string> protocol;             // its handler takes inbound streams on this
  bool keeps_alive = false;
  // Handed out from the front, one a poll.
  std::deque<libp2p::ToSwarm> actions;
  std::vector<libp2p::FromSwarm> told;

  // Logs before it looks at the refusal, so the log shows a member that was asked even when it
  // said no.
  std::expected<std::vector<Multiaddr>, libp2p::Denied> handle_pending_outbound_connection(
      libp2p::ConnectionId, const std::optional<PeerId>& peer, std::span<const Multiaddr>) override {
    log_.push_back(name_ + " dial");
    if (refusal) return std::unexpected(libp2p::Denied{*refusal});
    // A dial that names no peer is treated like an unknown one and adds no addresses.
    const auto it = peer ? known.find(*peer) : known.end();
    return it == known.end() ? std::vector<Multiaddr>{} : it->second;
  }

  std::expected<std::unique_ptr<libp2p::ConnectionHandler>, libp2p::Denied> handle_established_connection(
      const libp2p::EstablishedConnection&) override {
    log_.push_back(name_ + " connection");
    if (refusal) return std::unexpected(libp2p::Denied{*refusal});
    // A null handler still lets the connection through: this member just has nothing to run on it.
    if (!protocol && !keeps_alive) return nullptr;
    return std::make_unique<Handler>(protocol, keeps_alive);
  }

  void on_swarm_event(const libp2p::FromSwarm& event) override { told.push_back(event); }

  // Logs even with an empty queue, so a test can see how far a set went round before it stopped.
  std::optional<libp2p::ToSwarm> poll() override {
    log_.push_back(name_ + " poll");
    if (actions.empty()) return std::nullopt;
    // Moved out before the pop, which destroys the element at the front.
    auto action = std::move(actions.front());
    actions.pop_front();
    return action;
  }

 private:
  class Handler final : public libp2p::ConnectionHandler {
   public:
    Handler(std::optional<std::string> protocol, bool keep) : protocol_(std::move(protocol)), keep_(keep) {}
    // Without a protocol it supports nothing, as when the member only keeps the connection alive.
    bool supports(std::string_view p) const override { return protocol_ && p == *protocol_; }
    bool keep_alive() const override { return keep_; }

   private:
    std::optional<std::string> protocol_;
    bool keep_;
  };

  std::string name_;
  std::vector<std::string>& log_;
};

// Three members; events leave a set tagged with the place they came from.
class Trio final : public libp2p::BehaviourSet {
 public:
  // The relabelling function casts to int, so an event generated by a member here must hold
  // exactly an int; std::any_cast throws on another type. Places are added in the body, once a, b
  // and c are constructed.
  explicit Trio(std::vector<std::string>& log)
      : BehaviourSet([](std::size_t place, std::any event) {
          return std::any(std::make_pair(place, std::any_cast<int>(event)));
        }),
        a("a", log),
        b("b", log),
        c("c", log) {
    add_place(&a);
    // The null still uses up a number: a is place 0, this is 1, b is 2 and c is 3. The poll check
    // below relies on it.
    add_place(nullptr);  // an absent member is skipped
    add_place(&b);
    add_place(&c);
  }
  Member a, b, c;
};

TEST(BehaviourSet, DelegatesInPlaceOrder) {
  std::vector<std::string> log;
  Trio trio(log);
  const auto target = peer_of(5);
  // b knows nothing about the target, so its empty answer must neither stop the round nor leave a
  // gap: two addresses come out, a's first.
  trio.a.known[target] = {address("/ip4/10.0.0.1/tcp/1")};
  trio.c.known[target] = {address("/ip4/10.0.0.3/tcp/3")};
  const auto joined = trio.handle_pending_outbound_connection(libp2p::ConnectionId::next(), target, {});
  ASSERT_TRUE(joined.has_value());
  EXPECT_EQ(joined->size(), 2u);
  EXPECT_EQ(joined->at(0).to_string(), "/ip4/10.0.0.1/tcp/1");

  // The first refusal ends the round: c is not asked.
  log.clear();
  trio.b.refusal = "no";
  EXPECT_EQ(trio.handle_pending_outbound_connection(libp2p::ConnectionId::next(), target, {}).error().reason,
            "no");
  libp2p::EstablishedConnection connection{libp2p::ConnectionId::next(), target, {}, {}, {}};
  EXPECT_FALSE(trio.handle_established_connection(connection).has_value());
  // Covers both calls since the clear: the dial round and the connection round each stop at b.
  EXPECT_EQ(log, (std::vector<std::string>{"a dial", "b dial", "a connection", "b connection"}));

  // Handlers join: each protocol finds its member's handler; one member keeping alive is enough.
  trio.b.refusal.reset();
  // b now has no protocol and does not keep alive, so it returns a null handler, and the joined
  // one has to work around it.
  trio.a.protocol = "/a/1";
  trio.c.protocol = "/c/1";
  trio.c.keeps_alive = true;
  auto handler = trio.handle_established_connection(connection);
  ASSERT_TRUE(handler.has_value());
  EXPECT_TRUE((*handler)->supports("/a/1"));
  EXPECT_TRUE((*handler)->supports("/c/1"));
  EXPECT_FALSE((*handler)->supports("/b/1"));
  EXPECT_TRUE((*handler)->keep_alive());

  // Every member is told; the first member with an action wins the poll, its event relabelled.
  trio.on_swarm_event(libp2p::NewListenAddr{libp2p::ListenerId::next(), address("/ip4/127.0.0.1/tcp/1")});
  EXPECT_EQ(trio.a.told.size() + trio.b.told.size() + trio.c.told.size(), 3u);
  log.clear();
  // Both b and c have an action waiting. The poll should take b's and leave c's queued, without
  // even asking c.
  trio.b.actions.push_back(libp2p::GenerateEvent{7});
  trio.c.actions.push_back(libp2p::CloseConnection{target, std::nullopt});
  auto action = trio.poll();
  ASSERT_TRUE(action.has_value());
  const auto& event = std::get<libp2p::GenerateEvent>(*action).event;
  // The cast below needs this exact pair type. The 7 comes back with place 2, not 1, because the
  // absent member was counted.
  const auto expected = std::make_pair(std::size_t{2}, 7);
  using Tagged = std::pair<std::size_t, int>;
  EXPECT_EQ(std::any_cast<Tagged>(event), expected);
  EXPECT_EQ(log, (std::vector<std::string>{"a poll", "b poll"}));
}

// --- dialling ---

// Fails every dial, remembering the address.
class RecordingTransport final : public libp2p::Transport {
 public:
  // Keeps a reference, so the list has to be declared before the node that owns the transport, and
  // so outlive it.
  explicit RecordingTransport(std::vector<std::string>& dialled) : dialled_(dialled) {}
  // Has no suspension point of its own: each dial is recorded and failed in one go, so the list
  // shows the order in which the swarm tried the addresses.
  asio::awaitable<std::expected<libp2p::Connection, libp2p::Error>> dial(Multiaddr address, libp2p::Identity,
                                                                         libp2p::ConnectionOptions) override {
    dialled_.push_back(address.to_string());
    // This text comes back inside the DialFailure message that the address test compares.
    co_return std::unexpected(libp2p::Error{libp2p::ErrorKind::Io, "Connection refused"});
  }
  // Refuses to listen, so a node on this transport can only dial out.
  std::expected<std::unique_ptr<libp2p::TransportListener>, libp2p::Error> listen(
      const Multiaddr& address, libp2p::Identity, libp2p::ConnectionOptions) override {
    return std::unexpected(libp2p::Error{libp2p::ErrorKind::UnsupportedAddress, address.to_string()});
  }

 private:
  std::vector<std::string>& dialled_;
};

// A block list, raw streams and an address book, as a node puts them together.
class NodeBehaviour final : public libp2p::BehaviourSet {
 public:
  // Events pass through without their place. The block list comes first, so its refusal ends a
  // round before the streams or the book are asked.
  NodeBehaviour(asio::any_io_executor executor, std::vector<std::string>& log)
      : BehaviourSet([](std::size_t, std::any event) { return event; }),
        streams(std::move(executor)),
        book("book", log) {
    add_place(&block_list);
    add_place(&streams);
    add_place(&book);
  }
  libp2p::BlockList block_list;
  libp2p::StreamBehaviour streams;
  Member book;
};

// A swarm over a NodeBehaviour, with a background loop that collects its events. The swarm owns
// the behaviour; the pointer here is a view into it for tests to set up and inspect. The book
// writes into this Node's log, so the Node has to stay while io runs.
struct Node {
  Node(asio::io_context& io, std::unique_ptr<libp2p::Transport> transport, std::uint64_t seed,
       libp2p::SwarmConfig config = {}) {
    auto owned = std::make_unique<NodeBehaviour>(io.get_executor(), log);
    // Taken before the move below, after which owned is empty.
    behaviour = owned.get();
    swarm = std::make_shared<libp2p::Swarm>(io.get_executor(), identity(seed), std::move(transport),
                                            std::move(owned), config);
    // Nothing runs until io does. A test that never runs io sees just what the swarm does inside
    // its own calls, and may poll it without competing with this loop.
    asio::co_spawn(io, drive(swarm, events), asio::detached);
  }

  // Takes both pointers by value, so the coroutine's frame keeps the swarm and the list alive. The
  // loop has no exit of its own.
  static asio::awaitable<void> drive(std::shared_ptr<libp2p::Swarm> swarm,
                                     std::shared_ptr<std::vector<libp2p::SwarmEvent>> events) {
    for (;;) events->push_back(co_await swarm->next_event());
  }

  // Waits until an event of type E has come.
  template <class E>
  asio::awaitable<const E*> wait_for() {
    asio::steady_timer tick(swarm->executor());
    // 2000 rounds of 5 ms give up after about ten seconds, with a null pointer that callers must
    // check.
    for (int i = 0; i < 2000; ++i) {
      // Searches from the start each round, so an event that came before the call counts too, and
      // the earliest of its type is returned.
      for (const auto& e : *events) {
        // The pointer goes into the vector that drive() appends to, and a later event may move its
        // elements. Use it before the next suspension, or once io has stopped running.
        if (const auto* found = std::get_if<E>(&e)) co_return found;
      }
      tick.expires_after(std::chrono::milliseconds(5));
      co_await tick.async_wait(asio::use_awaitable);
    }
    co_return nullptr;
  }

  std::vector<std::string> log;
  NodeBehaviour* behaviour = nullptr;
  std::shared_ptr<libp2p::Swarm> swarm;
  std::shared_ptr<std::vector<libp2p::SwarmEvent>> events =
      std::make_shared<std::vector<libp2p::SwarmEvent>>();
};

// Five addresses go in, one from the caller and four from the book, and three are dialled. The
// relayed one goes last although the book lists it first, the repeat of the caller's is dropped,
// and so is the one naming another peer.
TEST(SwarmDial, TriesDirectAddressesFirstEachNamingThePeer) {
  asio::io_context io;
  std::vector<std::string> dialled;
  Node node(io, std::make_unique<RecordingTransport>(dialled), 1);
  const auto target = peer_of(2);
  const auto relay = peer_of(3);
  const std::string t = target.to_string();
  node.behaviour->book.known[target] = {
      address("/ip4/10.0.0.9/tcp/9/p2p/" + relay.to_string() + "/p2p-circuit"),
      address("/ip4/10.0.0.1/tcp/1"),
      address("/ip4/10.0.0.2/tcp/2/p2p/" + t),                  // the caller's again
      address("/ip4/10.0.0.3/tcp/3/p2p/" + relay.to_string()),  // another peer's
  };
  libp2p::DialOpts options = libp2p::DialOpts::to_peer(target);
  // Given without a peer id. It should still match the book's entry that has one, and be dialled
  // with the id added.
  options.addresses.push_back(address("/ip4/10.0.0.2/tcp/2"));
  // Success here means only that the dial was taken on; the failure of its addresses arrives later
  // as an event.
  ASSERT_TRUE(node.swarm->dial(options).has_value());
  const auto* failure = run_async(io, node.wait_for<libp2p::DialFailure>());
  ASSERT_NE(failure, nullptr);
  // The caller's address leads, then the book's direct one. On the relayed address the target's id
  // goes after the circuit part, since the id before it is the relay's.
  EXPECT_EQ(dialled, (std::vector<std::string>{
                         "/ip4/10.0.0.2/tcp/2/p2p/" + t, "/ip4/10.0.0.1/tcp/1/p2p/" + t,
                         "/ip4/10.0.0.9/tcp/9/p2p/" + relay.to_string() + "/p2p-circuit/p2p/" + t}));
  EXPECT_EQ(failure->peer, target);
  // Checks the start of the message only: the first attempt with its own error, then the separator
  // before the next attempt.
  EXPECT_TRUE(failure->error.to_string().starts_with("ninguna dirección sirvió: /ip4/10.0.0.2/tcp/2/p2p/" +
                                                     t + " (error de entrada/salida: Connection refused); "))
      << failure->error.to_string();
}

TEST(SwarmDial, RefusalsComeAtOnceAndReachTheBehaviour) {
  asio::io_context io;
  std::vector<std::string> dialled;
  Node node(io, std::make_unique<RecordingTransport>(dialled), 1);
  const auto blocked = peer_of(4);
  node.behaviour->block_list.block(blocked);
  struct Case {
    libp2p::DialOpts options;
    std::string text;
  };
  // In order: the node's own id, a peer with no address from the caller or the book, and a blocked
  // peer named only inside the address, so the id has to be read from there.
  const std::vector<Case> cases = {
      {libp2p::DialOpts::to_peer(peer_of(1)), "el par es este mismo nodo"},
      {libp2p::DialOpts::to_peer(peer_of(7)), "no hay direcciones para el par"},
      {libp2p::DialOpts::to_address(address("/ip4/10.0.0.4/tcp/4/p2p/" + blocked.to_string())),
       "conexión rechazada: el par " + blocked.to_string() + " está bloqueado"},
  };
  for (const auto& c : cases) {
    // io is never run in this test, so both the error and the notice to the behaviours must come
    // from within dial() itself.
    const auto outcome = node.swarm->dial(c.options);
    ASSERT_FALSE(outcome.has_value()) << c.text;
    EXPECT_EQ(outcome.error().to_string(), c.text);
  }
  EXPECT_TRUE(dialled.empty());
  std::size_t failures = 0;
  // Adds one for each DialFailure. A refused dial is still told to the book, though the block
  // list's refusal means the book was not asked for addresses.
  for (const auto& e : node.behaviour->book.told) failures += std::holds_alternative<libp2p::DialFailure>(e);
  EXPECT_EQ(failures, cases.size());
}

// The node's listening address, with its peer id.
asio::awaitable<std::optional<Multiaddr>> listening(Node& node) {
  // Port 0 lets the system choose a free port; the real one is known only from the NewListenAddr
  // event awaited next.
  if (!node.swarm->listen_on(address("/ip4/127.0.0.1/tcp/0"))) co_return std::nullopt;
  const auto* listened = co_await node.wait_for<libp2p::NewListenAddr>();
  if (listened == nullptr) co_return std::nullopt;
  // The peer id is added so that a dialler names the node it expects. The event pointer is used up
  // here, with no suspension in between.
  co_return listened->address.with(libp2p::Component::p2p(node.swarm->local_peer_id()));
}

// Suspends instead of blocking the thread, so the node and its connections go on working on the
// same io_context meanwhile.
asio::awaitable<void> settle(std::chrono::milliseconds time) {
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// A snapshot in the order given, so a position in the result is a position in the list of dialers.
std::vector<std::string> states(const std::vector<libp2p::Connection>& connections) {
  std::vector<std::string> out;
  for (const auto& c : connections) out.push_back(c.is_open() ? "open" : "closed");
  return out;
}

// One connection a step, from the peer of each seed; the third opens a stream
// the node takes and holds. Built outside the coroutine: g++ 12 mishandles
// initializer lists inside one.
asio::awaitable<std::vector<libp2p::Connection>> dial_in_turn(Multiaddr at, std::vector<std::uint64_t> seeds,
                                                              std::chrono::milliseconds between) {
  auto executor = co_await asio::this_coro::executor;
  std::vector<libp2p::Connection> dialled;
  std::vector<libp2p::Stream> used;
  for (const std::uint64_t seed : seeds) {
    // Repeating a seed gives a further connection from the same peer, which is how a test reaches
    // the share for one peer.
    auto connection = co_await libp2p::dial_tcp(executor, at, identity(seed));
    // A failed dial cuts the list short, and the caller's comparison then fails on its length.
    if (!connection) co_return dialled;
    dialled.push_back(*connection);
    // Counted after the push, so this is the third seed, whichever peer that is.
    if (dialled.size() == 3) {
      auto stream = co_await connection->open_stream(std::string(ECHO));
      if (stream) used.push_back(std::move(*stream));
    }
    // The pause keeps the connections apart in age and last use, the order in which they give way.
    co_await settle(between);
  }
  // The held stream stays open while the caller looks.
  asio::co_spawn(
      executor,
      []([[maybe_unused]] std::vector<libp2p::Stream> kept) -> asio::awaitable<void> {
        // The streams come in as a parameter and so live in the coroutine's frame. A capture would
        // not do: the closure is a temporary, gone when the statement ends, while the coroutine
        // runs on.
        co_await settle(std::chrono::seconds(5));
      }(std::move(used)),
      asio::detached);
  co_return dialled;
}

// Two connections a peer and three in all: a newcomer past either gets in
// and the least valuable gives way: of the peer holding the most, the one
// used longest ago; the connection with a stream in use stays.
TEST(SwarmConnections, PastAShareTheLeastValuableGivesWayToTheNewcomer) {
  asio::io_context io;
  libp2p::SwarmConfig config;
  config.max_connections_per_peer = 2;
  config.max_connections = 3;
  Node node(io, libp2p::tcp_transport(io.get_executor()), 1, config);
  // Held but never read. It keeps the node accepting the protocol, so the third connection's
  // stream opens and stays in use.
  auto incoming = node.behaviour->streams.control().accept(ECHO);
  // Peer 2 twice, peer 3 with a stream, peer 2 again (past its share), then
  // peer 4 (past the cap).
  const std::vector<std::uint64_t> dialers{2, 2, 3, 2, 4};
  // The closure captures by reference and is called on the spot. It lives until the end of this
  // full statement, so the captures hold while run_async drives the coroutine.
  const auto outcome = run_async(io, [&]() -> asio::awaitable<std::vector<std::string>> {
    const auto at = co_await listening(node);
    // Uses the count constructor, not braces, because of the compiler trouble noted at
    // dial_in_turn.
    if (!at) co_return std::vector<std::string>(1, "no listen");
    co_return states(co_await dial_in_turn(*at, dialers, std::chrono::milliseconds(100)));
  }());
  // Call them A to E. A and B (peer 2) and C (peer 3) fill the three. D would be peer 2's third,
  // so A, its longest unused, closes. E would be the fourth in all; peer 2 holds the most with B
  // and D, so B closes.
  EXPECT_EQ(outcome, (std::vector<std::string>{"closed", "closed", "open", "open", "open"}));
}

// The longest of three handshakes (dial, Noise, Yamux) between fresh peers,
// here and now: a sanitizer's and a busy machine's are many times an idle one's.
std::chrono::milliseconds longest_handshake() {
  // Has its own io_context, so that the node under test, made later, takes no part in the
  // measurement.
  asio::io_context io;
  return run_async(io, []() -> asio::awaitable<std::chrono::milliseconds> {
    auto executor = co_await asio::this_coro::executor;
    auto listener = libp2p::TcpListener::listen(executor, address("/ip4/127.0.0.1/tcp/0"), identity(7));
    // A failure counts as a full second, which pushes the grace period computed from it to its
    // upper limit.
    if (!listener) co_return std::chrono::seconds(1);
    const auto at = listener->addresses().at(0).with(libp2p::Component::p2p(peer_of(7)));
    std::chrono::milliseconds longest{0};
    for (int i = 0; i < 3; ++i) {
      const auto began = std::chrono::steady_clock::now();
      const auto dialled = co_await libp2p::dial_tcp(executor, at, identity(8));
      const auto accepted = co_await listener->accept();
      if (!dialled || !accepted) co_return std::chrono::seconds(1);
      longest = std::max(longest, std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - began));
    }
    co_return longest;
  }());
}

// Past the high watermark the unprotected connections older than the grace
// period close down to the low one, the least valuable first; the one this
// node dialled and the one with a stream in use stay, however old.
TEST(SwarmConnections, PastTheHighWatermarkTheOldUnprotectedOnesCloseDownToTheLow) {
  asio::io_context io;
  libp2p::SwarmConfig config;
  // The node will hold six connections, its own dial and five inbound. That is past 4, so three
  // have to close to come down to 3.
  config.low_watermark = 3;
  config.high_watermark = 4;
  // Longer than dialling in turn takes, which is four handshakes and a stream.
  const auto handshake = longest_handshake();
  // A 3 ms handshake gives 160 ms, raised to 300; 50 ms gives 1100 ms; one second gives 20100 ms,
  // cut to 5000. Too short a period would let early connections age out before the first look.
  config.grace_period = std::clamp(100 * std::chrono::milliseconds(1) + 20 * handshake,
                                   std::chrono::milliseconds(300), std::chrono::milliseconds(5'000));
  // Puts the chosen period in the test report, where a timing failure can be read against it.
  RecordProperty("grace_ms", std::to_string(config.grace_period.count()));
  Node node(io, libp2p::tcp_transport(io.get_executor()), 1, config);
  auto incoming = node.behaviour->streams.control().accept(ECHO);
  const std::vector<std::uint64_t> dialers{2, 3, 4, 5, 6};
  // States of the inbound connections before and after the grace period, and of the one the node
  // dialled. The defaults fail the expectations, so an early return cannot pass.
  struct Seen {
    std::vector<std::string> young, old;
    bool dialled_out_open = false;
  };
  const auto seen = run_async(io, [&]() -> asio::awaitable<Seen> {
    auto executor = co_await asio::this_coro::executor;
    Seen out;
    const auto at = co_await listening(node);
    // A listener the node dials itself: the oldest connection of all.
    auto other = libp2p::TcpListener::listen(executor, address("/ip4/127.0.0.1/tcp/0"), identity(9));
    if (!at || !other) co_return out;
    (void)node.swarm->dial(
        libp2p::DialOpts::to_address(other->addresses().at(0).with(libp2p::Component::p2p(peer_of(9)))));
    // Awaited before the others dial in, so that the node's own connection is in place first and
    // really is the oldest.
    auto accepted = co_await other->accept();
    const auto dialled = co_await dial_in_turn(*at, dialers, std::chrono::milliseconds(20));
    out.young = states(dialled);
    // Counted from the end of the dialling, so even the last connection has outlived its grace
    // period, with 400 ms over for the closing to reach the diallers.
    co_await settle(config.grace_period + std::chrono::milliseconds(400));
    out.old = states(dialled);
    // Looks at the far end of the connection, the one the other listener accepted.
    out.dialled_out_open = accepted && accepted->is_open();
    co_return out;
  }());
  EXPECT_EQ(seen.young, (std::vector<std::string>(5, "open"))) << "none is closed within its grace period";
  // The first, second and fourth go, in that order of age. The third has its stream and the fifth
  // is the newest; with the node's own dial they make the low watermark of 3.
  EXPECT_EQ(seen.old, (std::vector<std::string>{"closed", "closed", "open", "closed", "open"}));
  EXPECT_TRUE(seen.dialled_out_open);
}

// Candidates a behaviour asks for and addresses the owner confirms reach every
// member; a confirmed address is kept once.
TEST(SwarmExternalAddresses, EveryMemberIsToldOnce) {
  asio::io_context io;
  std::vector<std::string> dialled;
  Node node(io, std::make_unique<RecordingTransport>(dialled), 1);
  const auto seen = address("/ip4/198.51.100.1/tcp/4001");
  // Queued by hand in the book, as if that member had noticed the address itself.
  node.behaviour->book.actions.push_back(libp2p::NewExternalAddrCandidate{seen});
  // The swarm deals with the candidate internally and passes it on to the members, so the poll has
  // no event to return. io is not running, so drive() cannot take the action first.
  EXPECT_FALSE(node.swarm->poll().has_value());
  node.swarm->add_external_address(seen);
  node.swarm->add_external_address(seen);
  EXPECT_EQ(node.swarm->external_addresses(), std::vector{seen});
  std::vector<std::string> told;
  // Keeps just the two kinds of interest. The second confirmation must leave no trace, in this
  // list or in external_addresses().
  for (const auto& e : node.behaviour->book.told) {
    if (const auto* c = std::get_if<libp2p::NewExternalAddrCandidate>(&e))
      told.push_back("candidate " + c->address.to_string());
    if (const auto* c = std::get_if<libp2p::ExternalAddrConfirmed>(&e))
      told.push_back("confirmed " + c->address.to_string());
  }
  EXPECT_EQ(told, (std::vector<std::string>{"candidate /ip4/198.51.100.1/tcp/4001",
                                            "confirmed /ip4/198.51.100.1/tcp/4001"}));
}

// --- raw streams, against js-libp2p ---

class RawStreams : public libp2p_test::JsPeerTest {
 protected:
  // A fixture member outlives the locals of the test body, so the Node is destroyed before its
  // io_context.
  asio::io_context io;
};

// One round trip on a new stream; the text back or the error's text.
asio::awaitable<std::string> round_trip(libp2p::StreamControl control, PeerId peer, std::string protocol,
                                        std::string text) {
  // Needs no connection beforehand: opening the stream makes the swarm dial the peer if it has to.
  // Arguments are taken by value because the coroutine may outlast the caller's temporaries.
  auto stream = co_await control.open_stream(std::move(peer), std::move(protocol));
  if (!stream) co_return stream.error().to_string();
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (auto ok = co_await stream->write(bytes); !ok) co_return ok.error().to_string();
  // Ends this side's half only; the echo can still be read back.
  stream->close_write();
  // Sized to what was sent, so a short echo comes out as a read error and not as a truncated
  // match.
  std::vector<std::uint8_t> back(bytes.size());
  if (auto ok = co_await stream->read_exactly(back); !ok) co_return ok.error().to_string();
  co_return std::string(back.begin(), back.end());
}

TEST_F(RawStreams, OpenDialsAPeerKnownOnlyFromAMember) {
  Node node(io, libp2p::tcp_transport(io.get_executor()), 1);
  const auto outcome = run_async(io, [&]() -> asio::awaitable<std::vector<std::string>> {
    auto js = co_await JsPeer::start();
    if (!js) co_return std::vector<std::string>(1, js.error());
    const auto js_peer = *PeerId::parse((*js)->peer_id());
    // Stored without its peer id and only in the book, so the dial has to ask the members and add
    // the id itself.
    node.behaviour->book.known[js_peer] = {address((*js)->addresses().at(0)).without_peer_id()};
    auto control = node.behaviour->streams.control();
    std::vector<std::string> out;
    out.push_back(co_await round_trip(control, js_peer, ECHO, "hola"));
    // Runs over the connection the first round trip made. The peer turns the protocol down, and
    // the last check shows that this leaves the connection up.
    out.push_back(co_await round_trip(control, js_peer, "/vormo/nada/1.0.0", "hola"));
    const auto stranger = peer_of(9);
    // Nobody offers an address for this peer, so the dial's own error should come through inside
    // the stream's.
    out.push_back(co_await round_trip(control, stranger, ECHO, "hola"));
    out.push_back(node.swarm->is_connected(js_peer) ? "connected" : "not connected");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{
                         "hola",
                         "no se pudo abrir el flujo: el par no atiende /vormo/nada/1.0.0",
                         "no se pudo abrir el flujo: no se pudo conectar con " + peer_of(9).to_string() +
                             ": no hay direcciones para el par",
                         "connected",
                     }));
}

// Echoes the first stream that comes, then gives the protocol up.
asio::awaitable<void> echo_one(libp2p::IncomingStreams streams) {
  // The parameter owns the claim on the protocol. When the coroutine ends, its frame is destroyed
  // and the claim goes with it.
  auto next = co_await streams.next();
  if (next) co_await libp2p_test::echo_stream(std::move(next->second));
}

TEST_F(RawStreams, InboundStreamsGoToTheirOneTaker) {
  Node node(io, libp2p::tcp_transport(io.get_executor()), 1);
  auto control = node.behaviour->streams.control();
  auto incoming = control.accept(ECHO);
  ASSERT_TRUE(incoming.has_value());
  // Refused because the first taker is still held in incoming.
  const auto second = control.accept(ECHO);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().to_string(), "el protocolo /vormo/echo/1.0.0 ya tiene quien acepte sus flujos");
  ASSERT_TRUE(node.swarm->listen_on(address("/ip4/127.0.0.1/tcp/0")).has_value());
  // The claim moves into the coroutine, so from here it lasts as long as echo_one and not as long
  // as this test.
  asio::co_spawn(io, echo_one(std::move(*incoming)), asio::detached);

  const auto outcome = run_async(io, [&]() -> asio::awaitable<std::vector<std::string>> {
    const auto* listening = co_await node.wait_for<libp2p::NewListenAddr>();
    if (!listening) co_return std::vector<std::string>(1, "no listen address");
    // Turned into a string before the next co_await, since the event pointer may not survive it.
    const auto ours =
        listening->address.with(libp2p::Component::p2p(node.swarm->local_peer_id())).to_string();
    auto js = co_await JsPeer::start();
    if (!js) co_return std::vector<std::string>(1, js.error());
    std::vector<std::string> out;
    const auto echoed = co_await (*js)->command(libp2p_test::echo_command(ours, 300'000));
    // A missing field counts as failure, and the whole reply is then put in the result so that the
    // mismatch explains itself.
    out.push_back(echoed.value("intact", false) ? "intact" : echoed.dump());
    // echo_one has ended after its one stream, so nobody takes the protocol now. A reply without
    // the field reads as accepted, which fails the test.
    const auto refused = co_await (*js)->command(libp2p_test::echo_command(ours, 10));
    out.push_back(refused.value("ok", true) ? "accepted" : "refused");
    // With the earlier claim gone, the same control can take the protocol again.
    out.push_back(control.accept(ECHO).has_value() ? "taken again" : "still taken");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"intact", "refused", "taken again"}));
}

}  // namespace

// AutoNAT: its messages against hand-written bytes, which addresses a server
// dials back, how answers move the status, and probes between swarms on
// loopback and with js-libp2p.

#include "libp2p/autonat.hpp"

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

#include "async_support.hpp"
#include "crypto/hex.hpp"
#include "js_peer.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/identify.hpp"
#include "libp2p/swarm.hpp"
#include "libp2p/transport.hpp"

namespace {

using namespace libp2p::autonat;
using libp2p::Multiaddr;
using libp2p::PeerId;
using libp2p_test::run_async;

Multiaddr address(const std::string& text) {
  return *Multiaddr::parse(text);
}

std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

PeerId peer_of(std::uint64_t seed) {
  return libp2p_test::peer_of(libp2p_test::identity(seed));
}

// Checks encode and decode separately against fixed bytes, so a mistake shared by both cannot
// cancel out as it would in a round trip.
TEST(AutonatMessage, MatchesHandWrittenBytesBothWays) {
  const auto peer = peer_of(1);
  const std::string id = crypto::to_hex(peer.bytes());
  // The length prefixes below rest on this size. 38 is 0x26; the id field takes 40 bytes and the
  // address field 10, together 0x32, and the enclosing tag and length make 52, 0x34. Without the
  // address the same sums give 0x28 and 0x2a.
  ASSERT_EQ(peer.bytes().size(), 38u);
  struct Case {
    Message message;
    std::string bytes;
  };
  const Case cases[] = {
      // type DIAL, dial { peer { id, addrs: /ip4/127.0.0.1/tcp/4001 } }
      {DialRequest{peer, {address("/ip4/127.0.0.1/tcp/4001")}},
       "0800"
       "1234"
       "0a32"
       "0a26" +
           id + "1208047f000001060fa1"},
      {DialRequest{peer, {}},
       "0800"
       "122a"
       "0a28"
       "0a26" +
           id},
      // type DIAL_RESPONSE, dialResponse { status OK, addr }
      {DialResponse{ResponseStatus::Ok, "", address("/ip4/127.0.0.1/tcp/4001")},
       "0801"
       "1a0c"
       "0800"
       "1a08047f000001060fa1"},
      // status E_DIAL_REFUSED (101), statusText "no"
      {DialResponse{ResponseStatus::DialRefused, "no", std::nullopt},
       "0801"
       "1a06"
       "0865"
       "12026e6f"},
      // status E_INTERNAL_ERROR (300) takes two varint bytes
      {DialResponse{ResponseStatus::InternalError, "", std::nullopt},
       "0801"
       "1a03"
       "08ac02"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crypto::to_hex(encode(c.message)), c.bytes);
    EXPECT_EQ(decode(hex(c.bytes)), c.message) << c.bytes;
  }
}

TEST(AutonatMessage, RefusesWhatIsNotAWholeMessage) {
  const std::string id = crypto::to_hex(peer_of(1).bytes());
  // Adjacent literals join up to the next comma, so each group is one input. The last one
  // announces 0x34, 52 bytes, and supplies four.
  const std::string malformed[] = {
      "",      // no type
      "0800",  // DIAL without its body
      "0801",  // DIAL_RESPONSE without its body
      "0802"
      "1a020800",  // an unknown type
      "0801"
      "1a020807",  // an unknown status
      "0801"
      "1a021203",  // a response without a status
      "0800"
      "1206"
      "0a04"
      "0a02ffff",  // a peer id that is no multihash
      "0800"
      "1202"
      "0a00",  // peer info without an id
      "0800"
      "1234"
      "0a32"
      "0a26",  // truncated
  };
  for (const auto& bytes : malformed) EXPECT_EQ(decode(hex(bytes)), std::nullopt) << bytes;
  // An address that does not parse is skipped, not fatal.
  const auto read =
      decode(hex("0800"
                 "122e"
                 "0a2c"
                 "0a26" +
                 id + "1202ffff"));
  // The lengths in this message are right: 0x2c is 40 bytes of id field plus 4 of address field,
  // so the address bytes ffff are its one defect.
  ASSERT_TRUE(read.has_value());
  EXPECT_TRUE(std::get<DialRequest>(*read).addresses.empty());
}

// Calls dial_back_addresses directly, with no network: from the request and the address the
// requester was seen at, it gives either the addresses to dial or a refusal.
TEST(AutonatServer, DialsBackOnlyTheRequestersOwnIp) {
  const auto requester = peer_of(1);
  const auto other = peer_of(2);
  const std::string r = requester.to_string();
  const auto seen = address("/ip4/198.51.100.1/tcp/5555");
  // This circuit address begins with the requester's own IP, so comparing the leading IP alone
  // would let it through.
  const auto relay = "/ip4/198.51.100.1/tcp/1/p2p/" + other.to_string() + "/p2p-circuit";
  struct Case {
    std::string name;
    Multiaddr observed;
    PeerId asked_for;
    std::vector<std::string> addresses;
    std::expected<std::vector<std::string>, ResponseStatus> expected;
  };
  // Of the seven addresses in the first case two remain: port 4001, asked for twice but kept once
  // with the requester's id added, and port 4004. The others have a different IP, name another
  // peer, use a DNS name or go through a relay.
  const std::vector<Case> cases = {
      {"the same IP, once each, naming the requester",
       seen,
       requester,
       {"/ip4/198.51.100.1/tcp/4001", "/ip4/198.51.100.9/tcp/4001", "/ip4/198.51.100.1/tcp/4001/p2p/" + r,
        "/ip4/198.51.100.1/tcp/4002/p2p/" + other.to_string(), "/dns4/localhost/tcp/4003", relay,
        "/ip4/198.51.100.1/tcp/4004"},
       std::vector<std::string>{"/ip4/198.51.100.1/tcp/4001/p2p/" + r,
                                "/ip4/198.51.100.1/tcp/4004/p2p/" + r}},
      {"only a third host",
       seen,
       requester,
       {"/ip4/203.0.113.7/tcp/80"},
       std::unexpected(ResponseStatus::DialRefused)},
      {"loopback is another IP too",
       seen,
       requester,
       {"/ip4/127.0.0.1/tcp/4001"},
       std::unexpected(ResponseStatus::DialRefused)},
      {"nothing asked", seen, requester, {}, std::unexpected(ResponseStatus::DialRefused)},
      {"over a relay",
       address(relay + "/p2p/" + r),
       requester,
       {"/ip4/198.51.100.1/tcp/4001"},
       std::unexpected(ResponseStatus::DialRefused)},
      {"for another peer",
       seen,
       other,
       {"/ip4/198.51.100.1/tcp/4001"},
       std::unexpected(ResponseStatus::BadRequest)},
      {"IPv6 seen, IPv4 asked",
       address("/ip6/2001:db8::1/tcp/5555"),
       requester,
       {"/ip4/198.51.100.1/tcp/4001"},
       std::unexpected(ResponseStatus::DialRefused)},
  };
  for (const auto& c : cases) {
    DialRequest request{c.asked_for, {}};
    for (const auto& a : c.addresses) request.addresses.push_back(address(a));
    const auto got = dial_back_addresses(request, requester, c.observed, 16);
    if (c.expected) {
      ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().status_text;
      std::vector<std::string> texts;
      for (const auto& a : *got) texts.push_back(a.to_string());
      EXPECT_EQ(texts, *c.expected) << c.name;
    } else {
      ASSERT_FALSE(got.has_value()) << c.name;
      EXPECT_EQ(got.error().status, c.expected.error()) << c.name;
    }
  }
  // At most the limit is dialled.
  DialRequest many{requester, {}};
  // All twenty have the requester's IP and differ by port, so the limit alone cuts them to 16.
  for (int port = 1; port <= 20; ++port)
    many.addresses.push_back(address("/ip4/198.51.100.1/tcp/" + std::to_string(port)));
  EXPECT_EQ(dial_back_addresses(many, requester, seen, 16)->size(), 16u);
}

// Each step feeds one report and states the whole visible result. Agreement raises the confidence,
// a contrary report lowers it, and the status flips when a contrary report arrives at 0.
TEST(AutonatStatus, ConfidenceRisesToItsMaximumAndMustFallToZeroBeforeAFlip) {
  const NatStatus a = Public{address("/ip4/198.51.100.1/tcp/1")};
  const NatStatus b = Public{address("/ip4/198.51.100.1/tcp/2")};
  struct Step {
    NatStatus reported;
    NatStatus status;
    int confidence;
    bool changed;
  };
  // Order matters, as each step starts from the state the one before it left. From confidence 3,
  // three Private reports lead to 0 and a fourth would flip the status; b arrives instead and
  // replaces a.
  const Step steps[] = {
      {Unknown{}, Unknown{}, 0, false},  // no information
      {a, a, 0, true},                   // the first report flips at once
      {a, a, 1, false},
      {a, a, 2, false},
      {a, a, 3, false},
      {a, a, 3, false},  // up to 3, no further
      {Private{}, a, 2, false},
      {Private{}, a, 1, false},
      {Private{}, a, 0, false},
      {b, b, 0, false},  // another public address is taken without a flip
      {Private{}, Private{}, 0, true},
      {Private{}, Private{}, 1, false},
  };
  StatusTracker tracker(3);
  int i = 0;
  for (const auto& step : steps) {
    // Read before report, which on a flip returns the status it replaced.
    const auto old = tracker.status();
    const auto changed = tracker.report(step.reported);
    EXPECT_EQ(tracker.status(), step.status) << "step " << i;
    EXPECT_EQ(tracker.confidence(), step.confidence) << "step " << i;
    EXPECT_EQ(changed.has_value(), step.changed) << "step " << i;
    if (changed) {
      EXPECT_EQ(*changed, old) << "step " << i;
    }
    ++i;
  }
  EXPECT_FALSE(tracker.settled());
}

// --- probes between swarms ---

// Identify (whose observed addresses are candidates) and AutoNAT, as a node has them.
class ProbeBehaviour final : public libp2p::BehaviourSet {
 public:
  // The mapping function hands each event on unchanged, so drive can recover an AutonatEvent from
  // the std::any by its own type.
  ProbeBehaviour(asio::any_io_executor executor, const libp2p::Identity& identity, Config config)
      : BehaviourSet([](std::size_t, std::any event) { return event; }),
        identify(executor, identity, identify_config()),
        autonat(executor, libp2p_test::peer_of(identity), config) {
    // The base is constructed before the members, so they are registered in the body, where both
    // exist. It is given pointers into this object, which therefore has to stay where it is.
    add_place(&identify);
    add_place(&autonat);
  }
  libp2p::identify::Identify identify;
  Autonat autonat;

 private:
  // Static because it runs in the initializer list, before the object is complete.
  static libp2p::identify::Config identify_config() {
    libp2p::identify::Config config;
    config.protocol_version = "/test/1";
    config.protocols = [] { return std::vector<std::string>{PROTOCOL}; };
    return config;
  }
};

Config quick() {
  Config config;
  config.boot_delay = std::chrono::milliseconds(50);
  config.retry_interval = std::chrono::milliseconds(50);
  return config;
}

struct ProbeNode {
  ProbeNode(asio::io_context& io, std::uint64_t seed, Config config = quick())
      : id(libp2p_test::identity(seed)) {
    auto owned = std::make_unique<ProbeBehaviour>(io.get_executor(), id, config);
    // Taken before ownership moves to the swarm; the pointer does not own the behaviour and is
    // good while the swarm keeps it.
    behaviour = owned.get();
    swarm = std::make_shared<libp2p::Swarm>(io.get_executor(), id, libp2p::tcp_transport(io.get_executor()),
                                            std::move(owned));
    asio::co_spawn(io, drive(swarm, events, listening), asio::detached);
  }

  // Static and given shared pointers, so the coroutine does not depend on the address or lifetime
  // of the node object.
  static asio::awaitable<void> drive(std::shared_ptr<libp2p::Swarm> swarm,
                                     std::shared_ptr<std::vector<AutonatEvent>> events,
                                     std::shared_ptr<std::vector<Multiaddr>> listening) {
    for (;;) {
      auto event = co_await swarm->next_event();
      if (auto* ours = std::get_if<libp2p::BehaviourEvent>(&event)) {
        // The pointer form of any_cast yields null for another type, so other behaviours' events
        // are passed over without an exception.
        if (auto* autonat = std::any_cast<AutonatEvent>(&ours->event)) events->push_back(*autonat);
      } else if (auto* added = std::get_if<libp2p::NewListenAddr>(&event)) {
        listening->push_back(added->address);
      }
    }
  }

  // Copies the recorded events of kind E in order of arrival; the log itself is kept, so a later
  // call sees the earlier ones again.
  template <class E>
  std::vector<E> all() const {
    std::vector<E> out;
    for (const auto& e : *events) {
      if (const auto* found = std::get_if<E>(&e.event)) out.push_back(*found);
    }
    return out;
  }

  PeerId peer() const { return libp2p_test::peer_of(id); }

  libp2p::Identity id;
  ProbeBehaviour* behaviour = nullptr;
  std::shared_ptr<libp2p::Swarm> swarm;
  std::shared_ptr<std::vector<AutonatEvent>> events = std::make_shared<std::vector<AutonatEvent>>();
  std::shared_ptr<std::vector<Multiaddr>> listening = std::make_shared<std::vector<Multiaddr>>();
};

// Runs `io` until `done` holds or `limit` passes.
template <class F>
bool run_until(asio::io_context& io, F done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    // Returning false need not be a failure: a predicate that never holds turns this into a plain
    // wait, as the tests do with 300 ms.
    if (std::chrono::steady_clock::now() > end) return false;
    // An io_context that ran out of work stays stopped and would run nothing more until restarted.
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The concrete address a swarm listens on, once it has one.
Multiaddr listen_address(asio::io_context& io, ProbeNode& node, const std::string& where) {
  // The tests ask for port 0, which lets the system pick one, so the usable address is known from
  // the NewListenAddr event and not from this call.
  EXPECT_TRUE(node.swarm->listen_on(address(where)).has_value());
  // No address can slip in before this count: drive appends to listening while io runs, which
  // happens in run_until below.
  const auto before = node.listening->size();
  EXPECT_TRUE(run_until(io, [&] { return node.listening->size() > before; }));
  // After a timeout the vector may be empty, and back() on it would be undefined.
  return node.listening->empty() ? Multiaddr() : node.listening->back();
}

TEST(AutonatProbe, AReachableNodeTurnsPublicAndSettlesAtConfidenceThree) {
  asio::io_context io;
  Config client_config = quick();
  client_config.throttle_server_period = std::chrono::milliseconds(0);  // the one server, again and again
  ProbeNode client(io, 1, client_config);
  ProbeNode server(io, 2);
  // Kept for the comparison below: the public status must name this listening address, not the
  // port the client's outgoing connection happened to use.
  const auto at = listen_address(io, client, "/ip4/127.0.0.1/tcp/0");
  const auto server_at = listen_address(io, server, "/ip4/127.0.0.1/tcp/0");
  ASSERT_TRUE(
      client.swarm->dial(libp2p::DialOpts::to_address(server_at.with(libp2p::Component::p2p(server.peer()))))
          .has_value());

  ASSERT_TRUE(run_until(io, [&] { return client.behaviour->autonat.confidence() == 3; }));
  const auto changes = client.all<StatusChanged>();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].old_status, NatStatus(Unknown{}));
  EXPECT_EQ(changes[0].new_status, NatStatus(Public{at}));
  EXPECT_EQ(client.behaviour->autonat.nat_status(), NatStatus(Public{at}));
  // Settled: the next probe is far off, so the server serves no more. On the
  // way it refused the requests beyond three a second.
  const auto served_when_settled = server.all<InboundProbe>().size();
  // Six retry intervals of 50 ms, long enough for a further probe to show up if the client had not
  // slowed down.
  run_until(
      io, [] { return false; }, std::chrono::milliseconds(300));
  const auto served = server.all<InboundProbe>();
  EXPECT_EQ(served.size(), served_when_settled);
  std::size_t reached = 0;
  for (const auto& probe : served) {
    EXPECT_EQ(probe.client, client.peer());
    if (probe.outcome) {
      ++reached;
    } else {
      EXPECT_EQ(probe.outcome.error(), ResponseStatus::DialRefused);
    }
  }
  // Four successes, not three: the first flips the status at confidence 0 and the next three raise
  // it to 3.
  EXPECT_EQ(reached, 4u);
}

// The server tries the address it saw the client connect from. Nothing listens on that port, so
// the dial back fails, and that one result is enough to move Unknown to Private.
TEST(AutonatProbe, ANodeWithNothingToDialBackTurnsPrivate) {
  asio::io_context io;
  ProbeNode client(io, 1);  // listens nowhere: only what the server saw is asked
  ProbeNode server(io, 2);
  const auto server_at = listen_address(io, server, "/ip4/127.0.0.1/tcp/0");
  ASSERT_TRUE(
      client.swarm->dial(libp2p::DialOpts::to_address(server_at.with(libp2p::Component::p2p(server.peer()))))
          .has_value());
  ASSERT_TRUE(run_until(io, [&] { return !client.all<StatusChanged>().empty(); }));
  EXPECT_EQ(client.behaviour->autonat.nat_status(), NatStatus(Private{}));
  const auto probes = client.all<OutboundProbe>();
  ASSERT_FALSE(probes.empty());
  EXPECT_TRUE(probes[0].outcome.error().starts_with("E_DIAL_ERROR")) << probes[0].outcome.error();
  // The server is not asked again within its 90 s.
  run_until(
      io, [] { return false; }, std::chrono::milliseconds(300));
  // At a retry interval of 50 ms, the 300 ms wait would leave room for several more requests.
  EXPECT_EQ(server.all<InboundProbe>().size(), 1u);
}

// A TCP socket as the channel a connection is built over.
class SocketChannel final : public libp2p::Channel {
 public:
  explicit SocketChannel(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
  asio::awaitable<std::expected<std::size_t, libp2p::Error>> read_some(
      std::span<std::uint8_t> buffer) override {
    asio::error_code ec;
    const auto n = co_await socket_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                                    asio::redirect_error(asio::use_awaitable, ec));
    // The peer's orderly close becomes a count of 0 instead of an error, so the reader can tell an
    // end from a failure.
    if (ec == asio::error::eof) co_return 0;
    if (ec) co_return std::unexpected(libp2p::Error{libp2p::ErrorKind::Io, ec.message()});
    co_return n;
  }
  asio::awaitable<std::expected<void, libp2p::Error>> write(std::span<const std::uint8_t> bytes) override {
    asio::error_code ec;
    co_await asio::async_write(socket_, asio::buffer(bytes.data(), bytes.size()),
                               asio::redirect_error(asio::use_awaitable, ec));
    if (ec) co_return std::unexpected(libp2p::Error{libp2p::ErrorKind::Io, ec.message()});
    co_return std::expected<void, libp2p::Error>{};
  }
  void close() override {
    asio::error_code ignored;
    socket_.close(ignored);
  }

 private:
  asio::ip::tcp::socket socket_;
};

libp2p::EstablishedConnection established_with(const PeerId& peer, const libp2p::ConnectedPoint& endpoint,
                                               libp2p::Connection connection) {
  return {libp2p::ConnectionId::next(), peer, endpoint, std::move(connection), [] {}};
}

// A request arriving on a connection whose far end is a relay circuit is
// refused: the requester's own IP cannot be known there.
TEST(AutonatServer, RefusesARequestOverARelayedConnection) {
  asio::io_context io;
  const auto client_id = libp2p_test::identity(1);
  const auto server_id = libp2p_test::identity(2);
  const auto client = libp2p_test::peer_of(client_id);
  const auto relayed = address("/ip4/127.0.0.1/tcp/4001/p2p/" + peer_of(3).to_string() + "/p2p-circuit/p2p/" +
                               client.to_string());
  Autonat server(io.get_executor(), libp2p_test::peer_of(server_id), quick());
  // The endpoint claims a circuit while the bytes travel over plain loopback sockets; the address
  // given here is what the server has to judge by.
  const libp2p::ConnectedPoint endpoint{libp2p::Direction::Inbound, address("/ip4/127.0.0.1/tcp/4002"),
                                        relayed};
  const auto request = encode(DialRequest{client, {address("/ip4/127.0.0.1/tcp/4001")}});

  // run_async blocks until the coroutine ends, within this same expression, so the lambda and the
  // locals it captures by reference outlive it.
  auto answer = run_async(io, [&]() -> asio::awaitable<std::optional<Message>> {
    auto executor = co_await asio::this_coro::executor;
    asio::ip::tcp::acceptor acceptor(executor,
                                     asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    asio::ip::tcp::socket dialled(executor);
    // The acceptor is already listening, so the connect completes before async_accept is called;
    // the connection waits in the backlog.
    co_await dialled.async_connect(acceptor.local_endpoint(), asio::use_awaitable);
    auto accepted = co_await acceptor.async_accept(asio::use_awaitable);
    libp2p::ConnectionOptions options;
    options.supports = [](std::string_view p) { return p == PROTOCOL; };
    // The two upgrades exchange messages with each other, so the inbound one has to run beside the
    // outbound one; awaited in turn, the first would wait for a peer that has not started.
    auto inbound = libp2p_test::spawn(
        executor,
        libp2p::Connection::upgrade_inbound(std::make_unique<SocketChannel>(std::move(accepted)), server_id,
                                            address("/ip4/127.0.0.1/tcp/4002"), relayed, options));
    auto outbound =
        co_await libp2p::Connection::upgrade_outbound(std::make_unique<SocketChannel>(std::move(dialled)),
                                                      client_id, std::nullopt, relayed, relayed, options);
    auto served = co_await libp2p_test::join(inbound);
    if (!outbound || !served) co_return std::nullopt;
    const auto established = established_with(client, endpoint, *served);
    auto handler = server.handle_established_connection(established);
    if (!handler) co_return std::nullopt;
    // The connection and handler come as parameters, which are kept in the coroutine frame;
    // captures would be gone once the temporary lambda is destroyed. The raw pointer relies on
    // handler staying alive in the outer coroutine.
    asio::co_spawn(
        executor,
        [](libp2p::Connection connection, libp2p::ConnectionHandler* h) -> asio::awaitable<void> {
          auto stream = co_await connection.accept_stream();
          if (stream) h->on_inbound_stream(std::move(*stream));
        }(*served, handler->get()),
        asio::detached);
    auto stream = co_await outbound->open_stream(PROTOCOL);
    if (!stream) co_return std::nullopt;
    (void)co_await libp2p::write_frame(*stream, request);
    auto frame = co_await libp2p::read_frame(*stream, 4096);
    if (!frame || !*frame) co_return std::nullopt;
    co_return decode(**frame);
  }());
  ASSERT_TRUE(answer.has_value());
  // The text is compared too, because the DialRefused status alone could come from another rule.
  EXPECT_EQ(std::get<DialResponse>(*answer),
            (DialResponse{ResponseStatus::DialRefused, "relayed connection", std::nullopt}));
}

// --- with js-libp2p ---

class AutonatJs : public libp2p_test::JsPeerTest {
 protected:
  asio::io_context io;
};

// A raw request for a third host is refused, and that host sees nothing; of
// four requests arriving together from one client, the fourth is refused.
TEST_F(AutonatJs, TheServerDialsNoThirdHostAndThrottlesAClient) {
  ProbeNode server(io, 2, Config{});  // its own probes wait 2 s: none within this test
  const auto server_at =
      listen_address(io, server, "/ip4/127.0.0.1/tcp/0").with(libp2p::Component::p2p(server.peer()));
  // Another loopback IP than the server's, with a real listener behind it, so that a dial would
  // succeed and leave a connection waiting to be found.
  asio::ip::tcp::acceptor third(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
  // Otherwise the accept below would block in the expected case, where nobody connects.
  third.non_blocking(true);
  const std::string third_at = "/ip4/127.0.0.2/tcp/" + std::to_string(third.local_endpoint().port());

  auto answers = run_async(io, [&]() -> asio::awaitable<std::vector<nlohmann::json>> {
    auto js = co_await libp2p_test::JsPeer::start();
    // One element where two are expected makes the size assertion fail and print the cause.
    if (!js) co_return std::vector<nlohmann::json>(1, libp2p_test::failure(js.error()));
    const auto own = (*js)->addresses().at(0);
    auto refused = co_await (*js)->command(libp2p_test::autonat_dial_command(
        server_at.to_string(), (*js)->peer_id(), std::vector<std::string>(1, third_at), 1));
    // Here the address is the js peer's own, so the requests pass the IP rule and the throttle is
    // what tells them apart.
    auto burst = co_await (*js)->command(libp2p_test::autonat_dial_command(
        server_at.to_string(), (*js)->peer_id(), std::vector<std::string>(1, own), 4));
    std::vector<nlohmann::json> both;
    both.push_back(std::move(refused));
    both.push_back(std::move(burst));
    co_return both;
  }());
  ASSERT_EQ(answers.size(), 2u) << answers[0].dump();
  ASSERT_TRUE(answers[0].value("ok", false)) << answers[0].dump();
  EXPECT_EQ(answers[0]["answers"][0].value("status", ""), "E_DIAL_REFUSED") << answers[0].dump();
  asio::error_code ec;
  asio::ip::tcp::socket nobody(io);
  // A connection made earlier would still be queued and be picked up here, so would_block shows
  // that none came while the commands ran.
  third.accept(nobody, ec);
  EXPECT_EQ(ec, asio::error::would_block) << "the third host was dialled";

  ASSERT_TRUE(answers[1].value("ok", false)) << answers[1].dump();
  std::map<std::string, int> statuses;
  // An answer without a status is counted under its failure text, or under a question mark, so it
  // upsets the comparison instead of vanishing.
  for (const auto& a : answers[1]["answers"]) ++statuses[a.value("status", a.value("failed", "?"))];
  EXPECT_EQ(statuses, (std::map<std::string, int>{{"OK", 3}, {"E_DIAL_REFUSED", 1}})) << answers[1].dump();
}

// js refuses to dial private addresses, and loopback is private to it: the status stays as it was.
TEST_F(AutonatJs, AJsServerRefusingPrivateAddressesLeavesTheStatus) {
  ProbeNode client(io, 1);
  listen_address(io, client, "/ip4/127.0.0.1/tcp/0");
  auto js = run_async(io, libp2p_test::JsPeer::start({"--autonat"}));
  ASSERT_TRUE(js.has_value()) << js.error();
  ASSERT_TRUE(
      client.swarm->dial(libp2p::DialOpts::to_address(address((*js)->addresses().at(0)))).has_value());
  ASSERT_TRUE(run_until(io, [&] { return !client.all<OutboundProbe>().empty(); }));
  const auto probe = client.all<OutboundProbe>()[0];
  EXPECT_EQ(probe.server.to_string(), (*js)->peer_id());
  ASSERT_FALSE(probe.outcome.has_value());
  EXPECT_TRUE(probe.outcome.error().starts_with("E_DIAL_REFUSED")) << probe.outcome.error();
  // A refusal to dial says nothing about reachability. Had it counted as a failed dial, the status
  // would have moved to Private, as in the test with nothing to dial back.
  EXPECT_EQ(client.behaviour->autonat.nat_status(), NatStatus(Unknown{}));
  EXPECT_TRUE(client.all<StatusChanged>().empty());
}

}  // namespace

// The node's DHT: keys, providers and closest peers between C++ nodes and
// against js-libp2p peers running identify and the Kademlia DHT.

#include "tarv_net/dht.hpp"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include "compact/compact.hpp"
#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "crypto/sha256.hpp"
#include "js_peer.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/kad_message.hpp"
#include "libp2p/tcp.hpp"
#include "nodes.hpp"
#include "runtime.hpp"
#include "tarv_net/morvane_net.hpp"

// g++ 12 takes the frame of pair_up, which holds node settings, for a
// mismatched allocation; asio allocates and frees it with the same pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using libp2p::Multiaddr;
using libp2p::PeerId;
using libp2p_test::JsPeer;
using tarv_net::MorvaneNet;
using tarv_net_test::address;
using tarv_net_test::node;
using tarv_net_test::Runtime;
using tarv_net_test::sleep_for;
namespace kad = libp2p::kad;
using Bytes = std::vector<std::uint8_t>;

// The same name in two forms: without the leading slash it is a DHT key, with it a stream
// protocol. As a key it is plain text and no multihash, so the C++ nodes look it up, but a js peer
// takes only keys made by cid_key.
const std::string SOBRE_KEY = "vormo/sobre/1.0.0";
const char* const SOBRE = "/vormo/sobre/1.0.0";

Bytes bytes_of(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A sha2-256 multihash: the key js peers take, the bytes of a CIDv0.
Bytes cid_key(const std::string& seed) {
  // The two leading bytes are the multihash code of sha2-256 and the digest length, 0x20 = 32, so
  // a key is 34 bytes long. A js peer refuses a key without this prefix.
  Bytes out{0x12, 0x20};
  const auto digest = crypto::sha256(seed);
  out.insert(out.end(), digest.bytes.begin(), digest.bytes.end());
  return out;
}

// A peer id that no running node holds. The generator starts from the seed on each call, so
// stranger(1) names the same peer wherever it is used and stranger(2) a different one.
PeerId stranger(std::uint64_t seed) {
  crypto::SeededRandom random(seed);
  return PeerId::from_ed25519(crypto::Ed25519KeyPair::generate(random).public_key());
}

// Sorted, so a comparison doesn't hang on the order in which peers answered. Duplicates are kept:
// a provider reported twice gives two entries and fails a comparison with a list of one.
std::vector<std::string> texts(const std::vector<PeerId>& peers) {
  std::vector<std::string> out;
  for (const auto& p : peers) out.push_back(p.to_string());
  std::ranges::sort(out);
  return out;
}

// Asks `query` until `wanted` holds of its answer, for at most `limit`.
template <class T>
asio::awaitable<T> until(std::function<asio::awaitable<T>()> query, std::function<bool(const T&)> wanted,
                         std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
  // The deadline is looked at only after an answer, so the query runs at least once and a slow one
  // is not cut short. When time runs out the last value is returned even though `wanted` rejects
  // it, so the caller has to check the result itself.
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    T value = co_await query();
    if (wanted(value) || std::chrono::steady_clock::now() > end) co_return value;
    co_await sleep_for(std::chrono::milliseconds(50));
  }
}

// The digest is the bytes 00 to 1f. Third puts 03 in front, and Numbered{5} puts 85, which is 0x80
// + 5, so numbered kinds have the high bit set. The bytes {9, 9} given to the first key don't show
// up in its encoding: 1 + 32 = 33 bytes.
TEST(DhtKey, KindByteThenTheDigest) {
  crypto::Hash digest;
  for (std::size_t i = 0; i < digest.bytes.size(); ++i) digest.bytes[i] = static_cast<std::uint8_t>(i);
  const tarv_net::DhtKey third{digest, tarv_net::record_kind::Third{}, {9, 9}};
  const tarv_net::DhtKey fifth{digest, tarv_net::record_kind::Numbered{5}, {}};
  const std::string tail = digest.to_hex();
  EXPECT_EQ(crypto::to_hex(third.to_bytes()), "03" + tail);
  EXPECT_EQ(crypto::to_hex(fifth.to_bytes()), "85" + tail);
  EXPECT_EQ(third.to_bytes().size(), 33u);
}

TEST(RecordKind, RoundTripsInTheCompactEncoding) {
  using namespace tarv_net::record_kind;
  // This numbering is not the one DhtKey uses: the compact form counts variants from zero, so
  // Third is 02 here but 03 as a key's first byte. Numbered carries its value in a second byte,
  // 200 being c8.
  const std::vector<std::pair<tarv_net::RecordKind, std::string>> cases = {
      {First{}, "00"}, {Second{}, "01"}, {Third{}, "02"}, {Fourth{}, "03"}, {Numbered{200}, "04c8"}};
  for (const auto& [kind, bytes] : cases) {
    const auto encoded = compact::encode_compact(kind);
    EXPECT_EQ(crypto::to_hex(encoded), bytes);
    EXPECT_EQ(compact::decode_compact<tarv_net::RecordKind>(encoded), kind) << bytes;
  }
  // 05 is one past the last variant, 04, and must fail to decode instead of turning into some
  // kind.
  EXPECT_FALSE(compact::decode_compact<tarv_net::RecordKind>(*crypto::from_hex("05")).has_value());
}

// --- between C++ nodes ---

struct Pair {
  std::shared_ptr<MorvaneNet> a, b;
  Multiaddr a_address;
};

// Two listening nodes; b has a as its bootstrap peer. (No default argument:
// g++ 12 does not copy one into the coroutine's frame.)
asio::awaitable<std::expected<Pair, std::string>> pair_up(Runtime& runtime,
                                                          tarv_net::NodeSettings settings_b) {
  // Only b takes the caller's settings; a runs with the defaults. Both listen on port 0, so a's
  // real address is known only from the answer to listen, and b can't be told about a before that
  // answer is in.
  Pair p{node(runtime), node(runtime, std::move(settings_b)), {}};
  auto a_listened = co_await p.a->listen(address("/ip4/127.0.0.1/tcp/0"));
  auto b_listened = co_await p.b->listen(address("/ip4/127.0.0.1/tcp/0"));
  if (!a_listened || !b_listened) co_return std::unexpected("no listen");
  p.a_address = *a_listened;
  // The introduction goes one way: b gets a's address, while a is told nothing about b. The
  // queries in the tests below therefore mostly start at b.
  p.b->add_dht_peer(p.a->peer_id(), p.a_address);
  co_return p;
}

// The steps are noted as text and compared once, outside the coroutine, because gtest's ASSERT
// macros contain a plain return, which a coroutine can't have. A step that goes wrong then shows
// up by name in the printed difference.
TEST(MorvaneNetDht, OneNodeFindsWhatTheOtherProvidesAndReachesItById) {
  Runtime runtime;
  tarv_net::NodeSettings quick_idle;
  // The sleep of 700 ms further down has to stay well above this value, or the connection would
  // still be open when the test counts what is left.
  quick_idle.idle_timeout = std::chrono::milliseconds(300);
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto met = co_await pair_up(runtime, std::move(quick_idle));
    if (!met) co_return std::vector<std::string>(1, met.error());
    auto& [a, b, a_address] = *met;
    // Registered before b opens its stream, so that a already knows the protocol when b asks for
    // it.
    auto incoming = a->control().accept(SOBRE);
    std::vector<std::string> out;

    a->start_providing(bytes_of(SOBRE_KEY));
    // start_providing gives nothing to wait for, as its command carries no reply. b knows only a,
    // so the record can come from nowhere else.
    const auto found = co_await b->find_providers(bytes_of(SOBRE_KEY));
    out.push_back(texts(found) == std::vector<std::string>{a->peer_id().to_string()}
                      ? "b finds a"
                      : "b finds " + ::testing::PrintToString(texts(found)));
    // The provider's own lookup has to include itself, exactly once, although a was never given
    // another peer to ask.
    const auto own = co_await a->find_providers(bytes_of(SOBRE_KEY));
    out.push_back(own == std::vector<PeerId>{a->peer_id()} ? "a finds itself" : "a finds others");
    out.push_back(std::to_string((co_await b->find_providers(bytes_of("nadie"))).size()) +
                  " for a key nobody provides");

    // Once the connection has gone idle, the peer id alone is enough to reach the provider again.
    co_await sleep_for(std::chrono::milliseconds(700));
    // Zero connections here is what gives the next step its meaning: with one still open,
    // open_stream could reuse it and would prove nothing about finding the peer again.
    out.push_back(std::to_string((co_await b->connections()).size()) + " connections left");
    // Only the peer id is given, so b has to dial again from an address it already holds for a.
    auto stream = co_await asio::co_spawn(b->executor(), b->control().open_stream(a->peer_id(), SOBRE),
                                          asio::use_awaitable);
    out.push_back(stream ? "stream open" : stream.error().to_string());
    auto arrived = co_await asio::co_spawn(a->executor(), incoming->next(), asio::use_awaitable);
    out.push_back(arrived && arrived->first == b->peer_id() ? "a takes it from b" : "a takes nothing");

    a->stop_providing(bytes_of(SOBRE_KEY));
    // a is asked and not b, so the answer shows that a's own record went away with the stop.
    out.push_back(std::to_string((co_await a->find_providers(bytes_of(SOBRE_KEY))).size()) +
                  " after a stops providing");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"b finds a", "a finds itself", "0 for a key nobody provides",
                                               "0 connections left", "stream open", "a takes it from b",
                                               "0 after a stops providing"}));
}

// The outcome holds one line for each peer found, followed by three fixed lines. Four lines in all
// therefore also means that b's query returned exactly one peer and did not list b itself.
TEST(MorvaneNetDht, ClosestPeersAndTheRoutingTable) {
  Runtime runtime;
  tarv_net::NodeSettings plain;
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto met = co_await pair_up(runtime, std::move(plain));
    if (!met) co_return std::vector<std::string>(1, met.error());
    auto& [a, b, a_address] = *met;
    std::vector<std::string> out;
    for (const auto& p : co_await b->closest_peers(stranger(1))) {
      out.push_back((p.peer_id == a->peer_id() ? "a at " : "other at ") +
                    (p.addrs.empty() ? std::string("nowhere") : p.addrs.front().to_string()));
    }
    const auto known = co_await b->peer_addresses(a->peer_id());
    out.push_back(known.size() == 1 && known[0] == a_address ? "a's address known" : "a's address unknown");
    // A node's own id and an id it never met both give an empty list, not an error.
    out.push_back(std::to_string((co_await b->peer_addresses(b->peer_id())).size()) + " for itself");
    out.push_back(std::to_string((co_await b->peer_addresses(stranger(2))).size()) + " for a stranger");
    co_return out;
  }());
  // Has to stop the test on a mismatch: the lines below index the first element and step past it.
  // A failed pair_up gives a single line, which is printed here.
  ASSERT_EQ(outcome.size(), 4u) << ::testing::PrintToString(outcome);
  // Only the first five characters are compared, because the port that follows changes from run to
  // run.
  EXPECT_EQ(outcome[0].substr(0, 5), "a at ");
  EXPECT_EQ(std::vector<std::string>(outcome.begin() + 1, outcome.end()),
            (std::vector<std::string>{"a's address known", "0 for itself", "0 for a stranger"}));
}

TEST(MorvaneNetDht, AClosestPeersQueryThatTimesOutGivesNothing) {
  Runtime runtime;
  // The system completes TCP connections to a listening socket by itself, but nothing here ever
  // accepts or writes. The dial therefore succeeds at TCP level and then waits for a handshake
  // that doesn't come, until the query timeout ends it.
  asio::ip::tcp::acceptor silent(runtime.io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  tarv_net::NodeSettings settings;
  settings.kademlia.query_timeout = std::chrono::milliseconds(300);
  const auto net = node(runtime, std::move(settings));
  // The node needs this one peer in its table: with nobody to ask, the query could end empty at
  // once and the timeout would not be exercised.
  net->add_dht_peer(stranger(1),
                    address("/ip4/127.0.0.1/tcp/" + std::to_string(silent.local_endpoint().port())));
  const auto started = std::chrono::steady_clock::now();
  const auto found = runtime.run(net->closest_peers(stranger(2)));
  EXPECT_TRUE(found.empty());
  // Ten times the query timeout of 300 ms, which leaves room for a slow machine but still catches
  // a query that ignores the setting.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST(MorvaneNetDht, QueriesAfterTheTaskIsGoneAreEmptyAtOnce) {
  Runtime gone;
  auto net = node(gone);
  // Announced before the shutdown, so the empty answer below can't be put down to a key that was
  // never provided.
  net->start_providing(bytes_of(SOBRE_KEY));
  gone.shut_down();
  // The first runtime no longer runs anything, so the handle's coroutines need a second one. The
  // handle itself still belongs to the node whose task is gone, and its queries must end without a
  // reply from that task.
  Runtime runtime;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(runtime.run(net->find_providers(bytes_of(SOBRE_KEY))).empty());
  EXPECT_TRUE(runtime.run(net->closest_peers(stranger(1))).empty());
  EXPECT_TRUE(runtime.run(net->peer_addresses(stranger(1))).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

// --- against js-libp2p ---

class MorvaneNetDhtJs : public libp2p_test::JsPeerTest {
 protected:
  // A member of the fixture, so it outlives the handles and js peers that a test body holds as
  // locals.
  Runtime runtime;
};

// Starts js with its own DHT switched on. The last test of the file starts it without the flag and
// writes the Kademlia messages itself.
asio::awaitable<std::expected<std::unique_ptr<JsPeer>, std::string>> js_dht_peer() {
  return JsPeer::start(std::vector<std::string>{"--dht"});
}

// Dials `ours` from js and waits until js's routing table holds the node.
asio::awaitable<bool> join(JsPeer& js, const std::string& ours, const PeerId& us) {
  // The answer to the dial is dropped; a failed dial shows up as the node never entering the
  // table. A finished dial is not enough either, since js adds a peer to its table some time
  // later, hence up to 100 looks 50 ms apart, about 5 s.
  co_await js.command(libp2p_test::dial_command(ours));
  for (int i = 0; i < 100; ++i) {
    auto answer = co_await js.command(libp2p_test::in_routing_table_command(us.to_string()));
    if (answer.value("found", false)) co_return true;
    co_await sleep_for(std::chrono::milliseconds(50));
  }
  co_return false;
}

TEST_F(MorvaneNetDhtJs, IdentifyTellsVersionsProtocolsAndListenAddresses) {
  const auto net = node(runtime);
  // Accepting a protocol is what puts it into the list that identify sends, so SOBRE has to appear
  // among the built-in ones below.
  const auto taken = net->control().accept(SOBRE);
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
    auto js = co_await js_dht_peer();
    if (!listened || !js) co_return std::vector<std::string>(1, "no start");
    const auto ours = listened->with(libp2p::Component::p2p(net->peer_id())).to_string();
    const auto js_peer = *PeerId::parse((*js)->peer_id());
    std::vector<std::string> out;
    co_await (*js)->command(libp2p_test::dial_command(ours));
    auto told = co_await (*js)->command(libp2p_test::identified_command(net->peer_id().to_string()));
    // js may be asked before identify has finished. A missing agent and a null one both read as
    // null here, and the loop asks again up to 50 times, 50 ms apart, about 2.5 s.
    for (int i = 0; i < 50 && told.value("agent", nlohmann::json()).is_null(); ++i) {
      co_await sleep_for(std::chrono::milliseconds(50));
      told = co_await (*js)->command(libp2p_test::identified_command(net->peer_id().to_string()));
    }
    // dump() keeps the JSON quotes, which is why the expected text has escaped quotes around both
    // values.
    out.push_back(told.value("version", nlohmann::json()).dump() + " " +
                  told.value("agent", nlohmann::json()).dump());
    std::vector<std::string> protocols = told.value("protocols", std::vector<std::string>{});
    // Sorted to match the expected list, which must stay in byte order: a protocol added to the
    // node has to be inserted at its sorted place there.
    std::ranges::sort(protocols);
    for (const auto& p : protocols) out.push_back(p);

    // The answer is empty until the node has learnt js's addresses from identify. The type is
    // spelled out because it can't be deduced from lambdas passed as std::function.
    const auto addrs = co_await until<std::vector<Multiaddr>>([&] { return net->peer_addresses(js_peer); },
                                                              [](const auto& a) { return !a.empty(); });
    std::string listed;
    // js reports its address with the peer id at the end, so the id is added before comparing. The
    // texts are joined without a separator, so a second known address would also break the
    // equality.
    for (const auto& a : addrs) listed += a.with(libp2p::Component::p2p(js_peer)).to_string();
    out.push_back(listed == (*js)->addresses().at(0) ? "js's listen address known" : "known: " + listed);
    co_return out;
  }());
  EXPECT_EQ(
      outcome,
      (std::vector<std::string>{
          "\"/morvane-net/0.1.0\" \"morvane-net/0.1.0\"", "/ipfs/id/1.0.0", "/ipfs/id/push/1.0.0",
          "/ipfs/kad/1.0.0", "/ipfs/ping/1.0.0", "/libp2p/autonat/1.0.0", "/libp2p/circuit/relay/0.2.0/hop",
          "/libp2p/circuit/relay/0.2.0/stop", "/libp2p/dcutr", SOBRE, "js's listen address known"}));
}

TEST_F(MorvaneNetDhtJs, ProvidersFoundBothWays) {
  const auto net = node(runtime);
  const auto provided_here = cid_key("provided by C++");
  const auto provided_by_js = cid_key("provided by js");
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
    auto js1 = co_await js_dht_peer();
    auto js2 = co_await js_dht_peer();
    if (!listened || !js1 || !js2) co_return std::vector<std::string>(1, "no start");
    const auto ours = listened->with(libp2p::Component::p2p(net->peer_id())).to_string();
    std::vector<std::string> out;
    // Both js peers join the node and are not introduced to each other, so the node is the link
    // between them. If the first join fails the second is not tried.
    const bool joined =
        co_await join(**js1, ours, net->peer_id()) && co_await join(**js2, ours, net->peer_id());
    out.push_back(joined ? "joined" : "js did not take the node");

    net->start_providing(provided_here);
    auto seen = co_await (*js2)->command(libp2p_test::find_providers_command(crypto::to_hex(provided_here)));
    for (int i = 0; i < 20 && seen.value("providers", nlohmann::json::array()).empty(); ++i) {
      co_await sleep_for(std::chrono::milliseconds(100));
      seen = co_await (*js2)->command(libp2p_test::find_providers_command(crypto::to_hex(provided_here)));
    }
    // Compared with a whole array, so the node must be the only provider and be listed once.
    out.push_back(seen.value("providers", nlohmann::json::array()) ==
                          nlohmann::json::array({net->peer_id().to_string()})
                      ? "js finds the node"
                      : "js finds " + seen.dump());

    const auto provided =
        co_await (*js1)->command(libp2p_test::provide_command(crypto::to_hex(provided_by_js)));
    // Adds a line only on failure; the extra line is enough to make the final comparison fail and
    // shows js's answer.
    if (!provided.value("ok", false)) out.push_back("js could not provide: " + provided.dump());
    // js's provide may return before every peer it told has stored the record;
    // the node asks again a little later, as js does above.
    auto found = co_await net->find_providers(provided_by_js);
    for (int i = 0; i < 20 && found.empty(); ++i) {
      co_await sleep_for(std::chrono::milliseconds(100));
      found = co_await net->find_providers(provided_by_js);
    }
    // More than one peer may hand out js's record, but texts keeps duplicates, so this holds only
    // if the node merges them into one.
    out.push_back(texts(found) == std::vector<std::string>{(*js1)->peer_id()}
                      ? "the node finds js once"
                      : "the node finds " + ::testing::PrintToString(texts(found)));
    // js peers answer a raw key with an error: the query goes on and ends empty.
    out.push_back(std::to_string((co_await net->find_providers(bytes_of(SOBRE_KEY))).size()) +
                  " for a raw key");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"joined", "js finds the node", "the node finds js once",
                                               "0 for a raw key"}));
}

inline nlohmann::json routing_find_providers_command(const std::string& cid_hex) {
  return {{"cmd", "routingFindProviders"}, {"cid", cid_hex}};
}
inline nlohmann::json find_peer_command(const std::string& peer) {
  return {{"cmd", "findPeer"}, {"peer", peer}};
}

// The js DHT as it ships, its own ping included: a peer connected only to the
// node keeps it in its routing table and finds the node's record through
// libp2p's content routing; a second peer that knows only the first finds the
// node's address through libp2p's peer routing.
TEST_F(MorvaneNetDhtJs, StockJsPeersKeepTheNodeAndFindItsRecordAndItself) {
  const auto net = node(runtime);
  const auto key = cid_key("provided by C++ for stock routing");
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
    auto first = co_await js_dht_peer();
    auto second = co_await js_dht_peer();
    if (!listened || !first || !second) co_return std::vector<std::string>(1, "no start");
    const auto ours = listened->with(libp2p::Component::p2p(net->peer_id())).to_string();
    std::vector<std::string> out;
    out.push_back(co_await join(**first, ours, net->peer_id()) ? "kept" : "js did not keep the node");

    net->start_providing(key);
    nlohmann::json seen;
    // Leaves early with the first answer that has providers, so `seen` holds either that one or
    // the last empty answer, which then goes into the failure text.
    for (int i = 0; i < 20; ++i) {
      seen = co_await (*first)->command(routing_find_providers_command(crypto::to_hex(key)));
      if (!seen.value("providers", nlohmann::json::array()).empty()) break;
      co_await sleep_for(std::chrono::milliseconds(100));
    }
    const auto providers = seen.value("providers", std::vector<std::string>{});
    // Looks for the node among the providers instead of comparing the whole list, so further
    // entries from content routing do no harm.
    out.push_back(std::ranges::find(providers, net->peer_id().to_string()) != providers.end()
                      ? "content routing lists the node"
                      : "content routing gives " + seen.dump());

    const auto first_peer = *PeerId::parse((*first)->peer_id());
    // The second peer dials the first and never the node. Whatever it learns of the node's address
    // must have come through the first peer's table.
    const bool met = co_await join(**second, (*first)->addresses().at(0), first_peer);
    const auto found = co_await (*second)->command(find_peer_command(net->peer_id().to_string()));
    const auto addrs = found.value("addrs", std::vector<std::string>{});
    const auto at = listened->to_string();
    // A prefix is enough, as js may add the peer id after the address and may know other addresses
    // of the node as well.
    out.push_back(met && found.value("peer", "") == net->peer_id().to_string() &&
                          std::ranges::any_of(addrs, [&](const auto& a) { return a.starts_with(at); })
                      ? "peer routing finds the node"
                      : "peer routing gives " + found.dump());
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"kept", "content routing lists the node",
                                               "peer routing finds the node"}));
}

std::string hex_of(const kad::Message& m) {
  return crypto::to_hex(kad::encode(m));
}

// The fields are given by position, with no record and no peers. add_provider and put_value start
// from this and fill in what their message type needs.
kad::Message request(kad::MessageType type, Bytes key) {
  return kad::Message{type, 0, std::move(key), std::nullopt, {}, {}};
}

kad::Message add_provider(Bytes key, const PeerId& provider) {
  auto m = request(kad::MessageType::AddProvider, std::move(key));
  // The provider named here is free to differ from whoever sends the message, which the tests use
  // to check that the node stores only what the sender says about itself.
  m.provider_peers.push_back(kad::WirePeer{provider.bytes(), {}, kad::ConnectionType::Connected});
  return m;
}

kad::Message put_value(Bytes key, std::size_t size) {
  // The key is copied here and moved only in the next line, so that message and record carry the
  // same key. Moving it already here would leave the record's key empty.
  auto m = request(kad::MessageType::PutValue, key);
  m.record = kad::WireRecord{std::move(key), Bytes(size, 'v'), {}};
  return m;
}

// The providers named in a hex answer, as texts.
std::vector<std::string> providers_in(const nlohmann::json& answer) {
  // A failed answer turns into a list with one marker text. An empty list therefore means a
  // readable answer that names no provider.
  if (!answer.is_string()) return {"no answer"};
  const auto m = kad::decode(*crypto::from_hex(answer.get<std::string>()));
  if (!m) return {"unreadable"};
  std::vector<std::string> out;
  for (const auto& p : m->provider_peers) {
    const auto id = PeerId::from_bytes(p.id);
    out.push_back(id ? id->to_string() : "bad id");
  }
  return out;
}

// A fresh identity that writes `messages` on one Kademlia stream to `at`,
// reading one answer after each message whose place `answered` names. Runs on
// a strand of its own: its connection lives on the executor it starts on.
asio::awaitable<std::vector<std::optional<kad::Message>>> as_stranger(std::uint64_t seed, Multiaddr at,
                                                                      std::vector<kad::Message> messages,
                                                                      std::vector<bool> answered) {
  // The same seed gives the same identity that the caller can derive for itself, so a message can
  // name its own sender as provider.
  crypto::SeededRandom random(seed);
  const auto identity =
      std::make_shared<const crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair::generate(random));
  // Holds one entry for each message marked in `answered`, so its places don't match those of
  // `messages`. A failed dial, stream or write returns what has been gathered so far, and callers
  // must check the size. `answered` needs an entry for every message.
  std::vector<std::optional<kad::Message>> answers;
  const auto executor = co_await asio::this_coro::executor;
  auto connection = co_await libp2p::dial_tcp(executor, at, identity);
  if (!connection) co_return answers;
  const std::string protocol = kad::Config{}.protocol;
  auto stream = co_await connection->open_stream(protocol);
  if (!stream) co_return answers;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const auto message = kad::encode(messages[i]);
    if (!co_await libp2p::write_frame(*stream, message)) co_return answers;
    if (!answered[i]) continue;
    auto frame = co_await libp2p::read_frame(*stream, 64 * 1024);
    // The read can fail, or succeed without a frame; both become an empty entry, as does an answer
    // that doesn't decode.
    answers.push_back(frame && *frame ? kad::decode(**frame) : std::nullopt);
  }
  // Closed only once the node has closed its side, so every message was taken.
  co_await libp2p::finish_stream(*stream);
  connection->close();
  co_return answers;
}

// Twenty throw-away peer ids fill the key's list of providers before the node
// announces it: the node's own record still goes in, and is handed out.
TEST(MorvaneNetDhtHostile, StrangersFillingAKeyCannotCrowdOutTheNodesOwnRecord) {
  Runtime runtime;
  const auto net = node(runtime);
  const auto key = cid_key("crowded");
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
    if (!listened) co_return std::vector<std::string>(1, "no listen");
    const auto at = listened->with(libp2p::Component::p2p(net->peer_id()));
    // Twenty separate identities are needed, because an announcement counts only when it names its
    // sender. Seeds 1000 to 1019 are the strangers, and 2000 is kept for the one who asks
    // afterwards.
    for (std::uint64_t i = 0; i < 20; ++i) {
      crypto::SeededRandom random(1000 + i);
      // Derived from the same seed as the identity inside as_stranger, which makes the provider
      // named and the sender the same peer.
      const auto stranger_id = PeerId::from_ed25519(crypto::Ed25519KeyPair::generate(random).public_key());
      std::vector<kad::Message> one(1, add_provider(key, stranger_id));
      std::vector<bool> unanswered(1, false);
      auto announce = as_stranger(1000 + i, at, std::move(one), std::move(unanswered));
      auto strand = asio::make_strand(runtime.io);
      co_await asio::co_spawn(strand, std::move(announce), asio::use_awaitable);
    }
    // Neither ADD_PROVIDER nor start_providing is answered, so there is nothing to await. The two
    // pauses keep the order: strangers stored first, then the node's own record, then the
    // question.
    co_await sleep_for(std::chrono::milliseconds(100));
    net->start_providing(key);
    co_await sleep_for(std::chrono::milliseconds(100));
    std::vector<kad::Message> ask(1, request(kad::MessageType::GetProviders, key));
    std::vector<bool> answered(1, true);
    auto asking = as_stranger(2000, at, std::move(ask), std::move(answered));
    auto strand = asio::make_strand(runtime.io);
    const auto answers = co_await asio::co_spawn(strand, std::move(asking), asio::use_awaitable);
    std::vector<std::string> out;
    if (answers.size() != 1 || !answers[0]) co_return std::vector<std::string>(1, "no answer");
    std::vector<std::string> listed;
    for (const auto& p : answers[0]->provider_peers) {
      const auto id = PeerId::from_bytes(p.id);
      listed.push_back(id ? id->to_string() : "bad id");
    }
    out.push_back(std::ranges::find(listed, net->peer_id().to_string()) != listed.end()
                      ? "lists the node"
                      : "the node is missing");
    // 21 is the twenty strangers and the node: its own record goes in on top of a full list and
    // pushes none of them out.
    out.push_back(std::to_string(listed.size()) + " providers");
    co_return out;
  }());
  EXPECT_EQ(outcome, (std::vector<std::string>{"lists the node", "21 providers"}));
}

// One flag for each of the six messages sent first: FIND_NODE and the GET_PROVIDERS requests are
// answered, the two ADD_PROVIDER messages are not. The four answers come back without gaps, so
// answers[2] belongs to the fifth message.
const std::vector<int> FIRST_REPLIES = {1, 1, 0, 0, 1, 1};
// Past the message limit, past the value limit, within both.
const std::vector<std::size_t> VALUE_SIZES = {20 * 1024, 10 * 1024, 100};

TEST_F(MorvaneNetDhtJs, WithoutItsHandleTheNodeServesWithinItsBounds) {
  tarv_net::NodeSettings settings;
  settings.kademlia.store.max_provider_keys = 4;
  auto net = node(runtime, std::move(settings));
  const auto outcome = runtime.run([&]() -> asio::awaitable<std::vector<std::string>> {
    auto listened = co_await net->listen(address("/ip4/127.0.0.1/tcp/0"));
    auto js = co_await JsPeer::start();
    if (!listened || !js) co_return std::vector<std::string>(1, "no start");
    const auto us = net->peer_id();
    const auto ours = listened->with(libp2p::Component::p2p(us)).to_string();
    const auto js_peer = *PeerId::parse((*js)->peer_id());
    net->start_providing(bytes_of(SOBRE_KEY));
    // The announcement has no reply, so it gets time to be carried out before the handle goes.
    co_await sleep_for(std::chrono::milliseconds(100));
    // From here on there is no handle to ask, and what the node does shows only in its answers to
    // js. Its id and address had to be copied out before this.
    net.reset();

    std::vector<std::string> out;
    using kad::MessageType;
    // FIND_NODE and GET_PROVIDERS, then ADD_PROVIDER naming someone else and one naming the sender.
    std::vector<std::string> messages;
    messages.push_back(hex_of(request(MessageType::FindNode, stranger(1).bytes())));
    messages.push_back(hex_of(request(MessageType::GetProviders, bytes_of(SOBRE_KEY))));
    messages.push_back(hex_of(add_provider(bytes_of("ajena"), stranger(2))));
    messages.push_back(hex_of(add_provider(bytes_of("propia"), js_peer)));
    messages.push_back(hex_of(request(MessageType::GetProviders, bytes_of("ajena"))));
    messages.push_back(hex_of(request(MessageType::GetProviders, bytes_of("propia"))));
    auto answer = co_await (*js)->command(libp2p_test::kad_command(ours, messages, FIRST_REPLIES));
    const auto answers = answer.value("answers", nlohmann::json::array());
    // Checked before indexing; on any other count the raw answer becomes the outcome and is
    // printed.
    if (answers.size() != 4) co_return std::vector<std::string>(1, answer.dump());
    out.push_back(answers[0].is_string() ? "FIND_NODE answered" : "FIND_NODE unanswered");
    out.push_back(providers_in(answers[1]) == std::vector<std::string>{us.to_string()}
                      ? "provider is the node"
                      : answers[1].dump());
    out.push_back(std::to_string(providers_in(answers[2]).size()) + " for a provider named by another");
    out.push_back(providers_in(answers[3]) == std::vector<std::string>{js_peer.to_string()}
                      ? "sender stored"
                      : answers[3].dump());

    // A flood of fresh keys: the store keeps four provider keys in all.
    std::vector<std::string> flood;
    // Runs parallel to `flood`: ten zeros for the announcements, then two ones for the questions.
    std::vector<int> replies;
    for (int i = 0; i < 10; ++i) {
      flood.push_back(hex_of(add_provider(bytes_of("clave-" + std::to_string(i)), js_peer)));
      replies.push_back(0);
    }
    flood.push_back(hex_of(request(MessageType::GetProviders, bytes_of("clave-0"))));
    flood.push_back(hex_of(request(MessageType::GetProviders, bytes_of("clave-9"))));
    replies.push_back(1);
    replies.push_back(1);
    answer = co_await (*js)->command(libp2p_test::kad_command(ours, flood, replies));
    const auto flooded = answer.value("answers", nlohmann::json::array());
    // "propia" already takes one of the four places, so at most three of the ten new keys fit.
    // clave-0 is kept and clave-9 is not: a full store turns new keys away and doesn't evict old
    // ones.
    out.push_back(flooded.size() == 2
                      ? std::to_string(providers_in(flooded[0]).size()) + " and " +
                            std::to_string(providers_in(flooded[1]).size()) + " after the flood"
                      : answer.dump());

    // Values: one past the message limit is refused unread, one past the value limit is not stored.
    for (const std::size_t size : VALUE_SIZES) {
      const std::vector<std::string> put_message(1, hex_of(put_value(bytes_of("valor"), size)));
      // Each size goes out in a command of its own, so a refused value can't take the following
      // one down with it.
      answer = co_await (*js)->command(libp2p_test::kad_command(ours, put_message, std::vector<int>(1, 1)));
      const auto put = answer.value("answers", nlohmann::json::array());
      // A stored value is answered, so a missing or non-text answer counts as refused. The label
      // is the value's size in bytes: 20 * 1024 prints as 20480.
      out.push_back(std::to_string(size) + (!put.empty() && put[0].is_string() ? " stored" : " refused"));
    }
    co_return out;
  }());
  EXPECT_EQ(outcome,
            (std::vector<std::string>{
                "FIND_NODE answered", "provider is the node", "0 for a provider named by another",
                "sender stored", "1 and 0 after the flood", "20480 refused", "10240 refused", "100 stored"}));
}

}  // namespace

// Local-network discovery: the decision from the environment, and nodes in
// network namespaces of their own, linked by a veth pair, so that no
// multicast leaves the machine.

#include "libp2p/mdns.hpp"

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "crypto/random.hpp"
#include "env/env.hpp"
#include "js_peer.hpp"
#include "libp2p/mdns_message.hpp"
#include "namespaces.hpp"
#include "nodes.hpp"
#include "outside_tool/sanitizer.hpp"
#include "tarv_net/behaviour.hpp"

namespace {

using tarv_net::decide_mdns;
using namespace tarv_net_test;

TEST(MdnsDecision, FollowsTheVariablesInOrder) {
  struct Case {
    std::optional<std::string> no_mdns;
    bool present;
  };
  const Case cases[] = {{std::nullopt, true}, {"0", true},   {"false", true}, {"1", false},
                        {"true", false},      {"no", false}, {"", false},     {"False", false}};
  for (const auto& c : cases) {
    env::FakeEnv fake{{"MORVANE_DEBUG", ""}};
    if (c.no_mdns) fake.set("MORVANE_NO_MDNS", *c.no_mdns);
    env::ScopedEnv scope(std::move(fake));
    const auto decision = decide_mdns({});
    EXPECT_EQ(decision.present, c.present) << c.no_mdns.value_or("(unset)");
    EXPECT_EQ(decision.line, c.present ? "morvane: mDNS ACTIVO (descubrimiento LAN)"
                                       : "morvane: mDNS APAGADO por MORVANE_NO_MDNS");
  }
  // A failed creation wins over the variable; without MORVANE_DEBUG nothing is said.
  {
    env::ScopedEnv scope(env::FakeEnv{{"MORVANE_DEBUG", ""}, {"MORVANE_NO_MDNS", "1"}});
    const auto failed = decide_mdns(std::unexpected(std::string("bind: sin permiso")));
    EXPECT_FALSE(failed.present);
    EXPECT_EQ(failed.line, "morvane: mDNS DESACTIVADO (bind: sin permiso)");
  }
  env::ScopedEnv quiet(env::FakeEnv{});
  EXPECT_TRUE(decide_mdns({}).present);
  EXPECT_EQ(decide_mdns({}).line, std::nullopt);
}

class MdnsNamespaces : public LinkedNamespaces {};

// What is found goes to the routing table; connections that follow are the
// DHT's own bootstrap, not the discovery's.
TEST_F(MdnsNamespaces, TwoNodesFindEachOther) {
  env::ScopedEnv debug(env::FakeEnv{{"MORVANE_DEBUG", ""}});
  Runtime runtime_a([&] { enter(ns('a')); });
  Runtime runtime_b([&] { enter(ns('b')); });
  Lines lines_a, lines_b;
  auto build = [&](Runtime& runtime, Lines& lines, char side) {
    enter(ns(side));
    tarv_net::NodeSettings settings;
    settings.diagnostics = lines.sink();
    auto net = node(runtime, std::move(settings));
    enter("");
    const std::string ip = side == 'a' ? "198.51.100.1" : "198.51.100.2";
    auto listened = runtime.run(net->listen(address("/ip4/" + ip + "/tcp/0")));
    EXPECT_TRUE(listened.has_value());
    return std::pair(net, listened.value_or(libp2p::Multiaddr()));
  };
  auto [a, at_a] = build(runtime_a, lines_a, 'a');
  auto [b, at_b] = build(runtime_b, lines_b, 'b');

  std::vector<libp2p::Multiaddr> a_knows, b_knows;
  for (int i = 0; i < 100 && (a_knows.empty() || b_knows.empty()); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    a_knows = runtime_a.run(a->peer_addresses(b->peer_id()));
    b_knows = runtime_b.run(b->peer_addresses(a->peer_id()));
  }
  EXPECT_EQ(a_knows, std::vector{at_b});
  EXPECT_EQ(b_knows, std::vector{at_a});
  const auto said = lines_a.all();
  EXPECT_EQ(said.at(0), "morvane: mDNS ACTIVO (descubrimiento LAN)");
  EXPECT_NE(std::ranges::find(
                said, "morvane: mDNS descubrió " + b->peer_id().to_string() + " en " + at_b.to_string()),
            said.end());
  runtime_a.shut_down();
  runtime_b.shut_down();
}

double resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  }
  return 0;
}

// 10,000 answers from side b, each naming a fresh peer with the longest TTL
// there is: side a's table stops at its cap and its memory hardly moves
// after the first thousand.
TEST_F(MdnsNamespaces, AFloodOfFreshPeersLeavesTheTableAtItsCap) {
  asio::io_context io;
  crypto::SeededRandom random(5);
  enter(ns('a'));
  auto made = libp2p::mdns::Mdns::create(io.get_executor(), libp2p::PeerId::from_ed25519({}), {}, random);
  enter("");
  ASSERT_TRUE(made.has_value()) << made.error().to_string();
  auto& mdns = **made;
  mdns.start();
  std::jthread running([&] { io.run(); });

  enter(ns('b'));
  asio::io_context sender_io;
  asio::ip::udp::socket sender(sender_io, asio::ip::udp::v4());
  enter("");
  const asio::ip::udp::endpoint group(asio::ip::make_address("224.0.0.251"), 5353);
  const auto address = tarv_net_test::address("/ip4/198.51.100.2/tcp/4001");
  // Taken once the table is full and the threads' allocators are warm: their
  // first touches alone came near the bound on a loaded machine.
  double before = 0;
  std::array<std::uint8_t, 32> key{};
  for (std::uint32_t i = 0; i < 10'000; ++i) {
    if (i == 1'000) before = resident_kib();
    std::memcpy(key.data(), &i, sizeof i);
    const auto answer = libp2p::mdns::peer_answer("p" + std::to_string(i), libp2p::PeerId::from_ed25519(key),
                                                  {address}, 0xffffffffu);
    const auto bytes = libp2p::mdns::encode(answer);
    ASSERT_TRUE(bytes.has_value());
    asio::error_code ec;
    sender.send_to(asio::buffer(*bytes), group, 0, ec);
    // Paced, so that more than the cap reach the node past its socket buffer.
    if (i % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double after = resident_kib();
  io.stop();
  running.join();
  EXPECT_EQ(mdns.known_pairs(), libp2p::mdns::Config{}.max_known_pairs);
  // A sanitizer keeps freed memory in quarantine, which swamps the figure.
  if (!outside_tool::UNDER_SANITIZER) {
    EXPECT_LT(after - before, 5 * 1024.0);
  }
}

// Answers from side b's second address, 198.51.100.3, each naming `per_packet`
// fresh peers with the longest TTL there is, as fast as they go for `time`
// and on until `at_least` pairs are sent, which a sanitizer's slower sender
// may need, within 10 s more. Returns how many pairs were sent.
std::uint64_t flood_of_fresh_peers(std::chrono::milliseconds time, std::uint64_t at_least,
                                   std::uint32_t& next_peer) {
  asio::io_context io;
  asio::ip::udp::socket sender(io, asio::ip::udp::endpoint(asio::ip::make_address("198.51.100.3"), 0));
  const asio::ip::udp::endpoint group(asio::ip::make_address("224.0.0.251"), 5353);
  sender.set_option(asio::ip::multicast::outbound_interface(asio::ip::make_address_v4("198.51.100.3")));
  const auto address = tarv_net_test::address("/ip4/198.51.100.3/tcp/4001");
  constexpr int per_packet = 8;
  std::uint64_t pairs = 0;
  std::array<std::uint8_t, 32> key{};
  key[31] = 0xf1;  // apart from any real key
  const auto until = std::chrono::steady_clock::now() + time;
  const auto at_the_latest = until + std::chrono::seconds(10);
  for (auto now = std::chrono::steady_clock::now(); now < until || (pairs < at_least && now < at_the_latest);
       now = std::chrono::steady_clock::now()) {
    libp2p::mdns::Message packet;
    packet.response = true;
    for (int i = 0; i < per_packet; ++i, ++next_peer) {
      std::memcpy(key.data(), &next_peer, sizeof next_peer);
      auto one = libp2p::mdns::peer_answer("f" + std::to_string(next_peer), libp2p::PeerId::from_ed25519(key),
                                           {address}, 0xffffffffu);
      packet.answers.push_back(std::move(one.answers.at(0)));
      packet.additionals.push_back(std::move(one.additionals.at(0)));
    }
    const auto bytes = libp2p::mdns::encode(packet);
    if (!bytes) ADD_FAILURE() << bytes.error().to_string();
    asio::error_code ec;
    if (bytes && sender.send_to(asio::buffer(*bytes), group, 0, ec) == bytes->size()) pairs += per_packet;
  }
  return pairs;
}

// Side a's discovery, its events gathered from its own thread.
struct Watched {
  std::mutex mutex;
  std::set<std::string> discovered;  // peer ids
  std::set<std::string> displaced;
  std::condition_variable changed;

  void take(const libp2p::mdns::MdnsEvent& event) {
    std::lock_guard lock(mutex);
    if (const auto* found = std::get_if<libp2p::mdns::PeersDiscovered>(&event.event)) {
      for (const auto& [peer, address] : found->peers) discovered.insert(peer.to_string());
    } else {
      for (const auto& [peer, address] : std::get<libp2p::mdns::PeersExpired>(event.event).peers)
        displaced.insert(peer.to_string());
    }
    changed.notify_all();
  }
  bool wait_for(const std::string& peer, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, limit, [&] { return discovered.contains(peer); });
  }
  bool was_displaced(const std::string& peer) {
    std::lock_guard lock(mutex);
    return displaced.contains(peer);
  }
};

// A flood of 4 s of fresh peers from one address fills side a's table; a
// stock js-libp2p peer that starts after it on another address is discovered
// within one query interval, and a second flood from the first address
// displaces only that address's own pairs.
TEST_F(MdnsNamespaces, APeerHeardAfterAFloodIsDiscoveredWithinOneQueryInterval) {
  const auto js = libp2p_test::check_node();
  if (js.status != libp2p_test::NodeCheck::Status::Usable) GTEST_SKIP() << js.message;
  enter(ns('b'));
  sh("ip addr add 198.51.100.3/24 dev " + veth('b'));
  enter("");

  asio::io_context io;
  crypto::SeededRandom random(6);
  libp2p::mdns::Config config;
  config.query_interval = std::chrono::seconds(2);
  enter(ns('a'));
  auto made = libp2p::mdns::Mdns::create(io.get_executor(), libp2p::PeerId::from_ed25519({}), config, random);
  enter("");
  ASSERT_TRUE(made.has_value()) << made.error().to_string();
  auto& mdns = **made;
  Watched watched;
  mdns.set_waker([&] {
    asio::post(io, [&] {
      while (auto action = mdns.poll()) {
        if (auto* event = std::get_if<libp2p::GenerateEvent>(&*action))
          watched.take(std::any_cast<const libp2p::mdns::MdnsEvent&>(event->event));
      }
    });
  });
  mdns.start();
  // Stopped before it is joined, whichever way the test ends.
  struct Running {
    asio::io_context& io;
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
    std::jthread thread{[this] { io.run(); }};
    ~Running() { io.stop(); }
  } running{io};

  enter(ns('b'));
  std::uint32_t next_peer = 0;
  const auto flooded = flood_of_fresh_peers(std::chrono::seconds(4), 5 * config.max_known_pairs, next_peer);
  // A sanitizer's slower sender still fills the table several times over.
  EXPECT_GT(flooded, outside_tool::UNDER_SANITIZER ? 4 * config.max_known_pairs : 100'000u);
  RecordProperty("flood_pairs", std::to_string(flooded));
  asio::post(io, [&] { EXPECT_EQ(mdns.known_pairs(), config.max_known_pairs); });

  Runtime runtime_b([&] { enter(ns('b')); });
  const std::vector<std::string> lan_peer{"--mdns", "--host", "198.51.100.2"};
  auto peer = runtime_b.run(libp2p_test::JsPeer::start(lan_peer));
  ASSERT_TRUE(peer.has_value()) << peer.error();
  const auto ready = std::chrono::steady_clock::now();
  const bool found = watched.wait_for((*peer)->peer_id(), 3 * config.query_interval);
  const auto delay = std::chrono::steady_clock::now() - ready;
  RecordProperty("discovered_after_ms",
                 std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(delay).count()));
  ASSERT_TRUE(found) << "not discovered within three query intervals";
  EXPECT_LE(delay, config.query_interval);

  // More than a table of new pairs from the flooding address: they displace its own.
  EXPECT_GT(flood_of_fresh_peers(std::chrono::milliseconds(500), 3 * config.max_known_pairs, next_peer),
            2 * config.max_known_pairs);
  enter("");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(watched.was_displaced((*peer)->peer_id()));
  peer = std::unexpected(std::string());
  runtime_b.shut_down();
}

TEST_F(MdnsNamespaces, WithoutAMulticastRouteTheNodeRunsWithoutDiscovery) {
  env::ScopedEnv debug(env::FakeEnv{{"MORVANE_DEBUG", ""}});
  Runtime runtime([&] { enter(ns('c')); });
  Lines lines;
  enter(ns('c'));
  tarv_net::NodeSettings settings;
  settings.diagnostics = lines.sink();
  auto net = node(runtime, std::move(settings));
  enter("");
  const auto said = lines.all();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with("morvane: mDNS DESACTIVADO (")) << said[0];
  EXPECT_NE(said[0].find("224.0.0.251"), std::string::npos) << said[0];
  runtime.shut_down();
}

}  // namespace

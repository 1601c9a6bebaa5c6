// Local-network discovery: the decision from the environment, and nodes in
// network namespaces of their own, linked by a veth pair, so that no
// multicast leaves the machine.

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "env/env.hpp"
#include "nodes.hpp"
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

// Runs a command of the test's own setup; a failure ends the test.
void sh(const std::string& command) {
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// The process's own namespace, kept open from before any thread left it.
int home_namespace() {
  static const int fd = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
  return fd;
}

// The calling thread moves into the named namespace, or back home with "".
void enter(const std::string& name) {
  const int fd = name.empty() ? ::dup(home_namespace())
                              : ::open(("/var/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
    ADD_FAILURE() << "cannot enter the network namespace " << name;
    std::abort();
  }
  ::close(fd);
}

// Two namespaces joined by a veth pair on 198.51.100.0/24, each with the
// multicast route on its end and no route out, and a third with nothing.
class MdnsNamespaces : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (std::system("ip -V > /dev/null 2>&1") != 0) GTEST_FAIL() << "ip is missing: install iproute2";
    (void)home_namespace();
    tag_ = std::to_string(::getpid());
    tear_down();
    // A container's root may lack the right to make namespaces: nothing to test there.
    if (std::system(("ip netns add " + ns('a') + " 2> /dev/null").c_str()) != 0) {
      tear_down();
      GTEST_SKIP() << "no right to make network namespaces here (CAP_SYS_ADMIN, CAP_NET_ADMIN)";
    }
    sh("ip netns add " + ns('b') + " && ip netns add " + ns('c'));
    sh("ip link add " + veth('a') + " type veth peer name " + veth('b'));
    for (char side : {'a', 'b'}) {
      sh("ip link set " + veth(side) + " netns " + ns(side));
      // Run from this thread inside the namespace: `ip -n` and `ip netns exec` also
      // remount /, which a chroot's root cannot take.
      enter(ns(side));
      sh("ip addr add 198.51.100." + std::string(side == 'a' ? "1" : "2") + "/24 dev " + veth(side));
      sh("ip link set " + veth(side) + " up && ip link set lo up");
      sh("ip route add 224.0.0.0/4 dev " + veth(side));
      enter("");
    }
  }
  void TearDown() override {
    if (!tag_.empty()) tear_down();
  }

  std::string ns(char side) const { return "m59" + tag_ + side; }
  std::string veth(char side) const { return "v59" + tag_ + side; }

 private:
  void tear_down() {
    for (char side : {'a', 'b', 'c'}) std::system(("ip netns del " + ns(side) + " 2> /dev/null").c_str());
    std::system(("ip link del " + veth('a') + " 2> /dev/null").c_str());
  }
  std::string tag_;
};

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

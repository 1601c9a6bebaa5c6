// Reachability between network namespaces: a node that servers in another
// namespace can dial back confirms the address they reached, and one they
// cannot reach confirms nothing.

#include <chrono>
#include <thread>

#include "env/env.hpp"
#include "namespaces.hpp"
#include "nodes.hpp"

namespace {

using namespace tarv_net_test;

class AutonatNamespaces : public LinkedNamespaces {
 protected:
  // A node built and listening inside namespace `side`, probing soon after it starts.
  std::pair<std::shared_ptr<tarv_net::MorvaneNet>, libp2p::Multiaddr> node_in(Runtime& runtime, char side,
                                                                              const std::string& where) {
    enter(ns(side));
    tarv_net::NodeSettings settings;
    settings.autonat.boot_delay = std::chrono::milliseconds(100);
    settings.autonat.retry_interval = std::chrono::milliseconds(100);
    auto net = node(runtime, std::move(settings));
    enter("");
    auto listened = runtime.run(net->listen(address(where)));
    EXPECT_TRUE(listened.has_value());
    return {net, listened.value_or(libp2p::Multiaddr())};
  }

  // Two servers in namespace b, which `client` dials; they go before their runtime.
  std::vector<std::shared_ptr<tarv_net::MorvaneNet>> dial_two_servers(Runtime& runtime_b,
                                                                      tarv_net::MorvaneNet& client) {
    std::vector<std::shared_ptr<tarv_net::MorvaneNet>> servers;
    for (int i = 0; i < 2; ++i) {
      auto [server, at] = node_in(runtime_b, 'b', "/ip4/198.51.100.2/tcp/0");
      client.dial(at.with(libp2p::Component::p2p(server->peer_id())));
      servers.push_back(server);
    }
    return servers;
  }
};

TEST_F(AutonatNamespaces, AReachableNodeConfirmsItsNamespaceAddress) {
  env::ScopedEnv quiet(env::FakeEnv{{"MORVANE_NO_MDNS", "1"}});
  Runtime runtime_a([&] { enter(ns('a')); });
  Runtime runtime_b([&] { enter(ns('b')); });
  auto [client, at] = node_in(runtime_a, 'a', "/ip4/198.51.100.1/tcp/0");
  const auto servers = dial_two_servers(runtime_b, *client);
  std::vector<libp2p::Multiaddr> confirmed;
  for (int i = 0; i < 100 && confirmed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    confirmed = runtime_a.run(client->external_addresses());
  }
  EXPECT_EQ(confirmed, std::vector{at});
  runtime_a.shut_down();
  runtime_b.shut_down();
}

// Listening on loopback only, the node is reached at no address the servers may dial.
TEST_F(AutonatNamespaces, ANodeReachableFromNowhereConfirmsNothing) {
  env::ScopedEnv quiet(env::FakeEnv{{"MORVANE_NO_MDNS", "1"}});
  Runtime runtime_a([&] { enter(ns('a')); });
  Runtime runtime_b([&] { enter(ns('b')); });
  auto [client, at] = node_in(runtime_a, 'a', "/ip4/127.0.0.1/tcp/0");
  const auto servers = dial_two_servers(runtime_b, *client);
  // Time for both servers to be asked: 100 ms to the first probe, 100 ms between them.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_EQ(runtime_a.run(client->external_addresses()), std::vector<libp2p::Multiaddr>{});
  runtime_a.shut_down();
  runtime_b.shut_down();
}

}  // namespace

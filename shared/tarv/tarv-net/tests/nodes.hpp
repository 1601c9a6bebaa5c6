#pragma once
// Test support: addresses from text, nodes on a test runtime, and waits for
// their connections.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime.hpp"
#include "tarv_net/morvane_net.hpp"

namespace tarv_net_test {

inline libp2p::Multiaddr address(const std::string& text) {
  return *libp2p::Multiaddr::parse(text);
}

inline std::shared_ptr<tarv_net::MorvaneNet> node(Runtime& runtime, tarv_net::NodeSettings settings = {}) {
  auto net = tarv_net::MorvaneNet::create(runtime.executor(), std::move(settings));
  if (!net) {
    ADD_FAILURE() << tarv_net::to_string(net.error());
    std::abort();
  }
  return *net;
}

// The address listened on, or why not.
inline std::string text_of(const std::expected<libp2p::Multiaddr, tarv_net::NodeError>& outcome) {
  return outcome ? outcome->to_string() : tarv_net::to_string(outcome.error());
}

// Asks for the connections until `wanted` holds of them, for at most `limit`.
inline asio::awaitable<std::vector<tarv_net::Conexion>> connections_once(
    std::shared_ptr<tarv_net::MorvaneNet> net,
    std::function<bool(const std::vector<tarv_net::Conexion>&)> wanted,
    std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto all = co_await net->connections();
    if (wanted(all) || std::chrono::steady_clock::now() > until) co_return all;
    co_await sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tarv_net_test

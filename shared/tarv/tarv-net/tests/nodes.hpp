#pragma once
// Test support: addresses from text and nodes on a test runtime.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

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

}  // namespace tarv_net_test

#pragma once
// Test support: sharing nodes on a test runtime, fixture envelopes, and fetch
// limits whose pauses take no time.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <memory>
#include <string>

#include "fesky_core/identity.hpp"
#include "nodes.hpp"
#include "runtime.hpp"
#include "vormo_morvane/node.hpp"

namespace vormo_morvane_test {

using tarv_net_test::Runtime;
using vormo_morvane::VormoNode;

inline VormoNode started(Runtime& runtime) {
  auto node = VormoNode::standalone(runtime.executor());
  if (!node) {
    ADD_FAILURE() << to_string(node.error());
    std::abort();
  }
  return std::move(*node);
}

// The node listening on loopback, and the address it reports.
inline std::string listening(Runtime& runtime, const VormoNode& node) {
  const auto listened = runtime.run(node.listen_str("/ip4/127.0.0.1/tcp/0"));
  EXPECT_TRUE(listened.has_value()) << (listened ? "" : to_string(listened.error()));
  return listened.value_or("");
}

// Dials the address and waits until the node is connected to it, so that
// fetches that do not wait between attempts find a connection.
inline void connect(Runtime& runtime, const VormoNode& node, const std::string& address) {
  ASSERT_TRUE(node.dial_str(address).has_value());
  const auto connected = runtime.run(tarv_net_test::connections_once(
      node.net(), [](const auto& all) { return !all.empty(); }, std::chrono::seconds(2)));
  ASSERT_FALSE(connected.empty()) << address;
}

inline fesky_core::identity::Keypair author(std::uint8_t seed) {
  std::array<std::uint8_t, 32> bytes{};
  bytes.fill(seed);
  return fesky_core::identity::Keypair::from_seed(bytes);
}

inline vormo_share::SignedBundle envelope(std::uint8_t seed, std::string title, std::string body = "cuerpo") {
  return *vormo_share::seal(author(seed), {{std::move(title), std::move(body), {"t"}}}, 1'700'000'000);
}

inline vormo_share::Bytes bytes_of(const vormo_share::SignedBundle& envelope) {
  return *envelope.to_bytes();
}

// Limits whose pauses return at once, counted.
struct CountedPauses {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  vormo_morvane::FetchLimits limits() const {
    vormo_morvane::FetchLimits limits;
    limits.sleep = [count = count](std::chrono::milliseconds) -> asio::awaitable<void> {
      ++*count;
      co_return;
    };
    return limits;
  }
};

inline std::string text_of(const vormo_morvane::Fetched& fetched) {
  return fetched ? "sobre de " + vormo_share::hex8(fetched->bundle.author) : to_string(fetched.error());
}

}  // namespace vormo_morvane_test

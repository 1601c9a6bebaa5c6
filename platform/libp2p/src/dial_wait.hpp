#pragma once
// Internal: coroutines of a behaviour waiting for the swarm to dial a peer.
// All on the swarm's executor.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libp2p/event.hpp"
#include "libp2p/peer_id.hpp"

namespace libp2p::detail {

struct DialWait {
  DialWait(PeerId peer, const asio::any_io_executor& executor) : peer(std::move(peer)), done(executor) {}
  PeerId peer;
  Event done;
  bool resolved = false;
  std::optional<std::string> failure;  // why the dial failed; none once the peer is connected
};

class DialWaits {
 public:
  std::shared_ptr<DialWait> add(PeerId peer, const asio::any_io_executor& executor) {
    auto wait = std::make_shared<DialWait>(std::move(peer), executor);
    waits_.push_back(wait);
    return wait;
  }
  // For a waiter that stops waiting before its dial ends.
  void remove(const std::shared_ptr<DialWait>& wait) { std::erase(waits_, wait); }

  // Wakes the waits on `peer`: connected when `failure` is empty.
  void resolve(const PeerId& peer, const std::optional<std::string>& failure) {
    std::erase_if(waits_, [&](const std::shared_ptr<DialWait>& wait) {
      if (wait->peer != peer) return false;
      wake(*wait, failure);
      return true;
    });
  }

  // Wakes every wait with `failure`, as the behaviour goes.
  void fail_all(const std::string& failure) {
    for (const auto& wait : waits_) wake(*wait, failure);
    waits_.clear();
  }

 private:
  static void wake(DialWait& wait, const std::optional<std::string>& failure) {
    wait.resolved = true;
    wait.failure = failure;
    wait.done.notify();
  }
  std::vector<std::shared_ptr<DialWait>> waits_;
};

}  // namespace libp2p::detail

#pragma once
// A block list: connections to and from the peers on it are refused, dials to
// them fail at once, and putting a peer on it closes its connections.

#include <deque>
#include <unordered_set>

#include "libp2p/behaviour.hpp"

namespace libp2p {

// The block list generates no events; this type exists so that it has one.
struct BlockListEvent {};

class BlockList final : public NetworkBehaviour {
 public:
  void block(const PeerId& peer);
  void unblock(const PeerId& peer);
  bool is_blocked(const PeerId& peer) const { return blocked_.contains(peer); }

  void set_waker(std::function<void()> wake) override { wake_ = std::move(wake); }
  std::expected<std::vector<Multiaddr>, Denied> handle_pending_outbound_connection(
      ConnectionId id, const std::optional<PeerId>& peer, std::span<const Multiaddr> addresses) override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::unordered_set<PeerId> blocked_;
  std::deque<PeerId> to_close_;
  std::function<void()> wake_;
};

}  // namespace libp2p

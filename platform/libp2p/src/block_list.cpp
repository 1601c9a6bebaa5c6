/*
 * Keeps a set of denied peers, refuses pending and established connections with them, and queues
 * each newly blocked peer so that poll can ask the swarm to close what is already open.
 */
#include "libp2p/block_list.hpp"

namespace libp2p {
namespace {

Denied blocked(const PeerId& peer) {
  return Denied{"el par " + peer.to_string() + " está bloqueado"};
}

}  // namespace

void BlockList::block(const PeerId& peer) {
  // A peer already in the set is not queued again, and the swarm is not woken for it.
  if (!blocked_.insert(peer).second) return;
  to_close_.push_back(peer);
  if (wake_) wake_();
}

void BlockList::unblock(const PeerId& peer) {
  blocked_.erase(peer);
}

std::expected<std::vector<Multiaddr>, Denied> BlockList::handle_pending_outbound_connection(
    ConnectionId, const std::optional<PeerId>& peer, std::span<const Multiaddr>) {
  if (peer && is_blocked(*peer)) return std::unexpected(blocked(*peer));
  return std::vector<Multiaddr>{};
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> BlockList::handle_established_connection(
    const EstablishedConnection& connection) {
  if (is_blocked(connection.peer)) return std::unexpected(blocked(connection.peer));
  // Success with a null handler: the connection is let through.
  return nullptr;
}

std::optional<ToSwarm> BlockList::poll() {
  while (!to_close_.empty()) {
    auto peer = std::move(to_close_.front());
    to_close_.pop_front();
    // Unblocked again before the swarm came round: nothing to close.
    if (is_blocked(peer)) return CloseConnection{std::move(peer), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace libp2p

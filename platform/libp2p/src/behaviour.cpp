/*
 * Supplies ids, dial options, the default answers of the behaviour and handler interfaces, and the
 * classes that make several behaviours act as one. BehaviourSet passes swarm calls to its non-null
 * members: events reach all of them, a yes from one is enough for yes-or-no questions, and the
 * first denial refuses a connection. The handlers members return are gathered in a HandlerSet,
 * which gives an inbound stream to the first that supports its protocol. Members' own actions
 * travel back through poll().
 */
#include "libp2p/behaviour.hpp"

#include <algorithm>
#include <atomic>

namespace libp2p {

// The first id is 1, and the atomic increment keeps ids distinct when several threads ask at once.
// Maps keyed by id, such as Autonat's links, rely on that.
ConnectionId ConnectionId::next() {
  static std::atomic<std::uint64_t> counter{0};
  return ConnectionId{++counter};
}

ListenerId ListenerId::next() {
  static std::atomic<std::uint64_t> counter{0};
  return ListenerId{++counter};
}

bool is_relayed(const Multiaddr& address) {
  return std::ranges::any_of(address.components(),
                             [](const Component& c) { return c.protocol == Protocol::P2pCircuit; });
}

std::string DialError::to_string() const {
  switch (kind) {
    case Kind::LocalPeerId:
      return "el par es este mismo nodo";
    case Kind::NoAddresses:
      return "no hay direcciones para el par";
    case Kind::Condition:
      return "ya hay una conexión o un marcado en curso con el par";
    case Kind::Denied:
      return "conexión rechazada: " + detail;
    case Kind::Aborted:
      return "el marcado se abandonó";
    case Kind::Transport:
      break;
  }
  // Transport lists its attempts, with ": " before the first and "; " between them: two give ": A
  // (x); B (y)" after the sentence. With no attempts the sentence stands alone.
  std::string text = "ninguna dirección sirvió";
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    text += i == 0 ? ": " : "; ";
    text += attempts[i].first.to_string() + " (" + attempts[i].second.to_string() + ")";
  }
  return text;
}

DialOpts DialOpts::to_address(Multiaddr address) {
  DialOpts options;
  // Read before `address` is moved below; stays unset when the address names no peer.
  options.peer = address.peer_id();
  options.addresses.push_back(std::move(address));
  options.extend_addresses = false;
  return options;
}

DialOpts DialOpts::to_peer(PeerId peer) {
  DialOpts options;
  options.peer = std::move(peer);
  options.condition = PeerCondition::DisconnectedAndNotDialing;
  return options;
}

// --- defaults of the contract ---

bool ConnectionHandler::supports(std::string_view) const {
  return false;
}
void ConnectionHandler::on_inbound_stream(Stream stream) {
  stream.reset();
}
bool ConnectionHandler::keep_alive() const {
  return false;
}

void NetworkBehaviour::set_waker(std::function<void()>) {}
bool NetworkBehaviour::protects(const PeerId&) const {
  return false;
}

bool NetworkBehaviour::takes_inbound(std::string_view) const {
  return false;
}
std::expected<std::vector<Multiaddr>, Denied> NetworkBehaviour::handle_pending_outbound_connection(
    ConnectionId, const std::optional<PeerId>&, std::span<const Multiaddr>) {
  return std::vector<Multiaddr>{};
}
std::expected<std::unique_ptr<ConnectionHandler>, Denied> NetworkBehaviour::handle_established_connection(
    const EstablishedConnection&) {
  // Null accepts the connection without a handler; BehaviourSet leaves it out of the set it
  // builds.
  return nullptr;
}
void NetworkBehaviour::on_swarm_event(const FromSwarm&) {}

// --- HandlerSet ---

bool HandlerSet::supports(std::string_view protocol) const {
  return std::ranges::any_of(handlers_, [&](const auto& h) { return h->supports(protocol); });
}

void HandlerSet::on_inbound_stream(Stream stream) {
  for (const auto& h : handlers_) {
    // The first match takes the stream, so of two handlers for one protocol the later is not
    // offered it. The return is needed because the stream has been moved away.
    if (h->supports(stream.protocol())) {
      h->on_inbound_stream(std::move(stream));
      return;
    }
  }
  stream.reset();
}

bool HandlerSet::keep_alive() const {
  return std::ranges::any_of(handlers_, [](const auto& h) { return h->keep_alive(); });
}

// --- BehaviourSet ---

void BehaviourSet::set_waker(std::function<void()> wake) {
  for (auto* member : places_) {
    if (member) member->set_waker(wake);
  }
}

bool BehaviourSet::takes_inbound(std::string_view protocol) const {
  return std::ranges::any_of(places_, [&](const auto* m) { return m && m->takes_inbound(protocol); });
}

bool BehaviourSet::protects(const PeerId& peer) const {
  return std::ranges::any_of(places_, [&](const auto* m) { return m && m->protects(peer); });
}

std::expected<std::vector<Multiaddr>, Denied> BehaviourSet::handle_pending_outbound_connection(
    ConnectionId id, const std::optional<PeerId>& peer, std::span<const Multiaddr> addresses) {
  std::vector<Multiaddr> joined;
  for (auto* member : places_) {
    if (!member) continue;
    auto offered = member->handle_pending_outbound_connection(id, peer, addresses);
    // A denial discards the addresses already gathered, and later members are not asked.
    if (!offered) return std::unexpected(std::move(offered.error()));
    joined.insert(joined.end(), std::make_move_iterator(offered->begin()),
                  std::make_move_iterator(offered->end()));
  }
  return joined;
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> BehaviourSet::handle_established_connection(
    const EstablishedConnection& connection) {
  std::vector<std::unique_ptr<ConnectionHandler>> handlers;
  for (auto* member : places_) {
    if (!member) continue;
    auto handler = member->handle_established_connection(connection);
    // Handlers built by earlier members are destroyed on this return, so what their constructors
    // registered must be undone by their destructors, as AutonatHandler does with its link.
    if (!handler) return std::unexpected(std::move(handler.error()));
    if (*handler) handlers.push_back(std::move(*handler));
  }
  return std::make_unique<HandlerSet>(std::move(handlers));
}

void BehaviourSet::on_swarm_event(const FromSwarm& event) {
  for (auto* member : places_) {
    if (member) member->on_swarm_event(event);
  }
}

std::optional<ToSwarm> BehaviourSet::poll() {
  // Starts from the first place on each call, so a later member gets its turn only when those
  // before it have nothing.
  for (std::size_t place = 0; place < places_.size(); ++place) {
    if (!places_[place]) continue;
    auto action = places_[place]->poll();
    if (!action) continue;
    if (auto* generated = std::get_if<GenerateEvent>(&*action)) {
      // `place` tells relabel_ which member the event came from; other actions pass through
      // unchanged.
      generated->event = relabel_(place, std::move(generated->event));
    }
    return action;
  }
  return std::nullopt;
}

}  // namespace libp2p

#pragma once
// How a swarm and the protocols it runs meet. A behaviour decides about
// connections (refuses one, offers addresses to dial), is told what happens
// to them, and asks the swarm for work when polled; for each connection it
// keeps, it gives the swarm a handler that serves that connection.
//
// Behaviours, handlers and what they are given live on the swarm's executor
// and are called only from it.

#include <any>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "libp2p/connection.hpp"
#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"

namespace libp2p {

// One connection (or the dial that may become one); unique within the process.
struct ConnectionId {
  std::uint64_t value = 0;
  static ConnectionId next();
  friend auto operator<=>(const ConnectionId&, const ConnectionId&) = default;
};

// One listener of a swarm; unique within the process.
struct ListenerId {
  std::uint64_t value = 0;
  static ListenerId next();
  friend auto operator<=>(const ListenerId&, const ListenerId&) = default;
};

// True when some component of `address` is /p2p-circuit: it goes through a relay.
bool is_relayed(const Multiaddr& address);

// Who made a connection and between which addresses. For an outbound
// connection the remote address is the one dialled.
struct ConnectedPoint {
  Direction direction = Direction::Outbound;
  Multiaddr local_address;
  Multiaddr remote_address;
};

// Why a dial did not lead to a connection.
struct DialError {
  enum class Kind {
    LocalPeerId,  // the peer dialled is this node
    NoAddresses,  // nothing to dial: no address given and none offered
    Condition,    // the dial's condition did not hold (already connected or dialling)
    Denied,       // a behaviour refused it; detail says why
    Transport,    // every address failed; attempts says how
    Aborted,      // the swarm went away first
  };
  Kind kind = Kind::Transport;
  std::string detail;
  std::vector<std::pair<Multiaddr, Error>> attempts;

  std::string to_string() const;
};

// What a behaviour is told about connections and listeners, in the order they happen.
struct ConnectionEstablished {
  ConnectionId id;
  PeerId peer;
  ConnectedPoint endpoint;
  std::size_t other_established = 0;  // further connections to the same peer
};
struct ConnectionClosed {
  ConnectionId id;
  PeerId peer;
  ConnectedPoint endpoint;
  std::size_t remaining_established = 0;
  std::optional<Error> cause;  // why it ended, when not closed by this node
};
struct DialFailure {
  ConnectionId id;
  std::optional<PeerId> peer;
  DialError error;
};
// An inbound connection that failed its upgrade or was refused.
struct ListenFailure {
  ConnectionId id;
  Multiaddr remote_address;  // empty when the upgrade failed before it was known
  std::string error;
};
struct NewListenAddr {
  ListenerId listener;
  Multiaddr address;
};
struct ListenerClosed {
  ListenerId listener;
  std::vector<Multiaddr> addresses;
  std::optional<Error> reason;  // the error that ended it; none when it was closed on purpose
};
// An address this node may be reachable at, as a peer saw it.
struct NewExternalAddrCandidate {
  Multiaddr address;
};
// An address this node is known to be reachable at; the swarm keeps it.
struct ExternalAddrConfirmed {
  Multiaddr address;
};
using FromSwarm =
    std::variant<ConnectionEstablished, ConnectionClosed, DialFailure, ListenFailure, NewListenAddr,
                 ListenerClosed, NewExternalAddrCandidate, ExternalAddrConfirmed>;

// A behaviour turning a connection or a dial away.
struct Denied {
  std::string reason;
};

// When a dial to a known peer goes ahead.
enum class PeerCondition { Always, Disconnected, NotDialing, DisconnectedAndNotDialing };

struct DialOpts {
  std::optional<PeerId> peer;
  std::vector<Multiaddr> addresses;
  PeerCondition condition = PeerCondition::Always;
  // Whether behaviours are asked for further addresses.
  bool extend_addresses = true;
  ConnectionId id = ConnectionId::next();

  // One address; its peer is the one a final /p2p component names.
  static DialOpts to_address(Multiaddr address);
  // A peer, at addresses the behaviours offer, unless it is connected or being dialled.
  static DialOpts to_peer(PeerId peer);
};

// What a behaviour asks of the swarm.
struct GenerateEvent {
  std::any event;  // the behaviour's own event type
};
struct Dial {
  DialOpts options;
};
struct CloseConnection {
  PeerId peer;
  std::optional<ConnectionId> only;  // every connection to the peer when unset
};
// A candidate is passed on to every behaviour.
using ToSwarm = std::variant<GenerateEvent, Dial, CloseConnection, NewExternalAddrCandidate>;

// A connection whose peer is proven, as a behaviour and its handler see it.
struct EstablishedConnection {
  ConnectionId id;
  PeerId peer;
  ConnectedPoint endpoint;
  Connection connection;                     // to open streams on
  std::function<void()> keep_alive_changed;  // for the handler, when its keep_alive() may have changed
};

// Serves one connection for one behaviour. It reports to the behaviour that
// made it through whatever that behaviour gave it, so what it has to say goes
// to that behaviour alone.
class ConnectionHandler {
 public:
  virtual ~ConnectionHandler() = default;
  // Whether inbound streams on `protocol` are for this handler.
  virtual bool supports(std::string_view protocol) const;
  // An inbound stream agreed on a protocol it supports; the handler owns it now.
  virtual void on_inbound_stream(Stream stream);
  // True while something (a request, a reservation) needs the connection even
  // when no stream is open. An idle connection closes after the swarm's idle time.
  virtual bool keep_alive() const;
};

// The handlers of several behaviours on one connection: an inbound stream goes
// to the first that supports its protocol; any of them keeps the connection alive.
class HandlerSet final : public ConnectionHandler {
 public:
  explicit HandlerSet(std::vector<std::unique_ptr<ConnectionHandler>> handlers)
      : handlers_(std::move(handlers)) {}
  bool supports(std::string_view protocol) const override;
  void on_inbound_stream(Stream stream) override;
  bool keep_alive() const override;

 private:
  std::vector<std::unique_ptr<ConnectionHandler>> handlers_;
};

class NetworkBehaviour {
 public:
  virtual ~NetworkBehaviour() = default;
  // `wake` makes the swarm poll again; given once, before anything else.
  virtual void set_waker(std::function<void()> wake);
  // Whether inbound streams on `protocol` may be agreed on this node's connections.
  virtual bool takes_inbound(std::string_view protocol) const;
  // Whether this behaviour needs the peer's connections now (a transfer
  // under way), so that the swarm keeps them when it must close some.
  virtual bool protects(const PeerId& peer) const;
  // An outbound dial about to start: addresses to try besides `addresses`, or a refusal.
  virtual std::expected<std::vector<Multiaddr>, Denied> handle_pending_outbound_connection(
      ConnectionId id, const std::optional<PeerId>& peer, std::span<const Multiaddr> addresses);
  // A connection, either way, once its peer is proven: the handler that serves
  // it for this behaviour (null for none), or a refusal, which closes it.
  virtual std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection);
  virtual void on_swarm_event(const FromSwarm& event);
  // The next thing this behaviour wants of the swarm, if any.
  virtual std::optional<ToSwarm> poll() = 0;
};

// Several behaviours acting as one, in a fixed order of places: a connection
// is refused as soon as one member refuses it; the addresses members offer are
// joined in order; their handlers form one HandlerSet; every member is told
// every event; polling returns the first member's action, its event relabelled.
class BehaviourSet : public NetworkBehaviour {
 public:
  // Turns the event of the member at `place` into the set's own event.
  using Relabel = std::function<std::any(std::size_t place, std::any event)>;
  explicit BehaviourSet(Relabel relabel) : relabel_(std::move(relabel)) {}

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  bool protects(const PeerId& peer) const override;
  std::expected<std::vector<Multiaddr>, Denied> handle_pending_outbound_connection(
      ConnectionId id, const std::optional<PeerId>& peer, std::span<const Multiaddr> addresses) override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 protected:
  // The next place: `member`, or null for an absent one, which is skipped. The
  // set does not own its members; they must outlive it.
  void add_place(NetworkBehaviour* member) { places_.push_back(member); }

 private:
  std::vector<NetworkBehaviour*> places_;
  Relabel relabel_;
};

}  // namespace libp2p

template <>
struct std::hash<libp2p::ConnectionId> {
  std::size_t operator()(const libp2p::ConnectionId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};
template <>
struct std::hash<libp2p::ListenerId> {
  std::size_t operator()(const libp2p::ListenerId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

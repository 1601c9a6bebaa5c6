#pragma once
// The swarm: one node's listeners, dials and connections over a transport,
// driven by one behaviour. Its owner takes events from poll() (or
// next_event()); behaviours act through what poll() carries out for them.
//
// A connection is established (transport, Noise, Yamux) within the establish
// time or fails. One on which no stream has been in use (upkeep streams such
// as pings and identify are not use) and no handler keeps anything alive for
// the idle time closes.
//
// Connections are shares of a table: past the high watermark the least
// valuable are closed down to the low one, and at the cap, or past one peer's
// share, the least valuable gives way to the newcomer. Least valuable first:
// from the address and then the peer holding the most connections, then the
// one used longest ago. Never closed this way: connections this node
// dialled, those with a stream in use, those to a peer a behaviour protects;
// nor, for the watermark, one younger than the grace period. A newcomer is
// refused only when nothing else can give way.
//
// The swarm and everything it runs belong to one executor (a strand when the
// io_context runs on several threads).

#include <any>
#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "libp2p/behaviour.hpp"
#include "libp2p/connection.hpp"
#include "libp2p/transport.hpp"

namespace crypto {
class RandomSource;
}

namespace libp2p {

namespace detail {
class SwarmCore;
}

// "/ipfs/ping/1.0.0", "/ipfs/id/1.0.0" and "/ipfs/id/push/1.0.0".
std::vector<std::string> default_upkeep_protocols();

struct SwarmConfig {
  std::chrono::milliseconds establish_timeout{10'000};
  std::chrono::milliseconds idle_timeout{60'000};
  std::chrono::milliseconds negotiation_timeout{10'000};  // of each stream's protocol
  // Inbound sockets: silence allowed before their first bytes, and upgrades
  // under way per remote address (see ConnectionOptions).
  std::chrono::milliseconds inbound_first_bytes_timeout{2'000};
  std::size_t max_pending_inbound_per_address = 8;
  // Established connections, both ways (see above). With
  // yamux.receive_budget the cap bounds the unread data of the node.
  std::size_t low_watermark = 64;
  std::size_t high_watermark = 96;
  std::size_t max_connections = 128;
  std::size_t max_connections_per_peer = 8;
  std::chrono::milliseconds grace_period{10'000};
  // Streams on these protocols are upkeep, not use: ping and identify.
  std::vector<std::string> upkeep_protocols = default_upkeep_protocols();
  yamux::Config yamux{};
  crypto::RandomSource* random = nullptr;  // for Noise; the system's when null; must outlive the swarm
};

// An event the behaviour generated, in its own type.
struct BehaviourEvent {
  std::any event;
};

// What the owner is told. ListenFailure is an inbound connection that failed,
// DialFailure an outbound one that failed after its dial had started.
using SwarmEvent = std::variant<BehaviourEvent, ConnectionEstablished, ConnectionClosed, ListenFailure,
                                DialFailure, NewListenAddr, ListenerClosed>;

class Swarm {
 public:
  Swarm(asio::any_io_executor executor, Identity identity, std::unique_ptr<Transport> transport,
        std::unique_ptr<NetworkBehaviour> behaviour, SwarmConfig config = {});
  // Closes every listener and connection; dials under way are abandoned.
  ~Swarm();
  Swarm(const Swarm&) = delete;
  Swarm& operator=(const Swarm&) = delete;

  const PeerId& local_peer_id() const;
  NetworkBehaviour& behaviour();
  asio::any_io_executor executor() const;

  // A new listener; its addresses arrive as NewListenAddr events.
  std::expected<ListenerId, Error> listen_on(const Multiaddr& address);
  // Closes a listener; ListenerClosed follows. False for an unknown id.
  bool remove_listener(ListenerId id);
  // Starts a dial. A refusal comes back at once (and the behaviour is told);
  // later failures arrive as DialFailure events.
  std::expected<void, DialError> dial(DialOpts options);
  bool is_connected(const PeerId& peer) const;
  // Closes every connection to `peer`; ConnectionClosed events follow.
  void disconnect(const PeerId& peer);
  // Confirms an address this node is reachable at; the behaviour is told once per address.
  void add_external_address(const Multiaddr& address);
  const std::vector<Multiaddr>& external_addresses() const;

  // The next event when one is ready, carrying out meanwhile whatever the behaviour asks.
  std::optional<SwarmEvent> poll();
  // `wake` runs on the executor whenever poll() may have something new.
  void set_waker(std::function<void()> wake);
  // poll(), waiting until there is an event.
  asio::awaitable<SwarmEvent> next_event();

 private:
  std::shared_ptr<detail::SwarmCore> core_;
};

}  // namespace libp2p

// The swarm: listeners, dials and connections, each run by a coroutine of its
// own on the swarm's executor, reporting to the behaviour and queueing events
// for the owner.
//
// Sections:
//   SwarmCore      - the state every coroutine shares
//   listening      - listeners and their inbound connections
//   dialling       - the checks before a dial, then its attempts one address at a time
//   connections    - establishing, serving inbound streams, the idle watch, closing
//   the table      - which connections give way when it is full
//   Swarm          - the public handle

#include "libp2p/swarm.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <deque>
#include <map>
#include <unordered_map>

#include "libp2p/event.hpp"
#include "libp2p/identify.hpp"
#include "libp2p/ping.hpp"

namespace libp2p {

std::vector<std::string> default_upkeep_protocols() {
  return {ping::PROTOCOL, identify::PROTOCOL, identify::PUSH_PROTOCOL};
}

namespace detail {

using Clock = std::chrono::steady_clock;

// What the swarm knows of one established connection. The table and the coroutines serve and
// watch_idle share it, so it outlives its removal from the table until both coroutines are done.
struct ConnectionEntry {
  ConnectionEntry(ConnectionId id, PeerId peer, ConnectedPoint endpoint, Connection connection,
                  const asio::any_io_executor& executor)
      : id(id),
        peer(std::move(peer)),
        endpoint(std::move(endpoint)),
        connection(std::move(connection)),
        activity(executor) {}

  // Streams in use changed: while there are any, and when the last one goes, the connection is used now.
  void count_use() {
    const std::size_t now_in_use = connection.stats().streams_in_use;
    // The earlier count is tested too, so that the end of the last stream also starts the idle
    // time afresh: going from 2 to 0 renews last_use, while a change that finds 0 and leaves 0
    // doesn't.
    if (now_in_use > 0 || in_use > 0) last_use = Clock::now();
    in_use = now_in_use;
  }

  ConnectionId id;
  PeerId peer;
  ConnectedPoint endpoint;
  Connection connection;
  // Null until the behaviour has accepted the connection and again after finish, hence the tests
  // before it is used.
  std::unique_ptr<ConnectionHandler> handler;
  Event activity;        // streams opened or closed, a handler's keep-alive changed, the connection ended
  // Set while the entry is still in the table. It takes the connection out of the counts against
  // the limits at once, and makes finish report the end without a cause.
  bool closing = false;  // closed by this node
  Clock::time_point established_at = Clock::now();
  // Initialised from established_at, which must therefore be declared before it; a connection
  // never used is idle from the moment it was established.
  Clock::time_point last_use = established_at;
  std::size_t in_use = 0;  // streams in use, as last counted
};

// Whether connections younger than the grace period may give way.
enum class Young { Spared, Closable };

// The addresses gather as the transport announces them and are handed back in ListenerClosed when
// the listener ends.
struct ListenerEntry {
  std::unique_ptr<TransportListener> listener;
  std::vector<Multiaddr> addresses;
};

// Owned jointly by the Swarm handle and the coroutines it spawns, each of which holds a self
// pointer while it runs. The callbacks given to the behaviour, the connections and the timer hold
// it weakly, so they don't keep it alive.
class SwarmCore : public std::enable_shared_from_this<SwarmCore> {
 public:
  // The members are initialised in the order of their declaration: local_peer_ reads identity_ and
  // ready_ reads executor_, since the parameters have been moved from by then.
  SwarmCore(asio::any_io_executor executor, Identity identity, std::unique_ptr<Transport> transport,
            std::unique_ptr<NetworkBehaviour> behaviour, SwarmConfig config)
      : executor_(std::move(executor)),
        identity_(std::move(identity)),
        local_peer_(PeerId::from_ed25519(identity_->public_key())),
        transport_(std::move(transport)),
        behaviour_(std::move(behaviour)),
        config_(config),
        ready_(executor_) {}

  // Separate from the constructor because weak_from_this gives an empty pointer until a shared_ptr
  // owns the object.
  void start() {
    behaviour_->set_waker([weak = weak_from_this()] {
      if (auto core = weak.lock()) core->wake();
    });
  }

  // Starts the closing and returns without waiting. Setting closed_ first silences the events that
  // would follow; the coroutines then see their listener or connection end, remove their own
  // entries and let go of the core.
  void shut_down() {
    closed_ = true;
    trim_timer_.reset();
    for (auto& [id, entry] : listeners_) entry->listener->close();
    for (auto& [id, entry] : connections_) {
      entry->closing = true;
      entry->connection.close();
    }
  }

  std::expected<ListenerId, Error> listen_on(const Multiaddr& address);
  bool remove_listener(ListenerId id);
  std::expected<void, DialError> dial(DialOpts options);
  void disconnect(const PeerId& peer, std::optional<ConnectionId> only);
  std::optional<SwarmEvent> poll();

  void add_external_address(const Multiaddr& address) {
    // An address already known is ignored, so the behaviour hears of each one once.
    if (closed_ || std::ranges::find(external_, address) != external_.end()) return;
    external_.push_back(address);
    behaviour_->on_swarm_event(FromSwarm(ExternalAddrConfirmed{address}));
    wake();
  }

  // Counts connections that are closing too, as they stay in the table until serve ends. A dial on
  // condition of being disconnected is thus refused until the old connection is really gone.
  bool is_connected(const PeerId& peer) const {
    return std::ranges::any_of(connections_, [&](const auto& c) { return c.second->peer == peer; });
  }

  // Serves both ways of driving the swarm: ready_ resumes a pending next_event, and waker_ tells
  // an owner that calls poll itself.
  void wake() {
    ready_.notify();
    if (waker_) waker_();
  }

  asio::any_io_executor executor_;
  Identity identity_;
  PeerId local_peer_;
  std::unique_ptr<Transport> transport_;
  std::unique_ptr<NetworkBehaviour> behaviour_;
  SwarmConfig config_;
  Event ready_;
  std::function<void()> waker_;
  std::vector<Multiaddr> external_;

 private:
  // Tells the behaviour, then queues the same event for the owner.
  template <class E>
  void report(E event) {
    // Nothing is reported after shutdown. Before it, the behaviour hears of an event ahead of the
    // owner, so its state is up to date when the owner reacts.
    if (closed_) return;
    behaviour_->on_swarm_event(FromSwarm(event));
    events_.emplace_back(std::move(event));
    wake();
  }

  ConnectionOptions connection_options() {
    ConnectionOptions options;
    options.handshake_timeout = config_.establish_timeout;
    options.negotiation_timeout = config_.negotiation_timeout;
    options.inbound_first_bytes_timeout = config_.inbound_first_bytes_timeout;
    options.max_pending_inbound_per_address = config_.max_pending_inbound_per_address;
    options.yamux = config_.yamux;
    options.random = config_.random;
    // Asked about a protocol when the core may already be gone or shut down, and then answers no.
    // The weak pointer avoids the core owning a transport whose options own the core.
    options.supports = [weak = weak_from_this()](std::string_view protocol) {
      auto core = weak.lock();
      return core && !core->closed_ && core->behaviour_->takes_inbound(protocol);
    };
    // Carries its own copy of the list, so it needs nothing from the core.
    options.upkeep = [upkeep = config_.upkeep_protocols](std::string_view protocol) {
      return std::ranges::find(upkeep, protocol) != upkeep.end();
    };
    return options;
  }

  // Includes closing connections. establish calls it before inserting the new entry and finish
  // after erasing the old one, so in both the result is the number of other connections to the
  // peer.
  std::size_t connections_to(const PeerId& peer) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(connections_, [&](const auto& c) { return c.second->peer == peer; }));
  }

  // Connections not being closed, of those `among` picks.
  template <class Among>
  std::size_t open_among(Among among) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        connections_, [&](const auto& c) { return !c.second->closing && among(*c.second); }));
  }

  // A dial without a known peer is stored as nullopt, which equals no peer and so doesn't count
  // here.
  bool dialling(const PeerId& peer) const {
    return std::ranges::any_of(dials_, [&](const auto& d) { return d.second == peer; });
  }

  // For dials turned down before they start. The behaviour gets a DialFailure, but no event is
  // queued for the owner, who has the error as the return value.
  std::expected<void, DialError> refuse(const DialOpts& options, DialError error) {
    if (!closed_) behaviour_->on_swarm_event(FromSwarm(DialFailure{options.id, options.peer, error}));
    return std::unexpected(std::move(error));
  }

  std::vector<Multiaddr> addresses_to_dial(const DialOpts& options, std::vector<Multiaddr> offered) const;
  asio::awaitable<void> run_listener(std::shared_ptr<SwarmCore> self, ListenerId id,
                                     std::shared_ptr<ListenerEntry> entry);
  asio::awaitable<void> run_dial(std::shared_ptr<SwarmCore> self, ConnectionId id, std::optional<PeerId> peer,
                                 std::vector<Multiaddr> addresses);
  void establish(ConnectionId id, Connection connection, ConnectedPoint endpoint);
  void refuse_connection(ConnectionId id, const PeerId& peer, const ConnectedPoint& endpoint, DialError why);
  asio::awaitable<void> serve(std::shared_ptr<SwarmCore> self, std::shared_ptr<ConnectionEntry> entry);
  asio::awaitable<void> watch_idle(std::shared_ptr<SwarmCore> self, std::shared_ptr<ConnectionEntry> entry);
  void finish(const std::shared_ptr<ConnectionEntry>& entry);
  void close_entry(ConnectionEntry& entry);

  bool make_room(const PeerId& peer);
  template <class Among>
  bool close_least_valuable(Among among);
  template <class Among>
  std::vector<std::shared_ptr<ConnectionEntry>> closable(Among among, Young young) const;
  bool is_protected(const ConnectionEntry& entry) const;
  void trim();
  void trim_later();

  static bool kept_alive(const ConnectionEntry& entry) {
    return entry.handler && entry.handler->keep_alive();
  }
  // Decides whether the idle time runs. It isn't the same as is_protected: a connection that a
  // handler keeps alive doesn't idle out, yet can still be closed to make room.
  static bool busy(const ConnectionEntry& entry) { return entry.in_use > 0 || kept_alive(entry); }

  std::map<ListenerId, std::shared_ptr<ListenerEntry>> listeners_;
  std::map<ConnectionId, std::shared_ptr<ConnectionEntry>> connections_;
  // Dials under way, from the moment dial accepts them until an address connects or the attempts
  // end.
  std::map<ConnectionId, std::optional<PeerId>> dials_;
  std::deque<SwarmEvent> events_;
  std::optional<asio::steady_timer> trim_timer_;
  bool trimming_ = false;  // past the high watermark, not yet down to the low one
  bool closed_ = false;
};

// --- listening ---

std::expected<ListenerId, Error> SwarmCore::listen_on(const Multiaddr& address) {
  auto listener = transport_->listen(address, identity_, connection_options());
  if (!listener) return std::unexpected(listener.error());
  const auto id = ListenerId::next();
  auto entry = std::make_shared<ListenerEntry>();
  entry->listener = std::move(*listener);
  listeners_.emplace(id, entry);
  // The coroutine's pointer to the core keeps it alive until the listener ends, even when the
  // Swarm is destroyed before that.
  asio::co_spawn(executor_, run_listener(shared_from_this(), id, std::move(entry)), asio::detached);
  return id;
}

// Just closes the listener. The entry goes, and ListenerClosed is reported, when run_listener
// receives the end, so a second call before that still returns true.
bool SwarmCore::remove_listener(ListenerId id) {
  const auto it = listeners_.find(id);
  if (it == listeners_.end()) return false;
  it->second->listener->close();
  return true;
}

asio::awaitable<void> SwarmCore::run_listener([[maybe_unused]] std::shared_ptr<SwarmCore> self, ListenerId id,
                                              std::shared_ptr<ListenerEntry> entry) {
  for (;;) {
    auto event = co_await entry->listener->next();
    if (auto* added = std::get_if<NewAddress>(&event)) {
      entry->addresses.push_back(added->address);
      report(NewListenAddr{id, std::move(added->address)});
    } else if (auto* incoming = std::get_if<Incoming>(&event)) {
      // After shutdown the loop keeps reading, dropping new connections, until the listener
      // reports its end.
      if (closed_) continue;
      if (incoming->connection) {
        auto& connection = *incoming->connection;
        // Read before the connection is moved into establish.
        ConnectedPoint endpoint{Direction::Inbound, connection.local_address(), connection.remote_address()};
        establish(ConnectionId::next(), std::move(connection), std::move(endpoint));
      } else {
        // The failed attempt gets a connection id of its own, though no connection with that id
        // will exist.
        report(ListenFailure{ConnectionId::next(), {}, incoming->connection.error().to_string()});
      }
    } else {
      // Erasing drops the table's share of the entry; the coroutine's own keeps the addresses for
      // the report.
      listeners_.erase(id);
      auto& ended = std::get<ListenerEnded>(event);
      report(ListenerClosed{id, std::move(entry->addresses), std::move(ended.reason)});
      co_return;
    }
  }
}

// --- dialling ---

// The caller's addresses, then those offered; without repeats, direct ones
// before relayed ones, each naming the peer (one naming another peer is left out).
std::vector<Multiaddr> SwarmCore::addresses_to_dial(const DialOpts& options,
                                                    std::vector<Multiaddr> offered) const {
  std::vector<Multiaddr> all = options.addresses;
  if (options.extend_addresses) all.insert(all.end(), offered.begin(), offered.end());
  std::vector<Multiaddr> out;
  // Addresses are completed with the peer before the comparison, so that two spellings of one
  // address meet. For peer P, an address without a peer gains P, the same address already naming P
  // is then a repeat, and one naming Q is skipped: one is left.
  for (auto& address : all) {
    if (options.peer) {
      const auto named = address.peer_id();
      if (!named) {
        address = address.with(Component::p2p(*options.peer));
      } else if (*named != *options.peer) {
        continue;
      }
    }
    if (std::ranges::find(out, address) == out.end()) out.push_back(std::move(address));
  }
  // Stable, so within the direct and the relayed group the caller's addresses still come before
  // the offered ones.
  std::ranges::stable_partition(out, [](const Multiaddr& a) { return !is_relayed(a); });
  return out;
}

std::expected<void, DialError> SwarmCore::dial(DialOpts options) {
  if (closed_) return std::unexpected(DialError{DialError::Kind::Aborted, {}, {}});
  // The condition is checked just for a dial that names its peer; without one there is nothing to
  // compare with the table.
  if (options.peer) {
    if (*options.peer == local_peer_) return refuse(options, DialError{DialError::Kind::LocalPeerId, {}, {}});
    const bool connected = is_connected(*options.peer);
    const bool under_way = dialling(*options.peer);
    // For a peer with no connection but a dial under way, Disconnected holds, while NotDialing and
    // DisconnectedAndNotDialing fail and give a Condition error.
    bool holds = true;
    switch (options.condition) {
      case PeerCondition::Always:
        break;
      case PeerCondition::Disconnected:
        holds = !connected;
        break;
      case PeerCondition::NotDialing:
        holds = !under_way;
        break;
      case PeerCondition::DisconnectedAndNotDialing:
        holds = !connected && !under_way;
        break;
    }
    if (!holds) return refuse(options, DialError{DialError::Kind::Condition, {}, {}});
  }
  // The behaviour can veto the dial here or add addresses, which are used if the options extend
  // the caller's own.
  auto offered = behaviour_->handle_pending_outbound_connection(options.id, options.peer, options.addresses);
  if (!offered)
    return refuse(options, DialError{DialError::Kind::Denied, std::move(offered.error().reason), {}});
  auto addresses = addresses_to_dial(options, std::move(*offered));
  if (addresses.empty()) return refuse(options, DialError{DialError::Kind::NoAddresses, {}, {}});
  // Recorded before the coroutine starts, so a second dial made straight after this one already
  // sees the peer as being dialled.
  dials_.emplace(options.id, options.peer);
  asio::co_spawn(executor_, run_dial(shared_from_this(), options.id, options.peer, std::move(addresses)),
                 asio::detached);
  // Success means that the dial has begun. Its outcome arrives later as ConnectionEstablished or
  // DialFailure under the same id.
  return {};
}

asio::awaitable<void> SwarmCore::run_dial([[maybe_unused]] std::shared_ptr<SwarmCore> self, ConnectionId id,
                                          std::optional<PeerId> peer, std::vector<Multiaddr> addresses) {
  // Gathers the error of each address that failed; the DialFailure carries them in the order
  // tried.
  std::vector<std::pair<Multiaddr, Error>> attempts;
  for (const auto& address : addresses) {
    if (closed_) break;
    auto connection = co_await transport_->dial(address, identity_, connection_options());
    // The swarm may have shut down during the wait, so closed_ is tested again; a connection made
    // too late is not established.
    if (connection && !closed_) {
      // Removed first, so that the peer no longer counts as being dialled when the behaviour hears
      // of the connection.
      dials_.erase(id);
      ConnectedPoint endpoint{Direction::Outbound, connection->local_address(), address};
      establish(id, std::move(*connection), std::move(endpoint));
      co_return;
    }
    // The guard matters after a shutdown: a connection that succeeded too late holds no error to
    // read.
    if (!connection) attempts.emplace_back(address, connection.error());
  }
  dials_.erase(id);
  if (closed_) co_return;
  report(DialFailure{id, std::move(peer), DialError{DialError::Kind::Transport, {}, std::move(attempts)}});
}

// --- connections ---

void SwarmCore::establish(ConnectionId id, Connection connection, ConnectedPoint endpoint) {
  const PeerId peer = connection.remote_peer();
  // Room is made before the behaviour sees the connection, so one refused for the limits never
  // gets a handler. The one that gives way is already marked as closing and doesn't count, though
  // its entry remains for a while.
  if (!make_room(peer)) {
    connection.close();
    refuse_connection(id, peer, endpoint, DialError{DialError::Kind::Denied, "límite de conexiones", {}});
    return;
  }
  auto entry = std::make_shared<ConnectionEntry>(id, peer, endpoint, connection, executor_);
  // The connection stores touch, and the behaviour receives it as well. With a strong pointer the
  // entry would own the connection, whose callback would own the entry, and neither would be
  // freed.
  std::weak_ptr<ConnectionEntry> weak_entry = entry;
  auto touch = [weak_entry] {
    if (auto e = weak_entry.lock()) {
      e->count_use();
      e->activity.notify();
    }
  };
  EstablishedConnection context{id, peer, endpoint, connection, touch};
  auto handler = behaviour_->handle_established_connection(context);
  // The entry hasn't entered the table yet, so closing the connection and leaving is enough; no
  // ConnectionClosed follows for it.
  if (!handler) {
    connection.close();
    refuse_connection(id, peer, endpoint,
                      DialError{DialError::Kind::Denied, std::move(handler.error().reason), {}});
    return;
  }
  entry->handler = std::move(*handler);
  // Counted before the insertion so that the new connection isn't among the others, while the
  // insertion precedes the report so that is_connected is true for whoever handles the event.
  const std::size_t others = connections_to(peer);
  connections_.emplace(id, entry);
  entry->connection.on_streams_changed(touch);
  report(ConnectionEstablished{id, peer, std::move(endpoint), others});
  asio::co_spawn(executor_, serve(shared_from_this(), entry), asio::detached);
  asio::co_spawn(executor_, watch_idle(shared_from_this(), std::move(entry)), asio::detached);
  // Last, once the event is queued, so that a connection's ConnectionEstablished comes before its
  // ConnectionClosed even if trimming closes it.
  trim();
}

void SwarmCore::refuse_connection(ConnectionId id, const PeerId& peer, const ConnectedPoint& endpoint,
                                  DialError why) {
  // Each side hears of the refusal in its own terms: for an outbound one the DialFailure names the
  // peer, so that openers waiting for that peer can be resolved.
  if (endpoint.direction == Direction::Outbound) {
    report(DialFailure{id, peer, std::move(why)});
  } else {
    report(ListenFailure{id, endpoint.remote_address, why.to_string()});
  }
}

// Hands inbound streams to the handler until the connection ends.
asio::awaitable<void> SwarmCore::serve([[maybe_unused]] std::shared_ptr<SwarmCore> self,
                                       std::shared_ptr<ConnectionEntry> entry) {
  // Ends when accept_stream yields an error, whether this node, the peer or a fault ended the
  // connection. It is the one caller of finish, so each established connection is finished once.
  for (;;) {
    auto stream = co_await entry->connection.accept_stream();
    if (!stream) break;
    // Asked again at delivery, because a registration may have been withdrawn after the protocol
    // was negotiated.
    if (entry->handler && entry->handler->supports(stream->protocol())) {
      entry->handler->on_inbound_stream(std::move(*stream));
    } else {
      stream->reset();
    }
  }
  finish(entry);
}

// Closes the connection once no stream has been in use, and no handler has
// kept it alive, for the idle time; upkeep streams come and go meanwhile.
asio::awaitable<void> SwarmCore::watch_idle([[maybe_unused]] std::shared_ptr<SwarmCore> self,
                                            std::shared_ptr<ConnectionEntry> entry) {
  for (;;) {
    if (!entry->connection.is_open() || entry->closing) co_return;
    // While busy it waits with no deadline, as no time limit applies; a change in streams or
    // keep-alive brings it back to check everything anew.
    if (busy(*entry)) {
      co_await entry->activity.wait();
      continue;
    }
    // With an idle_timeout of 10 s and a last use 4 s ago, the deadline is set for 6 s. If a
    // stream is used meanwhile, last_use moves and the next pass works out a new remainder.
    const auto idle_for = Clock::now() - entry->last_use;
    if (idle_for >= config_.idle_timeout) {
      close_entry(*entry);
      co_return;
    }
    // The lambda holds a plain pointer, which is fine because the deadline lives for one pass of
    // the loop and the coroutine owns the entry for longer.
    Deadline deadline(executor_, config_.idle_timeout - idle_for,
                      [e = entry.get()] { e->activity.notify(); });
    co_await entry->activity.wait();
  }
}

void SwarmCore::finish(const std::shared_ptr<ConnectionEntry>& entry) {
  // Erased first, so the count in the report below is of the connections that remain.
  connections_.erase(entry->id);
  entry->connection.on_streams_changed({});
  // Destroying the handler lets it drop what it registered, such as the link of a StreamsHandler,
  // before the behaviour is told that the connection closed.
  entry->handler.reset();
  // Wakes watch_idle, which may be waiting without a deadline; it finds the connection closed and
  // ends, releasing its share of the entry.
  entry->activity.notify();
  std::optional<Error> cause;
  if (!entry->closing) cause = entry->connection.close_reason();
  report(ConnectionClosed{entry->id, entry->peer, entry->endpoint, connections_to(entry->peer),
                          std::move(cause)});
}

// The mark comes before the close so that finish knows this node did it. The entry isn't erased
// here, which lets callers do this while iterating over the table.
void SwarmCore::close_entry(ConnectionEntry& entry) {
  entry.closing = true;
  entry.connection.close();
}

void SwarmCore::disconnect(const PeerId& peer, std::optional<ConnectionId> only) {
  for (auto& [id, entry] : connections_) {
    // Without an id, the peer's connections are closed one and all; with one, just that
    // connection, and only if it belongs to the peer.
    if (entry->peer != peer || (only && *only != id)) continue;
    close_entry(*entry);
  }
}

// --- the table ---

// Room for one more connection to `peer`, within its share and the cap: the
// least valuable connection gives way. False when every one is protected.
bool SwarmCore::make_room(const PeerId& peer) {
  const auto of_peer = [&](const ConnectionEntry& e) { return e.peer == peer; };
  const auto any = [](const ConnectionEntry&) { return true; };
  // The share comes first because room made there counts for the cap as well. With a share of 2, a
  // cap of 10 and 10 open, a third connection to a peer closes one of its two; 9 are then open and
  // nobody else's gives way.
  if (open_among(of_peer) >= config_.max_connections_per_peer && !close_least_valuable(of_peer)) return false;
  if (open_among(any) >= config_.max_connections && !close_least_valuable(any)) return false;
  return true;
}

// Takes young connections too: a newcomer needs its place now and can't wait for a grace period.
// Returns false, closing nothing, when the candidates are all protected.
template <class Among>
bool SwarmCore::close_least_valuable(Among among) {
  auto candidates = closable(among, Young::Closable);
  if (candidates.empty()) return false;
  close_entry(*candidates.front());
  return true;
}

// Connections this node dialled, those with streams in use and those to a peer the behaviour
// protects don't give way. The last is how a PeerProtection reaches the swarm.
bool SwarmCore::is_protected(const ConnectionEntry& entry) const {
  return entry.endpoint.direction == Direction::Outbound || entry.in_use > 0 ||
         behaviour_->protects(entry.peer);
}

namespace {

// The host an address reaches (a relay's for a relayed one), as a key.
std::string host_key(const Multiaddr& address) {
  // Uses the first component alone, so connections from one host through different ports share a
  // key. The leading protocol byte keeps equal bytes of different kinds of address apart.
  // Addresses without components share the empty key.
  if (address.components().empty()) return {};
  const auto& first = address.components().front();
  std::string key(1, static_cast<char>(first.protocol));
  key.append(first.value.begin(), first.value.end());
  return key;
}

}  // namespace

// The unprotected open connections `among` picks, least valuable first: those
// a handler keeps alive last; before them, those from the address holding the
// most connections, then from the peer holding the most, then the one used
// longest ago.
template <class Among>
std::vector<std::shared_ptr<ConnectionEntry>> SwarmCore::closable(Among among, Young young) const {
  // Counted over the whole table apart from closing entries, including protected ones and those
  // `among` leaves out, so a host's weight reflects what it really holds.
  std::unordered_map<std::string, std::size_t> per_host;
  std::unordered_map<PeerId, std::size_t> per_peer;
  for (const auto& [id, entry] : connections_) {
    if (entry->closing) continue;
    ++per_host[host_key(entry->endpoint.remote_address)];
    ++per_peer[entry->peer];
  }
  struct Ranked {
    std::shared_ptr<ConnectionEntry> entry;
    bool kept_alive;
    std::size_t host_holds, peer_holds;
  };
  std::vector<Ranked> ranked;
  const auto now = Clock::now();
  for (const auto& [id, entry] : connections_) {
    if (entry->closing || !among(*entry) || is_protected(*entry)) continue;
    // The grace period runs from establishment, not from last use, so being used doesn't make a
    // connection young again.
    if (young == Young::Spared && now - entry->established_at < config_.grace_period) continue;
    ranked.push_back({entry, kept_alive(*entry), per_host[host_key(entry->endpoint.remote_address)],
                      per_peer[entry->peer]});
  }
  std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
    // Puts a before b when b is the one kept alive. For A from a host holding 3, B from a host
    // holding 1, and C kept alive from a host holding 3, the order is A, B, C: the host decides
    // between A and B, and keep-alive puts C last.
    if (a.kept_alive != b.kept_alive) return b.kept_alive;
    if (a.host_holds != b.host_holds) return a.host_holds > b.host_holds;
    if (a.peer_holds != b.peer_holds) return a.peer_holds > b.peer_holds;
    if (a.entry->last_use != b.entry->last_use) return a.entry->last_use < b.entry->last_use;
    // Ids settle what is left, so the order doesn't depend on how the sort treats equals.
    return a.entry->id < b.entry->id;
  });
  std::vector<std::shared_ptr<ConnectionEntry>> out;
  for (auto& r : ranked) out.push_back(std::move(r.entry));
  return out;
}

// Once past the high watermark, closes the least valuable connections down to
// the low one, sparing young ones; while that is not enough and some were
// spared, goes on once the grace period has passed.
void SwarmCore::trim() {
  if (closed_) return;
  const auto any = [](const ConnectionEntry&) { return true; };
  std::size_t open = open_among(any);
  // Two marks keep the swarm from trimming at each new connection. With a low mark of 80 and a
  // high one of 100, 101 open connections go down to 80, and nothing more is closed until 100 is
  // passed again.
  if (open > config_.high_watermark) trimming_ = true;
  if (!trimming_) return;
  // The ranking is made once; the counts per host and peer aren't renewed as connections close
  // during this pass.
  for (const auto& entry : closable(any, Young::Spared)) {
    if (open <= config_.low_watermark) break;
    close_entry(*entry);
    --open;
  }
  // Entries just closed no longer appear in closable, so anything found here was spared for its
  // youth. If nothing is found, the rest is protected and trimming stops until the high mark is
  // passed again, instead of waking for nothing.
  trimming_ = open > config_.low_watermark && !closable(any, Young::Closable).empty();
  if (trimming_) trim_later();
}

void SwarmCore::trim_later() {
  // One timer at a time: connections arriving while it is pending neither postpone it nor add
  // another.
  if (trim_timer_) return;
  // A full grace period from now is enough for the connections spared in this pass to outgrow it.
  trim_timer_.emplace(executor_, config_.grace_period);
  trim_timer_->async_wait([weak = weak_from_this()](const asio::error_code& ec) {
    auto core = weak.lock();
    // The error is set when shut_down destroys the timer, which cancels the wait.
    if (ec || !core) return;
    // Cleared before trimming, otherwise trim_later would take the timer for pending and not set
    // the next one.
    core->trim_timer_.reset();
    core->trim();
  });
}

std::optional<SwarmEvent> SwarmCore::poll() {
  for (;;) {
    // Queued events go first, and are still handed out after a shutdown; the behaviour, by
    // contrast, is no longer polled then.
    if (!events_.empty()) {
      auto event = std::move(events_.front());
      events_.pop_front();
      return event;
    }
    if (closed_) return std::nullopt;
    auto action = behaviour_->poll();
    if (!action) return std::nullopt;
    // Goes straight to the owner without passing through events_, since the behaviour made it and
    // needn't be told.
    if (auto* generated = std::get_if<GenerateEvent>(&*action))
      return BehaviourEvent{std::move(generated->event)};
    // Dials and closings may queue events at once, so the loop goes back to look at the queue. The
    // result of dial is dropped because a refusal has already reached the behaviour as a
    // DialFailure.
    if (auto* dial_action = std::get_if<Dial>(&*action)) {
      (void)dial(std::move(dial_action->options));
    } else if (auto* close = std::get_if<CloseConnection>(&*action)) {
      disconnect(close->peer, close->only);
    } else if (auto* candidate = std::get_if<NewExternalAddrCandidate>(&*action)) {
      // A candidate is passed back to the behaviour and not stored; an address joins external_
      // through add_external_address alone.
      behaviour_->on_swarm_event(FromSwarm(std::move(*candidate)));
    }
  }
}

}  // namespace detail

// --- Swarm ---

Swarm::Swarm(asio::any_io_executor executor, Identity identity, std::unique_ptr<Transport> transport,
             std::unique_ptr<NetworkBehaviour> behaviour, SwarmConfig config)
    : core_(std::make_shared<detail::SwarmCore>(std::move(executor), std::move(identity),
                                                std::move(transport), std::move(behaviour), config)) {
  core_->start();
}

// The coroutines still running hold the core, so it may outlive this handle until they have wound
// down.
Swarm::~Swarm() {
  core_->shut_down();
}

const PeerId& Swarm::local_peer_id() const {
  return core_->local_peer_;
}
NetworkBehaviour& Swarm::behaviour() {
  return *core_->behaviour_;
}
asio::any_io_executor Swarm::executor() const {
  return core_->executor_;
}
std::expected<ListenerId, Error> Swarm::listen_on(const Multiaddr& address) {
  return core_->listen_on(address);
}
bool Swarm::remove_listener(ListenerId id) {
  return core_->remove_listener(id);
}
std::expected<void, DialError> Swarm::dial(DialOpts options) {
  return core_->dial(std::move(options));
}
bool Swarm::is_connected(const PeerId& peer) const {
  return core_->is_connected(peer);
}
void Swarm::disconnect(const PeerId& peer) {
  core_->disconnect(peer, std::nullopt);
}
void Swarm::add_external_address(const Multiaddr& address) {
  core_->add_external_address(address);
}
const std::vector<Multiaddr>& Swarm::external_addresses() const {
  return core_->external_;
}
std::optional<SwarmEvent> Swarm::poll() {
  return core_->poll();
}
void Swarm::set_waker(std::function<void()> wake) {
  core_->waker_ = std::move(wake);
}

asio::awaitable<SwarmEvent> Swarm::next_event() {
  // A pointer of its own keeps the core, and the event it waits on, alive if the Swarm is
  // destroyed in the meantime.
  auto core = core_;
  for (;;) {
    if (auto event = core->poll()) co_return std::move(*event);
    // A wake says that something may have changed, not that an event is ready, so the loop polls
    // again after it.
    co_await core->ready_.wait();
  }
}

}  // namespace libp2p

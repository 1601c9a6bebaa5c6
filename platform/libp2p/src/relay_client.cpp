// The relay client: its transport and its behaviour share one state on the
// swarm's executor. The transport asks the behaviour for a connection to the
// relay (the behaviour dials it through the swarm); the behaviour's handlers
// take the relay's stop streams and hand them to the listener of that relay.
//
// Sections:
//   ClientShared   - links to peers, dials wanted, listeners
//   channel        - a stream used as the byte channel of a relayed connection
//   listening      - reserving, renewing, and the circuits that come in
//   dialling       - CONNECT through the relay
//   Client         - the behaviour and its handlers

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <deque>
#include <map>

#include "dial_wait.hpp"
#include "libp2p/event.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/relay.hpp"

// g++ 12 takes the frames of some coroutines it inlines here for mismatched
// allocations; asio allocates and frees them with the same pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace libp2p::relay {

// Splits at the first p2p-circuit component. The part before it must name the relay's peer; the
// part after it is either empty, as for listening, or just the destination's peer id, as for
// dialling. So .../p2p/R/p2p-circuit/p2p/D gives relay R and destination D, and
// .../p2p/R/p2p-circuit sets ends_at_circuit.
std::optional<CircuitParts> split_circuit(const Multiaddr& address) {
  const auto& all = address.components();
  const auto circuit =
      std::ranges::find_if(all, [](const Component& c) { return c.protocol == Protocol::P2pCircuit; });
  if (circuit == all.end()) return std::nullopt;
  Multiaddr relay_address(std::vector<Component>(all.begin(), circuit));
  auto relay = relay_address.peer_id();
  if (!relay) return std::nullopt;
  Multiaddr after(std::vector<Component>(circuit + 1, all.end()));
  CircuitParts parts{std::move(relay_address), std::move(*relay), after.peer_id(), after.empty()};
  // Anything besides a lone peer id after the circuit is refused, including a second p2p-circuit.
  if (!parts.ends_at_circuit && (!parts.destination || after.components().size() != 1)) return std::nullopt;
  return parts;
}

std::string ClientEvent::debug_string() const {
  if (const auto* r = std::get_if<Reserved>(&event)) {
    return std::string(r->renewed ? "ReservationRenewed" : "ReservationAccepted") +
           " { relay: " + r->relay.to_string() + " }";
  }
  const auto& c = std::get<InboundCircuit>(event);
  return "InboundCircuitEstablished { relay: " + c.relay.to_string() + ", src: " + c.source.to_string() +
         " }";
}

namespace detail {

// Declared early because the two types refer to each other: ClientShared keeps weak pointers to
// the listeners, and a listener holds the shared state.
class ListenerCore;

Error relay_error(std::string detail) {
  return Error{ErrorKind::Relay, std::move(detail)};
}

// Kept alive by the transport, the Client, the handlers, the listeners and their coroutines, so it
// can outlast the Client. It has no lock and relies on its users running on the one executor.
struct ClientShared {
  ClientShared(asio::any_io_executor executor, std::unique_ptr<Transport> inner, ClientConfig config)
      : executor(std::move(executor)), inner(std::move(inner)), config(config) {}

  struct Link {
    PeerId peer;
    Connection connection;
    // True when the connection itself runs through a relay; direct_link then passes it over.
    bool relayed = false;
    // Called after the reservation count changes, so that the owner of the connection asks
    // ClientHandler::keep_alive again.
    std::function<void()> keep_alive_changed;
    // Listeners holding a reservation on this connection; above zero it keeps the connection
    // alive.
    std::size_t reservations = 0;
  };

  // Returns the first open link to the peer that does not itself pass through a relay, in
  // ConnectionId order. Closed links can still be in the map until their handler is destroyed,
  // hence the is_open test.
  std::optional<std::pair<ConnectionId, Connection>> direct_link(const PeerId& peer) const {
    for (const auto& [id, link] : links) {
      if (link.peer == peer && !link.relayed && link.connection.is_open())
        return std::pair(id, link.connection);
    }
    return std::nullopt;
  }

  void report(ClientEvent event) {
    // With the Client gone nobody polls the queue, so the event is dropped.
    if (gone) return;
    events.push_back(std::move(event));
    if (wake) wake();
  }

  // Called with +1 when a listener gets its first reservation and with -1 when that listener ends.
  // The link may have been removed in between, and then there is nothing left to count.
  void count_reservation(ConnectionId id, int change) {
    const auto it = links.find(id);
    if (it == links.end()) return;
    // Goes through a signed type so that -1 can be added to an unsigned count.
    it->second.reservations = static_cast<std::size_t>(static_cast<long>(it->second.reservations) + change);
    if (it->second.keep_alive_changed) it->second.keep_alive_changed();
  }

  // A direct connection to the relay: the one there is, or a new dial.
  asio::awaitable<std::expected<std::pair<ConnectionId, Connection>, Error>> relay_connection(
      const PeerId& relay, const Multiaddr& address, std::chrono::milliseconds limit);

  std::shared_ptr<ListenerCore> listener_on(ConnectionId id) const;
  void links_changed();

  asio::any_io_executor executor;
  std::unique_ptr<Transport> inner;
  ClientConfig config;
  std::map<ConnectionId, Link> links;
  // Filled by relay_connection and emptied by Client::poll, which passes the dials to the swarm.
  std::deque<DialOpts> wanted_dials;
  libp2p::detail::DialWaits waits;  // for a dial to a relay
  // Weak, so this list does not keep a listener alive; links_changed clears out the expired ones.
  std::vector<std::weak_ptr<ListenerCore>> listeners;
  std::deque<ClientEvent> events;
  std::function<void()> wake;
  // Set by ~Client. After that no new relay dial is queued and no event is recorded.
  bool gone = false;
};

// Reuses an open direct link, or else queues a dial and sleeps until on_swarm_event settles the
// wait, the limit passes or the Client is destroyed. The transport cannot dial by itself here,
// because the connection has to belong to the swarm.
asio::awaitable<std::expected<std::pair<ConnectionId, Connection>, Error>> ClientShared::relay_connection(
    const PeerId& relay, const Multiaddr& address, std::chrono::milliseconds limit) {
  if (auto link = direct_link(relay)) co_return std::move(*link);
  if (gone) co_return std::unexpected(Error{ErrorKind::Closed, "el nodo se detuvo"});
  // Registered before the dial is queued, so its outcome cannot arrive unnoticed.
  auto wait = waits.add(relay, executor);
  auto options = DialOpts::to_address(address);
  // If a dial to this relay is already running, the swarm refuses this one with a Condition error.
  // on_swarm_event ignores that error, and the earlier dial settles this wait as well.
  options.condition = PeerCondition::NotDialing;
  wanted_dials.push_back(std::move(options));
  if (wake) wake();
  bool timed_out = false;
  {
    // The inner block destroys the Deadline before `timed_out`, which its callback refers to, goes
    // away. Notifying `done` makes the loop check both flags again.
    Deadline deadline(executor, limit, [&timed_out, wait] {
      timed_out = true;
      wait->done.notify();
    });
    while (!wait->resolved && !timed_out) co_await wait->done.wait();
  }
  waits.remove(wait);
  // An outcome that arrived together with the timeout still counts, because `resolved` is tested
  // and not `timed_out`.
  if (!wait->resolved) {
    co_return std::unexpected(
        Error{ErrorKind::Timeout, "no se pudo conectar con el relé " + relay.to_string()});
  }
  if (wait->failure) {
    co_return std::unexpected(
        Error{ErrorKind::Io, "no se pudo conectar con el relé " + relay.to_string() + ": " + *wait->failure});
  }
  // The wait reports success or failure but carries no connection, so the link is looked up again.
  // It may have closed before this coroutine resumed, which gives the Closed error.
  if (auto link = direct_link(relay)) co_return std::move(*link);
  co_return std::unexpected(Error{ErrorKind::Closed, "la conexión con el relé se cerró"});
}

// --- channel ---

class StreamChannel final : public Channel {
 public:
  explicit StreamChannel(Stream stream) : stream_(std::move(stream)) {}
  asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer) override {
    co_return co_await stream_.read_some(buffer);
  }
  asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes) override {
    co_return co_await stream_.write(bytes);
  }
  // Closing the relayed connection resets the underlying stream, since that stream serves no other
  // purpose.
  void close() override { stream_.reset(); }

 private:
  Stream stream_;
};

// --- listening ---

class ListenerCore : public std::enable_shared_from_this<ListenerCore> {
 public:
  ListenerCore(std::shared_ptr<ClientShared> shared, Multiaddr address, CircuitParts parts, Identity identity,
               ConnectionOptions options)
      : shared_(std::move(shared)),
        address_(std::move(address)),
        parts_(std::move(parts)),
        identity_(std::move(identity)),
        options_(std::move(options)),
        ready_(shared_->executor),
        wake_(shared_->executor) {}

  // Separate from the constructor because shared_from_this needs an existing shared_ptr owner. The
  // pointer passed to the coroutine keeps the listener alive while it runs.
  void start() { asio::co_spawn(shared_->executor, run(shared_from_this()), asio::detached); }

  // Queued events are delivered before the end is reported. The queued ListenerEnded carries the
  // reason; later calls get one without it.
  asio::awaitable<ListenerEvent> next() {
    // Holds the object while this coroutine is suspended, even if the RelayListener is destroyed
    // meanwhile.
    auto self = shared_from_this();
    for (;;) {
      if (!queue_.empty()) {
        auto event = std::move(queue_.front());
        queue_.pop_front();
        co_return event;
      }
      if (ended_) co_return ListenerEnded{};
      co_await ready_.wait();
    }
  }

  // Ends without an error, unlike the failures that run reports.
  void close() { end(std::nullopt); }

  // The relay announced a circuit from `source` on the connection this listener reserved on.
  void incoming(Stream stream, PeerId source) {
    if (ended_) {
      stream.reset();
      return;
    }
    // Each circuit is upgraded in a coroutine of its own, so a slow handshake delays neither the
    // renewals nor other circuits.
    asio::co_spawn(shared_->executor, upgrade(shared_from_this(), std::move(stream), std::move(source)),
                   asio::detached);
  }

  // False until the relay has accepted the first reservation, and again once the listener has
  // ended.
  bool reserved_on(ConnectionId id) const { return !ended_ && reservation_ && *reservation_ == id; }
  void notify() { wake_.notify(); }

 private:
  void push(ListenerEvent event) {
    queue_.push_back(std::move(event));
    ready_.notify();
  }

  // Takes effect once: the first reason is the one reported, and later calls return at once.
  void end(std::optional<Error> reason) {
    if (ended_) return;
    ended_ = true;
    // Balances the +1 made in run; it must come before the reset, which forgets the connection id.
    if (reservation_) shared_->count_reservation(*reservation_, -1);
    reservation_.reset();
    push(ListenerEnded{std::move(reason)});
    // Wakes run from its wait so that it sees `ended_`, returns and lets go of its pointer to the
    // listener.
    wake_.notify();
  }

  asio::awaitable<void> run([[maybe_unused]] std::shared_ptr<ListenerCore> self);
  asio::awaitable<std::expected<HopMessage, Error>> reserve(Connection connection);
  asio::awaitable<void> upgrade([[maybe_unused]] std::shared_ptr<ListenerCore> self, Stream stream,
                                PeerId source);

  std::shared_ptr<ClientShared> shared_;
  Multiaddr address_;
  CircuitParts parts_;
  Identity identity_;
  ConnectionOptions options_;
  std::deque<ListenerEvent> queue_;
  // Signals next() that the queue has something to deliver.
  Event ready_;
  Event wake_;  // the relay connection ended, or the listener did
  // The connection that carries the reservation. Set on the first success and kept through
  // renewals.
  std::optional<ConnectionId> reservation_;
  bool ended_ = false;
};

// Finds the listener entitled to a circuit announced on this connection; null when none holds a
// reservation there.
std::shared_ptr<ListenerCore> ClientShared::listener_on(ConnectionId id) const {
  for (const auto& weak : listeners) {
    auto listener = weak.lock();
    if (listener && listener->reserved_on(id)) return listener;
  }
  return nullptr;
}

// Runs when a handler is destroyed. Every remaining listener is woken, and each checks for itself
// whether its own relay connection is still open.
void ClientShared::links_changed() {
  std::erase_if(listeners, [](const std::weak_ptr<ListenerCore>& weak) { return weak.expired(); });
  for (const auto& weak : listeners) {
    if (auto listener = weak.lock()) listener->notify();
  }
}

// RESERVE on a new hop stream; the relay's answer once it is OK.
asio::awaitable<std::expected<HopMessage, Error>> ListenerCore::reserve(Connection connection) {
  auto stream = co_await connection.open_stream(HOP_PROTOCOL);
  if (!stream) co_return std::unexpected(stream.error());
  HopMessage request;
  request.type = HopMessage::Type::Reserve;
  const auto bytes = encode(request);
  auto sent = co_await write_frame(*stream, bytes);
  if (!sent) co_return std::unexpected(sent.error());
  auto frame = co_await read_frame_within(*stream, MAX_MESSAGE_BYTES, shared_->config.reservation_timeout,
                                          "el relé no respondió a la reserva");
  // The stream serves one request and one answer, so it is reset before the result is examined,
  // timeout included.
  stream->reset();
  if (!frame) co_return std::unexpected(frame.error());
  auto answer = decode_hop(*frame);
  if (!answer || answer->type != HopMessage::Type::Status)
    co_return std::unexpected(relay_error("respuesta ilegible a la reserva"));
  // An answer without a status becomes Unused, which is not Ok and so counts as a refusal.
  const auto status = answer->status.value_or(Status::Unused);
  if (status != Status::Ok)
    co_return std::unexpected(relay_error("reserva rechazada (" + std::string(to_string(status)) + ")"));
  // run dereferences the reservation for its expiry time, so an OK without one has to be an error.
  if (!answer->reservation) co_return std::unexpected(relay_error("la respuesta no trae la reserva"));
  co_return std::move(*answer);
}

// Reserves, reports the address, renews at three quarters of each reservation's
// time, and ends with an error when a reservation fails or the relay goes.
asio::awaitable<void> ListenerCore::run([[maybe_unused]] std::shared_ptr<ListenerCore> self) {
  auto link = co_await shared_->relay_connection(parts_.relay, parts_.relay_address,
                                                 shared_->config.reservation_timeout);
  // close() can run while this coroutine is suspended, so `ended_` is tested again after each wait
  // before anything else is touched.
  if (ended_) co_return;
  if (!link) co_return end(link.error());
  const auto [id, connection] = std::move(*link);
  bool renewal = false;
  for (;;) {
    auto answer = co_await reserve(connection);
    if (ended_) co_return;
    if (!answer) co_return end(answer.error());
    // The reservation is counted and the address announced on the first round alone; end()
    // subtracts one, however many renewals there were.
    if (!renewal) {
      reservation_ = id;
      shared_->count_reservation(id, +1);
      push(NewAddress{address_});
    }
    shared_->report({Reserved{parts_.relay, renewal, answer->limit}});
    renewal = true;

    const auto now = std::chrono::system_clock::now();
    // The relay gives the expiry as seconds of wall-clock time since the Unix epoch.
    const auto expire =
        std::chrono::system_clock::time_point(std::chrono::seconds(answer->reservation->expire));
    // A time that has passed or is very near counts as one second, so renewals stay at least 0.75
    // seconds apart instead of turning into a tight loop.
    const auto left = std::max<std::chrono::system_clock::duration>(expire - now, std::chrono::seconds(1));
    // With 3600 seconds left, renewal comes after 2700. The moment is fixed on the steady clock,
    // so a later change of the system time does not shift it.
    const auto renew_at = std::chrono::steady_clock::now() + left * 3 / 4;
    // `wake_` also fires when an unrelated link goes, so waking up is no proof that the time has
    // come; the conditions are tested again.
    while (!ended_ && connection.is_open() && std::chrono::steady_clock::now() < renew_at) {
      Deadline deadline(
          shared_->executor,
          std::chrono::duration_cast<std::chrono::milliseconds>(renew_at - std::chrono::steady_clock::now()),
          [this] { wake_.notify(); });
      co_await wake_.wait();
    }
    if (ended_) co_return;
    // A lost relay connection ends the listener; it does not dial the relay again.
    if (!connection.is_open()) co_return end(Error{ErrorKind::Closed, "la conexión con el relé se cerró"});
  }
}

// Runs the inbound handshake over the circuit's stream and queues the outcome, whether a
// connection or an error. The remote address is the listening address with the source's peer id
// added.
asio::awaitable<void> ListenerCore::upgrade([[maybe_unused]] std::shared_ptr<ListenerCore> self,
                                            Stream stream, PeerId source) {
  const auto remote = address_.with(Component::p2p(source));
  std::unique_ptr<Channel> channel = std::make_unique<StreamChannel>(std::move(stream));
  auto connection =
      co_await Connection::upgrade_inbound(std::move(channel), identity_, address_, remote, options_);
  // The relay's word on who is calling is compared with the identity proved in the handshake.
  if (connection && connection->remote_peer() != source) {
    connection->close();
    connection =
        std::unexpected(Error{ErrorKind::PeerMismatch, "el circuito no viene de " + source.to_string()});
  }
  // Nothing is queued after ListenerEnded, so a circuit that finishes its handshake too late is
  // dropped.
  if (ended_) co_return;
  push(Incoming{std::move(connection)});
}

class RelayListener final : public TransportListener {
 public:
  explicit RelayListener(std::shared_ptr<ListenerCore> core) : core_(std::move(core)) {}
  // Dropping the last outside pointer would not stop the core, because run holds one of its own
  // and would go on renewing. Hence the explicit close.
  ~RelayListener() override { core_->close(); }
  asio::awaitable<ListenerEvent> next() override { co_return co_await core_->next(); }
  void close() override { core_->close(); }

 private:
  std::shared_ptr<ListenerCore> core_;
};

// --- dialling ---

asio::awaitable<std::expected<Connection, Error>> dial_circuit(std::shared_ptr<ClientShared> shared,
                                                               Multiaddr address, CircuitParts parts,
                                                               Identity identity, ConnectionOptions options) {
  // The same limit is used twice, once for reaching the relay and once for its answer, so the
  // whole can take longer than one handshake_timeout.
  auto link = co_await shared->relay_connection(parts.relay, parts.relay_address, options.handshake_timeout);
  if (!link) co_return std::unexpected(link.error());
  auto stream = co_await link->second.open_stream(HOP_PROTOCOL);
  if (!stream) co_return std::unexpected(stream.error());
  HopMessage request;
  request.type = HopMessage::Type::Connect;
  // ClientTransport::dial has made sure that there is a destination. The address list stays empty;
  // the relay gets just the peer id.
  request.peer = Peer{parts.destination->bytes(), {}};
  const auto bytes = encode(request);
  auto sent = co_await write_frame(*stream, bytes);
  if (!sent) co_return std::unexpected(sent.error());
  auto frame = co_await read_frame_within(*stream, MAX_MESSAGE_BYTES, options.handshake_timeout,
                                          "el relé no respondió al pedido de circuito");
  if (!frame) co_return std::unexpected(frame.error());
  auto answer = decode_hop(*frame);
  if (!answer || answer->type != HopMessage::Type::Status) {
    stream->reset();
    co_return std::unexpected(relay_error("respuesta ilegible al pedido de circuito"));
  }
  const auto status = answer->status.value_or(Status::Unused);
  if (status != Status::Ok) {
    stream->reset();
    co_return std::unexpected(relay_error("circuito rechazado (" + std::string(to_string(status)) + ")"));
  }
  const auto local = parts.relay_address.with(Component::p2p_circuit());
  // After the OK the same stream carries the bytes of the connection to the destination, so unlike
  // in reserve it is not reset but becomes the channel.
  std::unique_ptr<Channel> channel = std::make_unique<StreamChannel>(std::move(*stream));
  auto connection =
      co_await Connection::upgrade_outbound(std::move(channel), std::move(identity), parts.destination, local,
                                            std::move(address), std::move(options));
  co_return connection;
}

class ClientTransport final : public Transport {
 public:
  explicit ClientTransport(std::shared_ptr<ClientShared> shared) : shared_(std::move(shared)) {}

  asio::awaitable<std::expected<Connection, Error>> dial(Multiaddr address, Identity identity,
                                                         ConnectionOptions options) override {
    // Addresses without a circuit go to the wrapped transport unchanged.
    if (!is_relayed(address))
      co_return co_await shared_->inner->dial(std::move(address), std::move(identity), std::move(options));
    auto parts = split_circuit(address);
    // Dialling needs a destination, so an address that ends at the circuit is refused here, while
    // listen accepts just that form.
    if (!parts || !parts->destination) co_return std::unexpected(unsupported(address));
    co_return co_await dial_circuit(shared_, std::move(address), std::move(*parts), std::move(identity),
                                    std::move(options));
  }

  std::expected<std::unique_ptr<TransportListener>, Error> listen(const Multiaddr& address, Identity identity,
                                                                  ConnectionOptions options) override {
    if (!is_relayed(address)) return shared_->inner->listen(address, std::move(identity), std::move(options));
    auto parts = split_circuit(address);
    if (!parts || !parts->ends_at_circuit) return std::unexpected(unsupported(address));
    auto core = std::make_shared<ListenerCore>(shared_, address, std::move(*parts), std::move(identity),
                                               std::move(options));
    // Registered before it starts, so answer_stop and links_changed can find it. The list holds it
    // weakly; ownership passes to the RelayListener and the running coroutine.
    shared_->listeners.push_back(core);
    core->start();
    return std::make_unique<RelayListener>(std::move(core));
  }

 private:
  static Error unsupported(const Multiaddr& address) {
    return Error{ErrorKind::UnsupportedAddress, address.to_string()};
  }
  std::shared_ptr<ClientShared> shared_;
};

// --- Client ---

namespace {

// Handles one circuit announcement from the relay: reads it, answers with a status and, if that is
// OK, gives the stream to the listener with a reservation on this connection.
asio::awaitable<void> answer_stop(std::shared_ptr<ClientShared> shared, ConnectionId id, Stream stream) {
  auto frame = co_await read_frame_within(stream, MAX_MESSAGE_BYTES, shared->config.message_timeout,
                                          "el relé no anunció el circuito");
  if (!frame) co_return;
  const auto request = decode_stop(*frame);
  StopMessage answer;
  answer.type = StopMessage::Type::Status;
  std::optional<PeerId> source;
  if (request && request->peer) {
    // An id that does not parse leaves `source` empty and is answered as malformed below.
    if (auto peer = PeerId::from_bytes(request->peer->id)) source = std::move(*peer);
  }
  // Looked up after the announcement has arrived, so a listener that ended in the meantime is not
  // chosen.
  auto listener = shared->listener_on(id);
  // The first matching reason decides: an unreadable message is malformed, another type is
  // unexpected, a missing or invalid source is malformed, and a proper request without a reserved
  // listener gets ConnectionFailed.
  if (!request || request->type != StopMessage::Type::Connect) {
    answer.status = request ? Status::UnexpectedMessage : Status::MalformedMessage;
  } else if (!source) {
    answer.status = Status::MalformedMessage;
  } else if (!listener) {
    answer.status = Status::ConnectionFailed;
  } else {
    answer.status = Status::Ok;
  }
  const bool accepted = answer.status == Status::Ok;
  const auto bytes = encode(answer);
  // The status has to go out before the listener starts its handshake, because both use this
  // stream.
  auto sent = co_await write_frame(stream, bytes);
  if (!accepted || !sent) {
    // A refusal that was written is finished properly before the reset, so the relay can still
    // read it; if writing failed, the stream is reset straight away.
    if (sent) co_await finish_stream(stream);
    stream.reset();
    co_return;
  }
  shared->report({InboundCircuit{shared->links.at(id).peer, *source}});
  listener->incoming(std::move(stream), std::move(*source));
}

class ClientHandler final : public ConnectionHandler {
 public:
  // Enters the connection in the shared links for as long as this handler lives. That entry is
  // what direct_link, the reservation count and keep_alive work with.
  ClientHandler(std::shared_ptr<ClientShared> shared, const EstablishedConnection& connection)
      : shared_(std::move(shared)), id_(connection.id) {
    shared_->links.emplace(id_, ClientShared::Link{connection.peer, connection.connection,
                                                   is_relayed(connection.endpoint.remote_address),
                                                   connection.keep_alive_changed, 0});
    relayed_ = shared_->links.at(id_).relayed;
  }
  // The link is removed before the listeners are told, so none of them can find it again.
  ~ClientHandler() override {
    shared_->links.erase(id_);
    shared_->links_changed();
  }

  // Circuits are announced over direct connections only.
  bool supports(std::string_view protocol) const override { return !relayed_ && protocol == STOP_PROTOCOL; }
  void on_inbound_stream(Stream stream) override {
    asio::co_spawn(shared_->executor, answer_stop(shared_, id_, std::move(stream)), asio::detached);
  }
  // Holds the connection open while a listener has a reservation on it; a link that is no longer
  // listed does not.
  bool keep_alive() const override {
    const auto it = shared_->links.find(id_);
    return it != shared_->links.end() && it->second.reservations > 0;
  }

 private:
  std::shared_ptr<ClientShared> shared_;
  ConnectionId id_;
  bool relayed_ = false;
};

}  // namespace
}  // namespace detail

// Returns two halves that work as a pair: relayed dials and listeners of the transport wait for
// dials that go out when the Client is polled by the swarm.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Client>> client(asio::any_io_executor executor,
                                                                      std::unique_ptr<Transport> inner,
                                                                      ClientConfig config) {
  auto shared = std::make_shared<detail::ClientShared>(std::move(executor), std::move(inner), config);
  std::unique_ptr<Transport> transport = std::make_unique<detail::ClientTransport>(shared);
  return {std::move(transport), std::unique_ptr<Client>(new Client(std::move(shared)))};
}

Client::~Client() {
  // Set first, so coroutines resumed by the failed waits find the Client gone and queue no new
  // dials. The waits must be failed because no swarm event will settle them any more.
  shared_->gone = true;
  shared_->wake = nullptr;
  shared_->waits.fail_all("el nodo se detuvo");
}

void Client::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

bool Client::takes_inbound(std::string_view protocol) const {
  return protocol == STOP_PROTOCOL;
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> Client::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<detail::ClientHandler>(shared_, connection);
}

void Client::on_swarm_event(const FromSwarm& event) {
  if (const auto* established = std::get_if<ConnectionEstablished>(&event)) {
    // A connection that is itself relayed does not settle the wait, since relay_connection needs a
    // direct one. The empty optional means success.
    if (!is_relayed(established->endpoint.remote_address))
      shared_->waits.resolve(established->peer, std::nullopt);
  } else if (const auto* failure = std::get_if<DialFailure>(&event)) {
    // Waits are kept by peer, so a failure without one cannot be matched to any.
    if (!failure->peer) return;
    // Another dial to the relay is under way: its outcome settles the wait.
    if (failure->error.kind == DialError::Kind::Condition) return;
    shared_->waits.resolve(*failure->peer, failure->error.to_string());
  }
}

// Gives one item per call, events before dials, and nothing once both queues are empty.
std::optional<ToSwarm> Client::poll() {
  if (!shared_->events.empty()) {
    auto event = std::move(shared_->events.front());
    shared_->events.pop_front();
    return GenerateEvent{std::move(event)};
  }
  if (shared_->wanted_dials.empty()) return std::nullopt;
  auto options = std::move(shared_->wanted_dials.front());
  shared_->wanted_dials.pop_front();
  return ToSwarm(Dial{std::move(options)});
}

}  // namespace libp2p::relay

// The relay server. Everything runs on the swarm's executor: the handlers
// serve hop streams, the shared state keeps the links, the reservations, the
// circuits and the request counters, and every table is pruned as its entries
// expire, so nothing a peer sends can grow it past its limit.
//
// Sections:
//   RateLimit      - fixed-window counters per peer and per IP address
//   ServerShared   - the tables
//   vouchers       - the signed reservation voucher
//   serving        - RESERVE and CONNECT on a hop stream
//   bridging       - copying between the two halves of a circuit
//   Server         - the behaviour and its handlers

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <deque>
#include <list>
#include <map>
#include <unordered_map>

#include "libp2p/event.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/protobuf.hpp"
#include "libp2p/relay.hpp"
#include "libp2p/varint.hpp"

// g++ 12 takes the frames of some coroutines it inlines here for mismatched
// allocations; asio allocates and frees them with the same pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace libp2p::relay {

std::string ServerEvent::debug_string() const {
  // One overload per kind of event, picked by std::visit. An event kind added to the variant does
  // not compile until it has an overload here.
  struct Text {
    std::string operator()(const ReservationAccepted& e) const {
      return std::string(e.renewed ? "ReservationRenewed" : "ReservationAccepted") +
             " { src: " + e.peer.to_string() + " }";
    }
    std::string operator()(const ReservationDenied& e) const {
      return "ReservationReqDenied { src: " + e.peer.to_string() +
             ", status: " + std::string(to_string(e.status)) + " }";
    }
    std::string operator()(const CircuitAccepted& e) const {
      return "CircuitReqAccepted { src: " + e.source.to_string() + ", dst: " + e.destination.to_string() +
             " }";
    }
    std::string operator()(const CircuitDenied& e) const {
      // The destination is missing when the request named no peer or its id did not parse.
      return "CircuitReqDenied { src: " + e.source.to_string() +
             ", dst: " + (e.destination ? e.destination->to_string() : "?") +
             ", status: " + std::string(to_string(e.status)) + " }";
    }
    std::string operator()(const CircuitClosed& e) const {
      return "CircuitClosed { src: " + e.source.to_string() + ", dst: " + e.destination.to_string() +
             (e.why.empty() ? "" : ", error: " + e.why) + " }";
    }
  };
  return std::visit(Text{}, event);
}

namespace detail {

using Clock = std::chrono::steady_clock;

// --- RateLimit ---

// At most `limit.requests` per key in each window, the window starting at a
// key's first request. Keys whose window has passed are dropped on every check.
class RateCounter {
 public:
  explicit RateCounter(RateLimit limit) : limit_(limit) {}

  // Call this before count, with the same `now`: the prune removes a lapsed window, which count
  // would otherwise go on filling. With 2 requests per 60 s, requests at 0 s and 30 s pass, one at
  // 59 s is refused, and at 60 s the old window is gone and a new one starts.
  bool allows(const std::string& key, Clock::time_point now) {
    prune(now);
    const auto it = windows_.find(key);
    return it == windows_.end() || it->second.count < limit_.requests;
  }
  void count(const std::string& key, Clock::time_point now) {
    // Only a key without a window gets a new start time; for the others try_emplace leaves the
    // entry alone, so later requests do not extend the window.
    auto [it, fresh] = windows_.try_emplace(key, Window{now, 0});
    ++it->second.count;
  }
  std::size_t size() const { return windows_.size(); }

 private:
  struct Window {
    Clock::time_point start;
    std::size_t count = 0;
  };
  void prune(Clock::time_point now) {
    std::erase_if(windows_, [&](const auto& entry) { return now - entry.second.start >= limit_.window; });
  }
  RateLimit limit_;
  std::unordered_map<std::string, Window> windows_;
};

// The IP address a connection comes from, as bytes; empty for none.
std::string ip_of(const Multiaddr& address) {
  // The first IP component decides. An address without one, such as a DNS name, gives the empty
  // string.
  for (const auto& c : address.components()) {
    if (c.protocol == Protocol::Ip4 || c.protocol == Protocol::Ip6) return {c.value.begin(), c.value.end()};
  }
  return {};
}

// --- ServerShared ---

struct ServerShared {
  // Members are initialized in the order they are declared, not in the order of this list. The key
  // is read through `this->identity` because the parameter of that name has been moved from by
  // then, so `identity` has to stay declared before `local_peer`.
  ServerShared(asio::any_io_executor executor, Identity identity, ServerConfig config)
      : executor(std::move(executor)),
        identity(std::move(identity)),
        local_peer(PeerId::from_ed25519(this->identity->public_key())),
        config(config),
        per_peer(config.per_peer),
        per_ip(config.per_ip) {}

  struct Link {
    PeerId peer;
    Connection connection;
    bool relayed = false;
    std::string ip;
    // Tells the connection to ask keep_alive again. It may be empty, so it is tested before each
    // call.
    std::function<void()> keep_alive_changed;
  };
  struct Slot {
    PeerId peer;
    // On the steady clock, so changes to the system time neither shorten nor lengthen a
    // reservation.
    Clock::time_point expires;
  };
  struct Circuit {
    PeerId source;
    PeerId destination;
  };

  void report(ServerEvent event) {
    // Coroutines can outlive the Server through their shared_ptr; after that nobody polls, and
    // queued events would only pile up.
    if (gone) return;
    events.push_back(std::move(event));
    if (wake) wake();
  }

  void prune_reservations(Clock::time_point now) {
    // The ids are collected first because drop_reservation erases from the map this loop walks.
    std::vector<ConnectionId> lapsed;
    for (const auto& [id, slot] : reservations) {
      if (slot.expires <= now) lapsed.push_back(id);
    }
    for (const auto id : lapsed) drop_reservation(id);
  }

  void drop_reservation(ConnectionId id) {
    // The erase comes before the callback: keep_alive looks the reservation up, and would still
    // find it if the order were reversed. An id without a reservation does nothing, so the
    // callback runs only on a real change.
    if (reservations.erase(id) == 0) return;
    const auto it = links.find(id);
    if (it != links.end() && it->second.keep_alive_changed) it->second.keep_alive_changed();
  }

  std::size_t reservations_of(const PeerId& peer) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(reservations, [&](const auto& r) { return r.second.peer == peer; }));
  }

  // A peer is counted in both roles: being the source of one circuit and the destination of
  // another makes 2. A circuit from a peer to itself counts once.
  std::size_t circuits_of(const PeerId& peer) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        circuits, [&](const Circuit& c) { return c.source == peer || c.destination == peer; }));
  }

  // The connection a live reservation of `peer` is held on.
  std::optional<Connection> reserved_connection(const PeerId& peer) const {
    // A peer may hold reservations on several connections, so one whose connection has closed is
    // passed over and the search goes on. Expiry is not looked at here; connect calls
    // prune_reservations first for that reason.
    for (const auto& [id, slot] : reservations) {
      if (slot.peer != peer) continue;
      const auto link = links.find(id);
      if (link != links.end() && link->second.connection.is_open()) return link->second.connection;
    }
    return std::nullopt;
  }

  // Counts the request against both windows when both allow it.
  bool within_rates(const Link& link) {
    const auto now = Clock::now();
    const std::string peer_key(link.peer.bytes().begin(), link.peer.bytes().end());
    // Both windows are asked before either is charged, so a request refused by one does not use up
    // the other. Connections without an IP share the window of the empty key.
    if (!per_peer.allows(peer_key, now) || !per_ip.allows(link.ip, now)) return false;
    per_peer.count(peer_key, now);
    per_ip.count(link.ip, now);
    return true;
  }

  // The addresses a reserving peer can advertise: this node's, each naming it.
  std::vector<Multiaddr> relay_addresses() const {
    std::vector<Multiaddr> out;
    for (const auto& a : listen_addresses) {
      // Addresses that are themselves relayed are left out, since reservations and circuit
      // requests over relayed connections are refused.
      if (!is_relayed(a)) out.push_back(a.with(Component::p2p(local_peer)));
    }
    return out;
  }

  Limit limit() const {
    // Rounded up, so 1500 ms is announced as 2 s and a duration under a second is not announced as
    // 0.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(config.max_circuit_duration).count();
    return Limit{static_cast<std::uint32_t>(seconds), config.max_circuit_bytes};
  }

  asio::any_io_executor executor;
  Identity identity;
  PeerId local_peer;
  ServerConfig config;
  RateCounter per_peer;
  RateCounter per_ip;
  std::map<ConnectionId, Link> links;
  std::map<ConnectionId, Slot> reservations;
  // A list, because connect keeps an iterator to its entry across suspensions while other requests
  // insert and erase theirs.
  std::list<Circuit> circuits;
  std::vector<Multiaddr> listen_addresses;
  std::deque<ServerEvent> events;
  std::function<void()> wake;
  bool gone = false;
};

namespace {

// --- vouchers ---

constexpr std::string_view VOUCHER_DOMAIN = "libp2p-relay-rsvp";
constexpr std::uint64_t VOUCHER_CODEC = 0x0302;

// The length in front marks where each part ends, so bytes cannot shift from one part to the next
// under the same signature. The 17 characters of VOUCHER_DOMAIN, for instance, are preceded by a
// 17.
void append_prefixed(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
  varint::append(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A signed envelope whose payload says the relay serves `peer` until `expire`.
std::vector<std::uint8_t> voucher(const ServerShared& shared, const PeerId& peer, std::uint64_t expire) {
  protobuf::Writer payload;
  payload.bytes(1, shared.local_peer.bytes()).bytes(2, peer.bytes()).varint(3, expire);
  const auto codec = varint::encode(VOUCHER_CODEC);
  std::vector<std::uint8_t> signed_bytes;
  // The signature covers domain, codec and payload in this order. The domain is signed but not put
  // in the envelope, so a verifier has to supply it, and a signature made for another purpose does
  // not pass as a voucher.
  append_prefixed(signed_bytes, std::span(reinterpret_cast<const std::uint8_t*>(VOUCHER_DOMAIN.data()),
                                          VOUCHER_DOMAIN.size()));
  append_prefixed(signed_bytes, codec);
  append_prefixed(signed_bytes, payload.data());
  const auto signature = shared.identity->sign(signed_bytes);
  protobuf::Writer envelope;
  envelope.bytes(1, PublicKey::ed25519(shared.identity->public_key()).encode())
      .bytes(2, codec)
      .bytes(3, payload.data())
      .bytes(5, std::span<const std::uint8_t>(signature));
  return envelope.take();
}

// --- serving ---

HopMessage status_message(Status status) {
  HopMessage message;
  message.type = HopMessage::Type::Status;
  message.status = status;
  return message;
}

// Ends the exchange: a failed write skips the finish, but the stream is reset either way, so
// callers must not use it afterwards. It is taken by reference and has to live in the awaiting
// coroutine until this returns.
asio::awaitable<void> answer(Stream& stream, HopMessage message) {
  const auto bytes = encode(message);
  auto sent = co_await write_frame(stream, bytes);
  if (sent) co_await finish_stream(stream);
  stream.reset();
}

// Grants or renews the reservation of one connection. The checks run before anything is stored,
// and each refusal goes through `deny`, which reports the event and builds the reply together.
// Relayed connections are turned away before the rate check and so use up no request.
asio::awaitable<void> reserve(std::shared_ptr<ServerShared> shared, ConnectionId id, Stream stream) {
  const auto link = shared->links.find(id);
  // The connection may have closed while the request was being read, and its handler then removed
  // the link.
  if (link == shared->links.end()) co_return stream.reset();
  const PeerId peer = link->second.peer;
  const auto deny = [&](Status status) {
    shared->report({ReservationDenied{peer, status}});
    return status_message(status);
  };
  // Reservations are held on direct connections only.
  if (link->second.relayed) co_return co_await answer(stream, deny(Status::PermissionDenied));
  if (!shared->within_rates(link->second))
    co_return co_await answer(stream, deny(Status::ReservationRefused));
  const auto now = Clock::now();
  // Lapsed slots go first, so they do not fill the limits. It also means that a reservation of
  // this very connection that ran out counts as a new one and has to pass them.
  shared->prune_reservations(now);
  // Reservations belong to a connection, not to a peer: the same peer asking on a second
  // connection is no renewal. A renewal skips the limits because it replaces the slot it already
  // holds.
  const bool renewal = shared->reservations.contains(id);
  if (!renewal && (shared->reservations_of(peer) >= shared->config.max_reservations_per_peer ||
                   shared->reservations.size() >= shared->config.max_reservations)) {
    co_return co_await answer(stream, deny(Status::ReservationRefused));
  }
  shared->reservations.insert_or_assign(id,
                                        ServerShared::Slot{peer, now + shared->config.reservation_duration});
  // Must follow the insert, since keep_alive reads the reservation from the table.
  if (link->second.keep_alive_changed) link->second.keep_alive_changed();

  // Rounded down, so that a client renewing ahead of the time it is told renews ahead of the real one.
  const auto expire = std::chrono::floor<std::chrono::seconds>(
      (std::chrono::system_clock::now() + shared->config.reservation_duration).time_since_epoch());
  // The client is told seconds of the system clock, counted from its epoch, while the slot above
  // expires by the steady clock. The same number goes into the reservation and the voucher, so the
  // two agree.
  const auto expire_seconds = static_cast<std::uint64_t>(expire.count());
  auto message = status_message(Status::Ok);
  message.reservation =
      Reservation{expire_seconds, shared->relay_addresses(), voucher(*shared, peer, expire_seconds)};
  message.limit = shared->limit();
  shared->report({ReservationAccepted{peer, renewal}});
  co_await answer(stream, message);
}

asio::awaitable<void> bridge(std::shared_ptr<ServerShared> shared, Stream source, Stream destination);

// Asks the destination over a new stop stream; the stream once it agreed.
asio::awaitable<std::expected<Stream, std::string>> ask_destination(std::shared_ptr<ServerShared> shared,
                                                                    Connection connection,
                                                                    const PeerId& source) {
  auto stream = co_await connection.open_stream(STOP_PROTOCOL);
  if (!stream) co_return std::unexpected(stream.error().to_string());
  StopMessage request;
  request.type = StopMessage::Type::Connect;
  request.peer = Peer{source.bytes(), {}};
  request.limit = shared->limit();
  const auto bytes = encode(request);
  auto sent = co_await write_frame(*stream, bytes);
  if (!sent) co_return std::unexpected(sent.error().to_string());
  auto frame = co_await read_frame_within(*stream, MAX_MESSAGE_BYTES, shared->config.message_timeout,
                                          "el destino no respondió");
  if (!frame) co_return std::unexpected(frame.error().to_string());
  const auto reply = decode_stop(*frame);
  // The status is an optional, so a reply without one compares unequal to Ok and counts as a
  // refusal.
  if (!reply || reply->type != StopMessage::Type::Status || reply->status != Status::Ok) {
    stream->reset();
    co_return std::unexpected("el destino no aceptó el circuito");
  }
  co_return std::move(*stream);
}

// Sets up a circuit and stays suspended until it ends. The order matters: cheap refusals first,
// then the rate check, then a free slot, then the destination, and only after it agreed does the
// source hear Ok. From the insertion into `circuits` on, each way out has to erase the entry, or
// it would count against the limits for good.
asio::awaitable<void> connect(std::shared_ptr<ServerShared> shared, ConnectionId id, Stream stream,
                              std::optional<Peer> target) {
  const auto link = shared->links.find(id);
  if (link == shared->links.end()) co_return stream.reset();
  // Copied, because the link can disappear while this coroutine is suspended; `link` is not used
  // after the destination is asked.
  const PeerId source = link->second.peer;
  std::optional<PeerId> destination;
  if (target) {
    // An id that does not parse leaves `destination` empty, which is answered further down as a
    // malformed message, the same as no peer at all.
    if (auto peer = PeerId::from_bytes(target->id)) destination = std::move(*peer);
  }
  const auto deny = [&](Status status) {
    shared->report({CircuitDenied{source, destination, status}});
    return status_message(status);
  };
  if (link->second.relayed) co_return co_await answer(stream, deny(Status::PermissionDenied));
  if (!destination) co_return co_await answer(stream, deny(Status::MalformedMessage));
  // Counted before the reservation is looked up, so asking for peers that have none uses up the
  // rate as well.
  if (!shared->within_rates(link->second))
    co_return co_await answer(stream, deny(Status::ResourceLimitExceeded));
  shared->prune_reservations(Clock::now());
  auto reserved = shared->reserved_connection(*destination);
  if (!reserved) co_return co_await answer(stream, deny(Status::NoReservation));
  if (shared->circuits.size() >= shared->config.max_circuits ||
      shared->circuits_of(source) >= shared->config.max_circuits_per_peer ||
      shared->circuits_of(*destination) >= shared->config.max_circuits_per_peer) {
    co_return co_await answer(stream, deny(Status::ResourceLimitExceeded));
  }
  // The slot is taken while the destination is asked, so that concurrent requests count it.
  const auto circuit =
      shared->circuits.insert(shared->circuits.end(), ServerShared::Circuit{source, *destination});
  auto other_half = co_await ask_destination(shared, *reserved, source);
  if (!other_half) {
    // Freed before the answer is sent, so a slow source does not hold the slot of a circuit that
    // failed.
    shared->circuits.erase(circuit);
    co_return co_await answer(stream, deny(Status::ConnectionFailed));
  }
  auto accepted = status_message(Status::Ok);
  accepted.limit = shared->limit();
  const auto bytes = encode(accepted);
  auto sent = co_await write_frame(stream, bytes);
  if (!sent) {
    shared->circuits.erase(circuit);
    // The destination has already agreed and would be left waiting for data. Neither an accepted
    // nor a closed event is reported, as the circuit never started.
    other_half->reset();
    co_return;
  }
  shared->report({CircuitAccepted{source, *destination}});
  co_await bridge(shared, std::move(stream), std::move(*other_half));
  shared->circuits.erase(circuit);
}

// Serves one request per stream. A frame that does not arrive in time gets a bare reset, one that
// does not decode gets an answer; a Status message is a reply, not a request, and is refused as
// unexpected.
asio::awaitable<void> serve_hop(std::shared_ptr<ServerShared> shared, ConnectionId id, Stream stream) {
  auto frame = co_await read_frame_within(stream, MAX_MESSAGE_BYTES, shared->config.message_timeout,
                                          "la petición no llegó");
  if (!frame) co_return stream.reset();
  auto request = decode_hop(*frame);
  if (!request) co_return co_await answer(stream, status_message(Status::MalformedMessage));
  switch (request->type) {
    case HopMessage::Type::Reserve:
      co_return co_await reserve(std::move(shared), id, std::move(stream));
    case HopMessage::Type::Connect:
      // The peer is passed on as an optional: a CONNECT without one decodes well, and connect is
      // what refuses it.
      co_return co_await connect(std::move(shared), id, std::move(stream), std::move(request->peer));
    case HopMessage::Type::Status:
      break;
  }
  co_await answer(stream, status_message(Status::UnexpectedMessage));
}

// --- bridging ---

struct BridgeState {
  Stream source;
  Stream destination;
  std::string why;  // the first reason the circuit was cut
  // Directions still copying; bridge waits for it to reach 0.
  int running = 2;
  // Ends both halves, so the other direction stops too. That makes its copy fail as well and call
  // this again, which is why a later reason does not replace the first.
  void cut(std::string reason) {
    if (why.empty()) why = std::move(reason);
    source.reset();
    destination.reset();
  }
};

// One direction: copies until the reader ends, then half-closes the writer.
asio::awaitable<void> copy(std::shared_ptr<BridgeState> state, Stream from, Stream to, std::uint64_t budget,
                           std::shared_ptr<Event> done) {
  std::array<std::uint8_t, 16 * 1024> buffer{};
  std::uint64_t moved = 0;
  for (;;) {
    auto got = co_await from.read_some(buffer);
    if (!got) {
      state->cut(got.error().to_string());
      break;
    }
    // A normal end closes one direction only: the other may go on, so a peer can finish sending
    // and still receive. No reason is set.
    if (*got == 0) {
      to.close_write();
      break;
    }
    // `moved` never passes `budget`, so the subtraction cannot wrap. With a budget of 20000, a
    // read of 16384 is passed on whole; after a further read of 8000 only 3616 bytes are written
    // and the circuit is cut.
    const std::uint64_t allowed = std::min<std::uint64_t>(*got, budget - moved);
    if (allowed > 0) {
      auto sent = co_await to.write(std::span(buffer.data(), static_cast<std::size_t>(allowed)));
      if (!sent) {
        state->cut(sent.error().to_string());
        break;
      }
      moved += allowed;
    }
    // Moving exactly the budget is still allowed; the cut comes with the first byte beyond it.
    if (allowed < *got) {
      state->cut("el circuito llegó a su límite de bytes");
      break;
    }
  }
  // Lowered before the notification, so that the woken bridge sees the new count.
  --state->running;
  done->notify();
}

// Runs the two directions as separate coroutines and returns when both are over. Each gets the
// full byte budget, so a circuit can carry max_circuit_bytes one way and as much the other way.
// State and event are shared pointers because the detached copies and the deadline hold on to them
// as well.
asio::awaitable<void> bridge(std::shared_ptr<ServerShared> shared, Stream source, Stream destination) {
  auto state = std::make_shared<BridgeState>(BridgeState{source, destination, {}, 2});
  auto done = std::make_shared<Event>(shared->executor);
  const auto budget = shared->config.max_circuit_bytes;
  asio::co_spawn(shared->executor, copy(state, source, destination, budget, done), asio::detached);
  asio::co_spawn(shared->executor, copy(state, destination, source, budget, done), asio::detached);
  {
    Deadline deadline(shared->executor, shared->config.max_circuit_duration,
                      [state] { state->cut("el circuito llegó a su límite de tiempo"); });
    while (state->running > 0) co_await done->wait();
  }
  // An empty reason means that both directions ended normally.
  shared->report({CircuitClosed{source.remote_peer(), destination.remote_peer(), state->why}});
}

// Ties one connection to the shared tables: the constructor adds its link and the destructor
// removes the link and any reservation. Requests run in detached coroutines that hold the shared
// state and the connection id, not the handler, so they may outlive it and have to look the link
// up again.
class ServerHandler final : public ConnectionHandler {
 public:
  ServerHandler(std::shared_ptr<ServerShared> shared, const EstablishedConnection& connection)
      : shared_(std::move(shared)), id_(connection.id) {
    shared_->links.emplace(
        id_, ServerShared::Link{connection.peer, connection.connection,
                                is_relayed(connection.endpoint.remote_address),
                                ip_of(connection.endpoint.remote_address), connection.keep_alive_changed});
  }
  ~ServerHandler() override {
    // Erased directly instead of through drop_reservation: the connection is going away, so there
    // is no keep-alive to re-evaluate.
    shared_->reservations.erase(id_);
    shared_->links.erase(id_);
  }

  bool supports(std::string_view protocol) const override { return protocol == HOP_PROTOCOL; }
  void on_inbound_stream(Stream stream) override {
    asio::co_spawn(shared_->executor, serve_hop(shared_, id_, std::move(stream)), asio::detached);
  }
  bool keep_alive() const override {
    // The time is compared too, because a lapsed slot stays in the table until the next request
    // prunes it.
    const auto it = shared_->reservations.find(id_);
    return it != shared_->reservations.end() && it->second.expires > Clock::now();
  }

 private:
  std::shared_ptr<ServerShared> shared_;
  ConnectionId id_;
};

}  // namespace
}  // namespace detail

Server::Server(asio::any_io_executor executor, Identity identity, ServerConfig config)
    : shared_(std::make_shared<detail::ServerShared>(std::move(executor), std::move(identity), config)) {}

Server::~Server() {
  // Handlers and running coroutines may still own the shared state. From here on report drops
  // their events and no longer calls into the owner.
  shared_->gone = true;
  shared_->wake = nullptr;
}

std::size_t Server::reservations() const {
  return shared_->reservations.size();
}
std::size_t Server::circuits() const {
  return shared_->circuits.size();
}
// Windows are pruned only when a request is checked, so the sum can include some that have already
// lapsed.
std::size_t Server::rate_entries() const {
  return shared_->per_peer.size() + shared_->per_ip.size();
}

void Server::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

bool Server::takes_inbound(std::string_view protocol) const {
  return protocol == HOP_PROTOCOL;
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> Server::handle_established_connection(
    const EstablishedConnection& connection) {
  // Accepts every connection, relayed ones included; those are refused later, when they send a
  // RESERVE or CONNECT.
  return std::make_unique<detail::ServerHandler>(shared_, connection);
}

void Server::on_swarm_event(const FromSwarm& event) {
  auto& addrs = shared_->listen_addresses;
  if (const auto* added = std::get_if<NewListenAddr>(&event)) {
    // Duplicates are skipped, so a reserving peer is not given the same address twice.
    if (std::ranges::find(addrs, added->address) == addrs.end()) addrs.push_back(added->address);
  } else if (const auto* closed = std::get_if<ListenerClosed>(&event)) {
    for (const auto& a : closed->addresses) std::erase(addrs, a);
  }
}

// Hands out one event per call, oldest first, so the caller has to poll again until it gets
// nullopt.
std::optional<ToSwarm> Server::poll() {
  if (shared_->events.empty()) return std::nullopt;
  auto event = std::move(shared_->events.front());
  shared_->events.pop_front();
  return GenerateEvent{std::move(event)};
}

}  // namespace libp2p::relay

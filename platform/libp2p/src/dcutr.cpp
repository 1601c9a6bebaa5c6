// Hole punching over a relayed connection. All on the swarm's executor: the
// shared state keeps the links, this node's addresses and the direct dials
// under way; the inbound side of a circuit drives the exchange, the outbound
// side answers it on its handler.

#include "libp2p/dcutr.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <map>

#include "libp2p/event.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/protobuf.hpp"

// g++ 12 takes the frames of some coroutines it inlines here for mismatched
// allocations (and events built in them for uninitialised); asio allocates
// and frees them with the same pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

namespace libp2p::dcutr {

// Field 1 holds the type as a varint and field 2 is repeated for each address in binary form, so a
// message with two addresses has three fields.
std::vector<std::uint8_t> encode(const HolePunch& message) {
  protobuf::Writer w;
  w.varint(1, static_cast<std::uint32_t>(message.type));
  for (const auto& a : message.addrs) w.bytes(2, a.to_bytes());
  return w.take();
}

// The inverse of encode. A field that cannot be read, a wrong type number or no type at all
// rejects the whole message; fields with other numbers are skipped.
std::optional<HolePunch> decode(std::span<const std::uint8_t> bytes) {
  HolePunch message;
  bool typed = false;
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    // The reader answers in two layers: an empty outer value means malformed input, an empty inner
    // one the end of the message.
    if (!field) return std::nullopt;
    if (!*field) break;
    const auto& f = **field;
    if (f.number == 1 && f.type == protobuf::WireType::Varint) {
      // Checked before the cast, so no other number gets into the enum.
      if (f.value != 100 && f.value != 300) return std::nullopt;
      message.type = static_cast<HolePunch::Type>(f.value);
      typed = true;
    } else if (f.number == 2 && f.type == protobuf::WireType::Bytes) {
      // An address that does not parse is dropped and the rest are kept, so one odd entry does not
      // spoil the exchange.
      if (auto a = Multiaddr::from_bytes(f.bytes)) message.addrs.push_back(std::move(*a));
    }
  }
  if (!typed) return std::nullopt;
  return message;
}

std::string DcutrEvent::debug_string() const {
  if (const auto* u = std::get_if<Upgraded>(&event)) {
    return "Event { remote_peer_id: " + u->peer.to_string() + ", result: Ok(" +
           std::to_string(u->connection.value) + ") }";
  }
  const auto& f = std::get<UpgradeFailed>(event);
  return "Event { remote_peer_id: " + f.peer.to_string() + ", result: Err(" + f.error + ") }";
}

namespace detail {

// A direct dial under way: the new connection, or why there is none, once it ended.
struct DialWait {
  // Shared between the coroutine in dial and the dials map, so settle can drop the map's entry
  // while the coroutine still reads the outcome.
  explicit DialWait(const asio::any_io_executor& executor) : done(executor) {}
  Event done;
  // Empty while the dial runs. It is set before `done` is notified, because the waiting loop tests
  // it after each wake-up.
  std::optional<std::expected<ConnectionId, std::string>> outcome;
};

// Owned jointly by Dcutr, its handlers and the running coroutines, so a coroutine may outlive
// Dcutr; it then finds `gone` set. There is no lock because everything runs on one executor.
struct DcutrShared {
  DcutrShared(asio::any_io_executor executor, Config config)
      : executor(std::move(executor)), config(config) {}

  struct Link {
    PeerId peer;
    Connection connection;
    bool relayed = false;
  };

  // A link stays in the map until its handler is destroyed, so an entry alone proves nothing: the
  // connection must also still be open.
  bool direct_to(const PeerId& peer) const {
    return std::ranges::any_of(links, [&](const auto& l) {
      return l.second.peer == peer && !l.second.relayed && l.second.connection.is_open();
    });
  }

  // Where this node may be reached directly: what peers saw, then where it listens.
  std::vector<Multiaddr> own_addresses() const {
    // Duplicates keep their first place: observed A, B and listening B, C give A, B, C.
    std::vector<Multiaddr> out;
    const auto add = [&](const Multiaddr& a) {
      if (std::ranges::find(out, a) == out.end()) out.push_back(a);
    };
    std::ranges::for_each(observed, add);
    std::ranges::for_each(listening, add);
    return out;
  }

  // Queues the event for poll. Once Dcutr is gone nobody would collect it, so it is dropped.
  void report(DcutrEvent event) {
    if (gone) return;
    events.push_back(std::move(event));
    if (wake) wake();
  }

  // Ends the dial registered under `id`. Connections that were not dialled from here also come
  // through, and their ids are simply not found.
  void settle(ConnectionId id, std::expected<ConnectionId, std::string> outcome) {
    const auto it = dials.find(id);
    if (it == dials.end()) return;
    // The outcome goes in before the wake-up. Erasing the entry afterwards is harmless to the
    // waiter, which holds its own pointer.
    it->second->outcome = std::move(outcome);
    it->second->done.notify();
    dials.erase(it);
  }

  // Dials `addresses` of `peer` directly; the new connection's id, or why there is none.
  asio::awaitable<std::expected<ConnectionId, std::string>> dial(const PeerId& peer,
                                                                 std::vector<Multiaddr> addresses) {
    DialOpts options;
    options.peer = peer;
    options.addresses = std::move(addresses);
    options.extend_addresses = false;
    auto wait = std::make_shared<DialWait>(executor);
    // Registered before the request can leave through poll, so settle finds the wait however soon
    // the result comes. The id must also be read before `options` is moved away.
    dials.emplace(options.id, wait);
    wanted.push_back(std::move(options));
    if (wake) wake();
    while (!wait->outcome) co_await wait->done.wait();
    co_return std::move(*wait->outcome);
  }

  asio::any_io_executor executor;
  Config config;
  std::map<ConnectionId, Link> links;
  std::vector<Multiaddr> listening;
  // Newest first, without repeats, and cut to config.max_observed.
  std::deque<Multiaddr> observed;
  std::map<ConnectionId, std::shared_ptr<DialWait>> dials;
  // Dial requests waiting for poll to hand them to the swarm; their results come back through
  // settle.
  std::deque<DialOpts> wanted;
  std::deque<DcutrEvent> events;
  std::function<void()> wake;
  bool gone = false;
};

namespace {

// The peer's addresses that can be dialled directly, without a /p2p naming it.
std::vector<Multiaddr> dialable(const std::vector<Multiaddr>& addrs, const PeerId& peer) {
  std::vector<Multiaddr> out;
  for (const auto& a : addrs) {
    // A circuit address would lead through a relay again, which is no direct path.
    if (is_relayed(a) || a.empty()) continue;
    const auto named = a.peer_id();
    // An address that names another peer cannot lead to this one; an address that names nobody is
    // kept.
    if (named && *named != peer) continue;
    // Stripped before the comparison, so the same address with and without its /p2p part counts
    // once.
    auto bare = a.without_peer_id();
    if (std::ranges::find(out, bare) == out.end()) out.push_back(std::move(bare));
  }
  return out;
}

// Reads one frame within the configured time and size and accepts it only if it has the type due
// at this step, which keeps both sides in the order CONNECT, CONNECT, SYNC.
asio::awaitable<std::expected<HolePunch, std::string>> read_message(DcutrShared& shared, Stream& stream,
                                                                    HolePunch::Type wanted) {
  auto frame = co_await read_frame_within(stream, MAX_MESSAGE_BYTES, shared.config.message_timeout,
                                          "el par no siguió el intercambio");
  if (!frame) co_return std::unexpected(frame.error().to_string());
  auto message = decode(*frame);
  if (!message || message->type != wanted)
    co_return std::unexpected(std::string("mensaje inesperado del par"));
  co_return std::move(*message);
}

// Built anew for each exchange, so a later attempt sends the addresses known by then.
HolePunch connect_message(const DcutrShared& shared) {
  return HolePunch{HolePunch::Type::Connect, shared.own_addresses()};
}
HolePunch sync_message() {
  return HolePunch{HolePunch::Type::Sync, {}};
}

// The message and its bytes live in this coroutine's frame, so they last until the write has
// ended.
asio::awaitable<std::expected<void, std::string>> send(Stream& stream, HolePunch message) {
  const auto bytes = encode(message);
  auto sent = co_await write_frame(stream, bytes);
  if (!sent) co_return std::unexpected(sent.error().to_string());
  co_return std::expected<void, std::string>{};
}

// One attempt of the inbound side: the exchange, the wait, the dial.
asio::awaitable<std::expected<ConnectionId, std::string>> attempt(std::shared_ptr<DcutrShared> shared,
                                                                  const PeerId& peer, Connection relayed) {
  // Each attempt opens a stream of its own over the relay. `peer` is a reference into the frame of
  // initiate, which waits for this coroutine to end.
  auto stream = co_await relayed.open_stream(PROTOCOL);
  if (!stream) co_return std::unexpected(stream.error().to_string());
  // The clock starts once the stream is open, so only the CONNECT exchange is measured and not the
  // opening.
  const auto started = std::chrono::steady_clock::now();
  auto sent = co_await send(*stream, connect_message(*shared));
  if (!sent) co_return std::unexpected(sent.error());
  auto theirs = co_await read_message(*shared, *stream, HolePunch::Type::Connect);
  if (!theirs) co_return std::unexpected(theirs.error());
  const auto round_trip = std::chrono::steady_clock::now() - started;
  sent = co_await send(*stream, sync_message());
  if (!sent) co_return std::unexpected(sent.error());
  stream->close_write();
  auto addresses = dialable(theirs->addrs, peer);
  if (addresses.empty()) co_return std::unexpected(std::string("el par no dio direcciones directas"));
  // SYNC needs about half a round trip to reach the peer, which dials on receiving it. Waiting as
  // long here makes both dials start nearly together: a measured 80 ms gives a wait of 40 ms.
  asio::steady_timer half(shared->executor, round_trip / 2);
  asio::error_code ignored;
  co_await half.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  co_return co_await shared->dial(peer, std::move(addresses));
}

// Runs detached, so it takes its arguments by value. It reports one event for the whole run: with
// three attempts, two failures and a success give a single Upgraded, and three failures give one
// UpgradeFailed with the last error. With zero attempts the initial text is reported.
asio::awaitable<void> initiate(std::shared_ptr<DcutrShared> shared, PeerId peer, Connection relayed) {
  std::string last_error = "no hubo intentos";
  for (std::size_t i = 0; i < shared->config.attempts; ++i) {
    if (shared->gone) co_return;
    // Every attempt needs a stream on the relayed connection, so once that is closed further ones
    // are pointless.
    if (!relayed.is_open()) {
      last_error = "la conexión por el relé se cerró";
      break;
    }
    auto outcome = co_await attempt(shared, peer, relayed);
    if (outcome) {
      shared->report({Upgraded{peer, *outcome}});
      co_return;
    }
    last_error = outcome.error();
  }
  shared->report({UpgradeFailed{peer, last_error}});
}

// The outbound side: answers CONNECT, and dials on SYNC. Failures are the initiator's to report.
asio::awaitable<void> respond(std::shared_ptr<DcutrShared> shared, PeerId peer, Stream stream) {
  // A failure up to the sending of our CONNECT resets the stream, which ends the exchange without
  // an event on this side.
  auto theirs = co_await read_message(*shared, stream, HolePunch::Type::Connect);
  if (!theirs) co_return stream.reset();
  auto sent = co_await send(stream, connect_message(*shared));
  if (!sent) co_return stream.reset();
  auto sync = co_await read_message(*shared, stream, HolePunch::Type::Sync);
  // Nothing more is exchanged after SYNC, so the stream is dropped whether or not SYNC arrived.
  stream.reset();
  if (!sync) co_return;
  auto addresses = dialable(theirs->addrs, peer);
  // A direct connection may have come up during the exchange; a second one is not dialled then.
  if (addresses.empty() || shared->direct_to(peer)) co_return;
  // Dials at once, without a timer: the delay is on the side that sent SYNC.
  auto outcome = co_await shared->dial(peer, std::move(addresses));
  if (outcome) shared->report({Upgraded{peer, *outcome}});
}

// One per connection, and its lifetime is that of the entry in `links`: the constructor adds it
// and the destructor removes it.
class DcutrHandler final : public ConnectionHandler {
 public:
  DcutrHandler(std::shared_ptr<DcutrShared> shared, const EstablishedConnection& connection)
      : shared_(std::move(shared)), id_(connection.id), peer_(connection.peer) {
    relayed_ = is_relayed(connection.endpoint.remote_address);
    shared_->links.emplace(id_, DcutrShared::Link{connection.peer, connection.connection, relayed_});
  }
  ~DcutrHandler() override { shared_->links.erase(id_); }

  // A direct connection has nothing to upgrade, so the protocol is offered on relayed ones only.
  bool supports(std::string_view protocol) const override { return relayed_ && protocol == PROTOCOL; }
  void on_inbound_stream(Stream stream) override {
    // The coroutine gets its own copies of the shared state and the peer, so it may outlive this
    // handler.
    asio::co_spawn(shared_->executor, respond(shared_, peer_, std::move(stream)), asio::detached);
  }

 private:
  std::shared_ptr<DcutrShared> shared_;
  ConnectionId id_;
  PeerId peer_;
  bool relayed_ = false;
};

}  // namespace
}  // namespace detail

Dcutr::Dcutr(asio::any_io_executor executor, Config config)
    : shared_(std::make_shared<detail::DcutrShared>(std::move(executor), config)) {}

// `gone` is set first so that coroutines woken here report nothing and start no further attempt.
// Each pending dial gets an outcome, as its coroutine would otherwise wait forever.
Dcutr::~Dcutr() {
  shared_->gone = true;
  shared_->wake = nullptr;
  for (auto& [id, wait] : shared_->dials) {
    wait->outcome = std::unexpected(std::string("el nodo se detuvo"));
    wait->done.notify();
  }
  shared_->dials.clear();
}

void Dcutr::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

bool Dcutr::takes_inbound(std::string_view protocol) const {
  return protocol == PROTOCOL;
}

// Direct connections get a handler too, since direct_to looks for them in `links`.
std::expected<std::unique_ptr<ConnectionHandler>, Denied> Dcutr::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<detail::DcutrHandler>(shared_, connection);
}

void Dcutr::on_swarm_event(const FromSwarm& event) {
  if (const auto* established = std::get_if<ConnectionEstablished>(&event)) {
    // Comes before the checks below because the direct dials made here also end in this event, and
    // those checks would return early for them.
    shared_->settle(established->id, established->id);
    const auto& endpoint = established->endpoint;
    // The circuit's inbound side drives the upgrade, unless a direct path is there already.
    if (endpoint.direction != Direction::Inbound || !is_relayed(endpoint.remote_address)) return;
    if (shared_->direct_to(established->peer)) return;
    // The link is entered by the handler's constructor; without it there is no connection to open
    // a stream on.
    const auto link = shared_->links.find(established->id);
    if (link == shared_->links.end()) return;
    // The connection is passed by value, so the attempts do not depend on the map entry staying.
    asio::co_spawn(shared_->executor, detail::initiate(shared_, established->peer, link->second.connection),
                   asio::detached);
  } else if (const auto* failure = std::get_if<DialFailure>(&event)) {
    shared_->settle(failure->id, std::unexpected(failure->error.to_string()));
  } else if (const auto* added = std::get_if<NewListenAddr>(&event)) {
    auto& list = shared_->listening;
    if (!is_relayed(added->address) && std::ranges::find(list, added->address) == list.end())
      list.push_back(added->address);
  } else if (const auto* closed = std::get_if<ListenerClosed>(&event)) {
    for (const auto& a : closed->addresses) std::erase(shared_->listening, a);
  } else if (const auto* candidate = std::get_if<NewExternalAddrCandidate>(&event)) {
    // Where a peer saw this node: sent besides the listen addresses.
    const auto& address = candidate->address;
    if (is_relayed(address) || address.empty()) return;
    auto bare = address.without_peer_id();
    auto& list = shared_->observed;
    // An address already known keeps its place and is not moved to the front.
    if (std::ranges::find(list, bare) != list.end()) return;
    // With max_observed at 3 and C, B, A in the list, a new D leaves D, C, B.
    list.push_front(std::move(bare));
    if (list.size() > shared_->config.max_observed) list.pop_back();
  }
}

// Hands out one item per call, events before dial requests, and nothing when both queues are
// empty.
std::optional<ToSwarm> Dcutr::poll() {
  if (!shared_->events.empty()) {
    auto event = std::move(shared_->events.front());
    shared_->events.pop_front();
    return GenerateEvent{std::move(event)};
  }
  if (shared_->wanted.empty()) return std::nullopt;
  auto options = std::move(shared_->wanted.front());
  shared_->wanted.pop_front();
  return ToSwarm(Dial{std::move(options)});
}

}  // namespace libp2p::dcutr

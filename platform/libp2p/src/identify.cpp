/*
 * Exchanges identification messages with every connected peer: keys, addresses, protocols and
 * versions. Each established connection gets a handler that registers a link, asks the peer at
 * once and serves the two inbound protocols. The coroutines, the handlers and the behaviour meet
 * in one shared state, where results queue up until the swarm collects them through poll. A change
 * in the listen addresses starts a push of fresh information over each registered link.
 */
#include "libp2p/identify.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <map>

#include "libp2p/event.hpp"
#include "libp2p/frames.hpp"
#include "libp2p/protobuf.hpp"

namespace libp2p::identify {

// The field numbers here must match the switch in decode. Unset optionals and empty versions are
// left out altogether, so the reader keeps its own defaults for them.
std::vector<std::uint8_t> encode(const Info& info) {
  protobuf::Writer w;
  if (info.public_key) w.bytes(1, info.public_key->encode());
  for (const auto& a : info.listen_addrs) w.bytes(2, a.to_bytes());
  for (const auto& p : info.protocols) w.string(3, p);
  if (info.observed_addr) w.bytes(4, info.observed_addr->to_bytes());
  if (!info.protocol_version.empty()) w.string(5, info.protocol_version);
  if (!info.agent_version.empty()) w.string(6, info.agent_version);
  return w.take();
}

std::optional<Info> decode(std::span<const std::uint8_t> bytes) {
  Info info;
  protobuf::Reader r(bytes);
  for (;;) {
    auto field = r.next();
    // The reader's answer has two layers: no outer value means malformed input, while an outer
    // value with nothing inside means the bytes ended properly. Only the second returns what was
    // gathered.
    if (!field) return std::nullopt;
    if (!*field) return info;
    const auto& f = **field;
    if (f.type != protobuf::WireType::Bytes) continue;
    const std::string text(f.bytes.begin(), f.bytes.end());
    switch (f.number) {
      case 1: {
        auto key = PublicKey::decode(f.bytes);
        // A key that can't be read voids the whole message, whereas an unreadable address in
        // fields 2 and 4 is merely dropped and the rest is kept.
        if (!key) return std::nullopt;
        info.public_key = std::move(*key);
        break;
      }
      case 2:
        if (auto a = Multiaddr::from_bytes(f.bytes)) info.listen_addrs.push_back(std::move(*a));
        break;
      case 3:
        info.protocols.push_back(text);
        break;
      case 4:
        if (auto a = Multiaddr::from_bytes(f.bytes)) info.observed_addr = std::move(*a);
        break;
      case 5:
        info.protocol_version = text;
        break;
      case 6:
        info.agent_version = text;
        break;
      default:
        break;
    }
  }
}

std::string IdentifyEvent::debug_string() const {
  if (const auto* r = std::get_if<Received>(&event)) {
    return std::string(r->pushed ? "Pushed" : "Received") + " { peer: " + r->peer.to_string() +
           ", agent: " + r->info.agent_version + " }";
  }
  const auto& f = std::get<Failed>(event);
  return "Error { peer: " + f.peer.to_string() + ", error: " + f.error + " }";
}

namespace detail {

// Held by shared pointer from the behaviour, each handler and each running coroutine, so a
// coroutine that finishes late still has valid state to look at.
struct IdentifyShared {
  IdentifyShared(asio::any_io_executor executor, Identity identity, Config config)
      : executor(std::move(executor)), identity(std::move(identity)), config(std::move(config)) {}

  // This node's message for a peer seen at `observed`.
  Info own_info(const Multiaddr& observed) const {
    Info info;
    info.public_key = PublicKey::ed25519(identity->public_key());
    info.protocol_version = config.protocol_version;
    info.agent_version = config.agent_version;
    info.listen_addrs = listen_addrs;
    // An empty address means there is nothing to tell the peer about how it is seen, so the field
    // stays unset and encode omits it.
    if (!observed.empty()) info.observed_addr = observed;
    if (config.protocols) info.protocols = config.protocols();
    return info;
  }

  void report(IdentifyEvent event) {
    // Coroutines may end after the behaviour is destroyed; nobody polls the queue by then, so
    // their events are dropped.
    if (gone) return;
    events.push_back(std::move(event));
    if (wake) wake();
  }

  // A message read from the peer, once its key is the one its id names.
  void received(const PeerId& peer, ConnectionId connection, std::span<const std::uint8_t> bytes,
                bool pushed) {
    auto info = decode(bytes);
    if (!info) return report({Failed{peer, "mensaje de identificación ilegible"}});
    // The peer id is derived from the key again and compared with the id of the connection, so a
    // peer can't present someone else's key. A push may leave the key out, since it can carry just
    // what changed; a first identification may not.
    if (info->public_key && PeerId::from_public_key(*info->public_key) != peer)
      return report({Failed{peer, "la clave pública no corresponde al par"}});
    if (!pushed && !info->public_key)
      return report({Failed{peer, "la identificación no trae clave pública"}});
    // Where the peer saw this node is where it may be reachable; a relay's view says nothing.
    if (info->observed_addr && !is_relayed(*info->observed_addr)) {
      // Copied rather than moved, because the whole info goes into the Received event below and
      // must still contain the address.
      candidates.push_back(*info->observed_addr);
      if (wake) wake();
    }
    report({Received{peer, connection, std::move(*info), pushed}});
  }

  struct Link {
    PeerId peer;
    Connection connection;
  };

  asio::any_io_executor executor;
  Identity identity;
  Config config;
  std::vector<Multiaddr> listen_addrs;
  // Holds one entry per living handler: its constructor adds it and its destructor erases it.
  // Pushes walk this map to find their targets.
  std::map<ConnectionId, Link> links;
  std::deque<IdentifyEvent> events;
  std::deque<Multiaddr> candidates;  // observed addresses, for the swarm
  std::function<void()> wake;
  bool gone = false;
};

namespace {

// Runs `task` within the configured time; the stream is reset when it is up.
asio::awaitable<void> bounded(std::shared_ptr<IdentifyShared> shared, Stream stream,
                              std::function<asio::awaitable<void>(Stream&)> task) {
  // Lives in this coroutine's frame, so it covers exactly the run of the task and goes away with
  // it. The callback owns its own stream handle.
  Deadline deadline(shared->executor, shared->config.timeout, [stream]() mutable { stream.reset(); });
  co_await task(stream);
}

// Opens a stream, reads a single message and hands it to received. Each way it can fail ends in
// one Failed event, so the owner hears about a peer that never identifies itself.
asio::awaitable<void> ask(std::shared_ptr<IdentifyShared> shared, ConnectionId id, PeerId peer,
                          Connection connection) {
  auto stream = co_await connection.open_stream(PROTOCOL);
  if (!stream) {
    shared->report({Failed{peer, stream.error().to_string()}});
    co_return;
  }
  // Capturing by reference is sound only because this coroutine stays suspended, with its locals
  // alive, until bounded has finished.
  co_await bounded(shared, *stream, [&](Stream& s) -> asio::awaitable<void> {
    auto frame = co_await read_frame(s, shared->config.max_message_bytes);
    s.reset();
    if (!frame || !*frame) {
      // A frame without a value is a read error with its own text; a value with nothing inside
      // means the peer closed before sending anything.
      shared->report({Failed{peer, frame ? "el par no se identificó" : frame.error().to_string()}});
      co_return;
    }
    shared->received(peer, id, **frame, false);
  });
}

asio::awaitable<void> tell(std::shared_ptr<IdentifyShared> shared, Stream stream, Multiaddr observed) {
  // Encoded once before the stream is used, so the peer gets a consistent picture even if the
  // listen addresses change during the write.
  const auto message = encode(shared->own_info(observed));
  co_await bounded(shared, std::move(stream), [&](Stream& s) -> asio::awaitable<void> {
    if (co_await write_frame(s, message)) co_await finish_stream(s);
  });
}

asio::awaitable<void> take_push(std::shared_ptr<IdentifyShared> shared, ConnectionId id, PeerId peer,
                                Stream stream) {
  co_await bounded(shared, std::move(stream), [&](Stream& s) -> asio::awaitable<void> {
    auto frame = co_await read_frame(s, shared->config.max_message_bytes);
    s.reset();
    // Unlike ask, a push that can't be read from the stream is ignored: the peer volunteered it
    // and earlier information still stands.
    if (frame && *frame) shared->received(peer, id, **frame, true);
  });
}

asio::awaitable<void> push(std::shared_ptr<IdentifyShared> shared, Connection connection) {
  auto stream = co_await connection.open_stream(PUSH_PROTOCOL);
  // A peer that doesn't accept the push protocol is simply skipped, without a Failed event.
  if (!stream) co_return;
  co_await tell(shared, std::move(*stream), connection.remote_address());
}

class IdentifyHandler final : public ConnectionHandler {
 public:
  IdentifyHandler(std::shared_ptr<IdentifyShared> shared, const EstablishedConnection& connection)
      : shared_(std::move(shared)),
        id_(connection.id),
        peer_(connection.peer),
        connection_(connection.connection) {
    shared_->links.emplace(id_, IdentifyShared::Link{peer_, connection_});
    // The coroutine gets its own copies of everything it needs, so the handler may be destroyed
    // while the question is still open.
    asio::co_spawn(connection_.executor(), ask(shared_, id_, peer_, connection_), asio::detached);
  }
  ~IdentifyHandler() override { shared_->links.erase(id_); }

  bool supports(std::string_view protocol) const override {
    return protocol == PROTOCOL || protocol == PUSH_PROTOCOL;
  }
  void on_inbound_stream(Stream stream) override {
    if (stream.protocol() == PROTOCOL) {
      asio::co_spawn(connection_.executor(), tell(shared_, std::move(stream), connection_.remote_address()),
                     asio::detached);
    } else {
      // Given the two names supports accepts, anything other than PROTOCOL here is a push.
      asio::co_spawn(connection_.executor(), take_push(shared_, id_, peer_, std::move(stream)),
                     asio::detached);
    }
  }

 private:
  std::shared_ptr<IdentifyShared> shared_;
  ConnectionId id_;
  PeerId peer_;
  Connection connection_;
};

}  // namespace
}  // namespace detail

Identify::Identify(asio::any_io_executor executor, Identity identity, Config config)
    : shared_(std::make_shared<detail::IdentifyShared>(std::move(executor), std::move(identity),
                                                       std::move(config))) {}

Identify::~Identify() {
  shared_->gone = true;
  // Clearing the waker is needed besides setting gone: received calls wake for a new candidate
  // address without looking at that flag.
  shared_->wake = nullptr;
}

void Identify::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

bool Identify::takes_inbound(std::string_view protocol) const {
  return protocol == PROTOCOL || protocol == PUSH_PROTOCOL;
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> Identify::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<detail::IdentifyHandler>(shared_, connection);
}

void Identify::on_swarm_event(const FromSwarm& event) {
  auto& addrs = shared_->listen_addrs;
  bool changed = false;
  if (const auto* added = std::get_if<NewListenAddr>(&event)) {
    if (std::ranges::find(addrs, added->address) == addrs.end()) {
      addrs.push_back(added->address);
      changed = true;
    }
  } else if (const auto* closed = std::get_if<ListenerClosed>(&event)) {
    for (const auto& a : closed->addresses) changed |= std::erase(addrs, a) > 0;
  } else if (const auto* confirmed = std::get_if<ExternalAddrConfirmed>(&event)) {
    // A confirmed address is one more way peers can reach this node.
    if (std::ranges::find(addrs, confirmed->address) == addrs.end()) {
      addrs.push_back(confirmed->address);
      changed = true;
    }
  }
  // Duplicates and removals of unknown addresses leave the list as it was, and pushing then would
  // only repeat what peers already have.
  if (!changed) return;
  for (const auto& [id, link] : shared_->links) {
    asio::co_spawn(link.connection.executor(), detail::push(shared_, link.connection), asio::detached);
  }
}

std::optional<ToSwarm> Identify::poll() {
  // One item per call, with address candidates ahead of events. The swarm has to keep polling
  // until it gets nothing back to empty both queues.
  if (!shared_->candidates.empty()) {
    NewExternalAddrCandidate candidate{std::move(shared_->candidates.front())};
    shared_->candidates.pop_front();
    return candidate;
  }
  if (shared_->events.empty()) return std::nullopt;
  auto event = std::move(shared_->events.front());
  shared_->events.pop_front();
  return GenerateEvent{std::move(event)};
}

}  // namespace libp2p::identify

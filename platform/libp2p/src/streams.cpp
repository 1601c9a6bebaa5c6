// Raw streams. The registrations are shared with other threads under a
// mutex; everything else (connections, dials wanted, waiting streams) is
// touched only on the swarm's executor, to which the control's calls move.

#include "libp2p/streams.hpp"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>

#include "dial_wait.hpp"
#include "libp2p/event.hpp"

namespace libp2p {
namespace detail {

// One registered protocol and the streams waiting for its acceptor. The table, the IncomingStreams
// and a pending next_here share ownership, so a withdrawn inbox lives on until the last of them
// lets go.
struct Inbox {
  Inbox(const asio::any_io_executor& executor, std::string protocol)
      : protocol(std::move(protocol)), ready(executor) {}

  // The flag is set and the queue emptied before the notify, so a next_here that wakes finds
  // nothing to hand out, sees closed and ends with nullopt.
  void close() {
    closed = true;
    waiting.clear();  // the streams reset as they go
    ready.notify();
  }

  // Not changed after construction, which is what lets withdraw read it from any thread without
  // the executor.
  std::string protocol;
  // Oldest first: deliver appends at the back and next_here takes from the front.
  std::deque<std::pair<PeerId, Stream>> waiting;
  Event ready;
  bool closed = false;
};

class StreamsShared {
 public:
  explicit StreamsShared(asio::any_io_executor executor) : executor(std::move(executor)) {}

  // --- any thread ---

  std::shared_ptr<Inbox> inbox(std::string_view protocol) const {
    // The pointer is copied out under the lock, so the caller can go on using the inbox after the
    // lock is gone, even if it is withdrawn meanwhile. That is why deliver also looks at closed.
    std::lock_guard lock(mutex_);
    const auto it = inboxes_.find(protocol);
    return it == inboxes_.end() ? nullptr : it->second;
  }

  // Returns nullptr when the protocol is taken. Looking and inserting happen under one lock, so of
  // two threads registering the same name just one succeeds.
  std::shared_ptr<Inbox> enrol(std::string protocol) {
    std::lock_guard lock(mutex_);
    if (inboxes_.contains(protocol)) return nullptr;
    // The inbox takes a copy of the name here, because the next line moves the string into the map
    // as its key.
    auto inbox = std::make_shared<Inbox>(executor, protocol);
    inboxes_.emplace(std::move(protocol), inbox);
    return inbox;
  }

  // Frees the name at once but closes the inbox later, on the executor. A new registration of the
  // same protocol can therefore exist before the old inbox has been closed.
  void withdraw(const std::shared_ptr<Inbox>& inbox) {
    {
      std::lock_guard lock(mutex_);
      const auto it = inboxes_.find(inbox->protocol);
      // The pointers are compared because the name may by now belong to a newer registration, for
      // instance one made after take_inboxes emptied the table. Erasing by name alone would remove
      // that one.
      if (it != inboxes_.end() && it->second == inbox) inboxes_.erase(it);
    }
    // Posted since close touches the waiting streams, which belong to the executor. The lambda's
    // copy of the pointer keeps the inbox alive until it runs.
    asio::post(executor, [inbox] { inbox->close(); });
  }

  std::vector<std::string> protocols() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& [name, inbox] : inboxes_) out.push_back(name);
    return out;
  }

  // Protections are counted, so several holders can overlap: two calls for a peer need two calls
  // of unprotect before protects turns false.
  void protect(const PeerId& peer) {
    std::lock_guard lock(mutex_);
    ++protected_[peer];
  }

  // The entry is erased when its count reaches 0, since protects merely tests whether the peer is
  // present. A peer without an entry is ignored, so the unsigned count can't wrap below zero.
  void unprotect(const PeerId& peer) {
    std::lock_guard lock(mutex_);
    if (const auto it = protected_.find(peer); it != protected_.end() && --it->second == 0)
      protected_.erase(it);
  }

  bool protects(const PeerId& peer) const {
    std::lock_guard lock(mutex_);
    return protected_.contains(peer);
  }

  // Empties the table and hands the inboxes over, so that the caller closes them, and resets their
  // streams, with the mutex released.
  std::vector<std::shared_ptr<Inbox>> take_inboxes() {
    std::lock_guard lock(mutex_);
    std::vector<std::shared_ptr<Inbox>> out;
    for (auto& [name, inbox] : inboxes_) out.push_back(std::move(inbox));
    inboxes_.clear();
    return out;
  }

  // Const, so it can be read from any thread without the mutex.
  const asio::any_io_executor executor;

  // --- the swarm's executor only ---

  struct Link {
    PeerId peer;
    Connection connection;
    bool relayed = false;
  };

  // An open connection to `peer`, a direct one when there is one.
  std::optional<Connection> connection_to(const PeerId& peer) const {
    // Walks the links in order of connection id. With 3 relayed and 5 and 8 direct, all open to
    // the peer, 3 is kept as the fallback and 5 is returned; were 5 and 8 closed, the result would
    // be 3.
    std::optional<Connection> found;
    for (const auto& [id, link] : links) {
      // A link stays until its handler is destroyed, which comes after the connection has ended,
      // so a closed connection can still be listed here.
      if (link.peer != peer || !link.connection.is_open()) continue;
      if (!link.relayed) return link.connection;
      if (!found) found = link.connection;
    }
    return found;
  }

  // Past the peer's share the newcomer is reset; past the protocol's, the
  // oldest waiting stream of the peer holding the most gives way to it.
  void deliver(const PeerId& peer, Stream stream) {
    auto target = inbox(stream.protocol());
    // The peer's own share is tested before the total, so a peer that has used up its share is
    // turned away without pushing out anyone else's stream. The inbox may also have been withdrawn
    // since the protocol was agreed.
    if (!target || target->closed || waiting_from(*target, peer) >= MAX_WAITING_STREAMS_PER_PEER) {
      stream.reset();
      return;
    }
    if (target->waiting.size() >= MAX_WAITING_STREAMS) {
      // Counts as it walks, and the strict comparison leaves a tie with the peer that reached the
      // count first. For waiting streams from A, B, B, A, B is first to reach 2 and A's second
      // doesn't beat it, so B's older stream, the second in the queue, gives way.
      std::unordered_map<PeerId, std::size_t> held;
      const PeerId* most = nullptr;
      for (const auto& [from, waiting] : target->waiting) {
        const std::size_t n = ++held[from];
        if (most == nullptr || n > held[*most]) most = &from;
      }
      // The search finds an entry because most points at a peer inside this same queue. For that
      // reason too, most must not be used after the erase below.
      const auto oldest =
          std::ranges::find_if(target->waiting, [&](const auto& w) { return w.first == *most; });
      oldest->second.reset();
      target->waiting.erase(oldest);
    }
    target->waiting.emplace_back(peer, std::move(stream));
    target->ready.notify();
  }

  static std::size_t waiting_from(const Inbox& inbox, const PeerId& peer) {
    return static_cast<std::size_t>(
        std::ranges::count_if(inbox.waiting, [&](const auto& w) { return w.first == peer; }));
  }

  // One link per living StreamsHandler, which adds it when constructed and removes it when
  // destroyed.
  std::map<ConnectionId, Link> links;
  // Filled by open_here and drained by StreamBehaviour::poll. A peer appears once for each opener
  // that found no connection, so repeats are possible.
  std::deque<PeerId> wanted_dials;  // peers to dial
  DialWaits waits;                  // stream openers waiting for a dial to their peer
  // Tells the swarm to poll again. It may be empty, before set_waker and after the behaviour is
  // gone, so it is tested before use.
  std::function<void()> wake;
  // Set when the StreamBehaviour is destroyed. Controls share this state and can outlive it, and
  // open_here must then fail instead of queueing a dial that no poll would collect.
  bool gone = false;

 private:
  mutable std::mutex mutex_;
  // The transparent std::less<> lets inbox look up a string_view without building a string.
  std::map<std::string, std::shared_ptr<Inbox>, std::less<>> inboxes_;
  std::unordered_map<PeerId, std::size_t> protected_;  // held protections per peer
};

namespace {

// Ties one connection to the shared state for as long as the swarm keeps the handler. Support for
// a protocol is looked up at each call, so registering or withdrawing one also takes effect on
// connections already established.
class StreamsHandler final : public ConnectionHandler {
 public:
  StreamsHandler(std::shared_ptr<StreamsShared> shared, const EstablishedConnection& connection)
      : shared_(std::move(shared)), id_(connection.id), peer_(connection.peer) {
    shared_->links.emplace(id_, StreamsShared::Link{connection.peer, connection.connection,
                                                    is_relayed(connection.endpoint.remote_address)});
  }
  ~StreamsHandler() override { shared_->links.erase(id_); }

  bool supports(std::string_view protocol) const override { return shared_->inbox(protocol) != nullptr; }
  void on_inbound_stream(Stream stream) override { shared_->deliver(peer_, std::move(stream)); }

 private:
  std::shared_ptr<StreamsShared> shared_;
  ConnectionId id_;
  PeerId peer_;
};

OpenStreamError io_failure(std::string detail) {
  return OpenStreamError{OpenStreamError::Kind::Io, std::move(detail)};
}

// Uses an open connection if there is one, otherwise asks for a dial and waits for its outcome.
// The opening parameter is not read: it sits in the coroutine's frame so that the peer stays
// protected until the attempt has finished.
asio::awaitable<std::expected<Stream, OpenStreamError>> open_here(std::shared_ptr<StreamsShared> shared,
                                                                  PeerId peer, std::string protocol,
                                                                  [[maybe_unused]] PeerProtection opening) {
  if (shared->gone) co_return std::unexpected(io_failure("el nodo ya no está en marcha"));
  auto connection = shared->connection_to(peer);
  if (!connection) {
    // The wait is registered before the dial is queued and the swarm woken, so the outcome can't
    // arrive with nobody listed for it.
    auto wait = shared->waits.add(peer, shared->executor);
    shared->wanted_dials.push_back(peer);
    if (shared->wake) shared->wake();
    while (!wait->resolved) co_await wait->done.wait();
    if (wait->failure) {
      co_return std::unexpected(
          io_failure("no se pudo conectar con " + peer.to_string() + ": " + *wait->failure));
    }
    // The dial's outcome and this coroutine's resumption are separate moments, and the connection
    // may have closed in between, so it is looked up afresh.
    connection = shared->connection_to(peer);
    if (!connection)
      co_return std::unexpected(io_failure("la conexión con " + peer.to_string() + " se cerró"));
  }
  // The connection is held by this coroutine, not referred to inside links, so the link may be
  // erased while the opening is suspended.
  auto stream = co_await connection->open_stream(protocol);
  if (!stream) {
    // A failed negotiation is reported as the peer not serving the protocol, with the protocol's
    // name as the detail that to_string prints; other failures become Io.
    if (stream.error().kind == ErrorKind::Negotiation) {
      co_return std::unexpected(OpenStreamError{OpenStreamError::Kind::UnsupportedProtocol, protocol});
    }
    co_return std::unexpected(io_failure(stream.error().to_string()));
  }
  co_return std::move(*stream);
}

// Looks at the state again after each wake, since a notify may mean a delivery or a close. The
// inbox is taken by value so that it outlives an IncomingStreams destroyed during the wait.
asio::awaitable<std::optional<std::pair<PeerId, Stream>>> next_here(std::shared_ptr<Inbox> inbox) {
  for (;;) {
    if (!inbox->waiting.empty()) {
      auto item = std::move(inbox->waiting.front());
      inbox->waiting.pop_front();
      co_return std::move(item);
    }
    if (inbox->closed) co_return std::nullopt;
    co_await inbox->ready.wait();
  }
}

}  // namespace
}  // namespace detail

std::string OpenStreamError::to_string() const {
  if (kind == Kind::UnsupportedProtocol) return "no se pudo abrir el flujo: el par no atiende " + detail;
  return "no se pudo abrir el flujo: " + detail;
}

std::string AlreadyRegistered::to_string() const {
  return "el protocolo " + protocol + " ya tiene quien acepte sus flujos";
}

// --- IncomingStreams ---

IncomingStreams::IncomingStreams(std::shared_ptr<detail::StreamsShared> shared,
                                 std::shared_ptr<detail::Inbox> inbox)
    : shared_(std::move(shared)), inbox_(std::move(inbox)) {}
// Moving leaves the source's pointers null, and a null inbox_ is what tells the destructor, the
// assignment and next that there is nothing to withdraw or wait for.
IncomingStreams::IncomingStreams(IncomingStreams&&) noexcept = default;
IncomingStreams& IncomingStreams::operator=(IncomingStreams&& other) noexcept {
  if (this != &other) {
    // The registration held so far is withdrawn through its own shared_ before both members are
    // overwritten; otherwise its protocol would stay taken.
    if (inbox_) shared_->withdraw(inbox_);
    shared_ = std::move(other.shared_);
    inbox_ = std::move(other.inbox_);
  }
  return *this;
}
IncomingStreams::~IncomingStreams() {
  if (inbox_) shared_->withdraw(inbox_);
}

asio::awaitable<std::optional<std::pair<PeerId, Stream>>> IncomingStreams::next() {
  if (!inbox_) co_return std::nullopt;
  co_return co_await asio::co_spawn(shared_->executor, detail::next_here(inbox_), asio::use_awaitable);
}

// --- StreamControl ---

asio::awaitable<std::expected<Stream, OpenStreamError>> StreamControl::open_stream(
    PeerId peer, std::string protocol) const {
  // Taken on the caller's side before the move to the executor, so the peer is already protected
  // while the request waits its turn. It copies peer, which is moved further down.
  auto opening = protect(peer);
  co_return co_await asio::co_spawn(
      shared_->executor, detail::open_here(shared_, std::move(peer), std::move(protocol), std::move(opening)),
      asio::use_awaitable);
}

PeerProtection StreamControl::protect(PeerId peer) const {
  return PeerProtection(shared_, std::move(peer));
}

// --- PeerProtection ---

PeerProtection::PeerProtection(std::shared_ptr<detail::StreamsShared> shared, PeerId peer)
    : shared_(std::move(shared)), peer_(std::move(peer)) {
  shared_->protect(peer_);
}
// The null shared_ left in the source marks it as holding nothing, so one protection is released
// once however often it is moved.
PeerProtection::PeerProtection(PeerProtection&& other) noexcept
    : shared_(std::move(other.shared_)), peer_(other.peer_) {}
PeerProtection& PeerProtection::operator=(PeerProtection&& other) noexcept {
  if (this != &other) {
    // Releases the protection held so far while peer_ still names its peer.
    if (shared_) shared_->unprotect(peer_);
    shared_ = std::move(other.shared_);
    peer_ = other.peer_;
  }
  return *this;
}
PeerProtection::~PeerProtection() {
  if (shared_) shared_->unprotect(peer_);
}

std::expected<IncomingStreams, AlreadyRegistered> StreamControl::accept(std::string protocol) const {
  // Passes a copy, since the name is still needed for the error if the protocol is taken.
  auto inbox = shared_->enrol(protocol);
  if (!inbox) return std::unexpected(AlreadyRegistered{std::move(protocol)});
  return IncomingStreams(shared_, std::move(inbox));
}

asio::any_io_executor StreamControl::executor() const {
  return shared_->executor;
}

// --- StreamBehaviour ---

StreamBehaviour::StreamBehaviour(asio::any_io_executor executor)
    : shared_(std::make_shared<detail::StreamsShared>(std::move(executor))) {}

// New openers are refused first, then pending acceptors end with nullopt and waiting openers fail.
// The inboxes are closed directly and not posted, so this has to run on the swarm's executor.
StreamBehaviour::~StreamBehaviour() {
  shared_->gone = true;
  shared_->wake = nullptr;
  for (auto& inbox : shared_->take_inboxes()) inbox->close();
  shared_->waits.fail_all("el nodo se detuvo");
}

std::vector<std::string> StreamBehaviour::protocols() const {
  return shared_->protocols();
}

void StreamBehaviour::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

bool StreamBehaviour::takes_inbound(std::string_view protocol) const {
  return shared_->inbox(protocol) != nullptr;
}

bool StreamBehaviour::protects(const PeerId& peer) const {
  return shared_->protects(peer);
}

// Accepts any connection. The link exists once the handler is built, and the swarm reports
// ConnectionEstablished after that, so the openers woken by the event can find the connection.
std::expected<std::unique_ptr<ConnectionHandler>, Denied> StreamBehaviour::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<detail::StreamsHandler>(shared_, connection);
}

void StreamBehaviour::on_swarm_event(const FromSwarm& event) {
  // A resolution without a message means success; with one, open_here puts the text into its
  // error.
  if (const auto* established = std::get_if<ConnectionEstablished>(&event)) {
    shared_->waits.resolve(established->peer, std::nullopt);
  } else if (const auto* failure = std::get_if<DialFailure>(&event)) {
    // A dial that named no peer can't be matched to any waiting opener.
    if (!failure->peer) return;
    // Another dial to the peer is under way, or it has just connected: wait for that one.
    if (failure->error.kind == DialError::Kind::Condition) {
      if (shared_->connection_to(*failure->peer)) shared_->waits.resolve(*failure->peer, std::nullopt);
      return;
    }
    shared_->waits.resolve(*failure->peer, failure->error.to_string());
  }
}

// Gives out one dial per call; the swarm keeps polling until it gets nullopt, so the queue drains
// in order.
std::optional<ToSwarm> StreamBehaviour::poll() {
  if (shared_->wanted_dials.empty()) return std::nullopt;
  Dial dial{DialOpts::to_peer(shared_->wanted_dials.front())};
  shared_->wanted_dials.pop_front();
  return dial;
}

}  // namespace libp2p

// The AutoNAT behaviour. Sections:
//   AutonatShared  - connections, candidates, the probe schedule, what is served
//   client         - one probe at a time through a connected peer
//   server         - a request read, checked, throttled, dialled back, answered
//   Autonat        - the behaviour contract

#include "libp2p/autonat.hpp"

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

namespace libp2p::autonat {

using Clock = std::chrono::steady_clock;

namespace {
constexpr std::size_t MAX_MESSAGE = 16 * 1024;
constexpr std::size_t MAX_CANDIDATES = 8;  // observed addresses kept, the latest first
}  // namespace

std::string AutonatEvent::debug_string() const {
  if (const auto* changed = std::get_if<StatusChanged>(&event)) {
    return "StatusChanged { old: " + to_string(changed->old_status) +
           ", new: " + to_string(changed->new_status) + " }";
  }
  if (const auto* out = std::get_if<OutboundProbe>(&event)) {
    return "OutboundProbe { server: " + out->server.to_string() + ", " +
           (out->outcome ? "address: " + out->outcome->to_string() : "error: " + out->outcome.error()) + " }";
  }
  const auto& in = std::get<InboundProbe>(event);
  return "InboundProbe { client: " + in.client.to_string() + ", " +
         (in.outcome ? "address: " + in.outcome->to_string()
                     : "status: " + std::string(to_string(in.outcome.error()))) +
         " }";
}

namespace detail {

// A dial back under way: how it ended, once it has.
struct DialBack {
  explicit DialBack(const asio::any_io_executor& executor) : done(executor) {}
  Event done;
  // Empty while the dial runs. dial_ended() fills it before notifying `done`, and dial_back()
  // loops on this field, not on the wake-up itself.
  std::optional<std::expected<Multiaddr, std::string>> outcome;
};

// Held by shared_ptr between Autonat, its connection handlers and the coroutines, so a probe or a
// served request that outlives the behaviour still has valid state to work on; `gone` tells it
// that the behaviour has ended.
struct AutonatShared {
  AutonatShared(asio::any_io_executor executor, PeerId local, Config config)
      : executor(executor),
        timer(executor),
        local(std::move(local)),
        config(config),
        tracker(config.confidence_max) {}

  struct Link {
    PeerId peer;
    Connection connection;
    Multiaddr remote;
  };

  asio::any_io_executor executor;
  asio::steady_timer timer;  // the next probe
  PeerId local;
  Config config;
  StatusTracker tracker;
  std::map<ConnectionId, Link> links;
  std::vector<Multiaddr> listen_addresses;
  std::deque<Multiaddr> candidates;
  std::vector<std::pair<PeerId, Clock::time_point>> asked;  // servers, when last asked
  std::deque<std::pair<PeerId, Clock::time_point>> served;  // clients, when served
  // Keyed by the id of the outgoing dial, which ConnectionEstablished and DialFailure carry back.
  // An entry leaves when its dial ends or times out.
  std::map<ConnectionId, std::shared_ptr<DialBack>> dial_backs;
  std::deque<AutonatEvent> events;
  std::deque<ToSwarm> actions;
  std::function<void()> wake;
  bool probing = false;
  bool gone = false;

  // Queues first and wakes second, so the poll() that follows finds the event. Once the behaviour
  // is destroyed, events are dropped.
  void report(AutonatEvent event) {
    if (gone) return;
    events.push_back(std::move(event));
    if (wake) wake();
  }

  // expires_after() also cancels the wait pending in probe_loop(), which then goes round and waits
  // for the new expiry.
  void schedule(std::chrono::milliseconds delay) {
    if (!gone) timer.expires_after(delay);
  }

  // --- client ---

  // What this node asks servers to dial: its listen addresses (a server drops
  // those on other IPs), then what peers saw it as.
  std::vector<Multiaddr> probe_addresses() const {
    std::vector<Multiaddr> out;
    auto add = [&](const Multiaddr& a) {
      // Peer ids are stripped before comparing, so an address known both with and without its id
      // is sent once. Order matters too: dial_back_addresses() on the serving side stops at a
      // limit, and listen addresses come first.
      auto bare = a.without_peer_id();
      if (!is_relayed(bare) && std::ranges::find(out, bare) == out.end()) out.push_back(std::move(bare));
    };
    for (const auto& a : listen_addresses) add(a);
    for (const auto& a : candidates) add(a);
    return out;
  }

  // A connected peer on a direct connection that was not asked lately.
  std::optional<Link> pick_server() {
    const auto now = Clock::now();
    // Expired entries go first, so mere presence in `asked` rules a server out below. With a
    // period of 90 s, a server asked at 0 s is skipped at 60 s and eligible again from 90 s.
    std::erase_if(asked, [&](const auto& a) { return now - a.second >= config.throttle_server_period; });
    if (!config.use_connected) return std::nullopt;
    for (const auto& [id, link] : links) {
      if (is_relayed(link.remote) || link.peer == local) continue;
      if (std::ranges::any_of(asked, [&](const auto& a) { return a.first == link.peer; })) continue;
      // Returned by value, because the handler may erase the link while the probe is still
      // running.
      return link;
    }
    return std::nullopt;
  }

  // Turns an answer into an event and a vote for the tracker. Only Ok with an address votes
  // Public, and only DialError votes Private. Stream failures, refusals and an Ok without an
  // address stay Unknown, which the tracker ignores, since they say nothing about reachability.
  void take_outcome(const PeerId& server, std::expected<DialResponse, std::string> answer) {
    probing = false;
    std::expected<Multiaddr, std::string> outcome = std::unexpected(std::string());
    NatStatus reported = Unknown{};
    if (!answer) {
      outcome = std::unexpected(std::move(answer.error()));
    } else if (answer->status == ResponseStatus::Ok && answer->address) {
      // The server names the peer it dialled: this one.
      auto address = answer->address->without_peer_id();
      outcome = address;
      reported = Public{std::move(address)};
    } else {
      outcome = std::unexpected(std::string(to_string(answer->status)) +
                                (answer->status_text.empty() ? "" : ": " + answer->status_text));
      if (answer->status == ResponseStatus::DialError) reported = Private{};
    }
    report({OutboundProbe{server, std::move(outcome)}});
    // The vote is counted before schedule(), so settled() judges the updated tracker. An old
    // status comes back only when the kind of status flips; StatusChanged then follows the
    // OutboundProbe that caused it.
    if (auto old = tracker.report(reported)) report({StatusChanged{std::move(*old), tracker.status()}});
    schedule(tracker.settled() ? config.refresh_interval : config.retry_interval);
  }

  // --- server ---

  // Whether a request from `peer` may be served now; counts it when so.
  bool admit(const PeerId& peer) {
    const auto now = Clock::now();
    // Entries are appended in time order, so the expired ones sit at the front and the loop can
    // stop at the first recent one.
    while (!served.empty() && now - served.front().second >= config.throttle_clients_period)
      served.pop_front();
    const auto by_peer = static_cast<std::size_t>(
        std::ranges::count_if(served, [&](const auto& s) { return s.first == peer; }));
    // Both limits count a sliding window. With a peer limit of 3, a fourth request is refused
    // until the oldest of the three expires. Refusals are not recorded, so they do not prolong the
    // wait.
    if (served.size() >= config.throttle_clients_global_max || by_peer >= config.throttle_clients_peer_max)
      return false;
    served.emplace_back(peer, now);
    return true;
  }

  // Reached from swarm events and from the dial's own deadline. An id not in the map belongs to
  // another connection or to a dial already ended, so the first outcome wins and a late one is
  // ignored.
  void dial_ended(ConnectionId id, std::expected<Multiaddr, std::string> outcome) {
    const auto it = dial_backs.find(id);
    if (it == dial_backs.end()) return;
    it->second->outcome = std::move(outcome);
    it->second->done.notify();
    dial_backs.erase(it);
  }
};

namespace {

asio::awaitable<std::expected<DialResponse, std::string>> ask(std::shared_ptr<AutonatShared> shared,
                                                              AutonatShared::Link server,
                                                              DialRequest request) {
  auto stream = co_await server.connection.open_stream(PROTOCOL);
  if (!stream) co_return std::unexpected(stream.error().to_string());
  // One deadline covers writing the request and reading the answer together; it acts by resetting
  // the stream.
  Deadline deadline(shared->executor, shared->config.timeout, [s = *stream]() mutable { s.reset(); });
  if (auto written = co_await write_frame(*stream, encode(Message{std::move(request)})); !written) {
    stream->reset();
    co_return std::unexpected(written.error().to_string());
  }
  auto frame = co_await read_frame(*stream, MAX_MESSAGE);
  stream->reset();
  // Checked before the frame, because a reset by the deadline would otherwise be reported as an
  // ordinary read error.
  if (deadline.fired()) co_return std::unexpected(std::string("no answer in time"));
  if (!frame) co_return std::unexpected(frame.error().to_string());
  if (!*frame) co_return std::unexpected(std::string("the server closed the stream"));
  auto message = decode(**frame);
  if (!message || !std::holds_alternative<DialResponse>(*message))
    co_return std::unexpected(std::string("unreadable answer"));
  co_return std::get<DialResponse>(std::move(*message));
}

asio::awaitable<void> probe(std::shared_ptr<AutonatShared> shared, AutonatShared::Link server,
                            DialRequest request) {
  auto answer = co_await ask(shared, server, std::move(request));
  // Errors from ask() arrive as values and take the same path as answers, which is what clears
  // `probing` and sets the next probe after a failure.
  if (!shared->gone) shared->take_outcome(server.peer, std::move(answer));
}

void start_probe(const std::shared_ptr<AutonatShared>& shared) {
  auto& s = *shared;
  if (s.probing) return;
  auto server = s.pick_server();
  auto addresses = s.probe_addresses();
  // With nobody to ask or no address to ask about, the timer must still be moved on: left expired,
  // it would make probe_loop() spin.
  if (!server || addresses.empty()) return s.schedule(s.config.retry_interval);
  s.probing = true;
  // Recorded when asked, not when answered, so a server that fails or stays silent is also left
  // alone for the period.
  s.asked.emplace_back(server->peer, Clock::now());
  // No probe is due while this one runs; its outcome sets the next.
  s.timer.expires_at(Clock::time_point::max());
  asio::co_spawn(s.executor, probe(shared, *server, DialRequest{s.local, std::move(addresses)}),
                 asio::detached);
}

asio::awaitable<void> probe_loop(std::shared_ptr<AutonatShared> shared) {
  shared->schedule(shared->config.boot_delay);
  while (!shared->gone) {
    // A cancelled wait puts its error here instead of throwing. The value is not examined: `gone`
    // and the expiry time tell destruction, rescheduling and a due probe apart.
    std::error_code ec;
    co_await shared->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    if (shared->gone) co_return;
    if (shared->timer.expiry() > Clock::now()) continue;  // rescheduled meanwhile
    start_probe(shared);
  }
}

// Dials the requester back at `addresses` through the swarm; the address reached, or why not.
asio::awaitable<std::expected<Multiaddr, std::string>> dial_back(std::shared_ptr<AutonatShared> shared,
                                                                 PeerId peer,
                                                                 std::vector<Multiaddr> addresses) {
  DialOpts options;
  options.peer = std::move(peer);
  options.addresses = std::move(addresses);
  options.condition = PeerCondition::Always;  // a fresh connection, whatever is open already
  options.extend_addresses = false;
  const auto id = options.id;
  auto pending = std::make_shared<DialBack>(shared->executor);
  // Registered before the swarm is woken, so even an immediate result finds its entry. The id had
  // to be read before `options` is moved into the action.
  shared->dial_backs.emplace(id, pending);
  shared->actions.emplace_back(Dial{std::move(options)});
  if (shared->wake) shared->wake();
  // Within half the request's time, so the answer still reaches the client.
  Deadline deadline(shared->executor, shared->config.timeout / 2,
                    [weak = std::weak_ptr<AutonatShared>(shared), id] {
                      // A timeout ends the dial the same way a swarm event does. With a request
                      // timeout of 30 s this runs after 15 s, leaving the rest for writing the
                      // answer.
                      if (auto s = weak.lock()) s->dial_ended(id, std::unexpected(std::string("timed out")));
                    });
  while (!pending->outcome) co_await pending->done.wait();
  co_return std::move(*pending->outcome);
}

asio::awaitable<void> serve(std::shared_ptr<AutonatShared> shared, Stream stream, PeerId peer,
                            Multiaddr observed) {
  Deadline deadline(shared->executor, shared->config.timeout, [stream]() mutable { stream.reset(); });
  auto frame = co_await read_frame(stream, MAX_MESSAGE);
  if (!frame || !*frame) {
    stream.reset();
    co_return;
  }
  auto message = decode(**frame);
  DialResponse response;
  if (!message || !std::holds_alternative<DialRequest>(*message)) {
    response = DialResponse{ResponseStatus::BadRequest, "malformed request", std::nullopt};
  } else if (auto addresses = dial_back_addresses(std::get<DialRequest>(*message), peer, observed,
                                                  shared->config.max_peer_addresses);
             !addresses) {
    response = std::move(addresses.error());
  } else if (!shared->admit(peer)) {
    // admit() comes after the other checks because it counts the request: malformed ones, and ones
    // with no dialable address, are answered without using up the client's quota.
    response = DialResponse{ResponseStatus::DialRefused, "too many requests", std::nullopt};
  } else {
    auto reached = co_await dial_back(shared, peer, std::move(*addresses));
    response = reached ? DialResponse{ResponseStatus::Ok, "", *reached}
                       : DialResponse{ResponseStatus::DialError, reached.error(), std::nullopt};
  }
  // Reported before the write, which moves `response` away. Ok is set only together with a reached
  // address, so the dereference below holds.
  if (response.status == ResponseStatus::Ok) {
    shared->report({InboundProbe{peer, *response.address}});
  } else {
    shared->report({InboundProbe{peer, std::unexpected(response.status)}});
  }
  if (co_await write_frame(stream, encode(Message{std::move(response)}))) co_await finish_stream(stream);
  stream.reset();
}

class AutonatHandler final : public ConnectionHandler {
 public:
  AutonatHandler(std::shared_ptr<AutonatShared> shared, const EstablishedConnection& connection)
      : shared_(std::move(shared)), id_(connection.id) {
    shared_->links.emplace(
        id_, AutonatShared::Link{connection.peer, connection.connection, connection.endpoint.remote_address});
  }
  ~AutonatHandler() override { shared_->links.erase(id_); }

  bool supports(std::string_view protocol) const override { return protocol == PROTOCOL; }
  void on_inbound_stream(Stream stream) override {
    const auto it = shared_->links.find(id_);
    if (it == shared_->links.end()) return stream.reset();
    // serve() takes the peer and address by value, so it does not depend on the link, which may be
    // erased while it runs.
    asio::co_spawn(it->second.connection.executor(),
                   serve(shared_, std::move(stream), it->second.peer, it->second.remote), asio::detached);
  }

 private:
  std::shared_ptr<AutonatShared> shared_;
  ConnectionId id_;
};

}  // namespace
}  // namespace detail

Autonat::Autonat(asio::any_io_executor executor, PeerId local, Config config)
    : shared_(std::make_shared<detail::AutonatShared>(executor, std::move(local), config)) {
  asio::co_spawn(executor, detail::probe_loop(shared_), asio::detached);
}

// `gone` is set before the cancel, so the loop wakes, sees it and leaves instead of waiting again.
// Clearing `wake` keeps coroutines that are still running from calling back into the swarm.
Autonat::~Autonat() {
  shared_->gone = true;
  shared_->wake = nullptr;
  shared_->timer.cancel();
}

const NatStatus& Autonat::nat_status() const {
  return shared_->tracker.status();
}

int Autonat::confidence() const {
  return shared_->tracker.confidence();
}

void Autonat::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

bool Autonat::takes_inbound(std::string_view protocol) const {
  return protocol == PROTOCOL;
}

std::expected<std::unique_ptr<ConnectionHandler>, Denied> Autonat::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<detail::AutonatHandler>(shared_, connection);
}

void Autonat::on_swarm_event(const FromSwarm& event) {
  auto& s = *shared_;
  if (const auto* added = std::get_if<NewListenAddr>(&event)) {
    if (std::ranges::find(s.listen_addresses, added->address) == s.listen_addresses.end())
      s.listen_addresses.push_back(added->address);
  } else if (const auto* closed = std::get_if<ListenerClosed>(&event)) {
    std::erase_if(s.listen_addresses, [&](const Multiaddr& a) {
      return std::ranges::find(closed->addresses, a) != closed->addresses.end();
    });
  } else if (const auto* candidate = std::get_if<NewExternalAddrCandidate>(&event)) {
    // Erasing before inserting moves a repeated address to the front instead of storing it twice:
    // A, B, C with C seen again becomes C, A, B. A ninth distinct address pushes out the oldest.
    std::erase(s.candidates, candidate->address);
    s.candidates.push_front(candidate->address);
    if (s.candidates.size() > MAX_CANDIDATES) s.candidates.pop_back();
  } else if (const auto* established = std::get_if<ConnectionEstablished>(&event)) {
    s.dial_ended(established->id, established->endpoint.remote_address);
  } else if (const auto* failed = std::get_if<DialFailure>(&event)) {
    s.dial_ended(failed->id, std::unexpected(failed->error.to_string()));
  }
}

// Hands out one item per call, dials before events, as the deadline of a queued dial is already
// running. nullopt means both queues are empty.
std::optional<ToSwarm> Autonat::poll() {
  auto& s = *shared_;
  if (!s.actions.empty()) {
    auto action = std::move(s.actions.front());
    s.actions.pop_front();
    return action;
  }
  if (s.events.empty()) return std::nullopt;
  auto event = std::move(s.events.front());
  s.events.pop_front();
  return GenerateEvent{std::move(event)};
}

}  // namespace libp2p::autonat

// The Kademlia behaviour. Everything lives in one core shared with the
// coroutines that carry requests and serve inbound streams, all on the swarm's
// executor; the core outlives the behaviour only long enough for them to see
// that it is gone.
//
// Sections:
//   routing table  - 256 buckets of at most k peers, by the highest differing bit
//   KadCore        - queries, the address book, answering peers
//   handler        - one per connection: links it and serves inbound streams
//   Kademlia       - the behaviour, passing everything to the core

#include "libp2p/kademlia.hpp"

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <bit>
#include <deque>
#include <map>
#include <unordered_map>

#include "crypto/sha256.hpp"
#include "libp2p/event.hpp"
#include "libp2p/frames.hpp"

namespace libp2p::kad {
namespace detail {
namespace {

using Key = std::array<std::uint8_t, 32>;
using Clock = std::chrono::steady_clock;

// Peer ids and content keys go through the same hash, which puts both in one 256-bit space where
// their distances can be compared.
Key kad_key(std::span<const std::uint8_t> bytes) {
  return crypto::sha256(bytes).bytes;
}

// The XOR metric: symmetric, and zero only for equal keys. Bytes are in big-endian order, so
// comparing two results as arrays orders them as numbers, which both the query map and closest
// depend on.
Key distance(const Key& a, const Key& b) {
  Key d{};
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = a[i] ^ b[i];
  return d;
}

// The bucket of a distance: the index of its highest set bit; -1 for none.
int bucket_of(const Key& d) {
  for (std::size_t i = 0; i < d.size(); ++i) {
    // If the first non-zero byte is 0x05 at index 30, it has five leading zeros, so the result is
    // (31 - 30) * 8 + (7 - 5) = 10. The range runs from 0, when only the last bit differs, to 255,
    // when the first one does.
    if (d[i] != 0) return static_cast<int>((d.size() - 1 - i) * 8) + (7 - std::countl_zero(d[i]));
  }
  return -1;
}

struct TableEntry {
  PeerId peer;
  Key key;
  std::vector<Multiaddr> addrs;
};

// Peers are grouped by distance from the local key. Entries are added and extended but never
// removed, so a bucket that has filled up keeps its first k peers. Pointers handed out by find and
// closest refer to bucket storage and may dangle after the next add.
class RoutingTable {
 public:
  enum class Update { None, Added, Updated };

  RoutingTable(const PeerId& local, std::size_t k, std::size_t max_addrs)
      : local_(kad_key(local.bytes())), k_(k), max_addrs_(max_addrs) {}

  Update add(const PeerId& peer, const Multiaddr& address) {
    const Key key = kad_key(peer.bytes());
    const int index = bucket_of(distance(local_, key));
    // Distance zero means the peer is this node itself, which has no bucket.
    if (index < 0) return Update::None;
    auto& bucket = buckets_[static_cast<std::size_t>(index)];
    const auto it = std::ranges::find(bucket, peer, &TableEntry::peer);
    if (it != bucket.end()) {
      // A known address and a full address list both count as no change, so the caller reports
      // nothing.
      if (std::ranges::find(it->addrs, address) != it->addrs.end() || it->addrs.size() >= max_addrs_)
        return Update::None;
      it->addrs.push_back(address);
      return Update::Updated;
    }
    // A full bucket turns the newcomer away instead of evicting a peer that has already proved
    // itself.
    if (bucket.size() >= k_) return Update::None;
    bucket.push_back(TableEntry{peer, key, {address}});
    ++size_;
    return Update::Added;
  }

  const TableEntry* find(const PeerId& peer) const {
    const int index = bucket_of(distance(local_, kad_key(peer.bytes())));
    if (index < 0) return nullptr;
    const auto& bucket = buckets_[static_cast<std::size_t>(index)];
    const auto it = std::ranges::find(bucket, peer, &TableEntry::peer);
    return it == bucket.end() ? nullptr : &*it;
  }

  // The `count` entries closest to `target`, nearest first.
  std::vector<const TableEntry*> closest(const Key& target, std::size_t count) const {
    std::vector<std::pair<Key, const TableEntry*>> all;
    all.reserve(size_);
    for (const auto& bucket : buckets_) {
      for (const auto& entry : bucket) all.emplace_back(distance(target, entry.key), &entry);
    }
    // Asking for more entries than the table holds yields all of them. Only the first n need
    // ordering, hence the partial sort.
    const auto n = std::min(count, all.size());
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n), all.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const TableEntry*> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back(all[i].second);
    return out;
  }

  std::size_t size() const { return size_; }

 private:
  Key local_;
  std::size_t k_;
  std::size_t max_addrs_;
  std::array<std::vector<TableEntry>, 256> buckets_;
  std::size_t size_ = 0;
};

enum class Kind { ClosestPeers, Providers, Announce, Bootstrap };

// A query's view of one peer. It starts as NotContacted, becomes Waiting when a request is sent,
// and ends as Succeeded or Failed once the outcome is in.
struct Candidate {
  enum class State { NotContacted, Waiting, Succeeded, Failed };
  PeerId peer;
  State state = State::NotContacted;
};

struct Query {
  QueryId id;
  Kind kind = Kind::ClosestPeers;
  std::vector<std::uint8_t> key;
  // The hash of the key, in the same space as the hashed peer ids.
  Key target{};
  // Being ordered by distance, iteration visits the nearest peers first. The same peer always
  // lands on the same key, so being named by several replies can't add it twice.
  std::map<Key, Candidate> candidates;  // by distance to the target
  std::size_t steps = 0;
  Clock::time_point deadline;
  bool announcing = false;
  std::size_t announces_pending = 0;
};

// One request's wait: for a connection to its peer, then for its stream.
struct Exchange {
  explicit Exchange(const asio::any_io_executor& executor) : woken(executor) {}
  Event woken;
  bool expired = false;
  bool dial_done = false;
  std::optional<std::string> dial_failure;
  // Stays unset until the stream is open, so the deadline checks that it is valid before resetting
  // it.
  Stream stream;
};

struct PeerWait {
  PeerId peer;
  std::shared_ptr<Exchange> exchange;
};

struct Link {
  PeerId peer;
  Connection connection;
  bool relayed = false;
};

// What an inbound request gets: a reply, nothing, or a reset stream.
struct Answer {
  bool refuse = false;
  std::optional<Message> reply;
};

std::vector<Multiaddr> read_addresses(const std::vector<Bytes>& raw) {
  std::vector<Multiaddr> out;
  for (const auto& bytes : raw) {
    // An address that can't be parsed is skipped, so one bad entry doesn't cost the peer its other
    // addresses.
    auto address = Multiaddr::from_bytes(bytes);
    if (address) out.push_back(std::move(*address));
  }
  return out;
}

}  // namespace

// Owned through shared pointers. Requests and inbound streams hold strong references for as long
// as they run, while timers and periodic work hold weak ones, so that a long wait doesn't keep the
// core alive.
class KadCore : public std::enable_shared_from_this<KadCore> {
 public:
  KadCore(asio::any_io_executor executor, PeerId local, Config config)
      : executor_(std::move(executor)),
        local_(std::move(local)),
        config_(std::move(config)),
        clock_(config_.clock ? config_.clock : &env::system_clock()),
        store_(local_, config_.store, *clock_),
        table_(local_, config_.replication, config_.max_addresses_per_peer) {}

  // --- the behaviour's operations ---

  void start(std::function<void()> wake) {
    wake_ = std::move(wake);
    // Later calls only replace the waker. The periodic loops can't be launched from the
    // constructor, because weak_from_this needs an owning shared pointer to exist already.
    if (started_) return;
    started_ = true;
    asio::co_spawn(executor_,
                   every(weak_from_this(), config_.bootstrap_interval, &KadCore::periodic_bootstrap),
                   asio::detached);
    asio::co_spawn(executor_, every(weak_from_this(), config_.provider_republish, &KadCore::republish),
                   asio::detached);
  }

  void stop() {
    // Set before the waiting requests are released, so that each of them, on resuming, sees it in
    // request and leaves the queries alone.
    gone_ = true;
    wake_ = nullptr;
    for (auto& wait : waits_) resolve_one(wait, "el nodo se detuvo");
    waits_.clear();
    queries_.clear();
  }

  void add_address(const PeerId& peer, const Multiaddr& address) {
    if (peer == local_) return;
    // Taken before the insertion, since afterwards the table can no longer tell that this was its
    // first peer.
    const bool was_empty = table_.size() == 0;
    // The peer id suffix is removed so that one address written with and without it isn't stored
    // twice.
    const auto update = table_.add(peer, address.without_peer_id());
    if (update == RoutingTable::Update::None) return;
    push(RoutingUpdated{peer, update == RoutingTable::Update::Added});
    // The first peer known: find the neighbourhood at once rather than at the next period.
    if (was_empty) bootstrap();
  }

  std::vector<Multiaddr> addresses_of(const PeerId& peer) const {
    const auto* entry = table_.find(peer);
    return entry ? entry->addrs : std::vector<Multiaddr>{};
  }

  QueryId start_query(Kind kind, std::vector<std::uint8_t> key) {
    Query query;
    query.id = QueryId{++last_query_};
    query.kind = kind;
    // Computed before the next line moves the key away.
    query.target = kad_key(key);
    query.key = std::move(key);
    query.deadline = Clock::now() + config_.query_timeout;
    for (const auto* entry : table_.closest(query.target, config_.replication)) {
      query.candidates.emplace(distance(query.target, entry->key), Candidate{entry->peer});
    }
    const QueryId id = query.id;
    // References into an unordered_map survive rehashing, so this one stays good while other
    // queries are added, but not once the query is finished and erased.
    auto& stored = queries_.emplace(id, std::move(query)).first->second;
    if (kind == Kind::Providers) {
      std::vector<PeerId> local;
      for (const auto& record : store_.providers(stored.key)) local.push_back(record.provider);
      // Providers already in the local store are reported at once as a step that isn't the last,
      // and the network search goes on regardless.
      if (!local.empty()) step(stored, ProvidersResult{stored.key, std::move(local), false}, false);
    }
    // Armed before advance, which may finish and erase the query and leave the stored reference
    // dangling. With an empty table that happens right here: the final event is queued before the
    // caller has even received the id.
    arm_timeout(id, stored.deadline);
    advance(id);
    return id;
  }

  std::expected<QueryId, StoreError> start_providing(std::vector<std::uint8_t> key) {
    // No addresses are stored for this node; answer fills in the listen addresses current at the
    // time of the request. The local entry is made first, so peers asking here learn of it before
    // the announcement has spread.
    auto stored = store_.add_provider(key, ProviderRecord{local_, {}, expiry(config_.provider_ttl)});
    if (!stored) return std::unexpected(stored.error());
    return start_query(Kind::Announce, std::move(key));
  }

  void stop_providing(const std::vector<std::uint8_t>& key) { store_.remove_provider(key, local_); }

  std::optional<QueryId> bootstrap() {
    if (table_.size() == 0) return std::nullopt;
    // A lookup of the node's own id, which draws in the peers nearest to it.
    return start_query(Kind::Bootstrap, local_.bytes());
  }

  // --- the swarm's side ---

  bool takes_inbound(std::string_view protocol) const { return protocol == config_.protocol; }

  // Addresses from the routing table come first, followed by those heard from other peers, without
  // repeats. Dialling and replies to peers both draw on this.
  std::vector<Multiaddr> offer(const PeerId& peer) const {
    std::vector<Multiaddr> out = addresses_of(peer);
    if (const auto it = book_.find(peer); it != book_.end()) {
      for (const auto& a : it->second) {
        if (std::ranges::find(out, a) == out.end()) out.push_back(a);
      }
    }
    return out;
  }

  void on_swarm_event(const FromSwarm& event) {
    if (const auto* established = std::get_if<ConnectionEstablished>(&event)) {
      // Wakes every request waiting for this peer. They look the connection up in links_ once
      // resumed, so the peer's handler must have registered it by then.
      resolve(established->peer, std::nullopt);
    } else if (const auto* failure = std::get_if<DialFailure>(&event)) {
      // A dial with no peer id can't be matched to a waiting request.
      if (!failure->peer) return;
      // Another dial to the peer is under way, or it has just connected: wait for that one.
      if (failure->error.kind == DialError::Kind::Condition) {
        if (connection_to(*failure->peer)) resolve(*failure->peer, std::nullopt);
        return;
      }
      resolve(*failure->peer, failure->error.to_string());
    } else if (const auto* added = std::get_if<NewListenAddr>(&event)) {
      if (std::ranges::find(listen_addrs_, added->address) == listen_addrs_.end())
        listen_addrs_.push_back(added->address);
    } else if (const auto* closed = std::get_if<ListenerClosed>(&event)) {
      for (const auto& a : closed->addresses) std::erase(listen_addrs_, a);
    }
  }

  std::optional<ToSwarm> poll() {
    // Events are handed out before dials, one item per call.
    if (!events_.empty()) {
      auto event = std::move(events_.front());
      events_.pop_front();
      return GenerateEvent{std::move(event)};
    }
    if (!wanted_dials_.empty()) {
      Dial dial{DialOpts::to_peer(wanted_dials_.front())};
      wanted_dials_.pop_front();
      return dial;
    }
    return std::nullopt;
  }

  // --- serving peers ---

  Answer answer(const PeerId& from, const Message& request) {
    // Reported for every decoded request, including those refused further down.
    push(InboundRequest{from, request.type});
    Answer out;
    switch (request.type) {
      case MessageType::FindNode: {
        Message reply{MessageType::FindNode,           0, request.key, std::nullopt,
                      closer_peers(request.key, from), {}};
        out.reply = std::move(reply);
        break;
      }
      case MessageType::GetProviders: {
        Message reply{MessageType::GetProviders,       0, request.key, std::nullopt,
                      closer_peers(request.key, from), {}};
        for (const auto& record : store_.providers(request.key)) {
          // This node's own entry has no stored addresses, so the current listen addresses stand
          // in for them. Another provider without any gets whatever the table and the address book
          // know about it.
          auto addrs = record.provider == local_ ? listen_addrs_ : record.addresses;
          if (addrs.empty()) addrs = offer(record.provider);
          reply.provider_peers.push_back(wire_peer(record.provider, addrs));
        }
        out.reply = std::move(reply);
        break;
      }
      case MessageType::AddProvider:
        // Only the sender may name itself a provider; anyone else it names is ignored.
        for (const auto& named : request.provider_peers) {
          const auto peer = PeerId::from_bytes(named.id);
          if (!peer || *peer != from || request.key.empty()) continue;
          (void)store_.add_provider(
              request.key, ProviderRecord{from, read_addresses(named.addrs), expiry(config_.provider_ttl)});
        }
        break;
      case MessageType::GetValue: {
        Message reply{MessageType::GetValue,           0, request.key, std::nullopt,
                      closer_peers(request.key, from), {}};
        if (const auto* record = store_.get(request.key))
          reply.record = WireRecord{record->key, record->value, {}};
        out.reply = std::move(reply);
        break;
      }
      case MessageType::PutValue: {
        // The key appears both in the message and in its record, and the two must agree; otherwise
        // a value could be stored under a key other than the one requested. An empty key is
        // refused as well.
        if (!request.record || request.record->key != request.key || request.key.empty()) {
          out.refuse = true;
          break;
        }
        auto stored =
            store_.put(StoredRecord{request.key, request.record->value, expiry(config_.record_ttl)});
        if (!stored) {
          out.refuse = true;
          break;
        }
        // Echoing the request back tells the sender that the value was stored.
        out.reply = request;
        break;
      }
      case MessageType::Ping:
        out.reply = Message{MessageType::Ping, 0, {}, std::nullopt, {}, {}};
        break;
    }
    return out;
  }

  void wake() {
    if (wake_) wake_();
  }

 private:
  // Record lifetimes follow the configurable clock, the same one the store reads when it checks
  // expiry. Query deadlines use the steady clock directly, so the two kinds of time must not be
  // compared.
  Clock::time_point expiry(std::chrono::milliseconds ttl) const { return clock_->steady() + ttl; }

  template <class E>
  void push(E event) {
    events_.push_back(KademliaEvent{std::move(event)});
    wake();
  }

  WirePeer wire_peer(const PeerId& peer, const std::vector<Multiaddr>& addrs) const {
    WirePeer out;
    out.id = peer.bytes();
    for (const auto& a : addrs) out.addrs.push_back(a.to_bytes());
    out.connection = connection_to(peer) ? ConnectionType::Connected : ConnectionType::NotConnected;
    return out;
  }

  std::vector<WirePeer> closer_peers(const std::vector<std::uint8_t>& key, const PeerId& asking) const {
    std::vector<WirePeer> out;
    // One entry more than needed is fetched because the asker may be among them. With a
    // replication of 20, 21 come back: either the asker is skipped and 20 remain, or it is absent
    // and the last one is left out.
    for (const auto* entry : table_.closest(kad_key(key), config_.replication + 1)) {
      if (entry->peer == asking || out.size() == config_.replication) continue;
      out.push_back(wire_peer(entry->peer, entry->addrs));
    }
    return out;
  }

  // Keeps addresses learned second-hand from replies, so that peers not yet in the table can be
  // dialled. These peers enter the table only after answering a request themselves.
  void remember(const PeerId& peer, const std::vector<Multiaddr>& addrs) {
    if (peer == local_ || addrs.empty()) return;
    auto [it, fresh] = book_.try_emplace(peer);
    if (fresh) {
      book_order_.push_back(peer);
      // The peer first heard of longest ago is forgotten; hearing about it again doesn't move it
      // back in the order.
      if (book_order_.size() > config_.address_book_peers) {
        book_.erase(book_order_.front());
        book_order_.pop_front();
      }
    }
    auto& known = book_.find(peer)->second;
    for (const auto& a : addrs) {
      auto plain = a.without_peer_id();
      if (std::ranges::find(known, plain) == known.end() && known.size() < config_.max_addresses_per_peer)
        known.push_back(std::move(plain));
    }
  }

  std::optional<Connection> connection_to(const PeerId& peer) const {
    std::optional<Connection> found;
    for (const auto& [id, link] : links_) {
      if (link.peer != peer || !link.connection.is_open()) continue;
      // A direct connection wins at once, while a relayed one is only remembered in case no direct
      // one turns up. Links that have closed but whose handler still exists are passed over.
      if (!link.relayed) return link.connection;
      if (!found) found = link.connection;
    }
    return found;
  }

  static void resolve_one(const std::shared_ptr<PeerWait>& wait, std::optional<std::string> failure) {
    // The state is filled in before the notification, because the waiting loop in exchange
    // rechecks dial_done when it wakes.
    wait->exchange->dial_done = true;
    wait->exchange->dial_failure = std::move(failure);
    wait->exchange->woken.notify();
  }

  void resolve(const PeerId& peer, const std::optional<std::string>& failure) {
    std::erase_if(waits_, [&](const std::shared_ptr<PeerWait>& wait) {
      if (wait->peer != peer) return false;
      // A single dial result settles every request waiting for that peer, and each is removed as
      // it is settled.
      resolve_one(wait, failure);
      return true;
    });
  }

  // --- queries ---

  void step(Query& query, QueryResult result, bool last) {
    // Steps are counted from 1. The last flag tells the listener that no further event will carry
    // this query id.
    push(QueryProgressed{query.id, std::move(result), ProgressStep{++query.steps, last}});
  }

  void finish(QueryId id, bool timed_out) {
    const auto it = queries_.find(id);
    // An unknown id is ignored, so a timer or a late answer may still refer to a query that has
    // already ended.
    if (it == queries_.end()) return;
    auto& query = it->second;
    switch (query.kind) {
      case Kind::ClosestPeers: {
        ClosestPeersResult result{query.key, {}, timed_out};
        // On a timeout the peer list stays empty, even if some peers had answered. Otherwise the
        // nearest peers that answered are listed, up to the replication count.
        if (!timed_out) {
          for (const auto& [d, c] : query.candidates) {
            if (c.state != Candidate::State::Succeeded) continue;
            if (result.peers.size() == config_.replication) break;
            result.peers.push_back(PeerInfo{c.peer, offer(c.peer)});
          }
        }
        step(query, std::move(result), true);
        break;
      }
      case Kind::Providers:
        // The list is empty on purpose: the providers were already delivered in earlier steps, and
        // this event only marks the end.
        step(query, ProvidersResult{query.key, {}, timed_out}, true);
        break;
      case Kind::Announce:
        step(query, StartProvidingResult{query.key, timed_out}, true);
        break;
      case Kind::Bootstrap:
        step(query, BootstrapResult{timed_out}, true);
        break;
    }
    queries_.erase(it);
  }

  // Sends what the query may send now; ends it when its closest peers have all answered.
  void advance(QueryId id) {
    const auto it = queries_.find(id);
    if (it == queries_.end()) return;
    auto& query = it->second;
    if (Clock::now() >= query.deadline) return finish(id, true);
    if (query.announcing) {
      if (query.announces_pending == 0) finish(id, false);
      return;
    }
    std::size_t in_flight = 0;
    // Counted over all candidates, not just the nearest ones, because a request stays in flight
    // even when replies have since brought in closer peers.
    for (const auto& [d, c] : query.candidates) in_flight += c.state == Candidate::State::Waiting;
    std::size_t considered = 0;
    bool open = false;
    for (auto& [d, c] : query.candidates) {
      if (c.state == Candidate::State::Failed) continue;
      // Failed peers don't use up a place, so the next nearest moves in. With replication 3,
      // parallelism 2 and the states Failed, Succeeded, Waiting, NotContacted, NotContacted, the
      // window covers the second to fourth; one request is in flight, so the fourth gets sent now.
      if (considered++ == config_.replication) break;
      if (c.state == Candidate::State::Waiting) open = true;
      if (c.state != Candidate::State::NotContacted) continue;
      open = true;
      // The candidate still counts as open, so the query can't end before it has been tried; a
      // later outcome calls advance again.
      if (in_flight >= config_.parallelism) continue;
      c.state = Candidate::State::Waiting;
      ++in_flight;
      send(query, c.peer, request_for(query), true);
    }
    // Something in the window is still waiting or yet to be asked. Past this point the nearest
    // peers have all succeeded, or there was nobody left to ask.
    if (open) return;
    if (query.kind == Kind::Announce) return announce(query);
    finish(id, false);
  }

  Message request_for(const Query& query) const {
    Message m;
    m.key = query.key;
    // Announce and Bootstrap both begin as a plain search for nearby peers, so they share the
    // FindNode request.
    m.type = query.kind == Kind::Providers ? MessageType::GetProviders : MessageType::FindNode;
    return m;
  }

  // The second half of providing: ADD_PROVIDER to the closest peers that answered.
  void announce(Query& query) {
    query.announcing = true;
    WirePeer self = wire_peer(local_, listen_addrs_);
    // Set by hand, since wire_peer looks for a link to the peer and a node has none to itself.
    self.connection = ConnectionType::Connected;
    Message m{MessageType::AddProvider, 0, query.key, std::nullopt, {}, {self}};
    std::size_t sent = 0;
    for (const auto& [d, c] : query.candidates) {
      if (c.state != Candidate::State::Succeeded) continue;
      if (sent++ == config_.replication) break;
      ++query.announces_pending;
      send(query, c.peer, m, false);
    }
    // With nobody to tell, no outcome would arrive to move the query on, so it is ended here.
    if (query.announces_pending == 0) finish(query.id, false);
  }

  void send(const Query& query, const PeerId& peer, Message message, bool expect_reply) {
    asio::co_spawn(executor_, request(shared_from_this(), query.id, peer, std::move(message), expect_reply),
                   asio::detached);
  }

  static asio::awaitable<void> request(std::shared_ptr<KadCore> self, QueryId id, PeerId peer,
                                       Message message, bool expect_reply) {
    // Never inside the caller: its walk over the query's candidates must not see the answer.
    co_await asio::post(self->executor_, asio::use_awaitable);
    auto outcome = co_await self->exchange(peer, std::move(message), expect_reply);
    // The behaviour may have been destroyed during the exchange, and its queries have been cleared
    // by then.
    if (self->gone_) co_return;
    self->on_outcome(id, peer, std::move(outcome));
  }

  // Performs one request: reuses an open connection or has the swarm dial, opens a stream of its
  // own, writes the message and reads one reply. An error carries the reason as text; a value
  // without a message means that it was delivered and no reply was expected.
  asio::awaitable<std::expected<std::optional<Message>, std::string>> exchange(PeerId peer, Message message,
                                                                               bool expect_reply) {
    auto state = std::make_shared<Exchange>(executor_);
    // One time limit covers dialling, opening the stream and reading the reply. The callback
    // captures only the exchange state, not the core.
    Deadline deadline(executor_, config_.request_timeout, [state] {
      state->expired = true;
      if (state->stream.valid()) state->stream.reset();
      state->woken.notify();
    });
    auto connection = connection_to(peer);
    if (!connection) {
      // Registered before the swarm is woken, so that the dial's result finds this request
      // waiting.
      waits_.push_back(std::make_shared<PeerWait>(PeerWait{peer, state}));
      wanted_dials_.push_back(peer);
      wake();
      while (!state->dial_done && !state->expired) co_await state->woken.wait();
      if (state->expired) co_return std::unexpected("sin respuesta a tiempo");
      if (state->dial_failure) co_return std::unexpected(*state->dial_failure);
      // Looked up anew, as the connection may have closed between the notification and this point.
      connection = connection_to(peer);
      if (!connection) co_return std::unexpected("la conexión se cerró");
    }
    auto stream = co_await connection->open_stream(config_.protocol);
    if (!stream) co_return std::unexpected(stream.error().to_string());
    // The deadline may have passed while the stream was opening. Its callback had no stream to
    // reset at that moment, so the check is made here.
    if (state->expired) co_return std::unexpected("sin respuesta a tiempo");
    state->stream = *stream;
    auto written = co_await write_frame(*stream, encode(message));
    if (!written) co_return std::unexpected(written.error().to_string());
    if (!expect_reply) {
      // Closes the writing side and waits for the peer to finish, so the announcement isn't cut
      // short by dropping the stream.
      co_await finish_stream(*stream);
      co_return std::optional<Message>{};
    }
    stream->close_write();
    auto frame = co_await read_frame(*stream, config_.max_message_bytes);
    stream->reset();
    if (!frame) co_return std::unexpected(frame.error().to_string());
    if (!*frame) co_return std::unexpected("el par cerró el flujo sin responder");
    auto reply = decode(**frame);
    if (!reply) co_return std::unexpected("respuesta ilegible");
    co_return std::optional(std::move(*reply));
  }

  void on_outcome(QueryId id, const PeerId& peer,
                  std::expected<std::optional<Message>, std::string> outcome) {
    if (outcome && *outcome) {
      // It answered on the protocol: a DHT peer worth a place in the table.
      for (const auto& a : offer(peer)) add_address(peer, a);
    }
    // Must follow the loop above: add_address can start a bootstrap query, and that insertion may
    // rehash the map and invalidate an iterator obtained earlier.
    const auto it = queries_.find(id);
    if (it == queries_.end()) return;
    auto& query = it->second;
    if (query.announcing) {
      --query.announces_pending;
      return advance(id);
    }
    const Key d = distance(query.target, kad_key(peer.bytes()));
    const auto candidate = query.candidates.find(d);
    if (candidate == query.candidates.end()) return;
    // A failed peer leaves the window in advance, which lets the next nearest take its place.
    if (!outcome || !*outcome) {
      candidate->second.state = Candidate::State::Failed;
      return advance(id);
    }
    candidate->second.state = Candidate::State::Succeeded;
    const Message& reply = **outcome;
    for (const auto& named : reply.closer_peers) {
      auto closer = PeerId::from_bytes(named.id);
      // Peers often name this node in their replies; without this check the query would try to
      // contact itself.
      if (!closer || *closer == local_) continue;
      remember(*closer, read_addresses(named.addrs));
      // Inserts only if absent, so a peer that was already contacted keeps its state and isn't
      // asked again.
      query.candidates.try_emplace(distance(query.target, kad_key(closer->bytes())), Candidate{*closer});
    }
    if (query.kind == Kind::Providers) {
      std::vector<PeerId> found;
      for (const auto& named : reply.provider_peers) {
        auto provider = PeerId::from_bytes(named.id);
        if (!provider) continue;
        remember(*provider, read_addresses(named.addrs));
        if (std::ranges::find(found, *provider) == found.end()) found.push_back(std::move(*provider));
      }
      // Each reply that names providers produces its own step, so listeners may see the same
      // provider again from another peer; repeats are removed only within one reply.
      if (!found.empty()) step(query, ProvidersResult{query.key, std::move(found), false}, false);
    }
    advance(id);
  }

  // Wakes the query once its time is up, and advance then sees the passed deadline and finishes
  // it. If it has ended earlier, advance finds nothing and returns.
  void arm_timeout(QueryId id, Clock::time_point when) {
    asio::co_spawn(
        executor_,
        [](std::weak_ptr<KadCore> weak, QueryId id, Clock::time_point when,
           asio::any_io_executor executor) -> asio::awaitable<void> {
          // Everything arrives as a parameter rather than a capture, because parameters are copied
          // into the coroutine frame while captures would vanish with the temporary lambda.
          asio::steady_timer timer(executor, when);
          asio::error_code ignored;
          co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
          auto self = weak.lock();
          if (!self || self->gone_) co_return;
          self->advance(id);
        }(weak_from_this(), id, when, executor_),
        asio::detached);
  }

  // --- periodic work ---

  static asio::awaitable<void> every(std::weak_ptr<KadCore> weak, std::chrono::milliseconds period,
                                     void (KadCore::*work)()) {
    asio::any_io_executor executor = co_await asio::this_coro::executor;
    for (;;) {
      asio::steady_timer timer(executor, period);
      asio::error_code ignored;
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      // The strong reference lasts for one round only and is released before the next wait. The
      // first run comes after a full period, not at start.
      auto self = weak.lock();
      if (!self || self->gone_) co_return;
      (self.get()->*work)();
    }
  }

  void periodic_bootstrap() {
    // Also clears out entries that nobody asks for any more, which lookups by key would never
    // touch.
    store_.drop_expired();
    bootstrap();
  }

  // Refreshes this node's own provider records and announces them again.
  void republish() {
    // Going through start_providing replaces each record with one that has a new expiry. The
    // republish interval must be shorter than provider_ttl, or provided drops the records before
    // they can be renewed.
    for (auto& key : store_.provided()) (void)start_providing(std::move(key));
  }

  asio::any_io_executor executor_;
  PeerId local_;

 public:
  // Members are initialised in declaration order, and clock_, store_ and table_ read this one in
  // the constructor, so it must stay ahead of them.
  Config config_;

 private:
  const env::Clock* clock_;

 public:
  MemoryStore store_;
  RoutingTable table_;
  // Maintained by KadHandler, which adds its connection when created and erases it when destroyed.
  // A peer may appear several times, once per connection.
  std::map<ConnectionId, Link> links_;
  bool gone_ = false;

 private:
  std::function<void()> wake_;
  bool started_ = false;
  std::uint64_t last_query_ = 0;
  std::unordered_map<QueryId, Query> queries_;
  std::unordered_map<PeerId, std::vector<Multiaddr>> book_;
  // The peers of book_ in the order they were first heard of; both must change together for the
  // eviction in remember to work.
  std::deque<PeerId> book_order_;
  std::vector<Multiaddr> listen_addrs_;
  std::deque<std::any> events_;
  // Peers the swarm should dial, drained by poll after the events.
  std::deque<PeerId> wanted_dials_;
  std::vector<std::shared_ptr<PeerWait>> waits_;
};

namespace {

class KadHandler final : public ConnectionHandler {
 public:
  KadHandler(std::shared_ptr<KadCore> core, const EstablishedConnection& connection)
      : core_(std::move(core)),
        id_(connection.id),
        peer_(connection.peer),
        inbound_(std::make_shared<std::size_t>(0)) {
    core_->links_.emplace(
        id_, Link{connection.peer, connection.connection, is_relayed(connection.endpoint.remote_address)});
  }
  ~KadHandler() override { core_->links_.erase(id_); }

  bool supports(std::string_view protocol) const override { return protocol == core_->config_.protocol; }

  void on_inbound_stream(Stream stream) override {
    // The limit applies to each connection separately. A stream beyond it is reset at once instead
    // of being queued.
    if (*inbound_ >= core_->config_.max_inbound_streams) {
      stream.reset();
      return;
    }
    ++*inbound_;
    auto executor = core_->links_.at(id_).connection.executor();
    // The counter is shared because the coroutine may outlive this handler and still has to
    // decrement it.
    asio::co_spawn(executor, serve(core_, peer_, std::move(stream), inbound_), asio::detached);
  }

 private:
  // Requests one after another on one stream, until the peer closes it.
  static asio::awaitable<void> serve(std::shared_ptr<KadCore> core, PeerId peer, Stream stream,
                                     std::shared_ptr<std::size_t> inbound) {
    for (;;) {
      auto frame = co_await read_frame(stream, core->config_.max_message_bytes);
      // Checked after each read, as the behaviour may have been destroyed while waiting for the
      // peer.
      if (core->gone_ || !frame) {
        stream.reset();
        break;
      }
      // The peer ended the stream between two requests, which is the normal way out and needs no
      // reset.
      if (!*frame) break;
      auto request = decode(**frame);
      if (!request) {
        stream.reset();
        break;
      }
      auto answer = core->answer(peer, *request);
      if (answer.refuse) {
        stream.reset();
        break;
      }
      // AddProvider has no reply, so the loop goes straight on to the next request.
      if (answer.reply) {
        auto written = co_await write_frame(stream, encode(*answer.reply));
        if (!written) break;
      }
    }
    stream.close_write();
    // Every exit from the loop is a break that leads here, so the count taken in on_inbound_stream
    // is given back exactly once.
    --*inbound;
  }

  std::shared_ptr<KadCore> core_;
  ConnectionId id_;
  PeerId peer_;
  std::shared_ptr<std::size_t> inbound_;
};

}  // namespace
}  // namespace detail

std::string KademliaEvent::debug_string() const {
  // One overload per kind of event, so a new kind added to the variant won't compile until it has
  // its text here.
  struct Text {
    std::string operator()(const QueryProgressed& e) const {
      return "QueryProgressed { id: " + std::to_string(e.id.value) +
             ", step: " + std::to_string(e.step.count) + (e.step.last ? ", last" : "") + " }";
    }
    std::string operator()(const RoutingUpdated& e) const {
      return "RoutingUpdated { peer: " + e.peer.to_string() + (e.is_new_peer ? ", new" : "") + " }";
    }
    std::string operator()(const InboundRequest& e) const {
      return "InboundRequest { from: " + e.from.to_string() +
             ", type: " + std::to_string(static_cast<int>(e.type)) + " }";
    }
  };
  return std::visit(Text{}, event);
}

Kademlia::Kademlia(asio::any_io_executor executor, PeerId local, Config config)
    : core_(std::make_shared<detail::KadCore>(std::move(executor), std::move(local), std::move(config))) {}

Kademlia::~Kademlia() {
  // Releasing the pointer wouldn't be enough, since running coroutines share the core; stop tells
  // them to give up and fails the requests still waiting for a dial.
  core_->stop();
}

void Kademlia::add_address(const PeerId& peer, const Multiaddr& address) {
  core_->add_address(peer, address);
}
std::vector<Multiaddr> Kademlia::addresses_of(const PeerId& peer) const {
  return core_->addresses_of(peer);
}
QueryId Kademlia::get_closest_peers(const PeerId& target) {
  return core_->start_query(detail::Kind::ClosestPeers, target.bytes());
}
QueryId Kademlia::get_providers(std::vector<std::uint8_t> key) {
  return core_->start_query(detail::Kind::Providers, std::move(key));
}
std::expected<QueryId, StoreError> Kademlia::start_providing(std::vector<std::uint8_t> key) {
  return core_->start_providing(std::move(key));
}
void Kademlia::stop_providing(const std::vector<std::uint8_t>& key) {
  core_->stop_providing(key);
}
std::optional<QueryId> Kademlia::bootstrap() {
  return core_->bootstrap();
}
// Gives access to the live store, the same one that serves peers, so changes made through it show
// up in the next answer.
MemoryStore& Kademlia::store() {
  return core_->store_;
}
std::size_t Kademlia::routing_table_size() const {
  return core_->table_.size();
}
const std::string& Kademlia::protocol() const {
  return core_->config_.protocol;
}

void Kademlia::set_waker(std::function<void()> wake) {
  // Besides storing the callback, the first call launches the periodic bootstrap and republishing;
  // until then neither runs.
  core_->start(std::move(wake));
}
bool Kademlia::takes_inbound(std::string_view protocol) const {
  return core_->takes_inbound(protocol);
}
std::expected<std::vector<Multiaddr>, Denied> Kademlia::handle_pending_outbound_connection(
    ConnectionId, const std::optional<PeerId>& peer, std::span<const Multiaddr>) {
  // Without a peer id there is nothing to look up, so no addresses are contributed to the dial.
  if (!peer) return std::vector<Multiaddr>{};
  return core_->offer(*peer);
}
std::expected<std::unique_ptr<ConnectionHandler>, Denied> Kademlia::handle_established_connection(
    const EstablishedConnection& connection) {
  return std::make_unique<detail::KadHandler>(core_, connection);
}
void Kademlia::on_swarm_event(const FromSwarm& event) {
  core_->on_swarm_event(event);
}
std::optional<ToSwarm> Kademlia::poll() {
  return core_->poll();
}

}  // namespace libp2p::kad

#include "libp2p/mdns.hpp"

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <deque>
#include <map>

#include "crypto/random.hpp"
#include "libp2p/mdns_message.hpp"

namespace libp2p::mdns {

using Clock = std::chrono::steady_clock;
using Pair = std::pair<PeerId, Multiaddr>;

// One believed pair: until when its records hold, when it was last heard and
// from which sender.
struct Known {
  Clock::time_point until;
  Clock::time_point heard;
  asio::ip::address_v4 sender;
};

struct MdnsShared {
  MdnsShared(asio::any_io_executor executor, PeerId local, Config config)
      : socket(executor), timer(executor), local(std::move(local)), config(std::move(config)) {}

  asio::ip::udp::socket socket;
  asio::steady_timer timer;
  PeerId local;
  Config config;
  asio::ip::udp::endpoint group;
  std::string peer_name;
  std::vector<Multiaddr> listen_addresses;
  std::map<Pair, Known> known;
  std::map<asio::ip::address_v4, std::size_t> held_by;  // pairs in `known` per sender
  std::deque<MdnsEvent> events;
  std::function<void()> wake;
  bool started = false;
  bool closed = false;

  void report(MdnsEvent event) {
    events.push_back(std::move(event));
    if (wake) wake();
  }
};

namespace {

constexpr std::size_t MAX_PACKET = 9000;  // the largest mDNS message over Ethernet jumbo frames

Error io_error(const std::error_code& ec, std::string_view step) {
  return Error{ErrorKind::Io, std::string(step) + ": " + ec.message()};
}

std::string random_peer_name(crypto::RandomSource& random) {
  static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 32> bytes{};
  random.fill(bytes);
  std::string name;
  for (auto b : bytes) name += ALPHABET[b % 36];
  return name;
}

void send(MdnsShared& shared, const Message& message) {
  auto bytes = encode(message);
  if (!bytes || shared.closed) return;
  std::error_code ec;
  // A datagram that cannot go out now is lost, as on the wire; the next query tries again.
  shared.socket.send_to(asio::buffer(*bytes), shared.group, 0, ec);
}

void release(MdnsShared& shared, const asio::ip::address_v4& sender) {
  if (const auto held = shared.held_by.find(sender); held != shared.held_by.end() && --held->second == 0)
    shared.held_by.erase(held);
}

void forget(MdnsShared& shared, std::map<Pair, Known>::iterator it) {
  release(shared, it->second.sender);
  shared.known.erase(it);
}

void forget_expired(MdnsShared& shared) {
  const auto now = Clock::now();
  PeersExpired expired;
  for (auto it = shared.known.begin(); it != shared.known.end();) {
    const auto next = std::next(it);
    if (it->second.until <= now) {
      expired.peers.push_back(it->first);
      forget(shared, it);
    }
    it = next;
  }
  if (!expired.peers.empty()) shared.report(MdnsEvent{std::move(expired)});
}

// Of the pairs `among` accepts, the one heard least recently from the sender
// holding the most pairs; end() when it accepts none.
template <class Filter>
std::map<Pair, Known>::iterator least_valuable(MdnsShared& shared, Filter among) {
  auto chosen = shared.known.end();
  std::size_t chosen_held = 0;
  for (auto it = shared.known.begin(); it != shared.known.end(); ++it) {
    if (!among(it->first)) continue;
    const std::size_t held = shared.held_by.find(it->second.sender)->second;
    if (chosen == shared.known.end() || held > chosen_held ||
        (held == chosen_held && it->second.heard < chosen->second.heard)) {
      chosen = it;
      chosen_held = held;
    }
  }
  return chosen;
}

// Room for a new pair of `peer`: past the table's caps, the least valuable
// pair gives way, of that peer when it holds its share of addresses, else of
// the whole table. So a flood only ever displaces itself once it fills the
// table, and a sender heard after it is listed at once.
void make_room_for(MdnsShared& shared, const PeerId& peer, PeersExpired& displaced) {
  // Pairs are ordered by peer first: that peer's pairs are one run.
  const auto first = shared.known.lower_bound(Pair{peer, Multiaddr()});
  std::size_t of_peer = 0;
  for (auto it = first; it != shared.known.end() && it->first.first == peer; ++it) ++of_peer;
  auto giving_way = shared.known.end();
  if (of_peer >= shared.config.max_addresses_per_peer) {
    giving_way = least_valuable(shared, [&](const Pair& p) { return p.first == peer; });
  } else if (shared.known.size() >= shared.config.max_known_pairs) {
    giving_way = least_valuable(shared, [](const Pair&) { return true; });
  }
  if (giving_way == shared.known.end()) return;
  displaced.peers.push_back(giving_way->first);
  forget(shared, giving_way);
}

void take(MdnsShared& shared, std::span<const std::uint8_t> packet, const asio::ip::address_v4& sender) {
  auto message = decode(packet);
  if (!message) return;  // not ours to mend: other responders share the group
  if (asks_for_peers(*message) && !shared.listen_addresses.empty()) {
    send(shared, peer_answer(shared.peer_name, shared.local, shared.listen_addresses,
                             static_cast<std::uint32_t>(shared.config.ttl.count())));
  }
  PeersDiscovered discovered;
  PeersExpired displaced;
  const auto now = Clock::now();
  forget_expired(shared);
  for (auto& found : peers_in(*message)) {
    if (found.peer == shared.local) continue;
    Pair pair{std::move(found.peer), std::move(found.address)};
    // A record believed for longer than this node's own TTL would hold the table for days.
    const auto until = now + std::min(std::chrono::seconds(found.ttl), shared.config.ttl);
    if (const auto it = shared.known.find(pair); it != shared.known.end()) {
      // A TTL of 0 says goodbye: the pair expires at the next look.
      it->second.until = until;
      it->second.heard = now;
      if (it->second.sender != sender) {
        release(shared, it->second.sender);
        it->second.sender = sender;
        ++shared.held_by[sender];
      }
      continue;
    }
    if (found.ttl == 0) continue;  // a goodbye for a pair never believed
    make_room_for(shared, pair.first, displaced);
    discovered.peers.push_back(pair);
    shared.known.emplace(std::move(pair), Known{until, now, sender});
    ++shared.held_by[sender];
  }
  if (!displaced.peers.empty()) shared.report(MdnsEvent{std::move(displaced)});
  if (!discovered.peers.empty()) shared.report(MdnsEvent{std::move(discovered)});
}

asio::awaitable<void> receive(std::shared_ptr<MdnsShared> shared) {
  std::vector<std::uint8_t> buffer(MAX_PACKET);
  while (!shared->closed) {
    asio::ip::udp::endpoint from;
    std::error_code ec;
    const std::size_t n = co_await shared->socket.async_receive_from(
        asio::buffer(buffer), from, asio::redirect_error(asio::use_awaitable, ec));
    if (shared->closed || ec == asio::error::operation_aborted) co_return;
    if (ec) continue;
    if (!from.address().is_v4()) continue;
    take(*shared, std::span(buffer.data(), n), from.address().to_v4());
  }
}

asio::awaitable<void> query(std::shared_ptr<MdnsShared> shared) {
  while (!shared->closed) {
    send(*shared, peers_query());
    forget_expired(*shared);
    shared->timer.expires_after(shared->config.query_interval);
    std::error_code ec;
    co_await shared->timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

std::string MdnsEvent::debug_string() const {
  const bool discovered = std::holds_alternative<PeersDiscovered>(event);
  const auto& peers =
      discovered ? std::get<PeersDiscovered>(event).peers : std::get<PeersExpired>(event).peers;
  std::string out = discovered ? "Discovered([" : "Expired([";
  for (std::size_t i = 0; i < peers.size(); ++i) {
    if (i > 0) out += ", ";
    out += "(PeerId(\"" + peers[i].first.to_string() + "\"), \"" + peers[i].second.to_string() + "\")";
  }
  return out + "])";
}

std::expected<std::unique_ptr<Mdns>, Error> Mdns::create(asio::any_io_executor executor, PeerId local,
                                                         Config config, crypto::RandomSource& random) {
  auto shared = std::make_shared<MdnsShared>(executor, std::move(local), std::move(config));
  std::error_code ec;
  const auto group = asio::ip::make_address_v4(shared->config.group, ec);
  if (ec) return std::unexpected(io_error(ec, "mDNS group " + shared->config.group));
  shared->group = asio::ip::udp::endpoint(group, shared->config.port);
  auto& socket = shared->socket;
  if (socket.open(asio::ip::udp::v4(), ec); ec) return std::unexpected(io_error(ec, "socket"));
  if (socket.set_option(asio::socket_base::reuse_address(true), ec); ec)
    return std::unexpected(io_error(ec, "reuse address"));
  if (socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), shared->config.port), ec); ec)
    return std::unexpected(io_error(ec, "bind"));
  // Our own datagrams come back, so nodes on one host find each other and we hear our own query.
  if (socket.set_option(asio::ip::multicast::enable_loopback(true), ec); ec)
    return std::unexpected(io_error(ec, "multicast loopback"));
  if (socket.set_option(asio::ip::multicast::hops(255), ec); ec)
    return std::unexpected(io_error(ec, "multicast hops"));
  // Without a route to the group there is no local network to search. A
  // connected probe asks the routing table and sends nothing.
  asio::ip::udp::socket probe(executor);
  if (probe.open(asio::ip::udp::v4(), ec); ec) return std::unexpected(io_error(ec, "socket"));
  if (probe.connect(shared->group, ec); ec)
    return std::unexpected(io_error(ec, "route to " + shared->config.group));
  shared->peer_name = random_peer_name(random);
  return std::unique_ptr<Mdns>(new Mdns(std::move(shared)));
}

void Mdns::start() {
  if (shared_->started) return;
  shared_->started = true;
  std::error_code ec;
  // Joining is the first thing others can see; a node that keeps no discovery never does it.
  shared_->socket.set_option(asio::ip::multicast::join_group(shared_->group.address()), ec);
  asio::co_spawn(shared_->socket.get_executor(), receive(shared_), asio::detached);
  asio::co_spawn(shared_->socket.get_executor(), query(shared_), asio::detached);
}

Mdns::~Mdns() {
  shared_->closed = true;
  shared_->wake = nullptr;
  std::error_code ec;
  shared_->socket.close(ec);
  shared_->timer.cancel();
}

const std::string& Mdns::peer_name() const {
  return shared_->peer_name;
}

std::size_t Mdns::known_pairs() const {
  return shared_->known.size();
}

void Mdns::set_waker(std::function<void()> wake) {
  shared_->wake = std::move(wake);
}

void Mdns::on_swarm_event(const FromSwarm& event) {
  auto& addresses = shared_->listen_addresses;
  if (const auto* added = std::get_if<NewListenAddr>(&event)) {
    if (!is_relayed(added->address) && std::ranges::find(addresses, added->address) == addresses.end()) {
      addresses.push_back(added->address);
      // Announced at once: peers that queried before this node listened learn of it now.
      if (shared_->started)
        send(*shared_, peer_answer(shared_->peer_name, shared_->local, addresses,
                                   static_cast<std::uint32_t>(shared_->config.ttl.count())));
    }
  } else if (const auto* closed = std::get_if<ListenerClosed>(&event)) {
    std::erase_if(addresses, [&](const Multiaddr& a) {
      return std::ranges::find(closed->addresses, a) != closed->addresses.end();
    });
  }
}

std::optional<ToSwarm> Mdns::poll() {
  if (shared_->events.empty()) return std::nullopt;
  auto event = std::move(shared_->events.front());
  shared_->events.pop_front();
  return GenerateEvent{std::move(event)};
}

}  // namespace libp2p::mdns

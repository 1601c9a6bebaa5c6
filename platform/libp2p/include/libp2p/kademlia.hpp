#pragma once
// The Kademlia DHT ("/ipfs/kad/1.0.0") in server mode: it answers FIND_NODE,
// GET_PROVIDERS, ADD_PROVIDER, GET_VALUE, PUT_VALUE and PING from any peer,
// keeps a routing table by XOR distance of SHA-256 digests, and runs
// iterative queries whose progress it reports step by step, the last step
// marked. Keys are used as the bytes they are.
//
// Peers named in answers go to an address book; the behaviour offers the
// routing table's and the book's addresses whenever a peer is dialled by id.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "libp2p/behaviour.hpp"
#include "libp2p/kad_message.hpp"
#include "libp2p/kad_store.hpp"

namespace libp2p::kad {

struct Config {
  std::string protocol = "/ipfs/kad/1.0.0";
  std::size_t replication = 20;  // k: bucket size, and how many peers a query ends with
  std::size_t parallelism = 3;   // requests in flight per query
  std::chrono::milliseconds query_timeout = std::chrono::seconds(60);
  std::chrono::milliseconds request_timeout = std::chrono::seconds(10);
  std::chrono::milliseconds provider_ttl = std::chrono::hours(48);
  std::chrono::milliseconds provider_republish = std::chrono::hours(12);
  std::chrono::milliseconds record_ttl = std::chrono::hours(36);
  std::chrono::milliseconds bootstrap_interval = std::chrono::minutes(5);
  std::size_t max_message_bytes = 16 * 1024;
  std::size_t max_inbound_streams = 32;  // per connection
  std::size_t address_book_peers = 1024;
  std::size_t max_addresses_per_peer = 16;
  StoreLimits store{};
  const env::Clock* clock = nullptr;  // the system's when null; must outlive the behaviour
};

struct QueryId {
  std::uint64_t value = 0;
  friend auto operator<=>(const QueryId&, const QueryId&) = default;
};

struct PeerInfo {
  PeerId peer;
  std::vector<Multiaddr> addrs;
  friend bool operator==(const PeerInfo&, const PeerInfo&) = default;
};

// Results, one per step of a query. A timed-out query ends with a last step
// whose result says so.
struct ClosestPeersResult {
  std::vector<std::uint8_t> key;
  std::vector<PeerInfo> peers;  // on the last step, unless timed out
  bool timed_out = false;
};
struct ProvidersResult {
  std::vector<std::uint8_t> key;
  std::vector<PeerId> providers;  // found in this step, in no particular order
  bool timed_out = false;
};
struct StartProvidingResult {
  std::vector<std::uint8_t> key;
  bool timed_out = false;
};
struct BootstrapResult {
  bool timed_out = false;
};
using QueryResult = std::variant<ClosestPeersResult, ProvidersResult, StartProvidingResult, BootstrapResult>;

struct ProgressStep {
  std::size_t count = 1;  // from 1
  bool last = false;
};

struct QueryProgressed {
  QueryId id;
  QueryResult result;
  ProgressStep step;
};
// A peer entered the routing table or its entry gained an address.
struct RoutingUpdated {
  PeerId peer;
  bool is_new_peer = false;
};
// A request some peer sent and this node served (or refused).
struct InboundRequest {
  PeerId from;
  MessageType type = MessageType::Ping;
};
struct KademliaEvent {
  std::variant<QueryProgressed, RoutingUpdated, InboundRequest> event;
  std::string debug_string() const;
};

namespace detail {
class KadCore;
}

class Kademlia final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's.
  Kademlia(asio::any_io_executor executor, PeerId local, Config config = {});
  ~Kademlia() override;
  Kademlia(const Kademlia&) = delete;
  Kademlia& operator=(const Kademlia&) = delete;

  // Puts `address` in the peer's routing table entry, making one when its bucket has room.
  void add_address(const PeerId& peer, const Multiaddr& address);
  // The addresses of the peer's routing table entry; empty for an unknown or the local peer.
  std::vector<Multiaddr> addresses_of(const PeerId& peer) const;
  QueryId get_closest_peers(const PeerId& target);
  QueryId get_providers(std::vector<std::uint8_t> key);
  // Stores this node as a provider of `key` and announces it to the closest peers.
  std::expected<QueryId, StoreError> start_providing(std::vector<std::uint8_t> key);
  void stop_providing(const std::vector<std::uint8_t>& key);
  // A walk towards this node's own id; none while the routing table is empty.
  std::optional<QueryId> bootstrap();
  MemoryStore& store();
  std::size_t routing_table_size() const;
  const std::string& protocol() const;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::vector<Multiaddr>, Denied> handle_pending_outbound_connection(
      ConnectionId id, const std::optional<PeerId>& peer, std::span<const Multiaddr> addresses) override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::shared_ptr<detail::KadCore> core_;
};

}  // namespace libp2p::kad

template <>
struct std::hash<libp2p::kad::QueryId> {
  std::size_t operator()(const libp2p::kad::QueryId& id) const noexcept {
    return std::hash<std::uint64_t>{}(id.value);
  }
};

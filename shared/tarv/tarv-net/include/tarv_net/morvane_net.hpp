#pragma once
// The peer-to-peer node: one swarm (TCP with Noise and Yamux, names resolved
// before dialling, circuits through relays, the combined MorvaneBehaviour) owned for good by one task
// on the caller's runtime, and MorvaneNet, the handle that sends that task
// commands and receives its replies.
//
// The caller runs an io_context (the application on two threads) and builds
// the node with its executor; the node makes a strand of it for the task and
// every connection. Streams from control() belong to that strand (executor())
// and are used only from coroutines running there. The handle's operations may
// be called from any thread; the asynchronous ones are awaited from coroutines
// on any executor. The handle is shared by reference count; dropping the last
// one closes its channels, and the node goes on serving its listeners and
// connections until the runtime stops.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "crypto/ed25519.hpp"
#include "libp2p/autonat.hpp"
#include "libp2p/dcutr.hpp"
#include "libp2p/dns.hpp"
#include "libp2p/kademlia.hpp"
#include "libp2p/mdns.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"
#include "libp2p/relay.hpp"
#include "libp2p/streams.hpp"
#include "tarv_net/conexion.hpp"
#include "tarv_net/dht.hpp"

namespace crypto {
class RandomSource;
}

namespace tarv_net {

struct NodeError {
  struct Transport {
    std::string text;  // the failing construction step's error
    friend bool operator==(const Transport&, const Transport&) = default;
  };
  struct Listen {
    std::string address;
    std::string reason;
    friend bool operator==(const Listen&, const Listen&) = default;
  };

  std::variant<Transport, Listen> kind;
  friend bool operator==(const NodeError&, const NodeError&) = default;
};

// "transport build failed: {}" or "no se pudo escuchar en {}: {}".
std::string to_string(const NodeError& error);

struct NodeSettings {
  // Transport, Noise and Yamux of one connection, either way.
  std::chrono::milliseconds establish_timeout{10'000};
  // A connection with no stream in use (pings and identify are not use) and
  // nothing kept alive for this long closes.
  std::chrono::milliseconds idle_timeout{60'000};
  // The connection table: past the high watermark the least valuable close
  // down to the low one, none younger than the grace period; at the cap the
  // least valuable gives way to a newcomer. Connections the node dialled, or
  // with a stream in use, and peers it is fetching from, are kept.
  std::size_t low_watermark = 64;
  std::size_t high_watermark = 96;
  std::size_t max_connections = 128;
  std::chrono::milliseconds grace_period{10'000};
  // Takes each diagnostic line, without its line break; standard error when unset.
  std::function<void(std::string_view)> diagnostics;
  // Where names are looked up; the operating system's resolver when null.
  std::shared_ptr<libp2p::DnsResolver> resolver;
  // Draws the Noise keys; the system's source when null. Must outlive the node.
  crypto::RandomSource* random = nullptr;
  // The DHT: k = 20, 3 requests in flight, queries of at most 60 s, provider
  // records valid 48 h and re-published every 12 h, a bootstrap every 5 min.
  libp2p::kad::Config kademlia{};
  // Local-network discovery: records valid 360 s, a query every 300 s, IPv4
  // on 224.0.0.251 port 5353; whether it runs is decided from the environment.
  libp2p::mdns::Config mdns{};
  // Reachability: probes 2 s after start, then every 5 s until settled with
  // confidence 3, then every 900 s; up to 3 probes served per client and 30
  // in all per second.
  libp2p::autonat::Config autonat{};
  // Relaying for others: 128 reservations in all and 4 a peer, each for 1 h;
  // 16 circuits in all and 4 a peer, each cut after 2 min or 128 KiB; 30
  // requests a peer in 2 min and 60 an IP address in 1 min.
  libp2p::relay::ServerConfig relay{};
  // Listening through a relay: a reservation unanswered within its time fails the listen.
  libp2p::relay::ClientConfig relay_client{};
  // Upgrading relayed connections: three attempts.
  libp2p::dcutr::Config dcutr{};
};

class MorvaneNet {
 public:
  // A node with a fresh random key pair, so a new peer id at every start.
  static std::expected<std::shared_ptr<MorvaneNet>, NodeError> create(asio::any_io_executor executor,
                                                                      NodeSettings settings = {});
  // A node for `keypair` (copied): builds the swarm, starts the node task on
  // `executor` and returns at once.
  static std::expected<std::shared_ptr<MorvaneNet>, NodeError> with_keypair(
      const crypto::Ed25519KeyPair& keypair, asio::any_io_executor executor, NodeSettings settings = {});
  ~MorvaneNet();
  MorvaneNet(const MorvaneNet&) = delete;
  MorvaneNet& operator=(const MorvaneNet&) = delete;

  // Fire and forget: nothing is reported back; a failure shows in the diagnostics.
  void dial(libp2p::Multiaddr address);
  // Closes the peer's connections and refuses new ones both ways, until unblocked.
  void block_peer(libp2p::PeerId peer);
  void unblock_peer(libp2p::PeerId peer);
  // Puts the address in the DHT routing table for the peer.
  void add_dht_peer(libp2p::PeerId peer, libp2p::Multiaddr address);
  // Announces this node as a provider of the key (its bytes as they are), and
  // keeps announcing it; a store that refuses it leaves nothing done.
  void start_providing(std::span<const std::uint8_t> key);
  // Forgets this node's own provider record; copies at other peers expire.
  void stop_providing(std::span<const std::uint8_t> key);

  // Starts listening and waits for the new listener's first concrete address.
  // Concurrent listens run one after another.
  asio::awaitable<std::expected<libp2p::Multiaddr, NodeError>> try_listen(libp2p::Multiaddr address);
  asio::awaitable<std::expected<libp2p::Multiaddr, NodeError>> listen(libp2p::Multiaddr address);

  // The distinct providers a DHT query found for the key, once it ends; empty
  // at once when the node task is gone.
  asio::awaitable<std::vector<libp2p::PeerId>> find_providers(std::span<const std::uint8_t> key);
  // The peers closest to `peer` with their addresses, once the query ends;
  // empty when it timed out or the node task is gone.
  asio::awaitable<std::vector<DiscoveredPeer>> closest_peers(libp2p::PeerId peer);
  // The addresses of the peer's DHT routing table entry; empty for an unknown
  // or the local peer, and when the node task is gone.
  asio::awaitable<std::vector<libp2p::Multiaddr>> peer_addresses(libp2p::PeerId peer);

  // Snapshots of the open connections, in no particular order; empty once the node task is gone.
  asio::awaitable<std::vector<Conexion>> connections();
  // The addresses the node has confirmed it is reachable at; empty once the node task is gone.
  asio::awaitable<std::vector<libp2p::Multiaddr>> external_addresses();

  const libp2p::PeerId& peer_id() const { return peer_id_; }
  const libp2p::StreamControl& control() const { return control_; }
  // The strand the node runs on and its streams belong to.
  asio::any_io_executor executor() const { return executor_; }

 private:
  struct Channels;
  MorvaneNet(libp2p::PeerId peer_id, libp2p::StreamControl control, asio::any_io_executor executor,
             std::unique_ptr<Channels> channels);

  libp2p::PeerId peer_id_;
  libp2p::StreamControl control_;
  asio::any_io_executor executor_;
  std::unique_ptr<Channels> channels_;
};

}  // namespace tarv_net

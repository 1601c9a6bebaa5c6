#pragma once
// Local-network discovery over multicast DNS, IPv4 only: one UDP socket on the
// mDNS group and port (address reuse on, so a system responder may share it),
// a query for the peers' service name at start and at every interval, and an
// answer to every query heard, this node's own included, naming this node's
// listen addresses. What answers name is reported; nothing is dialled.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "libp2p/behaviour.hpp"
#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"

namespace crypto {
class RandomSource;
}

namespace libp2p::mdns {

struct Config {
  std::chrono::seconds ttl{360};             // of the records this node sends, and the longest it believes
  std::chrono::seconds query_interval{300};  // between its queries
  // (peer, address) pairs known at once, and addresses per peer. Past
  // either, a new pair takes the place of the one heard least recently from
  // the sender (source address) holding the most pairs: the peer's own when
  // it has its share of addresses, else anyone's. A flood fills the table and
  // then displaces only itself; a peer heard after it is listed at once.
  std::size_t max_known_pairs = 256;
  std::size_t max_addresses_per_peer = 4;
  std::string group = "224.0.0.251";
  std::uint16_t port = 5353;
};

// Pairs first heard of, in the order heard.
struct PeersDiscovered {
  std::vector<std::pair<PeerId, Multiaddr>> peers;
};
// Pairs no longer believed: their records ran out, or they gave way to newer pairs.
struct PeersExpired {
  std::vector<std::pair<PeerId, Multiaddr>> peers;
};
struct MdnsEvent {
  std::variant<PeersDiscovered, PeersExpired> event;
  std::string debug_string() const;
};

struct MdnsShared;

class Mdns final : public NetworkBehaviour {
 public:
  // Fails when the socket cannot be made or bound, or no route leads to the
  // group. Sends and joins nothing until started. `random` draws the peer
  // name; it is used only here.
  static std::expected<std::unique_ptr<Mdns>, Error> create(asio::any_io_executor executor, PeerId local,
                                                            Config config, crypto::RandomSource& random);
  ~Mdns() override;
  // Joins the group and starts querying and answering.
  void start();
  Mdns(const Mdns&) = delete;
  Mdns& operator=(const Mdns&) = delete;

  // The name this node answers under, below the service name.
  const std::string& peer_name() const;
  // The (peer, address) pairs believed now.
  std::size_t known_pairs() const;

  void set_waker(std::function<void()> wake) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  explicit Mdns(std::shared_ptr<MdnsShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<MdnsShared> shared_;
};

}  // namespace libp2p::mdns

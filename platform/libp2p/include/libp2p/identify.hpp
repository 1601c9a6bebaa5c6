#pragma once
// Identify ("/ipfs/id/1.0.0") and identify push ("/ipfs/id/push/1.0.0"): on
// every new connection each side asks the other who it is; the answer carries
// the public key, the versions, the listen addresses, the address the asker
// was seen from and the protocols served. When this node's listen addresses
// change it pushes the same message to the peers it is connected to.

#include <asio/any_io_executor.hpp>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "libp2p/behaviour.hpp"

namespace libp2p::identify {

inline constexpr const char* PROTOCOL = "/ipfs/id/1.0.0";
inline constexpr const char* PUSH_PROTOCOL = "/ipfs/id/push/1.0.0";

struct Info {
  std::optional<PublicKey> public_key;     // field 1
  std::string protocol_version;            // field 5
  std::string agent_version;               // field 6
  std::vector<Multiaddr> listen_addrs;     // field 2; unreadable addresses are skipped
  std::optional<Multiaddr> observed_addr;  // field 4
  std::vector<std::string> protocols;      // field 3
  friend bool operator==(const Info&, const Info&) = default;
};

std::vector<std::uint8_t> encode(const Info& info);
std::optional<Info> decode(std::span<const std::uint8_t> bytes);

struct Config {
  std::string protocol_version;
  std::string agent_version;
  // The protocols this node serves, asked afresh for every message.
  std::function<std::vector<std::string>()> protocols;
  std::size_t max_message_bytes = 8 * 1024;
  std::chrono::milliseconds timeout = std::chrono::seconds(10);
};

// The peer's answer, or a push from it (whose missing fields mean "unchanged").
struct Received {
  PeerId peer;
  ConnectionId connection;
  Info info;
  bool pushed = false;
};
struct Failed {
  PeerId peer;
  std::string error;
};
struct IdentifyEvent {
  std::variant<Received, Failed> event;
  std::string debug_string() const;
};

namespace detail {
struct IdentifyShared;
}

class Identify final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's; `identity` the local key pair.
  Identify(asio::any_io_executor executor, Identity identity, Config config);
  ~Identify() override;
  Identify(const Identify&) = delete;
  Identify& operator=(const Identify&) = delete;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::shared_ptr<detail::IdentifyShared> shared_;
};

}  // namespace libp2p::identify

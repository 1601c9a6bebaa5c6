#pragma once
// Direct connection upgrade through relay ("/libp2p/dcutr"). When a peer
// reaches this node through a relay, this node (the circuit's inbound side)
// opens a stream on the relayed connection, sends CONNECT with the addresses
// it may be reached at, takes the peer's CONNECT, sends SYNC, waits half the
// round trip and dials the peer's addresses directly, while the peer dials
// this node's on SYNC. Up to three attempts; each outcome becomes an event.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "libp2p/behaviour.hpp"

namespace libp2p::dcutr {

inline constexpr const char* PROTOCOL = "/libp2p/dcutr";
inline constexpr std::size_t MAX_MESSAGE_BYTES = 4096;

struct HolePunch {
  enum class Type : std::uint32_t { Connect = 100, Sync = 300 };
  Type type = Type::Connect;
  std::vector<Multiaddr> addrs;  // unreadable ones are skipped
  friend bool operator==(const HolePunch&, const HolePunch&) = default;
};
std::vector<std::uint8_t> encode(const HolePunch& message);
std::optional<HolePunch> decode(std::span<const std::uint8_t> bytes);

struct Config {
  std::size_t attempts = 3;
  std::chrono::milliseconds message_timeout{10'000};
  std::size_t max_observed = 8;  // the latest addresses peers saw this node at
};

struct Upgraded {
  PeerId peer;
  ConnectionId connection;  // the direct one
};
struct UpgradeFailed {
  PeerId peer;
  std::string error;
};
struct DcutrEvent {
  std::variant<Upgraded, UpgradeFailed> event;
  std::string debug_string() const;
};

namespace detail {
struct DcutrShared;
}

class Dcutr final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's.
  explicit Dcutr(asio::any_io_executor executor, Config config = {});
  ~Dcutr() override;
  Dcutr(const Dcutr&) = delete;
  Dcutr& operator=(const Dcutr&) = delete;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::shared_ptr<detail::DcutrShared> shared_;
};

}  // namespace libp2p::dcutr

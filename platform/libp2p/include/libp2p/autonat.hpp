#pragma once
// AutoNAT ("/libp2p/autonat/1.0.0"): whether this node can be dialled from
// outside. As a client it asks connected peers, one probe at a time, to dial
// back the addresses it may be reachable at (its listen addresses and what
// identify says peers saw it as), and tracks the answers with a confidence.
// As a server it dials back a requester's addresses, but only those on the IP
// address the requester is seen on, never over a relayed connection, and only
// a few per client and in all per period.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libp2p/behaviour.hpp"

namespace libp2p::autonat {

inline constexpr const char* PROTOCOL = "/libp2p/autonat/1.0.0";

enum class ResponseStatus : std::uint32_t {
  Ok = 0,
  DialError = 100,
  DialRefused = 101,
  BadRequest = 200,
  InternalError = 300,
};
// "OK", "E_DIAL_ERROR", … as the protocol names them.
std::string_view to_string(ResponseStatus status);

struct DialRequest {
  PeerId peer;
  std::vector<Multiaddr> addresses;
  friend bool operator==(const DialRequest&, const DialRequest&) = default;
};
struct DialResponse {
  ResponseStatus status = ResponseStatus::Ok;
  std::string status_text;
  std::optional<Multiaddr> address;  // the one dialled, with OK
  friend bool operator==(const DialResponse&, const DialResponse&) = default;
};
using Message = std::variant<DialRequest, DialResponse>;

std::vector<std::uint8_t> encode(const Message& message);
// Unreadable addresses are skipped; a message without its body, with an
// unknown type or status, or with a peer id that does not parse is refused.
std::optional<Message> decode(std::span<const std::uint8_t> bytes);

// What the server dials for `request` from `requester`, seen at `observed`:
// the requested addresses whose IP is the one the requester is seen on, not
// relayed, naming no other peer, without repeats, at most `limit`, each
// ending in the requester's id. Anything else is the response to send.
std::expected<std::vector<Multiaddr>, DialResponse> dial_back_addresses(const DialRequest& request,
                                                                        const PeerId& requester,
                                                                        const Multiaddr& observed,
                                                                        std::size_t limit);

struct Unknown {
  friend bool operator==(const Unknown&, const Unknown&) = default;
};
struct Public {
  Multiaddr address;
  friend bool operator==(const Public&, const Public&) = default;
};
struct Private {
  friend bool operator==(const Private&, const Private&) = default;
};
using NatStatus = std::variant<Unknown, Public, Private>;
std::string to_string(const NatStatus& status);

// The status the answers of probe servers point to. A report that agrees
// raises the confidence up to the maximum; one that disagrees lowers it, and
// only at zero does the status change. A public report with another address
// takes the address without counting as a change.
class StatusTracker {
 public:
  explicit StatusTracker(int confidence_max) : max_(confidence_max) {}
  // A server's report; the old status when this changed it.
  std::optional<NatStatus> report(const NatStatus& reported);
  const NatStatus& status() const { return status_; }
  int confidence() const { return confidence_; }
  bool settled() const { return confidence_ >= max_; }

 private:
  int max_;
  int confidence_ = 0;
  NatStatus status_ = Unknown{};
};

struct Config {
  std::chrono::milliseconds timeout{30'000};  // of one request, either way
  std::chrono::milliseconds boot_delay{2'000};
  std::chrono::milliseconds refresh_interval{900'000};       // once settled at the maximum confidence
  std::chrono::milliseconds retry_interval{5'000};           // otherwise
  std::chrono::milliseconds throttle_server_period{90'000};  // before a server is asked again
  bool use_connected = true;
  int confidence_max = 3;
  std::size_t max_peer_addresses = 16;  // dialled per request served
  std::size_t throttle_clients_global_max = 30;
  std::size_t throttle_clients_peer_max = 3;
  std::chrono::milliseconds throttle_clients_period{1'000};
  bool only_global_ips = false;  // kept for the record: every IP is taken
};

struct StatusChanged {
  NatStatus old_status;
  NatStatus new_status;
};
// A probe this node sent: the address the server reached, or why not.
struct OutboundProbe {
  PeerId server;
  std::expected<Multiaddr, std::string> outcome;
};
// A probe this node served: the address it reached, or the status it answered.
struct InboundProbe {
  PeerId client;
  std::expected<Multiaddr, ResponseStatus> outcome;
};
struct AutonatEvent {
  std::variant<StatusChanged, OutboundProbe, InboundProbe> event;
  std::string debug_string() const;
};

namespace detail {
struct AutonatShared;
}

class Autonat final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's; probing starts after the boot delay.
  Autonat(asio::any_io_executor executor, PeerId local, Config config);
  ~Autonat() override;
  Autonat(const Autonat&) = delete;
  Autonat& operator=(const Autonat&) = delete;

  const NatStatus& nat_status() const;
  int confidence() const;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::shared_ptr<detail::AutonatShared> shared_;
};

}  // namespace libp2p::autonat

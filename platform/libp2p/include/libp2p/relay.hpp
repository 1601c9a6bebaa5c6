#pragma once
// Circuit relay v2.
//
// Server: serves "/libp2p/circuit/relay/0.2.0/hop". A peer reserves a slot
// (RESERVE) over a direct connection and keeps it while that connection
// lasts, renewing it before it expires; another peer asks for a circuit to a
// peer holding a reservation (CONNECT), the relay asks that peer over
// "/libp2p/circuit/relay/0.2.0/stop" and, once it agrees, copies bytes between
// the two streams until either side ends, or the circuit's time or bytes run out.
// Every table is bounded: reservations and circuits by the limits, the request
// counters by the peers and addresses seen within one window.
//
// Client: a transport and its behaviour, built together. Addresses with a
// /p2p-circuit component go through the relay they name; all others go to the
// wrapped transport. Dialling "<relay>/p2p/<relay id>/p2p-circuit/p2p/<peer>"
// asks the relay for a circuit and upgrades it (Noise, Yamux) like a TCP
// connection. Listening on "<relay>/p2p/<relay id>/p2p-circuit" reserves a
// slot, reports that address once the relay accepts, renews before expiry, and
// turns each circuit the relay announces into an inbound connection.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "libp2p/behaviour.hpp"
#include "libp2p/relay_message.hpp"
#include "libp2p/transport.hpp"

namespace libp2p::relay {

// At most `requests` within each `window`.
struct RateLimit {
  std::size_t requests = 0;
  std::chrono::milliseconds window{0};
};

struct ServerConfig {
  std::size_t max_reservations = 128;
  std::size_t max_reservations_per_peer = 4;
  std::chrono::milliseconds reservation_duration = std::chrono::hours(1);
  std::size_t max_circuits = 16;
  std::size_t max_circuits_per_peer = 4;  // as either end
  std::chrono::milliseconds max_circuit_duration = std::chrono::minutes(2);
  std::uint64_t max_circuit_bytes = 128 * 1024;  // each way
  // Reservation and circuit requests together.
  RateLimit per_peer{30, std::chrono::minutes(2)};
  RateLimit per_ip{60, std::chrono::minutes(1)};
  // Reading a request, and the target's answer to a stop CONNECT.
  std::chrono::milliseconds message_timeout{10'000};
};

struct ReservationAccepted {
  PeerId peer;
  bool renewed = false;
};
struct ReservationDenied {
  PeerId peer;
  Status status = Status::ReservationRefused;
};
struct CircuitAccepted {
  PeerId source;
  PeerId destination;
};
struct CircuitDenied {
  PeerId source;
  std::optional<PeerId> destination;
  Status status = Status::ResourceLimitExceeded;
};
struct CircuitClosed {
  PeerId source;
  PeerId destination;
  std::string why;  // empty when both sides ended it
};
struct ServerEvent {
  std::variant<ReservationAccepted, ReservationDenied, CircuitAccepted, CircuitDenied, CircuitClosed> event;
  std::string debug_string() const;
};

namespace detail {
struct ServerShared;
struct ClientShared;
}  // namespace detail

class Server final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's; `identity` signs the reservation vouchers.
  Server(asio::any_io_executor executor, Identity identity, ServerConfig config = {});
  ~Server() override;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // What the tables hold now (for the owner's checks).
  std::size_t reservations() const;
  std::size_t circuits() const;
  std::size_t rate_entries() const;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::shared_ptr<detail::ServerShared> shared_;
};

struct ClientConfig {
  // The dial to the relay, then its answer to a reservation; past it the listen fails.
  std::chrono::milliseconds reservation_timeout{10'000};
  // The relay's stop CONNECT once its stream is open.
  std::chrono::milliseconds message_timeout{10'000};
};

struct Reserved {
  PeerId relay;
  bool renewed = false;
  std::optional<Limit> limit;
};
struct InboundCircuit {
  PeerId relay;
  PeerId source;
};
struct ClientEvent {
  std::variant<Reserved, InboundCircuit> event;
  std::string debug_string() const;
};

class Client final : public NetworkBehaviour {
 public:
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  friend std::pair<std::unique_ptr<Transport>, std::unique_ptr<Client>> client(asio::any_io_executor,
                                                                               std::unique_ptr<Transport>,
                                                                               ClientConfig);
  explicit Client(std::shared_ptr<detail::ClientShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::ClientShared> shared_;
};

// The relay-client transport over `inner`, and the behaviour that must sit in
// the same swarm; `executor` is the swarm's.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Client>> client(asio::any_io_executor executor,
                                                                      std::unique_ptr<Transport> inner,
                                                                      ClientConfig config = {});

// The relay's part of a circuit address: everything before /p2p-circuit, and
// the relay's id from its final /p2p; nullopt when there is no /p2p-circuit or no relay id.
struct CircuitParts {
  Multiaddr relay_address;  // ends with /p2p/<relay id>
  PeerId relay;
  std::optional<PeerId> destination;  // the final /p2p after /p2p-circuit
  bool ends_at_circuit = false;       // nothing follows /p2p-circuit
};
std::optional<CircuitParts> split_circuit(const Multiaddr& address);

}  // namespace libp2p::relay

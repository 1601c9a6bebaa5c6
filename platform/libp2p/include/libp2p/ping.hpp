#pragma once
// Ping ("/ipfs/ping/1.0.0"), the answering side: the dialler writes 32 bytes,
// this node sends the same 32 back, as often as the dialler likes on one
// stream. Stock peers ping a new contact before their DHT routing table takes
// it, so a node that does not answer is never found through them.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <memory>

#include "libp2p/behaviour.hpp"

namespace libp2p::ping {

inline constexpr const char* PROTOCOL = "/ipfs/ping/1.0.0";
inline constexpr std::size_t PAYLOAD_BYTES = 32;

struct Config {
  // How long a stream may wait for its next payload before it is reset.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
  // Ping streams served at once on one connection; more are reset.
  std::size_t max_streams_per_connection = 2;
};

// Ping answers generate no events; this type exists so that it has one.
struct PingEvent {};

class Ping final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's.
  Ping(asio::any_io_executor executor, Config config = {});

  bool takes_inbound(std::string_view protocol) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  std::optional<ToSwarm> poll() override;

 private:
  asio::any_io_executor executor_;
  Config config_;
};

}  // namespace libp2p::ping

#pragma once
// A transport: how a swarm reaches peers at an address and is reached at one.
// Connections come out upgraded (secured, multiplexed). Transports stack: the
// name-resolving one wraps TCP and hands it resolved addresses.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <optional>
#include <variant>

#include "libp2p/connection.hpp"
#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"

namespace libp2p {

// What a listener reports, in order: its addresses, then inbound connections
// (or why one failed its upgrade), and last its end.
struct NewAddress {
  Multiaddr address;
};
struct Incoming {
  std::expected<Connection, Error> connection;
};
struct ListenerEnded {
  std::optional<Error> reason;  // none when closed on purpose
};
using ListenerEvent = std::variant<NewAddress, Incoming, ListenerEnded>;

class TransportListener {
 public:
  virtual ~TransportListener() = default;
  // After ListenerEnded, every call returns ListenerEnded again.
  virtual asio::awaitable<ListenerEvent> next() = 0;
  virtual void close() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  // Connects and upgrades; options.handshake_timeout bounds each attempt. A
  // final /p2p component names the peer the handshake must prove. An address
  // of a kind this transport does not serve fails with UnsupportedAddress.
  virtual asio::awaitable<std::expected<Connection, Error>> dial(Multiaddr address, Identity identity,
                                                                 ConnectionOptions options) = 0;
  virtual std::expected<std::unique_ptr<TransportListener>, Error> listen(const Multiaddr& address,
                                                                          Identity identity,
                                                                          ConnectionOptions options) = 0;
};

// TCP with Noise and Yamux (dial_tcp and TcpListener), on `executor`.
std::unique_ptr<Transport> tcp_transport(asio::any_io_executor executor);

}  // namespace libp2p

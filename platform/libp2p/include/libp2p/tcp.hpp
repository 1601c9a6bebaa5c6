#pragma once
// TCP: dialling and listening on "/ip4/…/tcp/…" and "/ip6/…/tcp/…" addresses
// (with an optional final "/p2p/<id>" when dialling). Sockets have Nagle's
// algorithm off, listeners reuse addresses and keep a backlog of 1024.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <expected>
#include <memory>
#include <vector>

#include "libp2p/connection.hpp"
#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"

namespace libp2p {

namespace detail {
class ListenerCore;
}

inline constexpr int TCP_BACKLOG = 1024;

// Connects and upgrades. A final /p2p component names the peer the handshake
// must prove. The whole of it is bounded by options.handshake_timeout.
asio::awaitable<std::expected<Connection, Error>> dial_tcp(asio::any_io_executor executor,
                                                           const Multiaddr& address, Identity identity,
                                                           ConnectionOptions options = {});

class TcpListener {
 public:
  // Binds and starts accepting; inbound connections are upgraded in the background.
  static std::expected<TcpListener, Error> listen(asio::any_io_executor executor, const Multiaddr& address,
                                                  Identity identity, ConnectionOptions options = {});
  TcpListener(TcpListener&&) noexcept;
  TcpListener& operator=(TcpListener&&) noexcept;
  ~TcpListener();

  // The concrete addresses: for 0.0.0.0 (or ::) one per interface address, with the port bound.
  const std::vector<Multiaddr>& addresses() const;
  // The outcome of the next inbound connection: upgraded, or why its upgrade failed.
  // Fails with Closed once the listener is closed.
  asio::awaitable<std::expected<Connection, Error>> accept();
  void close();
  bool is_open() const;

 private:
  explicit TcpListener(std::shared_ptr<detail::ListenerCore> core);
  std::shared_ptr<detail::ListenerCore> core_;
};

}  // namespace libp2p

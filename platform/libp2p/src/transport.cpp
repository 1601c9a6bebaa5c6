/*
 * Adapts TCP dialling and listening to the abstract Transport interface. A TcpTransport keeps one
 * executor, dials through dial_tcp and wraps a successfully opened TcpListener in a
 * TransportListener. The caller drives that listener by awaiting next repeatedly: it yields the
 * bound addresses first, one a call, then incoming connections, and finally an end event once the
 * listener is closed.
 */
#include "libp2p/transport.hpp"

#include "libp2p/tcp.hpp"

namespace libp2p {
namespace {

class TcpTransportListener final : public TransportListener {
 public:
  explicit TcpTransportListener(TcpListener listener)
      : listener_(std::move(listener)), unannounced_(listener_.addresses()) {}

  asio::awaitable<ListenerEvent> next() override {
    if (announced_ < unannounced_.size()) co_return NewAddress{unannounced_[announced_++]};
    auto connection = co_await listener_.accept();
    // A failed accept ends the events when the listener is closed; while it is open the error
    // travels inside Incoming, so the caller can go on.
    if (!connection && !listener_.is_open()) co_return ListenerEnded{};
    co_return Incoming{std::move(connection)};
  }

  void close() override { listener_.close(); }

 private:
  TcpListener listener_;
  std::vector<Multiaddr> unannounced_;
  std::size_t announced_ = 0;
};

class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  asio::awaitable<std::expected<Connection, Error>> dial(Multiaddr address, Identity identity,
                                                         ConnectionOptions options) override {
    co_return co_await dial_tcp(executor_, address, std::move(identity), std::move(options));
  }

  std::expected<std::unique_ptr<TransportListener>, Error> listen(const Multiaddr& address, Identity identity,
                                                                  ConnectionOptions options) override {
    auto listener = TcpListener::listen(executor_, address, std::move(identity), std::move(options));
    if (!listener) return std::unexpected(listener.error());
    return std::make_unique<TcpTransportListener>(std::move(*listener));
  }

 private:
  asio::any_io_executor executor_;
};

}  // namespace

std::unique_ptr<Transport> tcp_transport(asio::any_io_executor executor) {
  return std::make_unique<TcpTransport>(std::move(executor));
}

}  // namespace libp2p

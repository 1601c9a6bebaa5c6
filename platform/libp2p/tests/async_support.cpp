/*
 * Coroutines that move test data over streams and sockets. write_pattern sends bytes computed from
 * their offset and read_pattern checks them against the same formula, so neither side needs the
 * whole transfer in memory. serve_echo starts an echo_stream for each accepted stream.
 * flipping_proxy relays one TCP connection and can corrupt a single byte on the way back.
 */
#include "async_support.hpp"

#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/write.hpp>

namespace libp2p_test {

asio::awaitable<std::expected<void, libp2p::Error>> write_pattern(libp2p::Stream stream, std::uint64_t size) {
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (std::uint64_t at = 0; at < size; at += chunk.size()) {
    const auto part =
        std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at)));
    // The offset keeps the pattern continuous across chunks; starting again at 0 would not match
    // what read_pattern expects.
    fill_pattern(part, at);
    if (auto ok = co_await stream.write(part); !ok) co_return ok;
  }
  stream.close_write();
  co_return std::expected<void, libp2p::Error>{};
}

asio::awaitable<Received> read_pattern(libp2p::Stream stream) {
  Received r;
  std::vector<std::uint8_t> buffer(48 * 1024);  // not a multiple of the writer's chunks
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n) {
      r.error = n.error();
      co_return r;
    }
    if (*n == 0) co_return r;
    // Comparing stops at the first mismatch, while bytes keeps counting to the end.
    for (std::size_t i = 0; i < *n && r.intact; ++i) r.intact = buffer[i] == pattern_byte(r.bytes + i);
    r.bytes += *n;
  }
}

asio::awaitable<void> echo_stream(libp2p::Stream stream) {
  std::vector<std::uint8_t> buffer(32 * 1024);
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n || *n == 0) break;
    if (!co_await stream.write(std::span(buffer).first(*n))) break;
  }
  stream.close_write();
}

asio::awaitable<void> serve_echo(libp2p::Connection connection) {
  for (;;) {
    auto stream = co_await connection.accept_stream();
    if (!stream) co_return;
    asio::co_spawn(connection.executor(), echo_stream(std::move(*stream)), asio::detached);
  }
}

asio::awaitable<void> flipping_proxy(asio::ip::tcp::acceptor& acceptor, asio::ip::tcp::endpoint target,
                                     std::size_t flip_at) {
  auto executor = co_await asio::this_coro::executor;
  asio::error_code ec;
  // Both pumps use both sockets and either may finish last, so ownership is shared.
  auto client = std::make_shared<asio::ip::tcp::socket>(
      co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec)));
  if (ec) co_return;
  auto server = std::make_shared<asio::ip::tcp::socket>(executor);
  co_await server->async_connect(target, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return;
  auto pump = [](std::shared_ptr<asio::ip::tcp::socket> from, std::shared_ptr<asio::ip::tcp::socket> to,
                 std::size_t flip) -> asio::awaitable<void> {
    std::vector<std::uint8_t> buffer(4096);
    std::size_t seen = 0;
    for (;;) {
      asio::error_code e;
      const std::size_t n =
          co_await from->async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, e));
      if (e) break;
      // Positions count from the start of the connection: with flip at 5000 and 4096 bytes seen, a
      // read of 1000 bytes has its index 904 changed.
      if (flip >= seen && flip < seen + n) buffer[flip - seen] ^= 0x01;
      seen += n;
      co_await asio::async_write(*to, asio::buffer(buffer.data(), n),
                                 asio::redirect_error(asio::use_awaitable, e));
      if (e) break;
    }
    asio::error_code ignored;
    // Shutting both sockets down wakes the opposite pump, which would otherwise keep waiting in
    // its read.
    to->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    from->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  };
  // SIZE_MAX is a position no transfer reaches, so this direction passes unchanged.
  asio::co_spawn(executor, pump(client, server, SIZE_MAX), asio::detached);
  co_await pump(server, client, flip_at);
}

}  // namespace libp2p_test

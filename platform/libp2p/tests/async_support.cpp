#include "async_support.hpp"

#include <asio/detached.hpp>

namespace libp2p_test {

asio::awaitable<std::expected<void, libp2p::Error>> write_pattern(libp2p::Stream stream, std::uint64_t size) {
  std::vector<std::uint8_t> chunk(64 * 1024);
  for (std::uint64_t at = 0; at < size; at += chunk.size()) {
    const auto part =
        std::span(chunk).first(static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - at)));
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
    for (std::size_t i = 0; i < *n && r.intact; ++i) r.intact = buffer[i] == pattern_byte(r.bytes + i);
    r.bytes += *n;
  }
}

namespace {

asio::awaitable<void> echo(libp2p::Stream stream) {
  std::vector<std::uint8_t> buffer(32 * 1024);
  for (;;) {
    auto n = co_await stream.read_some(buffer);
    if (!n || *n == 0) break;
    if (!co_await stream.write(std::span(buffer).first(*n))) break;
  }
  stream.close_write();
}

}  // namespace

asio::awaitable<void> serve_echo(libp2p::Connection connection) {
  for (;;) {
    auto stream = co_await connection.accept_stream();
    if (!stream) co_return;
    asio::co_spawn(connection.executor(), echo(std::move(*stream)), asio::detached);
  }
}

}  // namespace libp2p_test

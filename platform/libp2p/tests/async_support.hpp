#pragma once
// Test support: running coroutines to completion, the transfer pattern, and
// small servers used as fixtures.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/random.hpp"
#include "libp2p/connection.hpp"

namespace libp2p_test {

// The same identity for the same seed, every run.
inline libp2p::Identity identity(std::uint64_t seed) {
  crypto::SeededRandom random(seed);
  return std::make_shared<const crypto::Ed25519KeyPair>(crypto::Ed25519KeyPair::generate(random));
}

inline libp2p::PeerId peer_of(const libp2p::Identity& id) {
  return libp2p::PeerId::from_ed25519(id->public_key());
}

// Runs `task` on `io` until it finishes; a test that hangs past `limit` stops the binary.
template <class T>
T run_async(asio::io_context& io, asio::awaitable<T> task,
            std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto future = asio::co_spawn(io, std::move(task), asio::use_future);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the coroutine did not finish in time";
      std::abort();
    }
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(20));
  }
  return future.get();
}

// Starts `task` at once, beside the caller; join() waits for its result.
template <class T>
std::shared_ptr<std::optional<T>> spawn(asio::any_io_executor executor, asio::awaitable<T> task) {
  auto result = std::make_shared<std::optional<T>>();
  asio::co_spawn(executor, std::move(task),
                 [result](std::exception_ptr, T value) { *result = std::move(value); });
  return result;
}

template <class T>
asio::awaitable<T> join(std::shared_ptr<std::optional<T>> result) {
  asio::steady_timer tick(co_await asio::this_coro::executor);
  while (!*result) {
    tick.expires_after(std::chrono::milliseconds(1));
    co_await tick.async_wait(asio::use_awaitable);
  }
  co_return std::move(**result);
}

// Byte i of every test transfer; the js peer computes the same.
inline std::uint8_t pattern_byte(std::uint64_t i) {
  return static_cast<std::uint8_t>(i * 131 + (i >> 9));
}

inline void fill_pattern(std::span<std::uint8_t> chunk, std::uint64_t offset) {
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = pattern_byte(offset + i);
}

// Writes `size` pattern bytes on `stream` and closes its writing half.
asio::awaitable<std::expected<void, libp2p::Error>> write_pattern(libp2p::Stream stream, std::uint64_t size);

// Reads the stream to its end; how many bytes came, and whether all followed the pattern.
struct Received {
  std::uint64_t bytes = 0;
  bool intact = true;
  std::optional<libp2p::Error> error;
};
asio::awaitable<Received> read_pattern(libp2p::Stream stream);

// Sends back every byte of `stream` until the other side closes its half, then closes ours.
asio::awaitable<void> echo_stream(libp2p::Stream stream);

// Serves "/vormo/echo/1.0.0" on every inbound stream of `connection` until it closes.
asio::awaitable<void> serve_echo(libp2p::Connection connection);

// Forwards one TCP connection accepted on `acceptor` to `target`, flipping the
// byte at `flip_at` of what the target sends back.
asio::awaitable<void> flipping_proxy(asio::ip::tcp::acceptor& acceptor, asio::ip::tcp::endpoint target,
                                     std::size_t flip_at);

inline constexpr const char* ECHO = "/vormo/echo/1.0.0";
inline constexpr const char* SINK = "/vormo/sink/1.0.0";

}  // namespace libp2p_test

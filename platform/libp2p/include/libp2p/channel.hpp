#pragma once
// A reliable, ordered byte channel between two peers: a TCP socket, a secured
// channel over one, and later a relayed stream. Connections are built over it.
//
// Channels, connections and streams belong to one executor (an io_context's,
// or a strand when the io_context runs on several threads) and are called only
// from coroutines running on it.

#include <asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "libp2p/error.hpp"

namespace libp2p {

class Channel {
 public:
  virtual ~Channel() = default;
  // Some bytes into `buffer`; 0 once the other side has closed its writing half.
  virtual asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer) = 0;
  // All of `bytes`.
  virtual asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes) = 0;
  // Both directions, at once; pending reads and writes fail.
  virtual void close() = 0;
};

}  // namespace libp2p

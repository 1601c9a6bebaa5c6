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

// How a connection's upgrade over a channel goes: one more of its steps taken
// (the security agreement, each handshake message read, the multiplexer
// agreement), or a proposal of the other side refused.
enum class UpgradeProgress { Step, Refused };

class Channel {
 public:
  virtual ~Channel() = default;
  // Some bytes into `buffer`; 0 once the other side has closed its writing half.
  virtual asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer) = 0;
  // All of `bytes`.
  virtual asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes) = 0;
  // Both directions, at once; pending reads and writes fail.
  virtual void close() = 0;
  // How the upgrade over this channel goes, for a listener that weighs its pending handshakes.
  virtual void upgrade_progress(UpgradeProgress) {}
};

}  // namespace libp2p

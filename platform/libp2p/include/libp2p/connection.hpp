#pragma once
// A secured, multiplexed connection to one peer, and its streams.
//
// Upgrading a channel, dialler and listener alike: multistream-select agrees
// on "/noise", the Noise handshake proves both peers, multistream-select
// agrees on "/yamux/1.0.0" inside the secured channel, and Yamux carries the
// streams. Each stream agrees on its own protocol with multistream-select
// before it is handed out.
//
// A connection stays up while its Connection or any of its Streams is held
// (or until close() or the other side ends it); the last one dropped closes it.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "crypto/ed25519.hpp"
#include "libp2p/channel.hpp"
#include "libp2p/error.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"
#include "libp2p/yamux.hpp"

namespace crypto {
class RandomSource;
}

namespace libp2p {

namespace detail {
class ConnectionCore;
class StreamCore;
}  // namespace detail

enum class Direction { Outbound, Inbound };

struct ConnectionOptions {
  // Transport connection, Noise and Yamux agreement together, per connection.
  std::chrono::milliseconds handshake_timeout{10'000};
  // The protocol agreement of each stream.
  std::chrono::milliseconds negotiation_timeout{10'000};
  // Listening: how long an accepted socket may stay silent before its first
  // bytes, and how many upgrades one remote address may have under way (past
  // it, its oldest is given up for the newcomer).
  std::chrono::milliseconds inbound_first_bytes_timeout{2'000};
  std::size_t max_pending_inbound_per_address = 8;
  // Which protocols inbound streams may agree on; none when unset.
  std::function<bool(std::string_view)> supports;
  // Which agreed protocols are the connection's upkeep (pings, identify)
  // rather than its use; none when unset. See ConnectionStats::streams_in_use.
  std::function<bool(std::string_view)> upkeep;
  yamux::Config yamux{};
  // Draws the Noise keys; the operating system's source when null. Must outlive the connection.
  crypto::RandomSource* random = nullptr;
};

// The local identity, shared by every connection made with it.
using Identity = std::shared_ptr<const crypto::Ed25519KeyPair>;

struct ConnectionStats {
  std::size_t streams = 0;            // open streams
  std::size_t streams_in_use = 0;     // of those, agreed on a protocol that is not upkeep, and not reset
  std::size_t peak_unread = 0;        // the most bytes one stream held unread
  std::size_t unread = 0;             // bytes unread in all streams now
  std::size_t peak_unread_total = 0;  // the most bytes all streams held unread together
};

class Stream {
 public:
  Stream() = default;

  // Some bytes; 0 once the other side has closed its writing half.
  asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer);
  // Exactly buffer.size() bytes; Closed when the stream ends first.
  asio::awaitable<std::expected<void, Error>> read_exactly(std::span<std::uint8_t> buffer);
  // All of `bytes`, waiting for the other side's window as needed.
  asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes);
  // Half-close: nothing more will be written; reading goes on.
  void close_write();
  // Ends the stream at once, both ways.
  void reset();

  bool valid() const { return core_ != nullptr; }
  const std::string& protocol() const;
  const PeerId& remote_peer() const;
  std::uint32_t id() const;

 private:
  friend class Connection;
  explicit Stream(std::shared_ptr<detail::StreamCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::StreamCore> core_;
};

class Connection {
 public:
  Connection() = default;

  // A new stream agreed on the first of `protocols` the other side accepts.
  asio::awaitable<std::expected<Stream, Error>> open_stream(std::vector<std::string> protocols);
  asio::awaitable<std::expected<Stream, Error>> open_stream(std::string protocol);
  // The next inbound stream, once its protocol is agreed (see ConnectionOptions::supports).
  asio::awaitable<std::expected<Stream, Error>> accept_stream();
  // Waits until the connection has ended, for whatever reason.
  asio::awaitable<void> wait_closed();

  // Sends a go-away and closes; streams fail with Closed.
  void close();
  bool is_open() const;
  // Why the connection ended; nullopt while it is open.
  std::optional<Error> close_reason() const;

  bool valid() const { return core_ != nullptr; }
  const PeerId& remote_peer() const;
  const Multiaddr& local_address() const;
  const Multiaddr& remote_address() const;
  Direction direction() const;
  ConnectionStats stats() const;
  asio::any_io_executor executor() const;
  // `observer` runs on the connection's executor whenever the number of open
  // streams, or of those in use, changes; a later observer replaces it, an
  // empty one removes it.
  void on_streams_changed(std::function<void()> observer);

  // Upgrades `channel` (a fresh transport connection) as its dialler. With
  // `expected_peer`, a handshake proving another key fails with PeerMismatch.
  static asio::awaitable<std::expected<Connection, Error>> upgrade_outbound(
      std::unique_ptr<Channel> channel, Identity identity, std::optional<PeerId> expected_peer,
      Multiaddr local_address, Multiaddr remote_address, ConnectionOptions options);
  // Upgrades `channel` as the side that accepted it.
  static asio::awaitable<std::expected<Connection, Error>> upgrade_inbound(std::unique_ptr<Channel> channel,
                                                                           Identity identity,
                                                                           Multiaddr local_address,
                                                                           Multiaddr remote_address,
                                                                           ConnectionOptions options);

 private:
  struct Holder;
  explicit Connection(std::shared_ptr<Holder> holder);
  std::shared_ptr<Holder> holder_;
  detail::ConnectionCore* core_ = nullptr;
};

}  // namespace libp2p

#pragma once
// Raw streams: a behaviour that opens streams to a peer on a protocol name and
// hands out the inbound streams of the protocols registered with it. Its
// control is a cheap copy that any thread may use; the streams it returns
// belong to the swarm's executor and are used only from coroutines there.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "libp2p/behaviour.hpp"

namespace libp2p {

namespace detail {
class StreamsShared;
struct Inbox;
}  // namespace detail

// Raw streams generate no events; this type exists so that they have one.
struct StreamsEvent {};

struct OpenStreamError {
  enum class Kind {
    UnsupportedProtocol,  // the peer refused the protocol; detail is the protocol
    Io,                   // no connection could be had, or it failed; detail says why
  };
  Kind kind = Kind::Io;
  std::string detail;
  std::string to_string() const;
};

struct AlreadyRegistered {
  std::string protocol;
  std::string to_string() const;
};

// Inbound streams of one protocol wait for next() while it is busy, up to
// this many from one peer (past it the newcomer is reset) and this many in all
// (past it the oldest of the peer holding the most gives way). The peer's
// writes to a waiting stream stop at its receive window.
inline constexpr std::size_t MAX_WAITING_STREAMS_PER_PEER = 128;
inline constexpr std::size_t MAX_WAITING_STREAMS = 512;

// The inbound streams of one protocol. Dropping it gives the protocol up.
class IncomingStreams {
 public:
  IncomingStreams(IncomingStreams&&) noexcept;
  IncomingStreams& operator=(IncomingStreams&&) noexcept;
  ~IncomingStreams();

  // The next stream and the peer that opened it; nullopt once the node is gone.
  asio::awaitable<std::optional<std::pair<PeerId, Stream>>> next();

 private:
  friend class StreamControl;
  IncomingStreams(std::shared_ptr<detail::StreamsShared> shared, std::shared_ptr<detail::Inbox> inbox);
  std::shared_ptr<detail::StreamsShared> shared_;
  std::shared_ptr<detail::Inbox> inbox_;
};

// While it is held, the swarm keeps the peer's connections when it must close
// some: a transfer between two attempts uses none of them, yet needs them.
// Made and dropped on any thread.
class PeerProtection {
 public:
  PeerProtection(PeerProtection&& other) noexcept;
  PeerProtection& operator=(PeerProtection&& other) noexcept;
  ~PeerProtection();

 private:
  friend class StreamControl;
  PeerProtection(std::shared_ptr<detail::StreamsShared> shared, PeerId peer);
  std::shared_ptr<detail::StreamsShared> shared_;
  PeerId peer_;
};

class StreamControl {
 public:
  // A stream to `peer` on `protocol`, over a connection to it (a direct one
  // rather than a relayed one), dialling it first at the addresses the
  // behaviours offer when it is not connected.
  asio::awaitable<std::expected<Stream, OpenStreamError>> open_stream(PeerId peer,
                                                                      std::string protocol) const;
  // Starts taking inbound streams on `protocol`; one taker per protocol.
  std::expected<IncomingStreams, AlreadyRegistered> accept(std::string protocol) const;
  // Protects the peer's connections until the result is dropped; opening a
  // stream protects them while it opens.
  PeerProtection protect(PeerId peer) const;
  // Where the streams live.
  asio::any_io_executor executor() const;

 private:
  friend class StreamBehaviour;
  explicit StreamControl(std::shared_ptr<detail::StreamsShared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<detail::StreamsShared> shared_;
};

class StreamBehaviour final : public NetworkBehaviour {
 public:
  // `executor` is the swarm's.
  explicit StreamBehaviour(asio::any_io_executor executor);
  ~StreamBehaviour() override;
  StreamBehaviour(const StreamBehaviour&) = delete;
  StreamBehaviour& operator=(const StreamBehaviour&) = delete;

  StreamControl control() const { return StreamControl(shared_); }
  // The protocols whose inbound streams are taken now, in name order.
  std::vector<std::string> protocols() const;

  void set_waker(std::function<void()> wake) override;
  bool takes_inbound(std::string_view protocol) const override;
  bool protects(const PeerId& peer) const override;
  std::expected<std::unique_ptr<ConnectionHandler>, Denied> handle_established_connection(
      const EstablishedConnection& connection) override;
  void on_swarm_event(const FromSwarm& event) override;
  std::optional<ToSwarm> poll() override;

 private:
  std::shared_ptr<detail::StreamsShared> shared_;
};

}  // namespace libp2p

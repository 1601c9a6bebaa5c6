#pragma once
// Notebook sharing on the peer-to-peer node: a stream protocol on which a peer
// hands out its current envelope as one frame, a DHT provider key under which
// publishing peers announce themselves, and text-level entry points for the
// shell.
//
// The asynchronous operations may be awaited from any executor; whatever
// touches a stream runs on the node's own strand. A frame is the TCP
// transfer's: a 4-byte big-endian length and at most FRAME_CAP body bytes,
// from the serving peer to the fetching one, which writes nothing.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "env/env.hpp"
#include "libp2p/connection.hpp"
#include "libp2p/multiaddr.hpp"
#include "libp2p/peer_id.hpp"
#include "tarv_net/morvane_net.hpp"
#include "vormo_share/bundle.hpp"
#include "vormo_share/net.hpp"

namespace vormo_morvane {

inline constexpr std::string_view SOBRE_PROTOCOL = "/vormo/sobre/1.0.0";
// The protocol id without its leading slash, as raw key bytes.
inline constexpr std::string_view PROVIDER_KEY = SOBRE_PROTOCOL.substr(1);
inline constexpr std::uint32_t FRAME_CAP = vormo_share::net::FRAME_CAP;

struct MorvaneError {
  enum class Kind : std::uint8_t {
    Nodo,    // the node cannot start or listen; an address or peer id is bad
    Stream,  // the stream to the peer could not be opened
    Marco,   // the announced frame length is over the cap
    Io,      // reading the stream failed, stalled or ended early
    Sobre,   // the frame is not an envelope
  };
  Kind kind = Kind::Io;
  std::string text;
  friend bool operator==(const MorvaneError&, const MorvaneError&) = default;
};

// "nodo libp2p: {}", "abrir stream: {}", "marco inválido: {}", "io de red: {}" or "sobre ilegible: {}".
std::string to_string(const MorvaneError& error);

// How long a fetch may take, and how it waits between attempts.
struct FetchLimits {
  // The longest wait for the next byte of a frame; past it the attempt fails with Io.
  std::chrono::milliseconds stall{10'000};
  // After a failed attempt: up to `retries` more while the whole fetch stays
  // within `total`, the first `pause` after it and each further one twice the
  // last, up to `longest_pause`, so that a busy server is asked less often
  // and for as long as the fetch lasts.
  int retries = 60;
  std::chrono::milliseconds pause{100};
  std::chrono::milliseconds longest_pause{1'000};
  std::chrono::milliseconds total{30'000};
  // The clock `total` is measured on, and how a pause is waited; null: the
  // system's clock and a timer.
  std::shared_ptr<const env::Clock> clock;
  std::function<asio::awaitable<void>(std::chrono::milliseconds)> sleep;
};

// The current envelope bytes, or null for nothing; called from several tasks
// at once. The bytes are shared read-only by every stream that serves them,
// so a provider hands out the one copy it holds rather than a new read.
using Provider = std::function<std::shared_ptr<const vormo_share::Bytes>()>;

// Envelope streams served at once, shares of the peers that asked. Past a
// peer's share its new stream is reset unanswered. When all are taken, the
// stream whose reader has taken nothing for longest gives way to the newcomer,
// if that is at least `paused_after`; only when every reader keeps taking is
// the newcomer reset, and its fetcher's retry comes back later. A stream whose
// reader takes nothing for `stall` is ended anyway.
struct ServeLimits {
  std::size_t per_peer = 4;
  std::size_t in_all = 32;
  std::chrono::milliseconds paused_after{500};
  std::chrono::milliseconds stall{10'000};
};

using Fetched = std::expected<vormo_share::SignedBundle, MorvaneError>;

class VormoNode {
 public:
  // A fresh node (a new random peer id at every start) whose task runs on `executor`.
  static std::expected<VormoNode, MorvaneError> standalone(asio::any_io_executor executor,
                                                           tarv_net::NodeSettings settings = {});
  explicit VormoNode(std::shared_ptr<tarv_net::MorvaneNet> net) : net_(std::move(net)) {}

  // Listens on the address and returns the address the node reports, with
  // "/p2p/" and its peer id appended unless it names a peer already (a relay
  // circuit address names the relay).
  asio::awaitable<std::expected<std::string, MorvaneError>> listen_str(std::string address) const;
  // Queues a dial; only parsing can fail.
  std::expected<void, MorvaneError> dial_str(std::string_view address) const;
  void dial(libp2p::Multiaddr address) const;
  // Into the DHT routing table.
  void add_peer(libp2p::PeerId peer, libp2p::Multiaddr address) const;
  // Announces this node as a provider of PROVIDER_KEY; queued, no result.
  void anunciar() const;
  // The providers of PROVIDER_KEY, this node left out, in the order found.
  asio::awaitable<std::vector<libp2p::PeerId>> descubrir() const;

  // One attempt at the peer's envelope; its signature is not checked.
  asio::awaitable<Fetched> fetch(libp2p::PeerId peer, FetchLimits limits = {}) const;
  // A base58 peer id, fetched with retries.
  asio::awaitable<Fetched> fetch_peer_str(std::string text, FetchLimits limits = {}) const;
  // An address ending with the peer's id: dialled, then fetched with retries.
  asio::awaitable<Fetched> fetch_addr_str(std::string text, FetchLimits limits = {}) const;

  // Answers every inbound envelope stream with the provider's bytes, from a
  // task on the node's strand, within `limits`; a second call on the same
  // node does nothing.
  void run_serve(Provider provider, ServeLimits limits = {}) const;

  const libp2p::PeerId& peer_id() const { return net_->peer_id(); }
  const std::shared_ptr<tarv_net::MorvaneNet>& net() const { return net_; }

 private:
  std::shared_ptr<tarv_net::MorvaneNet> net_;
};

// The peer of the address's last "/p2p/" component (the target of a circuit
// address), or nothing.
std::optional<libp2p::PeerId> peer_from_multiaddr(const libp2p::Multiaddr& address);

// One frame's body from the stream, each wait for bytes bounded by `stall`.
// Runs on the stream's strand.
asio::awaitable<std::expected<vormo_share::Bytes, MorvaneError>> read_frame(libp2p::Stream& stream,
                                                                            std::chrono::milliseconds stall);

}  // namespace vormo_morvane

#include "vormo_morvane/node.hpp"

#include <algorithm>
#include <array>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <map>
#include <optional>
#include <span>

#include "libp2p/event.hpp"

namespace vormo_morvane {

using libp2p::Multiaddr;
using libp2p::PeerId;
using vormo_share::Bytes;
using vormo_share::SignedBundle;

namespace {

// Writes go out in pieces of this size, each within the stall limit; each
// piece taken is the reader's progress.
constexpr std::size_t WRITE_PIECE = 256 * 1024;

MorvaneError error(MorvaneError::Kind kind, std::string text) {
  return MorvaneError{kind, std::move(text)};
}

std::span<const std::uint8_t> key_bytes() {
  return {reinterpret_cast<const std::uint8_t*>(PROVIDER_KEY.data()), PROVIDER_KEY.size()};
}

std::expected<Multiaddr, MorvaneError> parse_address(std::string_view text) {
  auto address = Multiaddr::parse(text);
  if (!address)
    return std::unexpected(
        error(MorvaneError::Kind::Nodo, "multiaddr inválida: " + address.error().to_string()));
  return std::move(*address);
}

std::string duration_text(std::chrono::milliseconds time) {
  if (time.count() % 1000 == 0) return std::to_string(time.count() / 1000) + " s";
  return std::to_string(time.count()) + " ms";
}

// Some bytes into `out`, 0 at the end of the stream; a wait past `stall` resets the stream.
asio::awaitable<std::expected<std::size_t, MorvaneError>> read_some_within(libp2p::Stream& stream,
                                                                           std::span<std::uint8_t> out,
                                                                           std::chrono::milliseconds stall) {
  const auto executor = co_await asio::this_coro::executor;
  libp2p::Deadline deadline(executor, stall, [&stream] { stream.reset(); });
  auto n = co_await stream.read_some(out);
  if (deadline.fired()) {
    co_return std::unexpected(
        error(MorvaneError::Kind::Io, "el par no mandó nada en " + duration_text(stall)));
  }
  if (!n) co_return std::unexpected(error(MorvaneError::Kind::Io, n.error().to_string()));
  co_return *n;
}

MorvaneError early_end() {
  return error(MorvaneError::Kind::Io, "el stream terminó antes de completar el marco");
}

asio::awaitable<std::expected<void, MorvaneError>> read_exactly_within(libp2p::Stream& stream,
                                                                       std::span<std::uint8_t> out,
                                                                       std::chrono::milliseconds stall) {
  while (!out.empty()) {
    auto n = co_await read_some_within(stream, out, stall);
    if (!n) co_return std::unexpected(n.error());
    if (*n == 0) co_return std::unexpected(early_end());
    out = out.subspan(*n);
  }
  co_return std::expected<void, MorvaneError>{};
}

// One attempt; runs on the node's strand, where its streams live. The stream
// is reset once `left` has passed, however steadily its bytes trickle in.
asio::awaitable<Fetched> fetch_once(std::shared_ptr<tarv_net::MorvaneNet> net, PeerId peer,
                                    std::chrono::milliseconds stall, std::chrono::milliseconds left) {
  const auto began = std::chrono::steady_clock::now();
  // Every temporary stays out of expressions holding a co_await: g++ 12 may
  // move such temporaries bitwise, which corrupts strings and shared owners.
  auto control = net->control();
  std::string protocol(SOBRE_PROTOCOL);
  auto stream = co_await control.open_stream(std::move(peer), std::move(protocol));
  if (!stream) co_return std::unexpected(error(MorvaneError::Kind::Stream, stream.error().to_string()));
  const auto opened_in =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began);
  const auto executor = co_await asio::this_coro::executor;
  libp2p::Deadline whole(executor, std::max(left - opened_in, std::chrono::milliseconds(0)),
                         [&opened = *stream] { opened.reset(); });
  // Nothing is sent this way; saying so lets the server end the stream cleanly.
  stream->close_write();
  auto body = co_await read_frame(*stream, stall);
  if (whole.fired())
    co_return std::unexpected(error(MorvaneError::Kind::Io, "el sobre no llegó en " + duration_text(left)));
  if (!body) co_return std::unexpected(body.error());
  auto envelope = SignedBundle::from_bytes(*body);
  if (!envelope) {
    co_return std::unexpected(
        error(MorvaneError::Kind::Sobre, std::string(vormo_share::debug_name(envelope.error()))));
  }
  co_return std::move(*envelope);
}

asio::awaitable<Fetched> fetch_on_strand(std::shared_ptr<tarv_net::MorvaneNet> net, PeerId peer,
                                         std::chrono::milliseconds stall, std::chrono::milliseconds left) {
  auto strand = net->executor();
  auto attempt = fetch_once(std::move(net), std::move(peer), stall, left);
  co_return co_await asio::co_spawn(strand, std::move(attempt), asio::use_awaitable);
}

asio::awaitable<void> pause(const FetchLimits& limits, std::chrono::milliseconds time) {
  if (limits.sleep) {
    co_await limits.sleep(time);
    co_return;
  }
  asio::steady_timer timer(co_await asio::this_coro::executor, time);
  co_await timer.async_wait(asio::use_awaitable);
}

// Dials `address` again unless the peer is connected: after a failed dial the
// address a fetch was given is the node's only way to the peer. Returns once
// the node has taken the dial up, so that the next stream waits for it.
asio::awaitable<void> dial_if_away(std::shared_ptr<tarv_net::MorvaneNet> net, const PeerId& peer,
                                   const libp2p::Multiaddr& address) {
  const auto open = co_await net->connections();
  if (std::ranges::any_of(open, [&](const tarv_net::Conexion& c) { return c.peer_id == peer; })) co_return;
  net->dial(address);
  (void)co_await net->connections();  // commands are taken in order: the dial has begun
}

// Attempts until one succeeds, the retries are spent or the next pause would
// end past the total; the last failure is returned. Each attempt gets only
// what is left of the total. A frame over the cap is the peer's answer, not a
// passing trouble, and is not asked again. The peer's connections are kept
// meanwhile, between attempts too; a fetch given an address dials it again
// before a retry while the peer is away.
asio::awaitable<Fetched> fetch_with_retries(std::shared_ptr<tarv_net::MorvaneNet> net, PeerId peer,
                                            FetchLimits limits, std::optional<libp2p::Multiaddr> address = {}) {
  const env::Clock& clock = limits.clock ? *limits.clock : env::system_clock();
  const auto started = clock.steady();
  const auto left = [&] {
    return limits.total - std::chrono::duration_cast<std::chrono::milliseconds>(clock.steady() - started);
  };
  const auto protection = net->control().protect(peer);
  auto wait = limits.pause;
  for (int retries = 0;; ++retries) {
    auto fetched = co_await fetch_on_strand(net, peer, limits.stall, left());
    if (fetched || fetched.error().kind == MorvaneError::Kind::Marco) co_return fetched;
    if (retries >= limits.retries || left() < wait) co_return fetched;
    co_await pause(limits, wait);
    wait = std::min(wait * 2, std::max(limits.longest_pause, limits.pause));
    if (left() <= std::chrono::milliseconds(0)) co_return fetched;
    if (address) co_await dial_if_away(net, peer, *address);
  }
}

asio::awaitable<std::expected<std::string, MorvaneError>> listen_on(std::shared_ptr<tarv_net::MorvaneNet> net,
                                                                    std::string text) {
  auto address = parse_address(text);
  if (!address) co_return std::unexpected(address.error());
  auto listened = co_await net->listen(std::move(*address));
  if (!listened)
    co_return std::unexpected(error(MorvaneError::Kind::Nodo, tarv_net::to_string(listened.error())));
  auto reported = listened->to_string();
  if (reported.find("/p2p/") != std::string::npos) co_return reported;
  co_return reported + "/p2p/" + net->peer_id().to_string();
}

asio::awaitable<std::vector<PeerId>> providers_of_key(std::shared_ptr<tarv_net::MorvaneNet> net) {
  auto found = co_await net->find_providers(key_bytes());
  std::erase(found, net->peer_id());
  co_return found;
}

asio::awaitable<Fetched> fetch_peer_text(std::shared_ptr<tarv_net::MorvaneNet> net, std::string text,
                                         FetchLimits limits) {
  auto peer = PeerId::parse(text);
  if (!peer) {
    co_return std::unexpected(
        error(MorvaneError::Kind::Nodo, "peer-id inválido: " + std::string(libp2p::to_string(peer.error()))));
  }
  co_return co_await fetch_with_retries(std::move(net), std::move(*peer), std::move(limits));
}

asio::awaitable<Fetched> fetch_address_text(std::shared_ptr<tarv_net::MorvaneNet> net, std::string text,
                                            FetchLimits limits) {
  auto address = parse_address(text);
  if (!address) co_return std::unexpected(address.error());
  auto peer = peer_from_multiaddr(*address);
  if (!peer)
    co_return std::unexpected(error(MorvaneError::Kind::Nodo, "la multiaddr no trae /p2p/<peer-id>"));
  co_await dial_if_away(net, *peer, *address);
  co_return co_await fetch_with_retries(std::move(net), std::move(*peer), std::move(limits), std::move(*address));
}

using Clock = std::chrono::steady_clock;

// The envelope streams being served, per peer and in all, with when each
// reader last took a piece; touched only on the node's strand.
class ServingTable {
 public:
  explicit ServingTable(ServeLimits limits) : limits_(limits) {}

  // A place for a new stream of `peer`, made if need be by resetting the
  // stream whose reader has been paused longest; nothing when there is none.
  std::optional<std::uint64_t> admit(const PeerId& peer) {
    if (held_by(peer) >= limits_.per_peer) return std::nullopt;
    if (serving_.size() >= limits_.in_all && !reset_longest_paused()) return std::nullopt;
    const auto id = ++last_id_;
    serving_.emplace(id, Serving{peer, Clock::now(), nullptr});
    return id;
  }
  // The stream of a place, once its task holds it.
  void attach(std::uint64_t id, libp2p::Stream* stream) {
    if (const auto it = serving_.find(id); it != serving_.end()) it->second.stream = stream;
  }
  void progressed(std::uint64_t id) {
    if (const auto it = serving_.find(id); it != serving_.end()) it->second.progress = Clock::now();
  }
  void release(std::uint64_t id) { serving_.erase(id); }
  // Releases a place when it goes.
  struct Held {
    std::shared_ptr<ServingTable> table;
    std::uint64_t id;
    ~Held() { table->release(id); }
  };
  const ServeLimits& limits() const { return limits_; }

 private:
  struct Serving {
    PeerId peer;
    Clock::time_point progress;
    libp2p::Stream* stream;  // null until its task runs
  };

  std::size_t held_by(const PeerId& peer) const {
    return static_cast<std::size_t>(
        std::ranges::count_if(serving_, [&](const auto& s) { return s.second.peer == peer; }));
  }

  bool reset_longest_paused() {
    auto longest = serving_.end();
    for (auto it = serving_.begin(); it != serving_.end(); ++it) {
      if (it->second.stream != nullptr &&
          (longest == serving_.end() || it->second.progress < longest->second.progress))
        longest = it;
    }
    if (longest == serving_.end() || Clock::now() - longest->second.progress < limits_.paused_after)
      return false;
    longest->second.stream->reset();
    serving_.erase(longest);
    return true;
  }

  ServeLimits limits_;
  std::map<std::uint64_t, Serving> serving_;
  std::uint64_t last_id_ = 0;
};

// Writes `bytes` in pieces, each within the stall limit, telling the table of each.
asio::awaitable<std::expected<void, libp2p::Error>> write_within(libp2p::Stream& stream,
                                                                 std::span<const std::uint8_t> bytes,
                                                                 ServingTable& table, std::uint64_t place) {
  while (!bytes.empty()) {
    const auto piece = bytes.first(std::min(bytes.size(), WRITE_PIECE));
    const auto executor = co_await asio::this_coro::executor;
    libp2p::Deadline deadline(executor, table.limits().stall, [&stream] { stream.reset(); });
    auto written = co_await stream.write(piece);
    if (!written) co_return written;
    table.progressed(place);
    bytes = bytes.subspan(piece.size());
  }
  co_return std::expected<void, libp2p::Error>{};
}

// One inbound stream: nothing, or an envelope over the cap, is ended unwritten.
// Ended, not dropped: a dropped stream is reset, and a reset can reach the
// reader while it still negotiates, which would read as a failed open.
asio::awaitable<void> serve_stream(libp2p::Stream stream, std::shared_ptr<const Bytes> body,
                                   std::shared_ptr<ServingTable> table, std::uint64_t place) {
  table->attach(place, &stream);
  const ServingTable::Held held{table, place};  // given back however the task ends, before the stream goes
  if (const auto prefix = body ? vormo_share::net::frame_prefix(body->size()) : std::nullopt) {
    if (co_await write_within(stream, *prefix, *table, place) &&
        co_await write_within(stream, *body, *table, place)) {
      stream.close_write();
    }
  } else {
    stream.close_write();
  }
  // Dropping a stream the other side has not closed resets it, which could
  // discard the frame's tail before it is read: wait for the reader's end.
  std::array<std::uint8_t, 64> ignored{};
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    libp2p::Deadline deadline(executor, table->limits().stall, [&stream] { stream.reset(); });
    auto n = co_await stream.read_some(ignored);
    if (!n || *n == 0) co_return;
  }
}

asio::awaitable<void> serve_counted(libp2p::Stream stream, std::shared_ptr<const Provider> provider,
                                    std::shared_ptr<ServingTable> table, std::uint64_t place) {
  auto body = (*provider)();
  co_await serve_stream(std::move(stream), std::move(body), std::move(table), place);
}

asio::awaitable<void> serve(libp2p::StreamControl control, std::shared_ptr<const Provider> provider,
                            ServeLimits limits) {
  auto incoming = control.accept(std::string(SOBRE_PROTOCOL));
  if (!incoming) co_return;  // already served by an earlier call
  auto table = std::make_shared<ServingTable>(limits);
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto next = co_await incoming->next();
    if (!next) co_return;
    auto stream = std::move(next->second);
    const auto place = table->admit(stream.remote_peer());
    if (!place) {
      stream.reset();
      continue;
    }
    auto task = serve_counted(std::move(stream), provider, table, *place);
    asio::co_spawn(executor, std::move(task), asio::detached);
  }
}

}  // namespace

std::string to_string(const MorvaneError& e) {
  switch (e.kind) {
    case MorvaneError::Kind::Nodo:
      return "nodo libp2p: " + e.text;
    case MorvaneError::Kind::Stream:
      return "abrir stream: " + e.text;
    case MorvaneError::Kind::Marco:
      return "marco inválido: " + e.text;
    case MorvaneError::Kind::Io:
      return "io de red: " + e.text;
    case MorvaneError::Kind::Sobre:
      return "sobre ilegible: " + e.text;
  }
  return e.text;
}

std::expected<VormoNode, MorvaneError> VormoNode::standalone(asio::any_io_executor executor,
                                                             tarv_net::NodeSettings settings) {
  auto net = tarv_net::MorvaneNet::create(std::move(executor), std::move(settings));
  if (!net) return std::unexpected(error(MorvaneError::Kind::Nodo, tarv_net::to_string(net.error())));
  return VormoNode(std::move(*net));
}

asio::awaitable<std::expected<std::string, MorvaneError>> VormoNode::listen_str(std::string address) const {
  return listen_on(net_, std::move(address));
}

std::expected<void, MorvaneError> VormoNode::dial_str(std::string_view address) const {
  auto parsed = parse_address(address);
  if (!parsed) return std::unexpected(parsed.error());
  net_->dial(std::move(*parsed));
  return {};
}

void VormoNode::dial(Multiaddr address) const {
  net_->dial(std::move(address));
}

void VormoNode::add_peer(PeerId peer, Multiaddr address) const {
  net_->add_dht_peer(std::move(peer), std::move(address));
}

void VormoNode::anunciar() const {
  net_->start_providing(key_bytes());
}

asio::awaitable<std::vector<PeerId>> VormoNode::descubrir() const {
  return providers_of_key(net_);
}

asio::awaitable<Fetched> VormoNode::fetch(PeerId peer, FetchLimits limits) const {
  return fetch_on_strand(net_, std::move(peer), limits.stall, limits.total);
}

asio::awaitable<Fetched> VormoNode::fetch_peer_str(std::string text, FetchLimits limits) const {
  return fetch_peer_text(net_, std::move(text), std::move(limits));
}

asio::awaitable<Fetched> VormoNode::fetch_addr_str(std::string text, FetchLimits limits) const {
  return fetch_address_text(net_, std::move(text), std::move(limits));
}

void VormoNode::run_serve(Provider provider, ServeLimits limits) const {
  const auto control = net_->control();
  auto task = serve(control, std::make_shared<const Provider>(std::move(provider)), limits);
  asio::co_spawn(net_->executor(), std::move(task), asio::detached);
}

std::optional<PeerId> peer_from_multiaddr(const Multiaddr& address) {
  const auto& parts = address.components();
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    if (it->protocol != libp2p::Protocol::P2p) continue;
    auto peer = PeerId::from_bytes(it->value);
    if (peer) return std::move(*peer);
    return std::nullopt;
  }
  return std::nullopt;
}

asio::awaitable<std::expected<Bytes, MorvaneError>> read_frame(libp2p::Stream& stream,
                                                               std::chrono::milliseconds stall) {
  std::array<std::uint8_t, 4> prefix{};
  if (auto read = co_await read_exactly_within(stream, prefix, stall); !read)
    co_return std::unexpected(read.error());
  auto frame = vormo_share::net::FrameBody::from_prefix(prefix);
  if (!frame) {
    co_return std::unexpected(error(MorvaneError::Kind::Marco,
                                    "largo " + std::to_string(frame.error().length) + " excede el tope"));
  }
  while (!frame->complete()) {
    auto n = co_await read_some_within(stream, frame->room(), stall);
    if (!n) co_return std::unexpected(n.error());
    if (*n == 0) co_return std::unexpected(early_end());
    frame->filled(*n);
  }
  co_return std::move(*frame).take();
}

}  // namespace vormo_morvane

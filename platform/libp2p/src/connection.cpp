// Connections: the upgrade of a channel (multistream-select, Noise,
// multistream-select, Yamux) and the running connection with its streams.
//
// Sections:
//   NoiseChannel    - Noise transport frames over the raw channel
//   negotiate       - multistream-select driven over a channel or a stream
//   ConnectionCore  - the Yamux session with its reader and writer coroutines
//   StreamCore      - one stream: the bytes left over from its agreement, then the session
//   upgrade         - the steps from a raw channel to a Connection
//   Connection, Stream - the public handles

#include "libp2p/connection.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <deque>
#include <map>
#include <set>

#include "crypto/random.hpp"
#include "fail.hpp"
#include "libp2p/event.hpp"
#include "libp2p/mapped_buffer.hpp"
#include "libp2p/multistream.hpp"
#include "libp2p/noise.hpp"

namespace libp2p {
namespace detail {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Plaintext handed to one write of the socket, and the most the session may queue before writers wait.
constexpr std::size_t WRITE_BATCH = 256 * 1024;
constexpr std::size_t OUTBOUND_HIGH_WATER = 512 * 1024;
// Frame headers and window updates queued past the mark.
constexpr std::size_t OUTBOUND_SLACK = 64 * 1024;
// Streams agreed but not yet taken by accept_stream.
constexpr std::size_t MAX_READY_INBOUND = 256;
// How long a closing connection may spend flushing its go-away.
constexpr auto CLOSE_FLUSH_TIME = std::chrono::seconds(2);

Error closed_error(std::string detail) {
  return Error{ErrorKind::Closed, std::move(detail)};
}

// --- NoiseChannel ---

class NoiseChannel final : public Channel {
 public:
  // Takes over where the handshake stopped. Ciphertext that arrived together with the last
  // handshake message goes to the front of in_, so read_frame parses it before it asks raw_ for
  // more; dropping it would lose the first transport frames and put the receive cipher out of
  // step.
  NoiseChannel(std::shared_ptr<Channel> raw, noise::CipherState send, noise::CipherState receive,
               Bytes already_read)
      : raw_(std::move(raw)), send_(std::move(send)), receive_(std::move(receive)), in_(IN_CAPACITY) {
    if (already_read.size() > in_.size()) fail("more read ahead than a Noise frame");
    std::copy(already_read.begin(), already_read.end(), in_.begin());
    in_end_ = already_read.size();
  }

  // The plaintext of the next frame (or what read_some left of the current one),
  // valid until the next read.
  asio::awaitable<std::expected<std::span<const std::uint8_t>, Error>> read_frame() {
    // What read_some left over goes out first, and the exchange empties current_ so the same bytes
    // are not delivered twice.
    if (!current_.empty()) co_return std::exchange(current_, {});
    if (auto ok = co_await fill(2); !ok) co_return std::unexpected(ok.error());
    // Big-endian length of the ciphertext, tag included: the bytes 0x01 0x10 give 256 + 16 = 272,
    // so 274 bytes must be buffered before the frame can be opened.
    const std::size_t length = (std::size_t{in_[in_start_]} << 8) | in_[in_start_ + 1];
    if (length < noise::TAG_BYTES)
      co_return std::unexpected(Error{ErrorKind::Handshake, "trama cifrada sin etiqueta"});
    if (auto ok = co_await fill(2 + length); !ok) co_return std::unexpected(ok.error());
    // The spans are taken after the second fill because fill may shift the buffered bytes to the
    // front and change in_start_; a span made earlier could point at the wrong bytes.
    const auto sealed = std::span(in_).subspan(in_start_ + 2, length);
    const auto plain = sealed.first(length - noise::TAG_BYTES);
    // Decrypts in place: the plaintext overwrites the start of its own ciphertext in in_.
    // Advancing in_start_ afterwards leaves those bytes where they are until the next fill, which
    // is what limits the lifetime of the returned span.
    if (auto ok = receive_.decrypt(sealed, plain); !ok) co_return std::unexpected(ok.error());
    in_start_ += 2 + length;
    co_return std::span<const std::uint8_t>(plain);
  }

  asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer) override {
    if (current_.empty()) {
      auto frame = co_await read_frame();
      if (!frame) {
        // The Closed error of fill becomes a read of zero bytes, the form in which negotiate
        // expects the end of a channel.
        if (frame.error().kind == ErrorKind::Closed) co_return 0;
        co_return std::unexpected(frame.error());
      }
      current_ = *frame;
    }
    // A frame larger than the buffer is handed out in parts: 100 bytes of plaintext read into 40
    // leave 60 in current_ for the next read_some or read_frame.
    const std::size_t n = std::min(buffer.size(), current_.size());
    std::copy_n(current_.begin(), n, buffer.begin());
    current_ = current_.subspan(n);
    co_return n;
  }

  // Encrypts `plaintext` into frames waiting for flush().
  void seal(std::span<const std::uint8_t> plaintext) {
    while (!plaintext.empty() && !seal_error_) {
      // Input longer than MAX_PLAINTEXT is cut into several frames, each with its own two-byte
      // length and tag, appended behind whatever out_ already holds. An empty input produces no
      // frame.
      const std::size_t n = std::min(plaintext.size(), noise::MAX_PLAINTEXT);
      const std::size_t sealed = n + noise::TAG_BYTES;
      const std::size_t at = out_.size();
      out_.resize(at + 2 + sealed);
      out_[at] = static_cast<std::uint8_t>(sealed >> 8);
      out_[at + 1] = static_cast<std::uint8_t>(sealed);
      // seal has no result to return, so a failure is stored and ends the loop. The unfinished
      // frame in out_ is not sent, since flush looks at seal_error_ before it writes, and the
      // error stays set for later calls.
      if (auto ok = send_.encrypt(plaintext.first(n), std::span(out_).subspan(at + 2, sealed)); !ok) {
        seal_error_ = ok.error();
      }
      plaintext = plaintext.subspan(n);
    }
  }

  asio::awaitable<std::expected<void, Error>> flush() {
    if (seal_error_) co_return std::unexpected(*seal_error_);
    if (out_.empty()) co_return std::expected<void, Error>{};
    // The write refers to out_ until it completes, so nothing may be sealed meanwhile: growing
    // out_ could move its storage. The write loop keeps to this by awaiting each flush before it
    // seals again. The buffer is emptied on failure too.
    auto ok = co_await raw_->write(out_);
    out_.clear();
    co_return ok;
  }

  asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes) override {
    seal(bytes);
    co_return co_await flush();
  }

  void close() override { raw_->close(); }

 private:
  // Room for a whole frame and then some, so most reads take several frames at once.
  static constexpr std::size_t IN_CAPACITY = 4 * (2 + noise::MAX_MESSAGE);

  // Until `needed` bytes are buffered past in_start_; the end of the channel is Closed.
  asio::awaitable<std::expected<void, Error>> fill(std::size_t needed) {
    // An emptied buffer starts over, so a quiet connection keeps writing the same few pages.
    if (in_start_ == in_end_) in_start_ = in_end_ = 0;
    while (in_end_ - in_start_ < needed) {
      // Bytes are moved to the front only when the space from in_start_ to the end cannot hold the
      // request: with 100 bytes of space and a request for 300, the partial frame is shifted
      // first. This also guarantees that the read below gets a non-empty span, as the capacity
      // exceeds a whole frame; a read into an empty span could return zero and pass for the end of
      // the channel.
      if (in_.size() - in_start_ < needed) {
        std::copy(in_.begin() + static_cast<std::ptrdiff_t>(in_start_),
                  in_.begin() + static_cast<std::ptrdiff_t>(in_end_), in_.begin());
        in_end_ -= in_start_;
        in_start_ = 0;
      }
      auto n = co_await raw_->read_some(std::span(in_).subspan(in_end_));
      if (!n) co_return std::unexpected(n.error());
      if (*n == 0) co_return std::unexpected(closed_error("fin de la conexión"));
      in_end_ += *n;
    }
    co_return std::expected<void, Error>{};
  }

  std::shared_ptr<Channel> raw_;
  noise::CipherState send_;
  noise::CipherState receive_;
  BufferBytes in_;
  std::size_t in_start_ = 0;
  std::size_t in_end_ = 0;
  // Points into in_, so fill must not run while it is non-empty. read_frame and read_some both
  // hand it out before they read further.
  std::span<const std::uint8_t> current_;
  BufferBytes out_;
  std::optional<Error> seal_error_;
};

// --- negotiate ---

struct Agreed {
  std::string protocol;
  // Bytes that followed the agreement in the same read. They belong to the next protocol, so the
  // caller has to pass them on: to the Noise handshake, to the Yamux session or to the stream's
  // read-ahead.
  Bytes leftover;
};

// Runs one side of multistream-select over `io` (a Channel or a StreamCore).
// `already_read` holds bytes that arrived before the negotiation began.
template <class Io, class Side>
asio::awaitable<std::expected<Agreed, Error>> negotiate(Io& io, Side side, Bytes already_read = {}) {
  if (auto ok = co_await io.write(side.start()); !ok) co_return std::unexpected(ok.error());
  Bytes buffer(4096);
  Bytes input = std::move(already_read);
  for (;;) {
    if (!input.empty()) {
      auto step = side.receive(input);
      if (!step) co_return std::unexpected(step.error());
      // Sent before the protocol is looked at, because one step may carry both the final answer
      // and the agreement; returning first would leave the other side waiting for that answer.
      if (!step->send.empty()) {
        if (auto ok = co_await io.write(step->send); !ok) co_return std::unexpected(ok.error());
      }
      if (step->protocol) co_return Agreed{std::move(*step->protocol), std::move(step->leftover)};
    }
    auto n = co_await io.read_some(buffer);
    if (!n) co_return std::unexpected(n.error());
    if (*n == 0) co_return std::unexpected(closed_error("el otro lado cerró durante la negociación"));
    // Replaces the previous input instead of appending to it, so the side object itself must
    // remember a message that is split between two reads.
    input.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

bool is_noise(std::string_view p) {
  return p == noise::PROTOCOL_ID;
}
bool is_yamux(std::string_view p) {
  return p == yamux::PROTOCOL_ID;
}

// Built outside the coroutines: g++ 12 mishandles initializer lists inside them.
multistream::Dialer dialer_for(std::string_view protocol) {
  return multistream::Dialer(std::vector<std::string>{std::string(protocol)});
}

}  // namespace

// --- ConnectionCore ---

class ConnectionCore : public std::enable_shared_from_this<ConnectionCore> {
 public:
  ConnectionCore(asio::any_io_executor executor, std::unique_ptr<NoiseChannel> channel, Direction direction,
                 PeerId remote_peer, Multiaddr local_address, Multiaddr remote_address,
                 ConnectionOptions options)
      : executor_(executor),
        channel_(std::move(channel)),
        session_(direction == Direction::Outbound ? yamux::Side::Client : yamux::Side::Server, options.yamux),
        direction_(direction),
        remote_peer_(std::move(remote_peer)),
        local_address_(std::move(local_address)),
        remote_address_(std::move(remote_address)),
        options_(std::move(options)),
        writer_wake_(executor),
        space_wake_(executor),
        accept_wake_(executor),
        closed_wake_(executor) {
    // Held once for the connection's life: a queue regrown under load leaves
    // its old buffers resident in the allocator.
    session_.reserve_outbound(OUTBOUND_HIGH_WATER + OUTBOUND_SLACK);
  }

  // Separate from the constructor because shared_from_this needs an owning shared_ptr. The early
  // input is fed in before the read loop starts, which keeps the byte order. If it is rejected,
  // both loops still start: the reader stops at its first check and the writer flushes the
  // go-away.
  void start(Bytes initial_input) {
    if (!initial_input.empty()) {
      auto ok = session_.receive(initial_input);
      after_session_activity();
      if (!ok) close(ok.error());
    }
    asio::co_spawn(executor_, read_loop(shared_from_this()), asio::detached);
    asio::co_spawn(executor_, write_loop(shared_from_this()), asio::detached);
  }

  asio::awaitable<std::expected<std::shared_ptr<StreamCore>, Error>> open_stream(
      std::vector<std::string> protocols, std::shared_ptr<void> keep_alive);
  asio::awaitable<std::expected<std::shared_ptr<StreamCore>, Error>> accept_stream(
      std::shared_ptr<void> keep_alive);

  asio::awaitable<std::expected<std::size_t, Error>> read(yamux::StreamId id,
                                                          std::span<std::uint8_t> buffer) {
    for (;;) {
      const auto state = session_.state(id);
      if (!state) co_return std::unexpected(close_reason_.value_or(closed_error("flujo cerrado")));
      // Data comes before any bad news: bytes already received are delivered even after the
      // connection closed or the stream was reset, provided the session still has the stream. The
      // errors and the end of the stream are reported once nothing is readable.
      if (state->readable > 0 && !buffer.empty()) {
        const std::size_t n = session_.read(id, buffer);
        // Taking bytes out of the session can queue a window update, which the writer has to send
        // before the peer may continue.
        wake_writer_if_needed();
        co_return n;
      }
      if (close_reason_) co_return std::unexpected(*close_reason_);
      if (state->reset) co_return std::unexpected(Error{ErrorKind::StreamReset, {}});
      // Zero means the peer finished its side, or that the caller passed an empty buffer, which
      // does not wait.
      if (state->remote_closed || buffer.empty()) co_return 0;
      // A wake is only a hint. The loop fetches the state afresh, since the stream may have been
      // reset or dropped in the meantime.
      co_await event(id).wait();
    }
  }

  asio::awaitable<std::expected<void, Error>> write(yamux::StreamId id, std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      if (close_reason_) co_return std::unexpected(*close_reason_);
      const auto state = session_.state(id);
      if (!state) co_return std::unexpected(closed_error("flujo cerrado"));
      if (state->reset) co_return std::unexpected(Error{ErrorKind::StreamReset, {}});
      if (state->write_closed) co_return std::unexpected(Error{ErrorKind::WriteClosed, {}});
      const std::size_t queued = session_.outbound().size();
      // The queue is shared by the streams of the connection, so a full one holds back every
      // writer until write_loop has consumed a batch and notifies space_wake_.
      if (queued >= OUTBOUND_HIGH_WATER) {
        co_await space_wake_.wait();
        continue;
      }
      // Never past the mark, so the queue's buffer stays within it however many streams write.
      const std::size_t n =
          session_.write(id, data.first(std::min(data.size(), OUTBOUND_HIGH_WATER - queued)));
      if (n > 0) {
        data = data.subspan(n);
        writer_wake_.notify();
        continue;
      }
      co_await event(id).wait();  // the send window is used up until the peer reads
    }
    co_return std::expected<void, Error>{};
  }

  void close_write(yamux::StreamId id) {
    session_.close_write(id);
    wake_writer_if_needed();
  }

  // Goes through the whole activity pass, so that streams the session reports as changed are
  // woken, the writer sends what was queued and the observer learns of the new counts.
  void reset(yamux::StreamId id) {
    session_.reset(id);
    after_session_activity();
  }

  // Called by the destructor of StreamCore. The stream leaves the session, the events and in_use_
  // before the counting, so the observer is told about a state without it.
  void release(yamux::StreamId id) {
    session_.release(id);
    stream_events_.erase(id);
    in_use_.erase(id);
    wake_writer_if_needed();
    count_streams();
  }

  // A stream agreed on `protocol`: use of the connection unless it is upkeep.
  void agreed(yamux::StreamId id, std::string_view protocol) {
    // Without an upkeep predicate each agreed stream counts as use of the connection.
    if (options_.upkeep && options_.upkeep(protocol)) return;
    in_use_.insert(id);
    count_streams();
  }

  void observe_streams(std::function<void()> observer) { stream_observer_ = std::move(observer); }

  // Ends the connection: a go-away is flushed (for a short while) and the channel closed.
  void close(std::optional<Error> reason) {
    // The first reason stays. A later close, such as the one from the Holder's destructor, changes
    // nothing and queues no second go-away.
    if (close_reason_) return;
    close_reason_ = reason.value_or(closed_error("conexión cerrada localmente"));
    session_.go_away(reason && reason->kind == ErrorKind::Muxer ? yamux::GO_AWAY_PROTOCOL_ERROR
                                                                : yamux::GO_AWAY_NORMAL);
    ready_inbound_.clear();  // they hold this core
    // Bounds the flush when the peer no longer reads: the channel is closed under the writer. The
    // callback shares ownership of the core, and write_loop drops the timer once it has finished.
    close_timer_.emplace(executor_, CLOSE_FLUSH_TIME,
                         [self = shared_from_this()] { self->channel_->close(); });
    wake_everyone();
  }

  // The channel failed under us: nothing more can be sent.
  void abort(Error reason) {
    // An earlier reason is kept, so a channel error that follows a local close does not replace
    // the local reason.
    if (!close_reason_) {
      close_reason_ = std::move(reason);
      ready_inbound_.clear();
    }
    channel_->close();
    wake_everyone();
  }

  // Returns at once on a closed connection. close and abort set the reason before they notify, so
  // a woken waiter finds it.
  asio::awaitable<void> wait_closed() {
    while (!close_reason_) co_await closed_wake_.wait();
  }

  const std::optional<Error>& close_reason() const { return close_reason_; }
  ConnectionStats stats() const {
    return {session_.stream_count(), streams_in_use(), session_.peak_unread(), session_.unread(),
            session_.peak_unread_total()};
  }

  asio::any_io_executor executor_;
  std::unique_ptr<NoiseChannel> channel_;
  yamux::Session session_;
  Direction direction_;
  PeerId remote_peer_;
  Multiaddr local_address_;
  Multiaddr remote_address_;
  ConnectionOptions options_;

 private:
  Event& event(yamux::StreamId id) {
    auto it = stream_events_.find(id);
    if (it == stream_events_.end()) it = stream_events_.emplace(id, std::make_unique<Event>(executor_)).first;
    return *it->second;
  }

  void wake_writer_if_needed() {
    if (!session_.outbound().empty()) writer_wake_.notify();
  }

  // A reset stream remains in in_use_ until its StreamCore is destroyed, but stops counting as
  // soon as the session marks it reset.
  std::size_t streams_in_use() const {
    return static_cast<std::size_t>(std::ranges::count_if(in_use_, [&](yamux::StreamId id) {
      const auto state = session_.state(id);
      return state && !state->reset;
    }));
  }

  // Tells the observer when the number of open streams, or of those in use, moved.
  void count_streams() {
    const std::size_t count = session_.stream_count();
    const std::size_t in_use = streams_in_use();
    if (count == counted_streams_ && in_use == counted_in_use_) return;
    // The new counts are stored before the observer runs, so an observer that calls back into the
    // connection does not trigger itself again for the same change.
    counted_streams_ = count;
    counted_in_use_ = in_use;
    if (stream_observer_) stream_observer_();
  }

  // The waiting coroutines sit in loops that look at close_reason_ again, so the reason must be
  // set before this is called.
  void wake_everyone() {
    for (auto& [id, e] : stream_events_) e->notify();
    writer_wake_.notify();
    space_wake_.notify();
    accept_wake_.notify();
    closed_wake_.notify();
  }

  // After the session took bytes or changed: wake the streams concerned, start
  // agreeing on the protocols of new inbound streams, and wake the writer.
  void after_session_activity();
  asio::awaitable<void> negotiate_inbound(std::shared_ptr<StreamCore> stream);

  // The self parameter lives in the coroutine frame and keeps the core alive while the loop is
  // suspended. Dropping the handles therefore does not destroy a running core; it has to be closed
  // for the loops to end.
  asio::awaitable<void> read_loop([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
    while (!close_reason_) {
      auto frame = co_await channel_->read_frame();
      if (!frame) {
        abort(frame.error());
        break;
      }
      auto ok = session_.receive(*frame);
      // Runs before the result is checked, because frames ahead of the faulty one may already have
      // changed streams whose readers must be woken.
      after_session_activity();
      if (!ok) {
        // A protocol error leaves the channel usable, so this is a close, which still sends a
        // go-away; a failed read above is an abort.
        close(ok.error());
        break;
      }
    }
  }

  asio::awaitable<void> write_loop([[maybe_unused]] std::shared_ptr<ConnectionCore> self) {
    for (;;) {
      const auto out = session_.outbound();
      if (out.empty()) {
        // The loop ends on an empty queue, not on the close reason alone, so that the go-away and
        // data queued before it are still sent.
        if (close_reason_) break;
        co_await writer_wake_.wait();
        continue;
      }
      const std::size_t n = std::min(out.size(), WRITE_BATCH);
      // seal encrypts the batch into the channel's own buffer, so the session can release those
      // bytes before the flush. Writers refill the queue while the socket is busy; a queue of 512
      // KiB goes out as two batches of 256 KiB.
      channel_->seal(out.first(n));
      session_.consume_outbound(n);
      space_wake_.notify();
      if (auto ok = co_await channel_->flush(); !ok) {
        abort(ok.error());
        break;
      }
    }
    // Reached after a drained close or a failed flush. Closing the channel also ends the read the
    // other loop may be waiting in, and resetting the timer gives up its reference to the core.
    channel_->close();
    close_timer_.reset();
  }

  std::map<yamux::StreamId, std::unique_ptr<Event>> stream_events_;
  Event writer_wake_;
  Event space_wake_;
  Event accept_wake_;
  Event closed_wake_;
  // Each queued stream owns a reference to this core, a cycle that lasts until accept_stream takes
  // the stream or close or abort clears the queue.
  std::deque<std::shared_ptr<StreamCore>> ready_inbound_;
  // Its presence is what closed means throughout this class. It is set once and not cleared.
  std::optional<Error> close_reason_;
  std::optional<Deadline> close_timer_;
  std::function<void()> stream_observer_;
  std::size_t counted_streams_ = 0;
  std::set<yamux::StreamId> in_use_;  // agreed on a protocol that is not upkeep
  std::size_t counted_in_use_ = 0;
};

// --- StreamCore ---

class StreamCore {
 public:
  StreamCore(std::shared_ptr<ConnectionCore> connection, yamux::StreamId id)
      : connection_(std::move(connection)), id_(id) {}
  // The stream's place in the session lasts as long as this object. Dropping the last reference
  // gives the id back, which is how failed negotiations and unaccepted streams are cleaned up.
  ~StreamCore() { connection_->release(id_); }
  StreamCore(const StreamCore&) = delete;
  StreamCore& operator=(const StreamCore&) = delete;

  asio::awaitable<std::expected<std::size_t, Error>> read_some(std::span<std::uint8_t> buffer) {
    // Bytes that came with the agreement precede anything in the session. With 10 of them and a
    // 4-byte buffer, the reads return 4, 4 and 2, and the next one goes to the session.
    if (read_ahead_at_ < read_ahead_.size()) {
      const std::size_t n = std::min(buffer.size(), read_ahead_.size() - read_ahead_at_);
      std::copy_n(read_ahead_.begin() + static_cast<std::ptrdiff_t>(read_ahead_at_), n, buffer.begin());
      read_ahead_at_ += n;
      if (read_ahead_at_ == read_ahead_.size()) {
        // Swapping with an empty vector releases the memory, which clear would keep for the rest
        // of the stream's life.
        Bytes().swap(read_ahead_);
        read_ahead_at_ = 0;
      }
      co_return n;
    }
    co_return co_await connection_->read(id_, buffer);
  }

  asio::awaitable<std::expected<void, Error>> write(std::span<const std::uint8_t> bytes) {
    co_return co_await connection_->write(id_, bytes);
  }

  void agreed(Agreed agreement) {
    protocol_ = std::move(agreement.protocol);
    read_ahead_ = std::move(agreement.leftover);
    read_ahead_at_ = 0;
    connection_->agreed(id_, protocol_);
  }

  std::shared_ptr<ConnectionCore> connection_;
  yamux::StreamId id_;
  std::string protocol_;
  // Holds the connection's Holder, so an open stream keeps its connection from closing when the
  // Connection handle is dropped. It stays empty while an inbound stream waits in the queue;
  // otherwise unaccepted streams would hold the connection open.
  std::shared_ptr<void> keep_alive_;  // the connection's holder, once handed out

 private:
  Bytes read_ahead_;  // bytes that arrived with the protocol agreement
  std::size_t read_ahead_at_ = 0;
};

void ConnectionCore::after_session_activity() {
  for (const auto id : session_.take_changed()) {
    // Streams without an event have no one waiting, so none is created for them here.
    if (const auto it = stream_events_.find(id); it != stream_events_.end()) it->second->notify();
  }
  while (const auto id = session_.accept()) {
    auto stream = std::make_shared<StreamCore>(shared_from_this(), *id);
    event(*id);
    asio::co_spawn(executor_, negotiate_inbound(std::move(stream)), asio::detached);
  }
  wake_writer_if_needed();
  count_streams();
}

asio::awaitable<void> ConnectionCore::negotiate_inbound(std::shared_ptr<StreamCore> stream) {
  const auto id = stream->id_;
  // Resetting the stream is what ends a stalled negotiation. The callback captures the id and the
  // core but not the stream, so a pending timer does not prolong the stream's life.
  Deadline deadline(executor_, options_.negotiation_timeout,
                    [self = shared_from_this(), id] { self->reset(id); });
  auto agreed = co_await negotiate(*stream, multistream::Listener(options_.supports));
  if (!agreed || close_reason_) co_return;  // the stream resets as it is dropped
  // When the queue is full the new stream is dropped rather than the connection stalled, which
  // limits what a peer can pile up if nobody accepts.
  if (ready_inbound_.size() >= MAX_READY_INBOUND) co_return;
  // The protocol and the leftover bytes are stored before the stream enters the queue, so
  // accept_stream hands out streams that are ready to use.
  stream->agreed(std::move(*agreed));
  ready_inbound_.push_back(std::move(stream));
  accept_wake_.notify();
}

asio::awaitable<std::expected<std::shared_ptr<StreamCore>, Error>> ConnectionCore::open_stream(
    std::vector<std::string> protocols, std::shared_ptr<void> keep_alive) {
  if (close_reason_) co_return std::unexpected(*close_reason_);
  if (protocols.empty()) fail("a stream opened without a protocol");
  const auto id = session_.open();
  if (!id) co_return std::unexpected(id.error());
  wake_writer_if_needed();
  count_streams();
  event(*id);
  auto stream = std::make_shared<StreamCore>(shared_from_this(), *id);
  // Set before the negotiation, so the connection is not closed by its last handle going away
  // while the protocol is being agreed.
  stream->keep_alive_ = std::move(keep_alive);
  Deadline deadline(executor_, options_.negotiation_timeout,
                    [self = shared_from_this(), id = *id] { self->reset(id); });
  auto agreed = co_await negotiate(*stream, multistream::Dialer(std::move(protocols)));
  if (!agreed) {
    // The deadline acts by resetting the stream, so the negotiation itself reports some other
    // error; fired() tells a timeout from a reset by the peer.
    if (deadline.fired()) co_return std::unexpected(Error{ErrorKind::Timeout, "negociación del flujo"});
    co_return std::unexpected(agreed.error());
  }
  stream->agreed(std::move(*agreed));
  co_return stream;
}

asio::awaitable<std::expected<std::shared_ptr<StreamCore>, Error>> ConnectionCore::accept_stream(
    std::shared_ptr<void> keep_alive) {
  for (;;) {
    if (close_reason_) co_return std::unexpected(*close_reason_);
    // Oldest first. The queue is checked again after each wake because another acceptor may have
    // taken the stream.
    if (!ready_inbound_.empty()) {
      auto stream = std::move(ready_inbound_.front());
      ready_inbound_.pop_front();
      stream->keep_alive_ = std::move(keep_alive);
      co_return stream;
    }
    co_await accept_wake_.wait();
  }
}

// --- upgrade ---

namespace {

// Prefixes the message with its length in two bytes, high byte first: 300 bytes are announced as
// 0x01 0x2C. The message must not exceed 65,535 bytes, or the prefix would lose the upper bits.
asio::awaitable<std::expected<void, Error>> write_handshake_frame(Channel& channel,
                                                                  std::span<const std::uint8_t> m) {
  Bytes frame(2 + m.size());
  frame[0] = static_cast<std::uint8_t>(m.size() >> 8);
  frame[1] = static_cast<std::uint8_t>(m.size());
  std::copy(m.begin(), m.end(), frame.begin() + 2);
  co_return co_await channel.write(frame);
}

// One length-prefixed handshake message; `buffered` holds bytes read ahead and keeps what follows.
asio::awaitable<std::expected<Bytes, Error>> read_handshake_frame(Channel& channel, Bytes& buffered) {
  Bytes chunk(4096);
  for (;;) {
    if (buffered.size() >= 2) {
      // At most 65,535 by its width: no further limit is needed before buffering it.
      const std::size_t length = (std::size_t{buffered[0]} << 8) | buffered[1];
      if (buffered.size() >= 2 + length) {
        Bytes message(buffered.begin() + 2, buffered.begin() + 2 + static_cast<std::ptrdiff_t>(length));
        // Removes just this message. If 39 bytes are buffered and the prefix says 32, the message
        // takes 34 with its prefix and 5 stay for the next call, or for the NoiseChannel after the
        // last one.
        buffered.erase(buffered.begin(), buffered.begin() + 2 + static_cast<std::ptrdiff_t>(length));
        co_return message;
      }
    }
    auto n = co_await channel.read_some(chunk);
    if (!n) co_return std::unexpected(n.error());
    if (*n == 0) co_return std::unexpected(closed_error("el otro lado cerró durante el saludo Noise"));
    buffered.insert(buffered.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

struct Upgrade {
  // Shared because the deadline in run_upgrade must be able to close the channel while the steps,
  // and later the NoiseChannel, are using it.
  std::shared_ptr<Channel> raw;
  Identity identity;
  std::optional<PeerId> expected_peer;
  Direction direction;
  Multiaddr local_address;
  Multiaddr remote_address;
  ConnectionOptions options;
};

asio::awaitable<std::expected<std::shared_ptr<ConnectionCore>, Error>> upgrade_steps(Upgrade& u) {
  const bool outbound = u.direction == Direction::Outbound;

  // 1. Security protocol.
  std::expected<Agreed, Error> security;
  if (outbound) {
    security = co_await negotiate(*u.raw, dialer_for(noise::PROTOCOL_ID));
  } else {
    security = co_await negotiate(*u.raw, multistream::Listener([raw = u.raw.get()](std::string_view p) {
      // Runs for each protocol the dialer proposes; one that is not Noise is reported to the
      // channel as refused, and the negotiation goes on.
      if (is_noise(p)) return true;
      raw->upgrade_progress(UpgradeProgress::Refused);
      return false;
    }));
  }
  if (!security) co_return std::unexpected(security.error());
  u.raw->upgrade_progress(UpgradeProgress::Step);

  // 2. Noise handshake.
  crypto::RandomSource& random = u.options.random ? *u.options.random : crypto::system_random();
  noise::Handshake handshake(outbound ? noise::Role::Initiator : noise::Role::Responder, *u.identity, random,
                             u.expected_peer);
  // The other side may send its first handshake message right behind the agreement, so reading
  // starts from these bytes.
  Bytes buffered = std::move(security->leftover);
  while (!handshake.finished()) {
    if (handshake.writes_next()) {
      auto message = handshake.write_message();
      if (!message) co_return std::unexpected(message.error());
      if (auto ok = co_await write_handshake_frame(*u.raw, *message); !ok)
        co_return std::unexpected(ok.error());
    } else {
      auto message = co_await read_handshake_frame(*u.raw, buffered);
      if (!message) co_return std::unexpected(message.error());
      if (auto ok = handshake.read_message(*message); !ok) co_return std::unexpected(ok.error());
      // Progress is reported for messages received, not for those sent, as only the former show
      // that the peer is moving forward.
      u.raw->upgrade_progress(UpgradeProgress::Step);
    }
  }
  auto secured = std::move(handshake).result();
  // What is left in buffered after the last handshake message is already encrypted transport data,
  // hence it goes to the channel and not to the session.
  auto channel = std::make_unique<NoiseChannel>(u.raw, std::move(secured.send), std::move(secured.receive),
                                                std::move(buffered));

  // 3. Multiplexer, inside the secured channel.
  std::expected<Agreed, Error> muxer;
  if (outbound) {
    muxer = co_await negotiate(*channel, dialer_for(yamux::PROTOCOL_ID));
  } else {
    muxer = co_await negotiate(*channel, multistream::Listener(is_yamux));
  }
  if (!muxer) co_return std::unexpected(muxer.error());
  u.raw->upgrade_progress(UpgradeProgress::Step);

  // 4. The running connection; what came after the agreement is its first Yamux input.
  auto executor = co_await asio::this_coro::executor;
  auto core = std::make_shared<ConnectionCore>(executor, std::move(channel), u.direction,
                                               std::move(secured.remote_peer), std::move(u.local_address),
                                               std::move(u.remote_address), std::move(u.options));
  core->start(std::move(muxer->leftover));
  co_return core;
}

}  // namespace
}  // namespace detail

// --- Connection, Stream ---

struct Connection::Holder {
  explicit Holder(std::shared_ptr<detail::ConnectionCore> c) : core(std::move(c)) {}
  // The Holder is shared by the connection handle and the streams handed out, so the connection
  // closes when the last of them is gone. The core lives on until its loops have finished.
  ~Holder() { core->close(std::nullopt); }
  std::shared_ptr<detail::ConnectionCore> core;
};

Connection::Connection(std::shared_ptr<Holder> holder)
    : holder_(std::move(holder)), core_(holder_->core.get()) {}

namespace {

asio::awaitable<std::expected<std::shared_ptr<detail::ConnectionCore>, Error>> run_upgrade(
    detail::Upgrade u) {
  auto executor = co_await asio::this_coro::executor;
  auto raw = u.raw;
  // Closing the raw channel makes the pending step fail, whichever it is, so the steps need no
  // time limits of their own.
  Deadline deadline(executor, u.options.handshake_timeout, [raw] { raw->close(); });
  auto core = co_await detail::upgrade_steps(u);
  if (!core) {
    raw->close();
    // The steps see just a closed channel, so the error is replaced by Timeout when the deadline
    // caused it.
    if (deadline.fired())
      co_return std::unexpected(Error{ErrorKind::Timeout, "establecimiento de la conexión"});
  }
  co_return core;
}

}  // namespace

asio::awaitable<std::expected<Connection, Error>> Connection::upgrade_outbound(
    std::unique_ptr<Channel> channel, Identity identity, std::optional<PeerId> expected_peer,
    Multiaddr local_address, Multiaddr remote_address, ConnectionOptions options) {
  // A named value: g++ 12 destroys aggregate temporaries inside co_await twice.
  detail::Upgrade upgrade{std::move(channel),  std::move(identity),      std::move(expected_peer),
                          Direction::Outbound, std::move(local_address), std::move(remote_address),
                          std::move(options)};
  auto core = co_await run_upgrade(std::move(upgrade));
  if (!core) co_return std::unexpected(core.error());
  co_return Connection(std::make_shared<Holder>(std::move(*core)));
}

asio::awaitable<std::expected<Connection, Error>> Connection::upgrade_inbound(
    std::unique_ptr<Channel> channel, Identity identity, Multiaddr local_address, Multiaddr remote_address,
    ConnectionOptions options) {
  // No expected peer on this side: the identity becomes known through the handshake and is then
  // available from remote_peer.
  detail::Upgrade upgrade{std::move(channel), std::move(identity),      std::nullopt,
                          Direction::Inbound, std::move(local_address), std::move(remote_address),
                          std::move(options)};
  auto core = co_await run_upgrade(std::move(upgrade));
  if (!core) co_return std::unexpected(core.error());
  co_return Connection(std::make_shared<Holder>(std::move(*core)));
}

asio::awaitable<std::expected<Stream, Error>> Connection::open_stream(std::vector<std::string> protocols) {
  if (!core_) detail::fail("open_stream on an empty Connection");
  auto stream = co_await core_->open_stream(std::move(protocols), holder_);
  if (!stream) co_return std::unexpected(stream.error());
  co_return Stream(std::move(*stream));
}

// Not a coroutine itself: it builds the list and returns the awaitable of the other overload,
// which owns the list from then on.
asio::awaitable<std::expected<Stream, Error>> Connection::open_stream(std::string protocol) {
  std::vector<std::string> protocols;
  protocols.push_back(std::move(protocol));
  return open_stream(std::move(protocols));
}

asio::awaitable<std::expected<Stream, Error>> Connection::accept_stream() {
  if (!core_) detail::fail("accept_stream on an empty Connection");
  auto stream = co_await core_->accept_stream(holder_);
  if (!stream) co_return std::unexpected(stream.error());
  co_return Stream(std::move(*stream));
}

asio::awaitable<void> Connection::wait_closed() {
  if (!core_) co_return;
  co_await core_->wait_closed();
}

void Connection::close() {
  if (core_) core_->close(std::nullopt);
}

bool Connection::is_open() const {
  return core_ && !core_->close_reason();
}
std::optional<Error> Connection::close_reason() const {
  return core_ ? core_->close_reason() : std::nullopt;
}
// This and the address, direction and executor accessors need a non-empty Connection; is_open,
// close_reason and stats also accept an empty one.
const PeerId& Connection::remote_peer() const {
  return core_->remote_peer_;
}
const Multiaddr& Connection::local_address() const {
  return core_->local_address_;
}
const Multiaddr& Connection::remote_address() const {
  return core_->remote_address_;
}
Direction Connection::direction() const {
  return core_->direction_;
}
ConnectionStats Connection::stats() const {
  return core_ ? core_->stats() : ConnectionStats{};
}
asio::any_io_executor Connection::executor() const {
  return core_->executor_;
}

void Connection::on_streams_changed(std::function<void()> observer) {
  if (core_) core_->observe_streams(std::move(observer));
}

asio::awaitable<std::expected<std::size_t, Error>> Stream::read_some(std::span<std::uint8_t> buffer) {
  if (!core_) detail::fail("read on an empty Stream");
  co_return co_await core_->read_some(buffer);
}

// Repeats partial reads until the buffer is full: for 10 bytes arriving as 4 and 6 it loops twice.
// If the stream ends or fails earlier, the bytes read so far are in the buffer but their number is
// not reported.
asio::awaitable<std::expected<void, Error>> Stream::read_exactly(std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto n = co_await read_some(buffer);
    if (!n) co_return std::unexpected(n.error());
    if (*n == 0) co_return std::unexpected(Error{ErrorKind::Closed, "el flujo terminó antes de tiempo"});
    buffer = buffer.subspan(*n);
  }
  co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<void, Error>> Stream::write(std::span<const std::uint8_t> bytes) {
  if (!core_) detail::fail("write on an empty Stream");
  co_return co_await core_->write(bytes);
}

// Does nothing on an empty Stream, as does reset, whereas reading and writing treat one as a
// programming error.
void Stream::close_write() {
  if (core_) core_->connection_->close_write(core_->id_);
}

void Stream::reset() {
  if (core_) core_->connection_->reset(core_->id_);
}

const std::string& Stream::protocol() const {
  return core_->protocol_;
}
const PeerId& Stream::remote_peer() const {
  return core_->connection_->remote_peer_;
}
std::uint32_t Stream::id() const {
  return core_->id_;
}

}  // namespace libp2p

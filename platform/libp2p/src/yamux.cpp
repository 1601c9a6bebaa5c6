/*
 * Multiplexes many byte streams over one connection without doing any I/O itself. Received bytes
 * go to Session::receive, which reassembles headers and payloads across calls and updates
 * streams_; frames to send pile up in out_, which the caller reads with outbound and trims with
 * consume_outbound. Streams come from open or accept, move data with read and write under credit
 * windows, and are erased by forget_if_done once released and finished. take_changed tells the
 * caller which streams to look at again. A protocol error is final: it queues one GoAway and marks
 * every stream reset.
 */
#include "libp2p/yamux.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "fail.hpp"

namespace libp2p::yamux {
namespace {

void put32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

std::uint32_t get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

std::array<std::uint8_t, HEADER_BYTES> Header::encode() const {
  std::array<std::uint8_t, HEADER_BYTES> out{version, static_cast<std::uint8_t>(type),
                                             static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags)};
  put32(&out[4], stream_id);
  put32(&out[8], length);
  return out;
}

void Header::append_to(std::vector<std::uint8_t>& out) const {
  const auto bytes = encode();
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Header Header::decode(std::span<const std::uint8_t, HEADER_BYTES> b) {
  return Header{b[0], static_cast<FrameType>(b[1]), static_cast<std::uint16_t>((b[2] << 8) | b[3]),
                get32(&b[4]), get32(&b[8])};
}

// --- Buffer: a ring that grows by doubling up to the limit it is given ---

void Session::Buffer::append(std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (bytes.empty()) return;
  if (size_ + bytes.size() > limit) detail::fail("yamux buffer over its window");
  if (size_ + bytes.size() > ring_.size()) {
    // Holding 3000 bytes and adding 6000 needs 9000, so capacity goes 4096, 8192, 16384 and is
    // then cut to limit. The total is at most limit, so the cut ring still fits it.
    std::size_t capacity = std::max<std::size_t>(ring_.size(), 4096);
    while (capacity < size_ + bytes.size()) capacity *= 2;
    std::vector<std::uint8_t> grown(std::min(capacity, limit));
    const std::size_t kept = size_;
    take(std::span(grown).first(kept));  // the old contents, unwrapped, at the front
    ring_ = std::move(grown);
    head_ = 0;
    size_ = kept;
  }
  // With a 4096-byte ring, head_ at 4000 and 50 bytes held, tail is 4050: adding 100 bytes copies
  // 46 up to the end and 54 from index 0.
  std::size_t tail = (head_ + size_) % ring_.size();
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t run = std::min(bytes.size() - at, ring_.size() - tail);
    std::memcpy(ring_.data() + tail, bytes.data() + at, run);
    at += run;
    tail = (tail + run) % ring_.size();
  }
  size_ += bytes.size();
}

std::size_t Session::Buffer::take(std::span<std::uint8_t> out) {
  const std::size_t n = std::min(out.size(), size_);
  std::size_t done = 0;
  while (done < n) {
    const std::size_t run = std::min(n - done, ring_.size() - head_);
    std::memcpy(out.data() + done, ring_.data() + head_, run);
    done += run;
    head_ = (head_ + run) % ring_.size();
  }
  size_ -= n;
  if (size_ == 0) head_ = 0;
  // An emptied large ring goes back, so idle streams hold no window's worth each.
  if (size_ == 0 && ring_.size() > 64 * 1024) clear();
  return n;
}

void Session::drop_unread(Stream& s) {
  // The total must drop before the buffer is cleared, since the buffer's size is what is
  // subtracted; receive_budget is enforced against this total.
  unread_total_ -= s.unread.size();
  s.unread.clear();
}

void Session::Buffer::clear() {
  // Swapped out, not assigned "{}": that would empty the ring and keep its memory.
  std::vector<std::uint8_t>().swap(ring_);
  head_ = 0;
  size_ = 0;
}

// --- Session ---

Session::Session(Side side, Config config)
    : side_(side), config_(config), next_id_(side == Side::Client ? 1 : 2) {
  // open and open_inbound announce receive_window - INITIAL_WINDOW as an unsigned number, which
  // would wrap to a huge credit if the window were smaller.
  if (config_.receive_window < INITIAL_WINDOW) detail::fail("yamux receive window below the initial window");
  // write cuts data into pieces of at most this size; with 0 its loop would queue empty frames
  // forever.
  if (config_.max_data_frame == 0) detail::fail("yamux data frames of size 0");
}

std::span<const std::uint8_t> Session::outbound() const {
  return std::span(out_).subspan(out_head_);
}

void Session::consume_outbound(std::size_t sent) {
  out_head_ += std::min(sent, out_.size() - out_head_);
  if (out_head_ == out_.size()) {
    out_.clear();
    out_head_ = 0;
  } else if (out_head_ > 64 * 1024 && out_head_ * 2 > out_.size()) {
    // The sent prefix goes once it is over 64 KiB and more than half of out_, so an erase moves
    // fewer bytes than it frees.
    out_.erase(out_.begin(), out_.begin() + static_cast<std::ptrdiff_t>(out_head_));
    out_head_ = 0;
  }
}

void Session::queue(FrameType type, std::uint16_t frame_flags, StreamId id, std::uint32_t length) {
  const auto header = Header{0, type, frame_flags, id, length}.encode();
  out_.insert(out_.end(), header.begin(), header.end());
}

void Session::mark(StreamId id) {
  if (std::find(changed_.begin(), changed_.end(), id) == changed_.end()) changed_.push_back(id);
}

std::vector<StreamId> Session::take_changed() {
  return std::exchange(changed_, {});
}

Session::Stream* Session::find(StreamId id) {
  const auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

const Session::Stream* Session::find(StreamId id) const {
  const auto it = streams_.find(id);
  return it == streams_.end() ? nullptr : &it->second;
}

std::expected<void, Error> Session::protocol_error(std::string detail) {
  if (!failed_) {
    // From here on receive refuses all input, and the guard keeps a second error from queueing
    // another GoAway. Unread bytes are kept, so read can still drain them.
    failed_ = true;
    queue(FrameType::GoAway, 0, 0, GO_AWAY_PROTOCOL_ERROR);
    for (auto& [id, s] : streams_) {
      s.reset = true;
      mark(id);
    }
  }
  return std::unexpected(Error{ErrorKind::Muxer, std::move(detail)});
}

std::expected<void, Error> Session::receive(std::span<const std::uint8_t> bytes) {
  if (failed_) return std::unexpected(Error{ErrorKind::Muxer, "la sesión ya terminó por un error"});
  while (!bytes.empty()) {
    if (in_payload_) {
      const std::size_t n = std::min<std::size_t>(payload_left_, bytes.size());
      if (auto ok = on_data(bytes.first(n)); !ok) return ok;
      payload_left_ -= static_cast<std::uint32_t>(n);
      bytes = bytes.subspan(n);
      if (payload_left_ == 0) {
        in_payload_ = false;
        // Flags wait for the last payload byte: applying FIN at the header would make on_data drop
        // the data that came with it.
        apply_closing_flags(current_.stream_id, current_.flags);
      }
      continue;
    }
    const std::size_t n = std::min(HEADER_BYTES - header_filled_, bytes.size());
    std::memcpy(header_bytes_ + header_filled_, bytes.data(), n);
    header_filled_ += n;
    bytes = bytes.subspan(n);
    // A 12-byte header split as 5 and 7 bytes across two calls waits here with header_filled_ at 5
    // until the rest comes.
    if (header_filled_ < HEADER_BYTES) break;
    header_filled_ = 0;
    current_ = Header::decode(std::span<const std::uint8_t, HEADER_BYTES>(header_bytes_, HEADER_BYTES));
    if (auto ok = on_header(); !ok) return ok;
  }
  return {};
}

std::expected<void, Error> Session::open_inbound(StreamId id) {
  const bool peer_parity = side_ == Side::Client ? id % 2 == 0 : id % 2 == 1;
  if (id == 0 || !peer_parity) return protocol_error("SYN con un id de flujo del lado equivocado");
  // Inbound ids must rise: after stream 5, a SYN for 3, or for 5 again, ends the session.
  if (id <= last_inbound_id_ || find(id) != nullptr) return protocol_error("SYN de un flujo ya usado");
  last_inbound_id_ = id;
  // Over a limit just this stream is refused with RST and the session goes on. Its id already
  // counts as used, and payload that follows finds no stream and is dropped.
  if (local_go_away_ || streams_.size() >= config_.max_streams ||
      unaccepted_.size() >= config_.max_unaccepted) {
    queue(FrameType::WindowUpdate, flags::RST, id, 0);
    return {};
  }
  Stream& s = streams_[id];
  s.receive_window = config_.receive_window;
  s.acknowledged = true;
  // Acknowledged at once, with any window beyond the initial one.
  queue(FrameType::WindowUpdate, flags::ACK, id, config_.receive_window - INITIAL_WINDOW);
  unaccepted_.push_back(id);
  return {};
}

std::expected<void, Error> Session::on_header() {
  const Header& h = current_;
  if (h.version != 0) return protocol_error("versión de Yamux " + std::to_string(h.version));
  switch (h.type) {
    case FrameType::Ping:
      // A ping's opaque value travels in the length field and is echoed; a ping without SYN gets
      // no reply.
      if (h.flags & flags::SYN) queue(FrameType::Ping, flags::ACK, 0, h.length);
      return {};
    case FrameType::GoAway:
      remote_go_away_ = true;
      return {};
    case FrameType::Data:
    case FrameType::WindowUpdate:
      break;
    default:
      return protocol_error("tipo de trama " + std::to_string(static_cast<int>(h.type)));
  }
  if (h.stream_id == 0) return protocol_error("trama de flujo con id 0");
  if (h.flags & flags::SYN) {
    if (auto ok = open_inbound(h.stream_id); !ok) return ok;
  }
  Stream* s = find(h.stream_id);
  if (s != nullptr && (h.flags & flags::ACK) && s->outbound && !s->acknowledged) {
    s->acknowledged = true;
    --unacknowledged_;
  }
  if (h.type == FrameType::WindowUpdate) {
    if (s != nullptr && !s->reset) {
      // Summed in 64 bits, because 32 bits would wrap: 262144 plus 4294967295 must be an error,
      // not 262143.
      if (std::uint64_t{s->send_window} + h.length > UINT32_MAX)
        return protocol_error("ventana de envío desbordada");
      s->send_window += h.length;
      if (h.length > 0) mark(h.stream_id);
    }
    apply_closing_flags(h.stream_id, h.flags);
    return {};
  }
  // Data: the length is checked against the window before any byte is taken.
  const std::uint32_t window = s != nullptr ? s->receive_window : config_.receive_window;
  if (h.length > window) return protocol_error("el otro lado escribió más allá de la ventana");
  // Credit is taken for the whole frame up front. A stream's window, unread and consumed bytes
  // together never exceed config_.receive_window, so the append in on_data stays within its limit.
  if (s != nullptr) s->receive_window -= h.length;
  if (h.length == 0) {
    apply_closing_flags(h.stream_id, h.flags);
    return {};
  }
  in_payload_ = true;
  payload_left_ = h.length;
  return {};
}

std::expected<void, Error> Session::on_data(std::span<const std::uint8_t> payload) {
  Stream* s = find(current_.stream_id);
  // Data for a stream that is gone, reset or finished is dropped.
  if (s == nullptr || s->reset || s->remote_closed || s->released) return {};
  s->unread.append(payload, config_.receive_window);
  unread_total_ += payload.size();
  peak_unread_ = std::max(peak_unread_, s->unread.size());
  mark(current_.stream_id);
  keep_within_budget();
  peak_unread_total_ = std::max(peak_unread_total_, unread_total_);
  return {};
}

// Past the budget the stream holding the most unread bytes is reset, until the
// rest fit: streams whose readers keep up hold little and stay, and nothing
// waits on anything, so no reader can be stuck behind data nobody reads.
void Session::keep_within_budget() {
  while (unread_total_ > config_.receive_budget) {
    auto fullest = streams_.end();
    for (auto it = streams_.begin(); it != streams_.end(); ++it) {
      if (fullest == streams_.end() || it->second.unread.size() > fullest->second.unread.size()) fullest = it;
    }
    if (fullest == streams_.end() || fullest->second.unread.size() == 0) return;
    // reset drops the unread bytes and so lowers unread_total_. With a budget of 100 and streams
    // holding 70 and 40, the 70 goes and 40 remain. It may also erase the entry, so the search
    // starts over with fresh iterators.
    reset(fullest->first);
  }
}

void Session::apply_closing_flags(StreamId id, std::uint16_t frame_flags) {
  Stream* s = find(id);
  if (s == nullptr) return;
  // RST wins over FIN when both are set and discards unread data; FIN leaves that data for read.
  if (frame_flags & flags::RST) {
    s->reset = true;
    drop_unread(*s);
    mark(id);
  } else if (frame_flags & flags::FIN) {
    s->remote_closed = true;
    mark(id);
  }
  forget_if_done(id);
}

std::expected<StreamId, Error> Session::open() {
  if (ended()) return std::unexpected(Error{ErrorKind::Closed, "la sesión Yamux está terminando"});
  if (streams_.size() >= config_.max_streams || unacknowledged_ >= config_.max_unacknowledged) {
    return std::unexpected(Error{ErrorKind::TooManyStreams, std::to_string(streams_.size()) + " flujos"});
  }
  // Ids step by two, so the last one a client may use is 4294967293; the next step gives
  // 4294967295, which is refused before next_id_ can wrap.
  if (next_id_ > UINT32_MAX - 2)
    return std::unexpected(Error{ErrorKind::TooManyStreams, "ids de flujo agotados"});
  const StreamId id = next_id_;
  next_id_ += 2;
  Stream& s = streams_[id];
  s.outbound = true;
  s.receive_window = config_.receive_window;
  ++unacknowledged_;
  // The SYN also grants the window above the initial one: with 1 MiB configured and an initial 256
  // KiB, the length is 768 KiB.
  queue(FrameType::WindowUpdate, flags::SYN, id, config_.receive_window - INITIAL_WINDOW);
  return id;
}

std::optional<StreamId> Session::accept() {
  while (!unaccepted_.empty()) {
    const StreamId id = unaccepted_.front();
    unaccepted_.pop_front();
    if (find(id) != nullptr) return id;
  }
  return std::nullopt;
}

std::size_t Session::read(StreamId id, std::span<std::uint8_t> out) {
  Stream* s = find(id);
  if (s == nullptr) return 0;
  const std::size_t n = s->unread.take(out);
  unread_total_ -= n;
  s->consumed += static_cast<std::uint32_t>(n);
  // Give the window back in halves, and never once the peer has finished sending.
  if (!s->remote_closed && !s->reset && !failed_ && s->consumed >= config_.receive_window / 2) {
    // With a 256 KiB window, credit goes out once 128 KiB have been read, which spares a small
    // update frame after each read.
    queue(FrameType::WindowUpdate, 0, id, s->consumed);
    s->receive_window += s->consumed;
    s->consumed = 0;
  }
  forget_if_done(id);
  return n;
}

// Takes what the send window allows and returns that count; the caller offers the rest again after
// a window update marks the stream. With 100 KiB of data, a 40 KiB window and 16 KiB frames, it
// queues 16, 16 and 8 KiB and returns 40 KiB.
std::size_t Session::write(StreamId id, std::span<const std::uint8_t> data) {
  Stream* s = find(id);
  if (s == nullptr || s->reset || s->write_closed || failed_) return 0;
  std::size_t written = 0;
  while (written < data.size() && s->send_window > 0) {
    const std::size_t n =
        std::min({data.size() - written, std::size_t{s->send_window}, config_.max_data_frame});
    queue(FrameType::Data, 0, id, static_cast<std::uint32_t>(n));
    out_.insert(out_.end(), data.begin() + static_cast<std::ptrdiff_t>(written),
                data.begin() + static_cast<std::ptrdiff_t>(written + n));
    s->send_window -= static_cast<std::uint32_t>(n);
    written += n;
  }
  return written;
}

void Session::close_write(StreamId id) {
  Stream* s = find(id);
  if (s == nullptr || s->reset || s->write_closed || failed_) return;
  s->write_closed = true;
  queue(FrameType::WindowUpdate, flags::FIN, id, 0);
  forget_if_done(id);
}

void Session::reset(StreamId id) {
  Stream* s = find(id);
  if (s == nullptr || s->reset) return;
  s->reset = true;
  drop_unread(*s);
  if (!failed_) queue(FrameType::WindowUpdate, flags::RST, id, 0);
  mark(id);
  forget_if_done(id);
}

// A stream not closed on both sides is reset first, so release always leaves it finished and
// forget_if_done erases it here.
void Session::release(StreamId id) {
  Stream* s = find(id);
  if (s == nullptr) return;
  if (!s->reset && !(s->write_closed && s->remote_closed)) reset(id);
  s = find(id);
  if (s == nullptr) return;
  s->released = true;
  forget_if_done(id);
}

// Erasing invalidates Stream pointers, so callers make this their last step with the stream. An
// outbound stream that ends without an ACK gives back its place in unacknowledged_.
void Session::forget_if_done(StreamId id) {
  Stream* s = find(id);
  if (s == nullptr || !s->released) return;
  const bool finished = s->reset || (s->write_closed && s->remote_closed);
  if (!finished) return;
  if (s->outbound && !s->acknowledged) --unacknowledged_;
  drop_unread(*s);
  streams_.erase(id);
}

std::optional<StreamState> Session::state(StreamId id) const {
  const Stream* s = find(id);
  if (s == nullptr) return std::nullopt;
  return StreamState{s->unread.size(), s->send_window, s->remote_closed, s->reset || failed_,
                     s->write_closed};
}

void Session::go_away(std::uint32_t code) {
  // Queued at most once. Streams already open carry on, while open_inbound refuses new ones from
  // now on.
  if (local_go_away_ || failed_) return;
  local_go_away_ = true;
  queue(FrameType::GoAway, 0, 0, code);
}

}  // namespace libp2p::yamux

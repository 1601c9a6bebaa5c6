// Yamux as a peer speaks it over a secured connection: the first 12 bytes as a
// frame header, then frames into a session in pieces, with every inbound
// stream accepted and read as it fills. A header is its own 12 bytes; the
// session never holds more than a window unread per stream nor more streams
// than its limit, a session that fails says so with a go-away, and a data
// frame fails exactly when it breaks the protocol: a bad version or stream
// id, or more bytes than the window the session granted that stream (also
// tried, on a copy of the session, right at the window's edge).
//
// The input: byte 0 picks the side (bit 0) and how the bytes arrive (bits
// 1-3 plus one, times 7, shifted left by bits 4-7); byte 1 is the receive
// window beyond the initial one, in KiB. Then frames, each a 12-byte header
// and, for a data frame, one byte for its body: 0, the body's bytes follow;
// any other, the body is that byte repeated. A data frame whose length has
// its top bit set takes the room left in its stream's window plus its low
// byte (signed) as its length, and its body is always the repeated byte:
// windows can be filled to the byte and one past.

#include <algorithm>
#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <vector>

#include "fuzzing/target.hpp"
#include "libp2p/yamux.hpp"

namespace {

using fuzzing::check;
namespace yamux = libp2p::yamux;

// The bytes a session is fed at most; a few windows.
constexpr std::size_t MAX_STREAM_BYTES = 2 * 1024 * 1024;
// A frame's pieces are made larger when smaller ones would mean more calls
// than this, and are at most MAX_PIECE bytes.
constexpr std::size_t MAX_PIECES = 256;
constexpr std::size_t MAX_PIECE = 64 * 1024;
constexpr std::uint32_t RELATIVE_LENGTH = 0x8000'0000;
// Frames whose window's edge is tried, at most, per input: each try copies the session.
constexpr int MAX_EDGES = 8;

void check_yamux_header(std::span<const std::uint8_t, yamux::HEADER_BYTES> bytes) {
  const auto header = yamux::Header::decode(bytes);
  std::vector<std::uint8_t> out;
  header.append_to(out);
  check(std::ranges::equal(out, bytes), "a header encodes to its own bytes");
}

// A frame as the input writes it.
struct Frame {
  yamux::Header header;
  std::optional<std::uint8_t> fill;    // the body as a repeated byte, else
  std::span<const std::uint8_t> body;  // the body's bytes (as many as the input holds)

  bool relative() const { return header.type == yamux::FrameType::Data && (header.length & RELATIVE_LENGTH); }
};

struct Frames {
  std::vector<Frame> frames;
  std::span<const std::uint8_t> cut;  // a last header the input does not finish
};

Frames frames_of(std::span<const std::uint8_t> input) {
  Frames out;
  while (input.size() >= yamux::HEADER_BYTES) {
    Frame frame{yamux::Header::decode(input.first<yamux::HEADER_BYTES>()), std::nullopt, {}};
    input = input.subspan(yamux::HEADER_BYTES);
    if (frame.header.type == yamux::FrameType::Data && frame.header.length > 0 && !input.empty()) {
      const std::uint8_t body = input[0];
      input = input.subspan(1);
      if (body != 0 || frame.relative()) {
        frame.fill = body;
      } else {
        frame.body = input.first(std::min<std::size_t>(frame.header.length, input.size()));
        input = input.subspan(frame.body.size());
      }
    }
    out.frames.push_back(frame);
  }
  out.cut = input;
  return out;
}

// One frame's bytes as sent: its header, then its body.
struct FrameBytes {
  std::array<std::uint8_t, yamux::HEADER_BYTES> header{};
  std::span<const std::uint8_t> body;
  std::size_t fill_count = 0;
  std::uint8_t fill = 0;

  std::size_t size() const { return header.size() + body.size() + fill_count; }
  void copy(std::size_t at, std::span<std::uint8_t> out) const {
    for (std::size_t i = 0; i < out.size(); ++i, ++at) {
      if (at < header.size()) {
        out[i] = header[at];
      } else if (at - header.size() < body.size()) {
        out[i] = body[at - header.size()];
      } else {
        const std::size_t n = out.size() - i;
        std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(i), n, fill);
        return;
      }
    }
  }
};

// What the peer knows of each stream's window: the session grants the
// initial window at the stream's SYN and each window update it sends after.
class WindowModel {
 public:
  WindowModel(yamux::Side side, const yamux::Config& config) : side_(side), config_(config) {}

  // Whether the session must refuse this data frame, judged from the bytes
  // the peer sent and the updates it was given before it; `known` says
  // whether the session still holds the stream.
  bool must_refuse(const yamux::Header& h, bool known) const {
    if (h.version != 0 || h.stream_id == 0) return true;
    if ((h.flags & yamux::flags::SYN) && !opens_new(h.stream_id)) return true;
    return h.length > room(h.stream_id, known);
  }

  // The bytes the stream may still take: what its window grants beyond what
  // the peer sent; a stream the session does not hold is bounded by a whole
  // window (the window of a stream the frame opens).
  std::uint64_t room(yamux::StreamId id, bool known) const {
    if (!known) return config_.receive_window;
    const auto it = streams_.find(id);
    if (it == streams_.end() || it->second.sent > it->second.granted) return 0;
    return it->second.granted - it->second.sent;
  }

  // A frame the session took.
  void sent(const yamux::Header& h, bool known) {
    if (h.type != yamux::FrameType::Data && h.type != yamux::FrameType::WindowUpdate) return;
    if (h.version != 0 || h.stream_id == 0) return;
    if ((h.flags & yamux::flags::SYN) && opens_new(h.stream_id)) {
      last_inbound_ = h.stream_id;
      if (!known) streams_[h.stream_id] = {0, yamux::INITIAL_WINDOW};
    }
    if (h.type == yamux::FrameType::Data) streams_[h.stream_id].sent += h.length;
  }

  // Frames the session sends: its window updates grant more.
  void received(std::span<const std::uint8_t> out) {
    for (; out.size() >= yamux::HEADER_BYTES; out = out.subspan(yamux::HEADER_BYTES)) {
      const auto h = yamux::Header::decode(out.first<yamux::HEADER_BYTES>());
      if (h.type == yamux::FrameType::WindowUpdate) streams_[h.stream_id].granted += h.length;
    }
  }

 private:
  bool opens_new(yamux::StreamId id) const {
    const bool peer_parity = side_ == yamux::Side::Client ? id % 2 == 0 : id % 2 == 1;
    return peer_parity && id > last_inbound_;
  }

  struct Stream {
    std::uint64_t sent = 0;
    std::uint64_t granted = 0;
  };
  yamux::Side side_;
  yamux::Config config_;
  std::map<yamux::StreamId, Stream> streams_;
  yamux::StreamId last_inbound_ = 0;
};

// Reads what the streams hold, as a connection's readers would.
void drain_yamux_streams(yamux::Session& session, const yamux::Config& config) {
  while (session.accept()) {
  }
  std::array<std::uint8_t, 4096> chunk{};
  for (const auto id : session.take_changed()) {
    const auto state = session.state(id);
    if (!state) continue;
    check(state->readable <= config.receive_window, "a stream holds at most its window");
    std::size_t read = 0;
    while (const std::size_t n = session.read(id, chunk)) read += n;
    check(read == state->readable, "a stream gives what it said it holds");
    if (state->remote_closed || state->reset) session.release(id);
  }
}

// The window's edge from where the session stands, tried on copies of it: a
// data frame that fills the stream's room is taken and one a byte longer is
// refused, at its header.
void check_window_edge(const yamux::Session& session, const WindowModel& model, yamux::Header header,
                       bool known) {
  const std::uint64_t room = model.room(header.stream_id, known);
  if (room >= RELATIVE_LENGTH) return;
  for (const std::uint64_t length : {room, room + 1}) {
    header.length = static_cast<std::uint32_t>(length);
    std::vector<std::uint8_t> bytes;
    header.append_to(bytes);
    yamux::Session probe = session;
    check(probe.receive(bytes).has_value() != model.must_refuse(header, known),
          "a data frame at the window's edge fails exactly when it is past it");
  }
}

void check_failed_session(yamux::Session& session) {
  check(session.failed() && session.ended(), "a violation ends the session");
  const auto out = session.outbound();
  check(out.size() >= yamux::HEADER_BYTES, "a failed session has something to say");
  const auto last = yamux::Header::decode(out.last<yamux::HEADER_BYTES>());
  check(last.type == yamux::FrameType::GoAway && last.length == yamux::GO_AWAY_PROTOCOL_ERROR,
        "a failed session ends with a go-away");
}

}  // namespace

FUZZ_TARGET(yamux_header) {
  if (size >= yamux::HEADER_BYTES)
    check_yamux_header(std::span<const std::uint8_t, yamux::HEADER_BYTES>(data, 12));
  if (size < 2) return 0;
  const auto side = data[0] & 1 ? yamux::Side::Client : yamux::Side::Server;
  yamux::Config config;
  config.max_streams = 16;
  config.max_unaccepted = 8;
  config.receive_window = yamux::INITIAL_WINDOW + std::uint32_t{data[1]} * 1024;
  config.receive_budget = 1024 * 1024;
  const Frames input = frames_of(fuzzing::as_bytes(data + 2, size - 2));
  const std::size_t asked = (((data[0] >> 1) & 7) + 1) * 7 << (data[0] >> 4);
  static std::array<std::uint8_t, MAX_PIECE> buffer;

  yamux::Session session(side, config);
  WindowModel model(side, config);
  std::size_t fed = 0;
  int edges = 0;
  for (const Frame& frame : input.frames) {
    yamux::Header header = frame.header;
    const bool known = session.state(header.stream_id).has_value();
    if (frame.relative()) {
      const auto delta = static_cast<std::int8_t>(header.length & 0xff);
      header.length = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
          static_cast<std::int64_t>(model.room(header.stream_id, known)) + delta, 0, RELATIVE_LENGTH - 1));
    }
    FrameBytes bytes;
    std::vector<std::uint8_t> head;
    header.append_to(head);
    std::copy(head.begin(), head.end(), bytes.header.begin());
    bytes.body = frame.body;
    if (frame.fill) {
      bytes.fill = *frame.fill;
      bytes.fill_count =
          std::min<std::size_t>(header.length, MAX_STREAM_BYTES - std::min(fed, MAX_STREAM_BYTES));
    }
    const bool data_frame = header.type == yamux::FrameType::Data;
    const bool refuse = data_frame && model.must_refuse(header, known);
    if (data_frame && known && edges++ < MAX_EDGES) check_window_edge(session, model, header, known);

    // In pieces; the one with the header's last byte is where the frame is judged.
    const std::size_t piece = std::clamp<std::size_t>(asked, bytes.size() / MAX_PIECES + 1, MAX_PIECE);
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = std::min(at + piece, bytes.size());
      const auto next = std::span(buffer).first(end - at);
      bytes.copy(at, next);
      const auto ok = session.receive(next);
      const bool judged = at < yamux::HEADER_BYTES && end >= yamux::HEADER_BYTES;
      at = end;
      check(session.stream_count() <= config.max_streams, "streams stay within the limit");
      check(session.peak_unread() <= config.receive_window, "unread data stays within the window");
      if (judged && data_frame)
        check(ok.has_value() != refuse, "a data frame fails exactly when it breaks the protocol");
      if (!ok) {
        check_failed_session(session);
        return 0;
      }
      if (judged) model.sent(header, known);
      drain_yamux_streams(session, config);
      model.received(session.outbound());
      session.consume_outbound(session.outbound().size());
    }
    fed += bytes.size();
    if (fed >= MAX_STREAM_BYTES) return 0;
  }
  const auto ok = session.receive(input.cut);
  if (!ok) check_failed_session(session);
  return 0;
}

#pragma once
// Yamux 1.0.0: many streams over one secured connection. Frames are a 12-byte
// header (version, type, flags, stream id, length; big-endian) and, for data,
// the payload. Each stream has a receive window of 256 KiB that grows back as
// its reader consumes; a peer that writes past it loses the session.
//
// This is the session as a state machine over bytes: the connection feeds it
// what arrives and sends what it queues. It holds at most one window of unread
// data per stream, and no more than its receive budget in all streams together.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "libp2p/error.hpp"
#include "libp2p/mapped_buffer.hpp"

namespace libp2p::yamux {

inline constexpr std::string_view PROTOCOL_ID = "/yamux/1.0.0";
inline constexpr std::uint32_t INITIAL_WINDOW = 256 * 1024;
inline constexpr std::size_t HEADER_BYTES = 12;

enum class FrameType : std::uint8_t { Data = 0, WindowUpdate = 1, Ping = 2, GoAway = 3 };

namespace flags {
inline constexpr std::uint16_t SYN = 0x1;
inline constexpr std::uint16_t ACK = 0x2;
inline constexpr std::uint16_t FIN = 0x4;
inline constexpr std::uint16_t RST = 0x8;
}  // namespace flags

// Go-away codes.
inline constexpr std::uint32_t GO_AWAY_NORMAL = 0;
inline constexpr std::uint32_t GO_AWAY_PROTOCOL_ERROR = 1;
inline constexpr std::uint32_t GO_AWAY_INTERNAL_ERROR = 2;

struct Header {
  std::uint8_t version = 0;
  FrameType type = FrameType::Data;
  std::uint16_t flags = 0;
  std::uint32_t stream_id = 0;
  std::uint32_t length = 0;

  std::array<std::uint8_t, HEADER_BYTES> encode() const;
  void append_to(std::vector<std::uint8_t>& out) const;
  // Any 12 bytes; the session checks the fields.
  static Header decode(std::span<const std::uint8_t, HEADER_BYTES> bytes);
};

using StreamId = std::uint32_t;

// The dialer of the connection is the client and opens odd-numbered streams.
enum class Side { Client, Server };

struct Config {
  std::uint32_t receive_window = INITIAL_WINDOW;  // per stream; at least INITIAL_WINDOW
  std::size_t max_streams = 512;                  // open at once, both directions
  std::size_t max_unaccepted = 256;               // inbound streams waiting for accept()
  std::size_t max_unacknowledged = 256;           // our streams the peer has not acknowledged
  std::size_t max_data_frame = 65507;  // payload of one outgoing data frame: with its header, one Noise frame
  // Unread bytes of all streams together; past it the stream holding the most
  // is reset, so the windows of many streams cannot add up to more.
  std::size_t receive_budget = 4 * 1024 * 1024;
};

struct StreamState {
  std::size_t readable = 0;       // bytes buffered for the reader
  std::uint32_t send_window = 0;  // bytes the peer will take now
  bool remote_closed = false;     // the peer sent FIN: end of stream once readable is 0
  bool reset = false;             // reset by either side
  bool write_closed = false;      // we sent FIN
};

class Session {
 public:
  explicit Session(Side side, Config config = {});

  // Bytes from the secured channel, in any pieces. A protocol violation fails
  // (ErrorKind::Muxer) and ends the session: outbound() then ends with a go-away.
  std::expected<void, Error> receive(std::span<const std::uint8_t> bytes);

  // Bytes to send, oldest first; the caller drops what it sent with consume_outbound.
  std::span<const std::uint8_t> outbound() const;
  void consume_outbound(std::size_t sent);
  // Room for this many queued bytes before the queue's buffer must grow.
  void reserve_outbound(std::size_t bytes) { out_.reserve(bytes); }

  // A new stream (SYN queued). Fails when the session is ending or a stream limit is reached.
  std::expected<StreamId, Error> open();
  // The next inbound stream, already acknowledged.
  std::optional<StreamId> accept();

  // Buffered bytes into `out`; returns the count (0 when none is buffered).
  // Queues a window update once half the window has been consumed.
  std::size_t read(StreamId id, std::span<std::uint8_t> out);
  // Queues as much of `data` as the send window allows; returns the count.
  std::size_t write(StreamId id, std::span<const std::uint8_t> data);
  void close_write(StreamId id);
  void reset(StreamId id);
  // The local owner of the stream is gone: reset it unless both sides closed, and forget it.
  void release(StreamId id);

  std::optional<StreamState> state(StreamId id) const;
  // Streams whose state changed since the last call (data, window, FIN, RST).
  std::vector<StreamId> take_changed();
  bool has_unaccepted() const { return !unaccepted_.empty(); }

  // Queues a go-away: no new streams either way; open streams go on.
  void go_away(std::uint32_t code = GO_AWAY_NORMAL);
  bool ended() const { return failed_ || local_go_away_ || remote_go_away_; }
  bool failed() const { return failed_; }
  bool remote_went_away() const { return remote_go_away_; }
  std::size_t stream_count() const { return streams_.size(); }
  // The most bytes any stream of this session held unread at once.
  std::size_t peak_unread() const { return peak_unread_; }
  // Bytes unread in all streams together, now and at most.
  std::size_t unread() const { return unread_total_; }
  std::size_t peak_unread_total() const { return peak_unread_total_; }

 private:
  class Buffer {
   public:
    void append(std::span<const std::uint8_t> bytes, std::size_t limit);
    std::size_t take(std::span<std::uint8_t> out);
    std::size_t size() const { return size_; }
    void clear();

   private:
    std::vector<std::uint8_t> ring_;
    std::size_t head_ = 0;
    std::size_t size_ = 0;
  };

  struct Stream {
    Buffer unread;
    std::uint32_t send_window = INITIAL_WINDOW;
    std::uint32_t receive_window = INITIAL_WINDOW;  // what the peer may still send
    std::uint32_t consumed = 0;                     // read since our last window update
    bool outbound = false;
    bool acknowledged = false;
    bool remote_closed = false;
    bool write_closed = false;
    bool reset = false;
    bool released = false;
  };

  std::expected<void, Error> on_header();
  std::expected<void, Error> on_data(std::span<const std::uint8_t> payload);
  std::expected<void, Error> open_inbound(StreamId id);
  void apply_closing_flags(StreamId id, std::uint16_t frame_flags);
  std::expected<void, Error> protocol_error(std::string detail);
  void queue(FrameType type, std::uint16_t frame_flags, StreamId id, std::uint32_t length);
  void mark(StreamId id);
  void forget_if_done(StreamId id);
  void drop_unread(Stream& s);
  void keep_within_budget();
  Stream* find(StreamId id);
  const Stream* find(StreamId id) const;

  Side side_;
  Config config_;
  std::map<StreamId, Stream> streams_;
  std::deque<StreamId> unaccepted_;
  std::vector<StreamId> changed_;
  BufferBytes out_;
  std::size_t out_head_ = 0;
  StreamId next_id_;
  StreamId last_inbound_id_ = 0;
  std::size_t unacknowledged_ = 0;
  std::size_t peak_unread_ = 0;
  std::size_t unread_total_ = 0;
  std::size_t peak_unread_total_ = 0;

  // Incoming frame parser: a header being gathered, then a data payload being streamed.
  std::uint8_t header_bytes_[HEADER_BYTES] = {};
  std::size_t header_filled_ = 0;
  Header current_{};
  std::uint32_t payload_left_ = 0;
  bool in_payload_ = false;

  bool failed_ = false;
  bool local_go_away_ = false;
  bool remote_go_away_ = false;
};

}  // namespace libp2p::yamux

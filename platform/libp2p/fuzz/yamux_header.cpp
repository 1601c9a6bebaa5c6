// Yamux as a peer speaks it over a secured connection: the first 12 bytes as a
// frame header, then the whole input into a session in pieces, with every
// inbound stream accepted and read as it fills. A header is its own 12 bytes;
// the session never holds more than a window unread per stream nor more
// streams than its limit, and a session that fails says so with a go-away.

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

#include "fuzzing/target.hpp"
#include "libp2p/yamux.hpp"

namespace {

using fuzzing::check;
namespace yamux = libp2p::yamux;

void check_yamux_header(std::span<const std::uint8_t, yamux::HEADER_BYTES> bytes) {
  const auto header = yamux::Header::decode(bytes);
  std::vector<std::uint8_t> out;
  header.append_to(out);
  check(std::ranges::equal(out, bytes), "a header encodes to its own bytes");
}

// Reads what the streams hold, as a connection's readers would.
void drain_yamux_streams(yamux::Session& session) {
  while (session.accept()) {
  }
  std::array<std::uint8_t, 4096> chunk{};
  for (const auto id : session.take_changed()) {
    const auto state = session.state(id);
    if (!state) continue;
    check(state->readable <= yamux::INITIAL_WINDOW, "a stream holds at most its window");
    std::size_t read = 0;
    while (const std::size_t n = session.read(id, chunk)) read += n;
    check(read == state->readable, "a stream gives what it said it holds");
    if (state->remote_closed || state->reset) session.release(id);
  }
}

}  // namespace

FUZZ_TARGET(yamux_header) {
  if (size >= yamux::HEADER_BYTES) check_yamux_header(std::span<const std::uint8_t, yamux::HEADER_BYTES>(data, 12));
  if (size == 0) return 0;
  // The first byte: which side this session is and how the bytes arrive.
  const auto side = data[0] & 1 ? yamux::Side::Client : yamux::Side::Server;
  const std::size_t piece = std::max<std::size_t>(1, data[0] >> 1) * 7;
  const auto input = fuzzing::as_bytes(data + 1, size - 1);

  yamux::Config config;
  config.max_streams = 16;
  config.max_unaccepted = 8;
  yamux::Session session(side, config);
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const auto ok = session.receive(input.subspan(at, std::min(piece, input.size() - at)));
    check(session.stream_count() <= config.max_streams, "streams stay within the limit");
    check(session.peak_unread() <= config.receive_window, "unread data stays within the window");
    if (!ok) {
      check(session.failed() && session.ended(), "a violation ends the session");
      const auto out = session.outbound();
      check(out.size() >= yamux::HEADER_BYTES, "a failed session has something to say");
      const auto last = yamux::Header::decode(out.last<yamux::HEADER_BYTES>());
      check(last.type == yamux::FrameType::GoAway && last.length == yamux::GO_AWAY_PROTOCOL_ERROR,
            "a failed session ends with a go-away");
      return 0;
    }
    drain_yamux_streams(session);
    session.consume_outbound(session.outbound().size());
  }
  return 0;
}

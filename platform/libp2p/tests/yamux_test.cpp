/*
 * Drives Yamux sessions purely in memory, with no sockets or coroutines. A session queues its
 * outgoing bytes in outbound(), and a test either carries them to another session's receive() with
 * pump(), or takes them with drain() to compare them with exact wire bytes. Frames a well-behaved
 * session would not send are built by hand with frame() or hex(). Bytes must be taken out of the
 * queue once read, or they would be seen again. A protocol violation ends a session for good, so
 * tests of violations use a fresh one each.
 */
#include "libp2p/yamux.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"

namespace {

namespace yamux = libp2p::yamux;
using yamux::FrameType;

// The text must be valid hex, as the result is dereferenced unchecked.
std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

// Builds the 12-byte header alone. For a Data frame the length is a promise: the caller appends
// that many bytes, or leaves them out on purpose.
std::vector<std::uint8_t> frame(FrameType type, std::uint16_t flags, std::uint32_t id, std::uint32_t length) {
  std::vector<std::uint8_t> out;
  yamux::Header{0, type, flags, id, length}.append_to(out);
  return out;
}

// Moves everything each session queued to the other until both are quiet.
void pump(yamux::Session& a, yamux::Session& b) {
  for (int i = 0; i < 100; ++i) {
    // Both queues are copied and emptied before either side receives, because receiving may queue
    // replies. Those wait for the next round and are not thrown away with the bytes already
    // carried.
    const auto from_a = std::vector<std::uint8_t>(a.outbound().begin(), a.outbound().end());
    const auto from_b = std::vector<std::uint8_t>(b.outbound().begin(), b.outbound().end());
    if (from_a.empty() && from_b.empty()) return;
    a.consume_outbound(from_a.size());
    b.consume_outbound(from_b.size());
    ASSERT_TRUE(b.receive(from_a).has_value());
    ASSERT_TRUE(a.receive(from_b).has_value());
  }
}

std::vector<std::uint8_t> drain(yamux::Session& s) {
  // Copied before it is consumed, since outbound() is a view of the session's own queue.
  std::vector<std::uint8_t> out(s.outbound().begin(), s.outbound().end());
  s.consume_outbound(out.size());
  return out;
}

TEST(Yamux, HeaderLayout) {
  // Reads as version 00, type 01, flags 0001, stream 00000001, length 00000000, with the numbers
  // in big-endian order.
  EXPECT_EQ(crypto::to_hex(frame(FrameType::WindowUpdate, yamux::flags::SYN, 1, 0)),
            "000100010000000100000000");
  // The flags 000c are FIN (4) and RST (8) together. The span points into a temporary vector,
  // which lives until decode() has returned.
  const auto h =
      yamux::Header::decode(std::span<const std::uint8_t, 12>(hex("0000000c000000030000ffff").data(), 12));
  EXPECT_EQ(h.type, FrameType::Data);
  EXPECT_EQ(h.flags, yamux::flags::FIN | yamux::flags::RST);
  EXPECT_EQ(h.stream_id, 3u);
  EXPECT_EQ(h.length, 0xffffu);
}

TEST(Yamux, StreamOpensCarriesDataBothWaysAndHalfCloses) {
  yamux::Session client(yamux::Side::Client);
  yamux::Session server(yamux::Side::Server);
  const auto id = client.open();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(*id, 1u);  // the client's streams are odd
  // The SYN is queued by open() itself, before there is data to send.
  EXPECT_EQ(crypto::to_hex(client.outbound()), "000100010000000100000000");
  const std::vector<std::uint8_t> hello{'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(client.write(*id, hello), 5u);
  // Closes the writing half behind data still queued; the server must get the five bytes and the
  // close, and can still write back.
  client.close_write(*id);
  pump(client, server);

  const auto inbound = server.accept();
  ASSERT_EQ(inbound, id);
  std::vector<std::uint8_t> buffer(16);
  ASSERT_EQ(server.read(*inbound, buffer), 5u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 5), hello);
  EXPECT_TRUE(server.state(*inbound)->remote_closed);

  EXPECT_EQ(server.write(*inbound, hello), 5u);
  server.close_write(*inbound);
  pump(client, server);
  EXPECT_EQ(client.read(*id, buffer), 5u);
  EXPECT_TRUE(client.state(*id)->remote_closed);

  // Both halves closed and both owners gone: the stream is forgotten on each side.
  client.release(*id);
  server.release(*inbound);
  EXPECT_EQ(client.stream_count(), 0u);
  EXPECT_EQ(server.stream_count(), 0u);
  EXPECT_TRUE(drain(client).empty()) << "no reset for a stream that ended cleanly";
}

TEST(Yamux, WindowIsGivenBackAsTheReaderConsumes) {
  yamux::Session client(yamux::Side::Client);
  yamux::Session server(yamux::Side::Server);
  const auto id = *client.open();
  // 1000 bytes more than the window, so write() takes just the window's worth and says so in its
  // result; the rest stays with the caller.
  const std::vector<std::uint8_t> data(yamux::INITIAL_WINDOW + 1000, 0xab);
  // Only one window goes out before the reader reads.
  EXPECT_EQ(client.write(id, data), yamux::INITIAL_WINDOW);
  EXPECT_EQ(client.state(id)->send_window, 0u);
  pump(client, server);
  const auto inbound = *server.accept();
  EXPECT_EQ(server.state(inbound)->readable, yamux::INITIAL_WINDOW);

  // One byte short of half of 256 KiB, that is 131071. The single byte read next makes 131072, or
  // 0x00020000, the length in the update.
  std::vector<std::uint8_t> buffer(yamux::INITIAL_WINDOW / 2 - 1);
  server.read(inbound, buffer);
  EXPECT_TRUE(drain(server).empty()) << "no update before half the window is read";
  std::vector<std::uint8_t> one(1);
  server.read(inbound, one);
  EXPECT_EQ(crypto::to_hex(drain(server)), "000100000000000100020000");  // update of 128 KiB
  EXPECT_EQ(server.peak_unread(), yamux::INITIAL_WINDOW);
}

TEST(Yamux, APeerWritingPastTheWindowLosesTheSession) {
  yamux::Session server(yamux::Side::Server);
  auto input = frame(FrameType::WindowUpdate, yamux::flags::SYN, 1, 0);
  // The stream was opened by the frame before it and has its full initial window, so this length
  // is a single byte too many.
  const auto data = frame(FrameType::Data, 0, 1, yamux::INITIAL_WINDOW + 1);
  input.insert(input.end(), data.begin(), data.end());
  // Only the header is sent: the length alone condemns it, before any payload is taken.
  const auto result = server.receive(input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, libp2p::ErrorKind::Muxer);
  EXPECT_TRUE(server.failed());
  const auto out = drain(server);
  ASSERT_GE(out.size(), 12u);
  // Compares just the last frame, as the session may have queued others before it.
  EXPECT_EQ(crypto::to_hex(std::span(out).last(12)), "000300000000000000000001");  // go-away, protocol error
  EXPECT_TRUE(server.state(1)->reset);
  // A correct ping is refused too: a failed session takes no more input.
  EXPECT_FALSE(server.receive(frame(FrameType::Ping, yamux::flags::SYN, 0, 1)).has_value());
}

TEST(Yamux, ProtocolViolations) {
  // Each input breaks one rule. The first is otherwise a proper ping, and the last would be a
  // proper opening with an odd id.
  const std::pair<std::string_view, std::vector<std::uint8_t>> cases[] = {
      {"version 1", hex("010200010000000000000001")},
      {"unknown type", hex("000400000000000100000000")},
      {"stream 0 data", frame(FrameType::Data, 0, 0, 0)},
      {"SYN with the server's parity from the client",
       frame(FrameType::WindowUpdate, yamux::flags::SYN, 2, 0)},
  };
  for (const auto& [what, input] : cases) {
    yamux::Session server(yamux::Side::Server);
    EXPECT_FALSE(server.receive(input).has_value()) << what;
  }
  // A stream id used twice, and window updates that overflow.
  yamux::Session server(yamux::Side::Server);
  ASSERT_TRUE(server.receive(frame(FrameType::WindowUpdate, yamux::flags::SYN, 3, 0)).has_value());
  // Stream 1 was never used, but it comes after 3: the ids a peer opens have to go up.
  EXPECT_FALSE(server.receive(frame(FrameType::WindowUpdate, yamux::flags::SYN, 1, 0)).has_value());
  yamux::Session other(yamux::Side::Server);
  ASSERT_TRUE(other.receive(frame(FrameType::WindowUpdate, yamux::flags::SYN, 1, 0)).has_value());
  // The stream already has a send window, so adding 0xffffffff goes past what 32 bits can hold.
  EXPECT_FALSE(other.receive(frame(FrameType::WindowUpdate, 0, 1, 0xffffffffu)).has_value());
}

TEST(Yamux, PingsAreAnsweredAndGoAwayStopsNewStreams) {
  yamux::Session client(yamux::Side::Client);
  // A ping with SYN and the value 0x2a. The answer swaps SYN (1) for ACK (2) and returns the same
  // value.
  ASSERT_TRUE(client.receive(hex("00020001000000000000002a")).has_value());
  EXPECT_EQ(crypto::to_hex(drain(client)), "00020002000000000000002a");
  ASSERT_TRUE(client.receive(hex("000200020000000000000007")).has_value());  // a reply: nothing to answer
  EXPECT_TRUE(drain(client).empty());

  const auto open_before = *client.open();
  // Clears the SYN of the new stream from the queue.
  drain(client);
  ASSERT_TRUE(client.receive(frame(FrameType::GoAway, 0, 0, yamux::GO_AWAY_NORMAL)).has_value());
  EXPECT_TRUE(client.remote_went_away());
  EXPECT_FALSE(client.open().has_value());
  EXPECT_EQ(client.write(open_before, std::vector<std::uint8_t>{1, 2}), 2u) << "open streams go on";

  yamux::Session server(yamux::Side::Server);
  server.go_away();
  EXPECT_EQ(crypto::to_hex(drain(server)), "000300000000000000000000");
  // Receiving succeeds although the stream is turned away: after a go-away, a late opening costs
  // the peer that stream and not the session.
  ASSERT_TRUE(server.receive(frame(FrameType::WindowUpdate, yamux::flags::SYN, 1, 0)).has_value());
  EXPECT_FALSE(server.accept().has_value());
  EXPECT_EQ(crypto::to_hex(drain(server)), "000100080000000100000000");  // refused with RST
}

TEST(Yamux, ResetDropsDataAndLimitsBoundInboundStreams) {
  yamux::Session client(yamux::Side::Client);
  yamux::Session server(yamux::Side::Server);
  const auto id = *client.open();
  client.write(id, std::vector<std::uint8_t>(100, 1));
  pump(client, server);
  const auto inbound = *server.accept();
  // The server has accepted the stream but read nothing, so the reset must discard the 100 bytes
  // waiting there.
  client.reset(id);
  pump(client, server);
  EXPECT_TRUE(server.state(inbound)->reset);
  EXPECT_EQ(server.state(inbound)->readable, 0u);
  std::vector<std::uint8_t> buffer(8);
  EXPECT_EQ(server.read(inbound, buffer), 0u);

  // Data for a stream already forgotten is read past and dropped.
  client.release(id);
  EXPECT_TRUE(client.receive(frame(FrameType::Data, 0, id, 0)).has_value());
  // The three payload bytes have to be skipped along with the header, or they would be taken for
  // the start of the next frame.
  auto late = frame(FrameType::Data, 0, id, 3);
  late.insert(late.end(), {1, 2, 3});
  EXPECT_TRUE(client.receive(late).has_value());

  yamux::Config small;
  // Nobody calls accept() here, so streams 1 and 3 fill the allowance and 5 is answered with RST,
  // while the session goes on.
  small.max_unaccepted = 2;
  yamux::Session limited(yamux::Side::Server, small);
  for (std::uint32_t sid : {1u, 3u, 5u}) {
    ASSERT_TRUE(limited.receive(frame(FrameType::WindowUpdate, yamux::flags::SYN, sid, 0)).has_value());
  }
  const auto out = drain(limited);
  EXPECT_EQ(crypto::to_hex(std::span(out).last(12)), "000100080000000500000000");  // the third is refused
}

TEST(Yamux, FramesSplitAtEveryByteReassemble) {
  yamux::Session client(yamux::Side::Client);
  yamux::Session server(yamux::Side::Server);
  const auto id = *client.open();
  std::vector<std::uint8_t> data(40000);
  // The pattern repeats only after 256 bytes, so a lost, doubled or shifted byte shows in the
  // comparison. 40000 bytes fit in one window, so write() takes them all.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
  client.write(id, data);
  const auto wire = drain(client);
  // One byte a call, so headers and payload are both cut at each position and the session must
  // keep its place between calls.
  for (std::uint8_t b : wire) ASSERT_TRUE(server.receive({&b, 1}).has_value());
  const auto inbound = *server.accept();
  std::vector<std::uint8_t> got(data.size());
  ASSERT_EQ(server.read(inbound, got), data.size());
  EXPECT_EQ(got, data);
}

}  // namespace

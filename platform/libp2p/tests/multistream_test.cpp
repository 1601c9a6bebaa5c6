/*
 * Drives the listener and dialer state machines of protocol negotiation with byte buffers, without
 * any network. Each side is started, which gives its opening bytes, and is then fed input; a step
 * returns what to send, the agreed protocol once there is one, and the bytes that belong to that
 * protocol. The tests also split and join messages at awkward places, because a stream keeps no
 * message borders. Bad input must surface as a negotiation error.
 */
#include "libp2p/multistream.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"

namespace {

namespace ms = libp2p::multistream;

std::vector<std::uint8_t> bytes(std::string_view text) {
  return {text.begin(), text.end()};
}
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool supports_echo(std::string_view p) {
  return p == "/echo/1.0.0";
}

TEST(Multistream, MessagesOnTheWire) {
  // The length counts the newline: 18 characters plus one is 19, or 0x13.
  EXPECT_EQ(crypto::to_hex(ms::message(ms::PROTOCOL_ID)),
            "13" + crypto::to_hex(bytes("/multistream/1.0.0\n")));
  EXPECT_EQ(crypto::to_hex(ms::message("na")), "036e610a");
  // A 200-byte protocol id takes a two-byte length.
  const auto long_message = ms::message(std::string(200, 'x'));
  // With the newline the length is 201, whose low seven bits 0x49 get the continuation bit and
  // become c9, followed by 01.
  EXPECT_EQ(crypto::to_hex(std::span(long_message).first(2)), "c901");
}

TEST(Multistream, ListenerAnswersNaThenTakesAProposalWithItsFirstData) {
  ms::Listener listener(supports_echo);
  EXPECT_EQ(listener.start(), ms::message(ms::PROTOCOL_ID));

  auto step = listener.receive(concat(ms::message(ms::PROTOCOL_ID), ms::message("/unknown/1")));
  ASSERT_TRUE(step.has_value());
  // Just the refusal goes out here, as start() already returned the header.
  EXPECT_EQ(crypto::to_hex(step->send), "036e610a");
  EXPECT_FALSE(step->protocol.has_value());

  // The proposal and the protocol's first bytes arrive together, split mid-message.
  const auto rest = concat(ms::message("/echo/1.0.0"), bytes("hello"));
  // Four bytes are the length and the first three characters, so the listener must keep them and
  // has nothing to answer yet.
  step = listener.receive(std::span(rest).first(4));
  ASSERT_TRUE(step.has_value());
  EXPECT_TRUE(step->send.empty());
  step = listener.receive(std::span(rest).subspan(4));
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->send, ms::message("/echo/1.0.0"));
  EXPECT_EQ(step->protocol, "/echo/1.0.0");
  // Bytes after the accepted proposal are handed back unread; losing them would cut the start of
  // the protocol's own data.
  EXPECT_EQ(step->leftover, bytes("hello"));
}

TEST(Multistream, DialerFallsBackThroughItsProposals) {
  ms::Dialer dialer({"/new/2.0.0", "/echo/1.0.0"});
  // The dialer sends its first proposal along with the header, without waiting for the listener's
  // header.
  EXPECT_EQ(dialer.start(), concat(ms::message(ms::PROTOCOL_ID), ms::message("/new/2.0.0")));
  auto step = dialer.receive(concat(ms::message(ms::PROTOCOL_ID), ms::message("na")));
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->send, ms::message("/echo/1.0.0"));
  step = dialer.receive(concat(ms::message("/echo/1.0.0"), bytes("data")));
  ASSERT_TRUE(step.has_value());
  EXPECT_EQ(step->protocol, "/echo/1.0.0");
  EXPECT_EQ(step->leftover, bytes("data"));

  ms::Dialer refused({"/only/1"});
  refused.start();
  const auto failed = refused.receive(concat(ms::message(ms::PROTOCOL_ID), ms::message("na")));
  // With no proposal left to fall back on, the refusal becomes an error instead of another step.
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, libp2p::ErrorKind::Negotiation);
}

TEST(Multistream, MalformedOrHostileInputFails) {
  // The second case has a correct length of 5 but ends in 'e'. The third announces 65535 bytes and
  // supplies none, so the length alone has to cause the failure.
  const std::vector<std::uint8_t> cases[] = {
      ms::message("/other-select/1.0.0"),  // not the multistream header
      {0x05, 'a', 'b', 'c', 'd', 'e'},     // no newline
      {0xff, 0xff, 0x03},                  // a length far above the limit, before any buffering
      {0x81, 0x08},                        // 1025 bytes: just above the limit
      {0x00},                              // empty message
  };
  for (const auto& input : cases) {
    // Negotiation state lives in the listener, so every case needs a fresh one.
    ms::Listener listener(supports_echo);
    listener.start();
    const auto step = listener.receive(input);
    ASSERT_FALSE(step.has_value()) << crypto::to_hex(input);
    EXPECT_EQ(step.error().kind, libp2p::ErrorKind::Negotiation);
  }
  // A peer that keeps proposing what is refused is dropped.
  ms::Listener listener(supports_echo);
  auto input = ms::message(ms::PROTOCOL_ID);
  // The loop includes its upper bound and so adds MAX_PROPOSALS + 1 refused proposals, all
  // delivered in a single receive call.
  for (std::size_t i = 0; i <= ms::MAX_PROPOSALS; ++i) input = concat(input, ms::message("/nope"));
  EXPECT_FALSE(listener.receive(input).has_value());
}

}  // namespace

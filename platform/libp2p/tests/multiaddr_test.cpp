/*
 * Converts multiaddresses between text and binary and checks that both forms describe the same
 * value. Table-driven tests cover the round trip, alternative spellings that are rewritten to one
 * canonical text, and the error kind for bad text or bad bytes. The last test takes the trailing
 * peer id off an address and puts it back. The tables pair each input with its expected result, so
 * a new protocol or rule is mostly a matter of new rows.
 */
#include "libp2p/multiaddr.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"

namespace {

using Kind = libp2p::MultiaddrError::Kind;

// The result is dereferenced unchecked, so callers must pass valid hex without spaces.
std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

// Must stay the text form of the multihash inside PEER_BYTES, since the round-trip cases pair the
// two.
constexpr std::string_view PEER = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";
// varint 421, length 38, the identity multihash of that peer.
constexpr std::string_view PEER_BYTES =
    "a50326"
    "0024080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e";

TEST(Multiaddr, TextAndBytesConvertIntoEachOther) {
  // Each component is a varint code followed by its value. Udp is 273, written 91 02, and port
  // 1234 follows in big-endian order as 04d2. Addresses and ports have a fixed size and no length,
  // while names and peer ids carry a varint length first, such as 0b = 11 for "example.com". The
  // circuit component has a code and no value.
  const std::pair<std::string, std::string> cases[] = {
      {"/ip4/127.0.0.1/udp/1234", "047f000001910204d2"},
      {"/ip4/0.0.0.0/tcp/0", "04000000000600 00"},
      {"/ip6/::1/tcp/4001", "2900000000000000000000000000000001060fa1"},
      {"/ip6/2001:db8::ff00:42:8329/tcp/80", "2920010db8000000000000ff0000428329060050"},
      {"/dns4/example.com/tcp/443", "360b6578616d706c652e636f6d0601bb"},
      {"/dns/localhost/tcp/1", "35096c6f63616c686f7374060001"},
      {"/dns6/a.b/udp/53",
       "3703612e62910200"
       "35"},
      {"/dnsaddr/bootstrap.libp2p.io", "3813626f6f7473747261702e6c69627032702e696f"},
      {"/ip4/1.2.3.4/tcp/4001/p2p/" + std::string(PEER), "040102030406 0fa1" + std::string(PEER_BYTES)},
      {"/ip4/1.2.3.4/tcp/4001/p2p/" + std::string(PEER) + "/p2p-circuit/p2p/" + std::string(PEER),
       "0401020304060fa1" + std::string(PEER_BYTES) + "a202" + std::string(PEER_BYTES)},
      {"/p2p-circuit", "a202"},
  };
  // The pair is copied, not bound by reference, because the hex text is edited in the next step.
  for (auto [text, bytes_hex] : cases) {
    std::erase(bytes_hex, ' ');
    const auto parsed = libp2p::Multiaddr::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text << ": " << parsed.error().to_string();
    EXPECT_EQ(crypto::to_hex(parsed->to_bytes()), bytes_hex) << text;
    const auto decoded = libp2p::Multiaddr::from_bytes(hex(bytes_hex));
    ASSERT_TRUE(decoded.has_value()) << bytes_hex << ": " << decoded.error().to_string();
    EXPECT_EQ(decoded->to_string(), text);
    // Compares the values as well as their printed forms, so parsing and decoding must build equal
    // objects.
    EXPECT_EQ(*decoded, *parsed);
  }
}

TEST(Multiaddr, TextForms) {
  // Input on the left, canonical output on the right: the older peer prefix is renamed, the IPv6
  // address is shortened and a trailing slash is dropped.
  const std::pair<std::string_view, std::string_view> aliases[] = {
      {"/ipfs/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq",
       "/p2p/12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq"},
      {"/ip6/0:0:0:0:0:0:0:1/tcp/1", "/ip6/::1/tcp/1"},
      {"/ip4/10.0.0.1/tcp/80/", "/ip4/10.0.0.1/tcp/80"},
  };
  for (const auto& [text, canonical] : aliases) {
    const auto parsed = libp2p::Multiaddr::parse(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(parsed->to_string(), canonical);
  }
}

TEST(Multiaddr, RefusesBadText) {
  // Port 65536 is one above the 16-bit range, and signs and hex prefixes are refused although some
  // number parsers take them. A doubled slash or a lone "/" leaves an empty protocol name, so
  // those count as unknown protocols, not as missing values.
  const std::pair<std::string_view, Kind> cases[] = {
      {"", Kind::NotAbsolute},
      {"ip4/1.2.3.4", Kind::NotAbsolute},
      {"/quic/1", Kind::UnknownProtocol},
      {"/ip4/1.2.3.4/tcp/1/ws", Kind::UnknownProtocol},
      {"/ip4", Kind::MissingValue},
      {"/ip4/1.2.3.4/tcp", Kind::MissingValue},
      {"/ip4/1.2.3", Kind::BadValue},
      {"/ip4/256.1.1.1", Kind::BadValue},
      {"/ip6/1.2.3.4", Kind::BadValue},
      {"/tcp/65536", Kind::BadValue},
      {"/tcp/-1", Kind::BadValue},
      {"/tcp/+1", Kind::BadValue},
      {"/tcp/0x10", Kind::BadValue},
      {"/p2p/notapeer", Kind::BadValue},
      {"//ip4/1.2.3.4", Kind::UnknownProtocol},
      {"/", Kind::UnknownProtocol},
  };
  for (const auto& [text, kind] : cases) {
    const auto parsed = libp2p::Multiaddr::parse(text);
    // Stops the test here on an unexpected success, since the next line reads the error.
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(parsed.error().kind, kind) << text << ": " << parsed.error().to_string();
  }
  EXPECT_EQ(libp2p::Multiaddr::parse("/quic/1").error().to_string(),
            "protocolo de dirección desconocido: quic");
}

TEST(Multiaddr, RefusesTruncatedBytesAndUnknownCodes) {
  // In the huge-length row, ff ff ff ff 0f is 4294967295 while one byte follows. 80 00 spells the
  // value 0 in two bytes where one is enough, so it is refused as a bad value before the code is
  // looked up. The p2p row has a consistent length of 2, so its fault lies in the content.
  const std::pair<std::string_view, Kind> cases[] = {
      {"047f0000", Kind::Truncated},      // ip4 needs 4 bytes
      {"047f00000106", Kind::Truncated},  // tcp without its port
      {"0601", Kind::Truncated},
      {"91", Kind::Truncated},                  // a code cut inside its varint
      {"360b6578616d706c65", Kind::Truncated},  // dns4 name shorter than its length
      {"36ffffffff0f61", Kind::Truncated},      // a huge length, refused before any copy
      {"a503020012", Kind::BadValue},           // p2p value that is no peer id
      {"3600", Kind::BadValue},                 // empty host name
      {"01", Kind::UnknownProtocol},
      {"cc03", Kind::UnknownProtocol},            // 460: quic
      {"047f000001dd03", Kind::UnknownProtocol},  // ws after a valid address
      {"8000", Kind::BadValue},                   // non-minimal code
  };
  for (const auto& [bytes, kind] : cases) {
    const auto decoded = libp2p::Multiaddr::from_bytes(hex(bytes));
    ASSERT_FALSE(decoded.has_value()) << bytes;
    EXPECT_EQ(decoded.error().kind, kind) << bytes << ": " << decoded.error().to_string();
  }
}

TEST(Multiaddr, PeerIdAtTheEnd) {
  const auto with_peer = libp2p::Multiaddr::parse("/ip4/1.2.3.4/tcp/1/p2p/" + std::string(PEER));
  ASSERT_TRUE(with_peer.has_value());
  ASSERT_TRUE(with_peer->peer_id().has_value());
  EXPECT_EQ(with_peer->peer_id()->to_string(), PEER);
  EXPECT_EQ(with_peer->without_peer_id().to_string(), "/ip4/1.2.3.4/tcp/1");
  // Adding the id back must give an equal address, which shows that removal took off the last
  // component and nothing else.
  EXPECT_EQ(with_peer->without_peer_id().with(libp2p::Component::p2p(*with_peer->peer_id())), *with_peer);
  EXPECT_FALSE(with_peer->without_peer_id().peer_id().has_value());
}

}  // namespace

/*
 * Checks the mDNS discovery codec from both sides: packets laid out byte by byte are decoded, and
 * messages built by the library are encoded and then compared or read back. Packets grow by
 * appending, so the offsets that compression pointers use depend on the order in which the pieces
 * go in. Decoded messages are then handed to the functions that recognise a peer query or extract
 * peers from an answer. The later tests cover refusals: malformed packets, pointer chains beyond
 * the jump limit and names that cannot be written as labels.
 */
#include "libp2p/mdns_message.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/random.hpp"

namespace {
using namespace libp2p;
using namespace libp2p::mdns;

using Bytes = std::vector<std::uint8_t>;

void append(Bytes& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// The fixed seed makes the id the same on every call and in every run.
PeerId some_peer() {
  crypto::SeededRandom random(59);
  return PeerId::from_ed25519(crypto::Ed25519KeyPair::generate(random).public_key());
}

// "_p2p._udp.local" written out in labels.
Bytes service_labels() {
  // The braces make a vector of one byte with value 4, the length of the first label; parentheses
  // would make four zero bytes.
  Bytes out{4};
  append(out, "_p2p");
  out.push_back(4);
  append(out, "_udp");
  out.push_back(5);
  append(out, "local");
  // The empty root label ends the name, which takes 5 + 5 + 6 + 1 = 17 bytes.
  out.push_back(0);
  return out;
}

TEST(MdnsMessage, QueryIsOnePtrQuestionForTheServiceName) {
  // The 12-byte header holds the id, the flags and four 16-bit counts; here just the question
  // count is 1.
  Bytes expected = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
  const auto labels = service_labels();
  expected.insert(expected.end(), labels.begin(), labels.end());
  // Type 12 is PTR and class 1 is IN.
  expected.insert(expected.end(), {0x00, 0x0c, 0x00, 0x01});

  auto bytes = encode(peers_query());
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, expected);
  auto back = decode(expected);
  ASSERT_TRUE(back.has_value()) << back.error().to_string();
  EXPECT_TRUE(asks_for_peers(*back));
  // A question with the unicast-answer bit asks just the same.
  expected[expected.size() - 2] = 0x80;
  // The class fills the last two bytes, so the change above hit its high byte and made 0x0001 into
  // 0x8001.
  EXPECT_TRUE(asks_for_peers(*decode(expected)));
}

// An answer as other responders write it: the PTR target and the TXT owner
// compressed with pointers, the TXT class with the cache-flush bit.
TEST(MdnsMessage, CompressedAnswerNamesThePeerAndItsAddress) {
  const auto peer = some_peer();
  const std::string text = "dnsaddr=/ip4/198.51.100.7/tcp/4001/p2p/" + peer.to_string();
  // Flags 0x8400 mark an authoritative response; the counts announce one answer and one additional
  // record.
  Bytes packet = {0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 1};
  const auto labels = service_labels();  // at offset 12
  packet.insert(packet.end(), labels.begin(), labels.end());
  // PTR, class IN, a TTL of 0x168 = 360 seconds and 6 bytes of data: four for the label "abc" and
  // two for the pointer.
  packet.insert(packet.end(), {0x00, 0x0c, 0x00, 0x01, 0x00, 0x00, 0x01, 0x68, 0x00, 0x06});
  // Taken before the target is written, because the TXT owner name must point at its first byte:
  // 12 + 17 + 10 = 39.
  const auto target = packet.size();  // 39
  packet.push_back(3);
  append(packet, "abc");
  // The top two bits mark a pointer and the rest is offset 12, so the target continues with the
  // service name.
  packet.insert(packet.end(), {0xc0, 0x0c});
  // The owner is a pointer to the PTR target, followed by type 16 (TXT), class 0x8001 and TTL 0x78
  // = 120. The data length is one more than the string length because it also counts the string's
  // own length byte.
  packet.insert(packet.end(),
                {0xc0, static_cast<std::uint8_t>(target), 0x00, 0x10, 0x80, 0x01, 0x00, 0x00, 0x00, 0x78,
                 0x00, static_cast<std::uint8_t>(text.size() + 1), static_cast<std::uint8_t>(text.size())});
  append(packet, text);

  auto message = decode(packet);
  ASSERT_TRUE(message.has_value()) << message.error().to_string();
  ASSERT_EQ(message->answers.size(), 1u);
  EXPECT_EQ(message->answers[0].target, "abc._p2p._udp.local");
  const auto found = peers_in(*message);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].peer, peer);
  EXPECT_EQ(found[0].address.to_string(), "/ip4/198.51.100.7/tcp/4001");
  // The lifetime comes from the TXT record (120), not from the PTR record (360).
  EXPECT_EQ(found[0].ttl, 120u);
}

TEST(MdnsMessage, OwnAnswerReadsBackWithEveryAddress) {
  const auto peer = some_peer();
  const std::vector<Multiaddr> addresses = {*Multiaddr::parse("/ip4/198.51.100.1/tcp/4001"),
                                            *Multiaddr::parse("/ip4/127.0.0.1/tcp/4002")};
  const auto answer = peer_answer("k3j2", peer, addresses, 360);
  auto bytes = encode(answer);
  ASSERT_TRUE(bytes.has_value());
  auto back = decode(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_FALSE(asks_for_peers(*back));
  ASSERT_EQ(back->additionals.size(), 2u);
  EXPECT_EQ(back->additionals[0].texts.at(0), "dnsaddr=/ip4/198.51.100.1/tcp/4001/p2p/" + peer.to_string());
  const auto found = peers_in(*back);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].address, addresses[1]);
  EXPECT_EQ(found[1].ttl, 360u);
  // A TXT record under another name than the PTR target names nobody.
  back->additionals[0].name = "other._p2p._udp.local";
  EXPECT_EQ(peers_in(*back).size(), 1u);
}

TEST(MdnsMessage, MalformedPacketsAreRefused) {
  const auto labels = service_labels();
  auto with_header = [&](Bytes header, Bytes rest) {
    header.insert(header.end(), rest.begin(), rest.end());
    return header;
  };
  Bytes question = labels;
  question.insert(question.end(), {0x00, 0x0c, 0x00, 0x01});
  struct Case {
    const char* what;
    Bytes packet;
  };
  // Names here start at offset 12, right after the header. The forward pointer aims at offset 14,
  // where a zero byte would read as a valid empty name, so its direction alone makes it wrong. The
  // length 40 has 7 bytes after it, and 0x41 has the top bits 01, which mean neither a plain label
  // nor a pointer. The last case puts a string of length 5 in a record with 2 bytes of data.
  const Case cases[] = {
      {"shorter than a header", {0, 0, 0, 0, 0, 1}},
      {"more questions than bytes", with_header({0, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0}, question)},
      {"records counted but absent", with_header({0, 0, 0x84, 0, 0, 1, 0, 1, 0, 0, 0, 0}, question)},
      {"pointer to itself", with_header({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0xc0, 12, 0, 12, 0, 1})},
      {"pointer forwards", with_header({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0xc0, 14, 0, 0, 0, 12, 0, 1})},
      {"label past the end",
       with_header({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {40, 'a', 'b', 0, 0, 12, 0, 1})},
      {"reserved label kind", with_header({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, {0x41, 'a', 0, 0, 12, 0, 1})},
      {"record data past the end", with_header({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0},
                                               {0, 0, 16, 0, 1, 0, 0, 0, 9, 0, 40, 3, 'a', 'b'})},
      {"text past its record", with_header({0, 0, 0x84, 0, 0, 0, 0, 1, 0, 0, 0, 0},
                                           {0, 0, 16, 0, 1, 0, 0, 0, 9, 0, 2, 5, 'a', 'b', 'c'})},
  };
  for (const auto& c : cases) {
    auto message = decode(c.packet);
    EXPECT_FALSE(message.has_value()) << c.what;
  }
}

// A chain of pointers, each one step back, kept in the opaque data of an
// address record; a second record's name enters the chain at its end.
TEST(MdnsMessage, LongPointerChainsAreRefused) {
  auto chain = [](int pointers) {
    // The rows do not follow the fields. After the 12-byte header comes the name "a" at offset 12,
    // then type A, class IN, a zero TTL and the data length, two bytes per pointer. The pointers
    // therefore start at offset 25, and their one-byte offsets hold only while the targets stay
    // below 256.
    Bytes packet = {0, 0, 0x84, 0,   0,
                    0, 0, 2,    0,   0,
                    0, 0, 1,    'a', 0,
                    0, 1, 0,    1,   0,
                    0, 0, 0,    0,   static_cast<std::uint8_t>(2 * pointers)};
    std::size_t previous = 12;
    for (int i = 0; i < pointers; ++i) {
      const auto here = packet.size();
      packet.insert(packet.end(), {0xc0, static_cast<std::uint8_t>(previous)});
      previous = here;
    }
    // This owner name is itself a pointer, so reading it takes pointers + 1 jumps. That is why
    // MAX_JUMPS - 1 still decodes below and MAX_JUMPS does not.
    packet.insert(packet.end(), {0xc0, static_cast<std::uint8_t>(previous), 0, 1, 0, 1, 0, 0, 0, 0, 0, 0});
    return packet;
  };
  auto within = decode(chain(MAX_JUMPS - 1));
  ASSERT_TRUE(within.has_value()) << within.error().to_string();
  EXPECT_EQ(within->answers.at(1).name, "a");
  EXPECT_FALSE(decode(chain(MAX_JUMPS)).has_value());
}

TEST(MdnsMessage, OverlongNamesAreNotWritten) {
  Message m = peers_query();
  // A label holds at most 63 bytes; 64 would set one of the top bits that tell labels from
  // pointers.
  m.questions[0].name = std::string(64, 'a') + ".local";
  EXPECT_FALSE(encode(m).has_value());
  // An empty label would be written as a zero byte and end the name early.
  m.questions[0].name = "a..local";
  EXPECT_FALSE(encode(m).has_value());
}

}  // namespace

// The DHT's and identify's wire messages against hand-written bytes, and the
// bounds of the record store.

#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "libp2p/identify.hpp"
#include "libp2p/kad_message.hpp"
#include "libp2p/kad_store.hpp"

namespace {

using namespace libp2p;
using namespace std::chrono_literals;

// The result is dereferenced at once, so the text must be well-formed hex; inputs meant to fail
// are malformed as messages, not as hex.
std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

Multiaddr address(const std::string& text) {
  return *Multiaddr::parse(text);
}

TEST(KadMessage, MatchesHandWrittenBytesBothWays) {
  // /ip4/127.0.0.1/tcp/1 is 04 7f000001 06 0001.
  const kad::WirePeer provider{{0x00, 0x01}, {hex("047f000001060001")}, kad::ConnectionType::Connected};
  // Each tag byte is field number * 8 + wire type: 12 is field 2 (the key) with a length, 42 is
  // field 8 (first peer list), 4a is field 9 (second). The length 10 is hex for 16: 4 bytes of id,
  // 10 of address and 2 of connection type. Type 0 is still written, as 0800, while a zero cluster
  // level and an empty record time leave no bytes.
  const std::vector<std::pair<kad::Message, std::string>> cases = {
      {{kad::MessageType::FindNode, 0, {'a', 'b'}, std::nullopt, {}, {}},
       "0804"
       "12026162"},
      {{kad::MessageType::GetProviders, 0, {'k'}, std::nullopt, {}, {provider}},
       "0803"
       "12016b"
       "4a10"
       "0a020001"
       "1208047f000001060001"
       "1801"},
      {{kad::MessageType::PutValue, 0, {'k'}, kad::WireRecord{{'k'}, {'v'}, {}}, {}, {}},
       "0800"
       "12016b"
       "1a06"
       "0a016b"
       "120176"},
      {{kad::MessageType::FindNode, 0, {}, std::nullopt, {provider}, {}},
       "0804"
       "4210"
       "0a020001"
       "1208047f000001060001"
       "1801"},
  };
  // Comparing whole messages after decoding also catches a field that lands in the wrong list.
  for (const auto& [message, bytes] : cases) {
    EXPECT_EQ(crypto::to_hex(kad::encode(message)), bytes);
    EXPECT_EQ(kad::decode(hex(bytes)), message) << bytes;
  }
}

TEST(KadMessage, ReadsWhatOthersMayWriteAndRefusesTheMalformed) {
  // An absent type is PUT_VALUE; unknown fields (here 7) and a cluster level are skipped.
  const auto loose =
      kad::decode(hex("12016b"
                      "3a0178"
                      "5001"));
  ASSERT_TRUE(loose.has_value());
  EXPECT_EQ(loose->type, kad::MessageType::PutValue);
  EXPECT_EQ(loose->key, std::vector<std::uint8_t>{'k'});
  // Tag 50 is field 10 as a varint, and its value is kept in the message, unlike field 7.
  EXPECT_EQ(loose->cluster_level, 1);
  // In order: a type past the last known one, a key claiming 5 bytes with 1 present, a provider
  // claiming 3 bytes with 2 present, and a tag with no value.
  for (const char* bad : {"0806", "12056b",
                          "4a03"
                          "0a05",
                          "08"}) {
    EXPECT_FALSE(kad::decode(hex(bad)).has_value()) << bad;
  }
}

TEST(IdentifyMessage, FieldsInNumberOrderAndReadBack) {
  identify::Info info;
  info.listen_addrs = {address("/ip4/127.0.0.1/tcp/1")};
  info.protocols = {"/a"};
  info.observed_addr = address("/ip4/127.0.0.1/tcp/1");
  info.protocol_version = "/p";
  info.agent_version = "a";
  const std::string bytes =
      "1208047f000001060001"
      "1a022f61"
      "2208047f000001060001"
      "2a022f70"
      "320161";
  EXPECT_EQ(crypto::to_hex(identify::encode(info)), bytes);
  EXPECT_EQ(identify::decode(hex(bytes)), info);
  // An address of a protocol this node does not know is skipped, not fatal.
  const auto odd =
      identify::decode(hex("1203"
                           "a503"
                           "00"
                           "320161"));
  ASSERT_TRUE(odd.has_value());
  // The entry's length, 3, is enough to step over it, so decoding resumes at tag 32 and still
  // finds the agent version.
  EXPECT_TRUE(odd->listen_addrs.empty());
  EXPECT_EQ(odd->agent_version, "a");
}

class Store : public ::testing::Test {
 protected:
  // The seed fixes the key pair, so peer(1) names the same identity on every call and can be
  // compared across calls.
  static PeerId peer(std::uint8_t n) {
    crypto::SeededRandom random(n);
    return PeerId::from_ed25519(crypto::Ed25519KeyPair::generate(random).public_key());
  }
  static std::vector<std::uint8_t> key(int n) {
    const auto text = "key-" + std::to_string(n);
    return {text.begin(), text.end()};
  }
  // Counts from the fake clock's present, so the same argument gives a later expiry once the clock
  // has been advanced.
  auto later(std::chrono::hours h) { return clock.steady() + h; }

  env::FakeClock clock;
  // Small enough to reach by hand: 3 records, 3 provider keys, values of 4 bytes, 2 providers per
  // key and 2 addresses per provider.
  kad::StoreLimits limits{3, 4, 2, 3, 2};
  // Declared after the clock and limits because members are built in declaration order and this
  // one is built from both. peer(0) is the store's own identity.
  kad::MemoryStore store{peer(0), limits, clock};
};

TEST_F(Store, FullStoresRefuseUntilEntriesExpire) {
  // Keys 0 to 2 fill the store and keys 3 and 4 are refused, hence the discarded results.
  for (int i = 0; i < 5; ++i) (void)store.add_provider(key(i), {peer(1), {}, later(1h)});
  EXPECT_EQ(store.provider_key_count(), 3u);
  EXPECT_EQ(store.add_provider(key(9), {peer(1), {}, later(1h)}).error(), kad::StoreError::MaxProviderKeys);

  EXPECT_TRUE(store.add_provider(key(0), {peer(2), {}, later(1h)}).has_value());
  // The newcomer expires at the same moment as those listed, not later, so nobody gives way.
  EXPECT_EQ(store.add_provider(key(0), {peer(3), {}, later(1h)}).error(), kad::StoreError::MaxProviders);
  // The same provider again replaces its record.
  EXPECT_TRUE(store.add_provider(key(0), {peer(2), {}, later(5h)}).has_value());
  EXPECT_EQ(store.providers(key(0)).size(), 2u);

  for (int i = 0; i < 5; ++i) (void)store.put({key(i), {1}, later(1h)});
  EXPECT_EQ(store.record_count(), 3u);
  EXPECT_EQ(store.put({key(0), {1, 2, 3, 4, 5}, later(1h)}).error(), kad::StoreError::ValueTooLarge);

  // Everything set to expire after 1h is now gone; only peer(2) on key(0), renewed to 5h, remains.
  // That frees provider keys 1 and 2 and all three records, so key(9) fits in both.
  clock.advance(2h);
  EXPECT_EQ(store.get(key(0)), nullptr);
  const auto left = store.providers(key(0));
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].provider, peer(2));
  EXPECT_TRUE(store.add_provider(key(9), {peer(1), {}, later(1h)}).has_value());
  EXPECT_TRUE(store.put({key(9), {1}, later(1h)}).has_value());
  EXPECT_EQ(store.record_count(), 1u);
}

TEST_F(Store, AFullListGivesUpTheRecordExpiringFirstAndOwnRecordsCountAgainstNoCap) {
  ASSERT_TRUE(store.add_provider(key(0), {peer(1), {}, later(2h)}).has_value());
  ASSERT_TRUE(store.add_provider(key(0), {peer(2), {}, later(1h)}).has_value());
  // The list holds peer(1) until 2h and peer(2) until 1h; a newcomer lasting 3h pushes out
  // peer(2).
  EXPECT_TRUE(store.add_provider(key(0), {peer(3), {}, later(3h)}).has_value());
  std::vector<PeerId> listed;
  for (const auto& r : store.providers(key(0))) listed.push_back(r.provider);
  EXPECT_EQ(listed, (std::vector<PeerId>{peer(1), peer(3)}));
  // A newcomer expiring before everyone listed is the one that gives way.
  EXPECT_EQ(store.add_provider(key(0), {peer(4), {}, later(1h)}).error(), kad::StoreError::MaxProviders);

  // This node (peer 0) on a full list and past the key cap.
  for (int i = 1; i < 3; ++i) ASSERT_TRUE(store.add_provider(key(i), {peer(1), {}, later(1h)}).has_value());
  EXPECT_EQ(store.add_provider(key(9), {peer(1), {}, later(1h)}).error(), kad::StoreError::MaxProviderKeys);
  // The node's own record expires before both others, yet it is accepted and displaces neither,
  // giving three entries under a limit of two.
  EXPECT_TRUE(store.add_provider(key(0), {peer(0), {}, later(1h)}).has_value());
  EXPECT_TRUE(store.add_provider(key(9), {peer(0), {}, later(1h)}).has_value());
  EXPECT_EQ(store.providers(key(0)).size(), 3u);
  EXPECT_EQ(store.providers(key(0)).front().provider, peer(0));
  EXPECT_EQ(store.providers(key(9)).size(), 1u);
  EXPECT_EQ(store.provided(), (std::vector<std::vector<std::uint8_t>>{key(0), key(9)}));
  // Four keys have providers, but key(9) has only this node's own record and is left out of the
  // count.
  EXPECT_EQ(store.provider_key_count(), 3u);
}

TEST_F(Store, KeepsAFewAddressesPerProviderAndKnowsItsOwnKeys) {
  const std::vector<Multiaddr> many = {address("/ip4/127.0.0.1/tcp/1"), address("/ip4/127.0.0.1/tcp/2"),
                                       address("/ip4/127.0.0.1/tcp/3")};
  ASSERT_TRUE(store.add_provider(key(1), {peer(0), many, later(1h)}).has_value());
  ASSERT_TRUE(store.add_provider(key(2), {peer(1), {}, later(1h)}).has_value());
  EXPECT_EQ(store.providers(key(1)).at(0).addresses.size(), 2u);
  EXPECT_EQ(store.provided(), std::vector<std::vector<std::uint8_t>>{key(1)});
  store.remove_provider(key(1), peer(0));
  EXPECT_TRUE(store.provided().empty());
  // What remains is key(2), held by peer(1), which never appeared among the node's own keys.
  EXPECT_EQ(store.provider_key_count(), 1u);
}

}  // namespace

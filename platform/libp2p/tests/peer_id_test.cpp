#include "libp2p/peer_id.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"

namespace {

std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

// The Ed25519 test key of the peer-id reference: the private record holds the seed, then the public key.
constexpr std::string_view TEST_SEED = "7e0830617c4a7de83925dfb2694556b12936c477a0e1feb2e148ec9da60fee7d";
constexpr std::string_view TEST_PUBLIC_RECORD =
    "080112201ed1e8fae2c4a144b8be8fd4b47bf3d3b34b871c3cacf6010f0e42d474fce27e";
constexpr std::string_view TEST_PEER = "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3pq";

crypto::Ed25519KeyPair test_key() {
  std::array<std::uint8_t, 32> seed{};
  EXPECT_TRUE(crypto::from_hex_into(TEST_SEED, seed));
  return crypto::Ed25519KeyPair(seed);
}

TEST(PeerId, TheReferenceEd25519KeyGivesItsRecordAndId) {
  const auto key = test_key();
  const auto record = libp2p::PublicKey::ed25519(key.public_key());
  EXPECT_EQ(crypto::to_hex(record.encode()), TEST_PUBLIC_RECORD);

  const auto peer = libp2p::PeerId::from_ed25519(key.public_key());
  EXPECT_EQ(peer.to_string(), TEST_PEER);
  // The identity multihash: code 0, length 36, the record itself.
  EXPECT_EQ(crypto::to_hex(peer.bytes()), "0024" + std::string(TEST_PUBLIC_RECORD));
  EXPECT_EQ(peer.public_key(), record);

  const auto parsed = libp2p::PeerId::parse(TEST_PEER);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, peer);
}

TEST(PeerId, ParsesHashedIdsAndTheCidForm) {
  // A SHA-256 id as DHT replies carry them: it names a key but does not hold it.
  const auto hashed = libp2p::PeerId::parse("QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N");
  ASSERT_TRUE(hashed.has_value());
  EXPECT_EQ(hashed->bytes().size(), 34u);
  EXPECT_EQ(hashed->bytes()[0], 0x12);
  EXPECT_FALSE(hashed->public_key().has_value());
  EXPECT_EQ(hashed->to_string(), "QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5N");

  // The same id as a CID, as js-libp2p reads it.
  const auto cid = libp2p::PeerId::parse("bafzbeie5745rpv2m6tjyuugywy4d5ewrqgqqhfnf445he3omzpjbx5xqxe");
  ASSERT_TRUE(cid.has_value());
  EXPECT_EQ(*cid, *hashed);
  EXPECT_EQ(crypto::to_hex(cid->bytes()),
            "12209dff3b17d74cf4d38a50d8b6383e92d181a10395a5e73a726dcccbd21bf6f0b9");

  // The reference Ed25519 key's id in the CID form js-libp2p writes.
  const auto ed_cid =
      libp2p::PeerId::parse("bafzaajaiaejcahwr5d5ofrfbis4l5d6uwr57hu5tjodrypfm6yaq6dsc2r2pzyt6");
  ASSERT_TRUE(ed_cid.has_value());
  EXPECT_EQ(ed_cid->to_string(), TEST_PEER);
}

TEST(PeerId, RefusesWhatIsNotAPeerId) {
  const std::string_view texts[] = {
      "",
      "12D3KooWBtg3aaRMjxwedh83aGiUkwSxDwUZkzuJcfaqUmo7R3p",  // one character short
      "QmYyQSo1c1Ym7orWxLYvCrM2EmxFTANf8wXmmE7DWjhx5",        // digest too short
      "hello",
      "bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi",  // a CID, but not a libp2p key
      "12D3KooW0OIl",
  };
  for (auto text : texts) EXPECT_FALSE(libp2p::PeerId::parse(text).has_value()) << text;
  // An identity multihash must hold a key record; an unknown hash code is refused.
  EXPECT_EQ(libp2p::PeerId::from_bytes(hex("0003616263")).error(), libp2p::PeerIdError::BadMultihash);
  EXPECT_EQ(libp2p::PeerId::from_bytes(hex("1302abcd")).error(), libp2p::PeerIdError::BadMultihash);
}

TEST(PeerId, OtherKeyTypesDecodeButAreNotEd25519) {
  // The secp256k1 and ECDSA public records of the reference vectors.
  const auto secp = libp2p::PublicKey::decode(
      hex("08021221037777e994e452c21604f91de093ce415f5432f701dd8cd1a7a6fea0e630bfca99"));
  ASSERT_TRUE(secp.has_value());
  EXPECT_EQ(secp->type, libp2p::KeyType::Secp256k1);
  EXPECT_EQ(secp->as_ed25519().error(), libp2p::PeerIdError::UnsupportedKeyType);
  // 37 bytes: short enough to be kept whole.
  EXPECT_EQ(libp2p::PeerId::from_public_key(*secp).bytes()[0], 0x00);

  const auto ecdsa = libp2p::PublicKey::decode(
      hex("0803125b3059301306072a8648ce3d020106082a8648ce3d03010703420004de3d300fa36ae0e8f5d530899d83abab44ab"
          "f3161f162a4bc9"
          "01d8e6ecda020e8b6d5f8da30525e71d6851510c098e5c47c646a597fb4dcec034e9f77c409e62"));
  ASSERT_TRUE(ecdsa.has_value());
  EXPECT_EQ(ecdsa->type, libp2p::KeyType::Ecdsa);
  const auto hashed = libp2p::PeerId::from_public_key(*ecdsa);
  EXPECT_EQ(hashed.bytes()[0], 0x12);  // longer than 42 bytes: hashed
  EXPECT_TRUE(hashed.to_string().starts_with("Qm"));

  // Records: a missing field, an unknown type, an Ed25519 key of the wrong size.
  EXPECT_FALSE(libp2p::PublicKey::decode(hex("0801")).has_value());
  EXPECT_FALSE(libp2p::PublicKey::decode(hex("08091200")).has_value());
  const auto short_key = libp2p::PublicKey::decode(hex("08011203010203"));
  ASSERT_TRUE(short_key.has_value());
  EXPECT_EQ(short_key->as_ed25519().error(), libp2p::PeerIdError::BadEd25519Key);
}

}  // namespace

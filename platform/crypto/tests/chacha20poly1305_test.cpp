/*
 * Seals and opens one published message and compares the result with the published bytes, then
 * damages inputs one at a time and expects the matching error. A fixture struct supplies the key,
 * nonce, associated data and texts, so the vector, tampering and buffer tests start from the same
 * 114-byte message. The sealed form is the ciphertext with the 16-byte tag behind it, 130 bytes
 * here, and the size arithmetic below rests on that layout.
 */
#include "crypto/chacha20poly1305.hpp"

#include <gtest/gtest.h>

#include "crypto/bytes.hpp"
#include "crypto/hex.hpp"

namespace {

using Key = std::array<std::uint8_t, crypto::CHACHA20POLY1305_KEY_BYTES>;
using Nonce = std::array<std::uint8_t, crypto::CHACHA20POLY1305_NONCE_BYTES>;

// RFC 8439, section 2.8.2.
struct Rfc8439 {
  Key key{};
  Nonce nonce{};
  std::vector<std::uint8_t> aad = *crypto::from_hex("50515253c0c1c2c3c4c5c6c7");
  std::string_view plaintext =
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.";
  std::string_view ciphertext =
      "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
      "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
      "3ff4def08e4b7a9de576d26586cec64b6116";
  std::string_view tag = "1ae10b594f09e26a7e902ecbd0600691";

  // Fills the two arrays that have no literal above: the key counts up from 0x80 to 0x9f over its
  // 32 bytes, and the nonce is read from 24 hex digits into its 12 bytes.
  Rfc8439() {
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
    crypto::from_hex_into("070000004041424344454647", nonce);
  }
};

TEST(ChaCha20Poly1305, Rfc8439Vector) {
  const Rfc8439 v;
  const auto sealed = crypto::chacha20poly1305_seal(v.key, v.nonce, crypto::bytes_of(v.plaintext), v.aad);
  EXPECT_EQ(crypto::to_hex(sealed), std::string(v.ciphertext) + std::string(v.tag));

  const auto opened = crypto::chacha20poly1305_open(v.key, v.nonce, sealed, v.aad);
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(opened.has_value()) << crypto::to_string(opened.error());
  EXPECT_TRUE(opened->equals(crypto::bytes_of(v.plaintext)));
}

TEST(ChaCha20Poly1305, OpenFailsCleanlyOnAnyTampering) {
  const Rfc8439 v;
  const auto sealed = crypto::chacha20poly1305_seal(v.key, v.nonce, crypto::bytes_of(v.plaintext), v.aad);

  // Walks all 130 bytes, so a flipped bit is tried in the ciphertext (0 to 113) and in the tag
  // (114 to 129). A fresh copy each round keeps it to one changed byte.
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    auto bad = sealed;
    bad[i] ^= 0x80;
    EXPECT_EQ(crypto::chacha20poly1305_open(v.key, v.nonce, bad, v.aad).error(), crypto::AeadError::Forged)
        << "byte " << i;
  }
  auto key = v.key;
  key[31] ^= 1;
  EXPECT_EQ(crypto::chacha20poly1305_open(key, v.nonce, sealed, v.aad).error(), crypto::AeadError::Forged);
  auto nonce = v.nonce;
  nonce[0] ^= 1;
  EXPECT_EQ(crypto::chacha20poly1305_open(v.key, nonce, sealed, v.aad).error(), crypto::AeadError::Forged);
  // Leaves out the associated data altogether: the tag was computed over its 12 bytes, so an
  // intact ciphertext is still refused.
  EXPECT_EQ(crypto::chacha20poly1305_open(v.key, v.nonce, sealed).error(), crypto::AeadError::Forged);
  // At 129 bytes the input is still longer than a tag, so it gets past the length check and fails
  // on authentication, as Forged and not TooShort.
  const auto truncated = std::span(sealed).first(sealed.size() - 1);
  EXPECT_EQ(crypto::chacha20poly1305_open(v.key, v.nonce, truncated, v.aad).error(),
            crypto::AeadError::Forged);
}

TEST(ChaCha20Poly1305, EmptyMessagesAndShortInput) {
  const Key key{};
  const Nonce nonce{};
  const auto sealed = crypto::chacha20poly1305_seal(key, nonce, {});
  ASSERT_EQ(sealed.size(), crypto::CHACHA20POLY1305_TAG_BYTES);
  const auto opened = crypto::chacha20poly1305_open(key, nonce, sealed);
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->empty());

  // One byte less than a tag. Such input cannot hold even an empty message, so it is told apart
  // from a forgery.
  const auto short_input = std::span(sealed).first(15);
  EXPECT_EQ(crypto::chacha20poly1305_open(key, nonce, short_input).error(), crypto::AeadError::TooShort);
  EXPECT_EQ(crypto::chacha20poly1305_open(key, nonce, {}).error(), crypto::AeadError::TooShort);
  EXPECT_EQ(crypto::to_string(crypto::AeadError::TooShort), "el texto cifrado es demasiado corto");
  EXPECT_EQ(crypto::to_string(crypto::AeadError::Forged), "el texto cifrado no es auténtico o está dañado");
}

}  // namespace

namespace {

TEST(ChaCha20Poly1305, IntoBuffersMatchesSealAndWorksInPlace) {
  const Rfc8439 v;
  const auto plaintext = crypto::bytes_of(v.plaintext);
  const auto sealed = crypto::chacha20poly1305_seal(v.key, v.nonce, plaintext, v.aad);

  std::vector<std::uint8_t> buffer(plaintext.begin(), plaintext.end());
  // The buffer starts as the plaintext and grows by 16 bytes for the tag. Input and output then
  // begin at the same address, which makes this the in-place case.
  buffer.resize(plaintext.size() + crypto::CHACHA20POLY1305_TAG_BYTES);
  crypto::chacha20poly1305_seal_into(v.key, v.nonce, std::span(buffer).first(plaintext.size()), buffer,
                                     v.aad);
  EXPECT_EQ(buffer, sealed);

  // Opening in place also overlaps: all 130 bytes go in and the plaintext lands on the first 114.
  auto out = std::span(buffer).first(plaintext.size());
  ASSERT_TRUE(crypto::chacha20poly1305_open_into(v.key, v.nonce, buffer, out, v.aad).has_value());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), plaintext.begin(), plaintext.end()));

  auto forged = sealed;
  forged[3] ^= 1;
  std::vector<std::uint8_t> sink(plaintext.size());
  EXPECT_EQ(crypto::chacha20poly1305_open_into(v.key, v.nonce, forged, sink, v.aad).error(),
            crypto::AeadError::Forged);
}

}  // namespace

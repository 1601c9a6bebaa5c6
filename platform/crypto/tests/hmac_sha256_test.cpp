/*
 * Compares HMAC-SHA256 with published tags, then feeds one message in two pieces and expects the
 * tag of the single call and of Python's hmac module. The one-shot function and the incremental
 * class are thereby held to each other and to an independent implementation.
 */
#include "crypto/hmac_sha256.hpp"

#include <gtest/gtest.h>

#include <string>

#include "crypto/bytes.hpp"
#include "crypto/hex.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

// RFC 4231 test cases 1, 2, 6 (a key longer than the block) and 7.
TEST(HmacSha256, Rfc4231Vectors) {
  struct Case {
    std::string key_hex;
    std::string message;
    std::string_view tag;
  };
  // The 262 hex digits make a key of 131 bytes 0xaa. That is over SHA-256's 64-byte block, so HMAC
  // has to hash the key first; the shorter keys are padded with zeros instead.
  const Case cases[] = {
      {"0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b", "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"4a656665", "what do ya want for nothing?",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(262, 'a'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::string(262, 'a'),
       "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
       "to be "
       "hashed before being used by the HMAC algorithm.",
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
  };
  for (const auto& c : cases) {
    const auto key = *crypto::from_hex(c.key_hex);
    EXPECT_EQ(crypto::hmac_sha256(key, crypto::bytes_of(c.message)).to_hex(), c.tag) << c.message;
  }
}

TEST(HmacSha256, PiecesMatchOneCallAndPython) {
  const std::string key = "noise chaining key, 32 bytes ...";
  const std::string message = "first piece|second piece|third";
  crypto::HmacSha256 h(crypto::bytes_of(key));
  // The cut falls right after the first "|": 12 bytes, then the other 18. Both stay within one
  // block, so the second piece has to join a partly filled one.
  h.update(crypto::bytes_of(std::string_view(message).substr(0, 12)));
  h.update(crypto::bytes_of(std::string_view(message).substr(12)));
  const auto tag = h.finalize().to_hex();
  EXPECT_EQ(tag, crypto::hmac_sha256(crypto::bytes_of(key), crypto::bytes_of(message)).to_hex());

  // Key and message travel as command-line arguments, so they must be free of zero bytes. Both are
  // ASCII, which encode() turns into the same bytes as used here.
  const auto run = outside_tool::run_tool(
      {"python3", "-c",
       "import hmac,hashlib,sys; print(hmac.new(sys.argv[1].encode(), sys.argv[2].encode(), "
       "hashlib.sha256).hexdigest())",
       key, message});
  ASSERT_EQ(run.exit_code, 0) << run.error << " (package python3)";
  EXPECT_EQ(outside_tool::words(run.out).at(0), tag);
}

}  // namespace

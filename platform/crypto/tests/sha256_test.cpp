/*
 * Compares SHA-256 with known digests and with the sha256sum tool, hashing each input both in one
 * call and in uneven pieces. The lengths are chosen around the places where padding needs another
 * block.
 */
#include "crypto/sha256.hpp"

#include <gtest/gtest.h>

#include "official_input.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

TEST(Sha256, KnownDigests) {
  struct Case {
    std::string_view input;
    std::string_view digest;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
  };
  for (const auto& c : cases) EXPECT_EQ(crypto::sha256(c.input).to_hex(), c.digest) << c.input;
}

TEST(Sha256, IncrementalMatchesSha256sumAcrossPaddingBoundaries) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  // Padding takes at least 9 bytes, a marker and an 8-byte length. So 55 bytes still fit one
  // 64-byte block and 56 need a second; 119 and 120 are the same edge one block later.
  const std::size_t LENGTHS[] = {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000, 100003};
  for (std::size_t n : LENGTHS) {
    const auto input = crypto_test::official_input(n);
    const auto path = dir.write("in", input);
    const auto run = outside_tool::run_tool({"sha256sum", path.string()});
    ASSERT_EQ(run.exit_code, 0) << run.error;
    const std::string expected = outside_tool::words(run.out).at(0);

    EXPECT_EQ(crypto::sha256(input).to_hex(), expected) << n;
    crypto::Sha256 h;
    const auto span = std::span<const std::uint8_t>(input);
    std::size_t at = 0;
    // Pieces grow as 1, 4, 13, 40 and then 121 % 97 = 24, capped by what is left. For 55 bytes
    // they are 1, 4, 13 and 37; for 0 the loop does not run and finalize sees no update.
    for (std::size_t step = 1; at < n; step = step * 3 + 1) {
      const std::size_t take = std::min(step % 97, n - at);
      h.update(span.subspan(at, take));
      at += take;
    }
    EXPECT_EQ(h.finalize().to_hex(), expected) << n;
    EXPECT_EQ(h.finalize().to_hex(), expected) << "finalize leaves the state usable";
  }
}

}  // namespace

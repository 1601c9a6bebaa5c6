/*
 * Tests the BLAKE3 wrapper against the b3sum program and for its own promises. The fixture writes
 * one input file per length; b3sum_all hashes them in a single run and returns digests in the
 * order of LENGTHS, which the tests then match by index. The same inputs go through the one-shot
 * functions and, in uneven pieces, through the incremental hasher. The plain tests at the end need
 * no outside program: they cover fixed digests, copying, reset and key derivation.
 */
#include "crypto/blake3.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "crypto/bytes.hpp"
#include "crypto/hex.hpp"
#include "official_input.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using crypto_test::official_input;
using outside_tool::run_tool;
using outside_tool::ScratchDir;
using outside_tool::words;

// Mostly values at and beside multiples of the 64-byte block and 1024-byte chunk, where the tree
// changes shape. 31744 is 31 chunks and 102400 is 100, neither a power of two.
constexpr std::size_t LENGTHS[] = {0,    1,    63,   64,   65,   1023, 1024,  1025,  2048,  2049,
                                   3072, 3073, 4096, 4097, 8192, 8193, 16384, 31744, 102400};
constexpr std::string_view CONTEXT = "BLAKE3 2019-12-27 16:29:52 test vectors context";

std::array<std::uint8_t, 32> test_key() {
  // Must be exactly 32 characters, because the copy below has no bound of its own.
  const std::string_view text = "whats the Elephant? a key of 32.";
  std::array<std::uint8_t, 32> key{};
  std::copy(text.begin(), text.end(), key.begin());
  return key;
}

// Feeds `input` in chunks of irregular sizes that cross block (64) and chunk
// (1024) boundaries at odd offsets.
template <class Hasher>
void feed_unevenly(Hasher& h, std::span<const std::uint8_t> input) {
  // The 0 checks that an empty update changes nothing.
  static constexpr std::size_t STEPS[] = {1, 7, 64, 0, 1023, 65, 3, 2048, 1025, 511};
  std::size_t at = 0;
  // The step index advances even when the step is 0, so the loop cannot stall. An input of 65
  // bytes is fed as 1, 7 and 57; an empty one causes no update call.
  for (std::size_t i = 0; at < input.size(); ++i) {
    const std::size_t n = std::min(STEPS[i % std::size(STEPS)], input.size() - at);
    h.update(input.subspan(at, n));
    at += n;
  }
}

// b3sum's digests, one per length, for the given extra arguments.
std::vector<std::string> b3sum_all(const ScratchDir& dir, std::vector<std::string> args,
                                   std::span<const std::uint8_t> input = {}) {
  // Without names b3sum prints just one digest per file, so words gives one entry for each length.
  std::vector<std::string> argv{"b3sum", "--no-names"};
  argv.insert(argv.end(), args.begin(), args.end());
  // These names must match the ones SetUp writes.
  for (std::size_t n : LENGTHS) argv.push_back((dir.path() / ("in" + std::to_string(n))).string());
  const auto run = run_tool(argv, input);
  // ASSERT cannot be used in a function that returns a value, so callers check the number of
  // digests before indexing.
  EXPECT_EQ(run.exit_code, 0) << run.error;
  return words(run.out);
}

class Blake3AgainstB3sum : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test of the fixture, as each gets its own dir_.
    for (std::size_t n : LENGTHS) dir_.write("in" + std::to_string(n), official_input(n));
  }
  ScratchDir dir_{TEST_BINARY_DIR};
};

TEST_F(Blake3AgainstB3sum, PlainKeyedAndDeriveKeyModesAgreeAtEveryLength) {
  const auto key = test_key();
  const auto plain = b3sum_all(dir_, {});
  // b3sum reads the key for --keyed from standard input, hence the extra argument.
  const auto keyed = b3sum_all(dir_, {"--keyed"}, key);
  const auto derived = b3sum_all(dir_, {"--derive-key", std::string(CONTEXT)});
  ASSERT_EQ(plain.size(), std::size(LENGTHS));
  ASSERT_EQ(keyed.size(), std::size(LENGTHS));
  ASSERT_EQ(derived.size(), std::size(LENGTHS));

  for (std::size_t i = 0; i < std::size(LENGTHS); ++i) {
    const auto input = official_input(LENGTHS[i]);
    SCOPED_TRACE("length " + std::to_string(LENGTHS[i]));

    EXPECT_EQ(crypto::blake3(input).to_hex(), plain[i]);
    // The one-shot call above passes the input whole; this pass must reach the same digest from
    // pieces.
    crypto::Blake3Hasher h;
    feed_unevenly(h, input);
    EXPECT_EQ(h.finalize().to_hex(), plain[i]);

    EXPECT_EQ(crypto::blake3_keyed(key, input).to_hex(), keyed[i]);
    auto hk = crypto::Blake3Hasher::keyed(key);
    feed_unevenly(hk, input);
    EXPECT_EQ(hk.finalize().to_hex(), keyed[i]);

    std::array<std::uint8_t, 32> out{};
    crypto::blake3_derive_key(CONTEXT, input, out);
    EXPECT_EQ(crypto::to_hex(out), derived[i]);
    auto hd = crypto::Blake3Hasher::derive_key(CONTEXT);
    feed_unevenly(hd, input);
    EXPECT_EQ(hd.finalize().to_hex(), derived[i]);
  }
}

TEST_F(Blake3AgainstB3sum, ExtendedOutputOfAnyLengthAndOffset) {
  // Values around the 32-byte default digest and the 64-byte output block, then longer reads that
  // span several blocks.
  const std::size_t OUT_LENGTHS[] = {1, 31, 33, 64, 65, 131, 1000};
  for (std::size_t out_len : OUT_LENGTHS) {
    SCOPED_TRACE("output " + std::to_string(out_len));
    const auto plain = b3sum_all(dir_, {"-l", std::to_string(out_len)});
    const auto keyed = b3sum_all(dir_, {"--keyed", "-l", std::to_string(out_len)}, test_key());
    ASSERT_EQ(plain.size(), std::size(LENGTHS));
    ASSERT_EQ(keyed.size(), std::size(LENGTHS));
    for (std::size_t i = 0; i < std::size(LENGTHS); ++i) {
      const auto input = official_input(LENGTHS[i]);
      std::vector<std::uint8_t> out(out_len);
      crypto::blake3_xof(input, out);
      EXPECT_EQ(crypto::to_hex(out), plain[i]) << "length " << LENGTHS[i];

      auto hk = crypto::Blake3Hasher::keyed(test_key());
      feed_unevenly(hk, input);
      hk.finalize_into(out);
      EXPECT_EQ(crypto::to_hex(out), keyed[i]) << "length " << LENGTHS[i];

      // Reading from an offset gives the same bytes as the tail of one long read.
      crypto::Blake3Hasher h;
      h.update(input);
      for (std::size_t offset : {std::size_t{1}, std::size_t{63}, std::size_t{64}, out_len / 2}) {
        // An output of 1 byte skips offsets 1, 63 and 64, leaving out_len / 2, which is 0 and
        // reads the whole output.
        if (offset >= out_len) continue;
        std::vector<std::uint8_t> tail(out_len - offset);
        h.finalize_into(tail, offset);
        // Two hex digits stand for one byte, so offset 63 starts at character 126.
        EXPECT_EQ(crypto::to_hex(tail), plain[i].substr(2 * offset)) << "offset " << offset;
      }
    }
  }
}

// Fixed digests catch an error even where b3sum is not available to compare with.
TEST(Blake3, KnownDigestsOfShortInputs) {
  EXPECT_EQ(crypto::blake3(std::string_view{}).to_hex(),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  EXPECT_EQ(crypto::blake3(std::string_view{"abc"}).to_hex(),
            "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85");
}

TEST(Blake3, HasherContinuesAfterFinalizeAndResetKeepsTheMode) {
  const auto input = official_input(5000);
  const auto span = std::span<const std::uint8_t>(input);
  auto h = crypto::Blake3Hasher::keyed(test_key());
  // 2000 bytes end inside the second chunk, so finalize has to work with a partly filled chunk and
  // then let it continue.
  h.update(span.first(2000));
  const auto partial = h.finalize();
  EXPECT_EQ(partial, crypto::blake3_keyed(test_key(), span.first(2000)));

  const crypto::Blake3Hasher snapshot = h;  // a copy branches the stream
  h.update(span.subspan(2000));
  EXPECT_EQ(h.finalize(), crypto::blake3_keyed(test_key(), span));
  // Had the copy shared state with h, the later update would have changed this digest.
  EXPECT_EQ(snapshot.finalize(), partial);

  h.reset();
  h.update(span);
  // Comparing with the keyed digest shows that reset went back to the keyed start, not to plain
  // mode, and dropped the earlier 5000 bytes.
  EXPECT_EQ(h.finalize(), crypto::blake3_keyed(test_key(), span));
}

TEST(Blake3, DeriveKeyDependsOnContextAndFillsAnyLength) {
  std::array<std::uint8_t, 64> a{};
  std::array<std::uint8_t, 64> b{};
  // The key material is the same in both calls, so only the context can separate a from b.
  crypto::blake3_derive_key("vormo contexto uno", crypto::bytes_of("material"), a);
  crypto::blake3_derive_key("vormo contexto dos", crypto::bytes_of("material"), b);
  EXPECT_NE(a, b);
  std::array<std::uint8_t, 16> prefix{};
  crypto::blake3_derive_key("vormo contexto uno", crypto::bytes_of("material"), prefix);
  // The requested length does not enter the hash: 16 bytes are the start of the 64-byte output.
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), a.begin()));
}

}  // namespace

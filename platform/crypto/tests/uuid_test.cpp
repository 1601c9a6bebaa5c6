/*
 * Covers making, writing, reading and ordering UUIDs. Random ones are drawn from sources with a
 * known output, so their fixed bits can be checked exactly. Reading is tested from both sides: the
 * accepted forms are compared with Python's uuid module, and near misses must give nullopt.
 */
#include "crypto/uuid.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "crypto/hex.hpp"
#include "crypto/random.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

// Gives the same byte everywhere, to show the version and variant bits are forced.
class ConstantRandom final : public crypto::RandomSource {
 public:
  explicit ConstantRandom(std::uint8_t b) : b_(b) {}
  void fill(std::span<std::uint8_t> out) override { std::memset(out.data(), b_, out.size()); }

 private:
  std::uint8_t b_;
};

TEST(Uuid, NewV4SetsVersionAndVariantBits) {
  ConstantRandom ones(0xFF);
  ConstantRandom zeros(0x00);
  // Version and variant overwrite random bits: 0xFF becomes 0x4f in byte 6 and 0xbf in byte 8.
  // From zeros they become 0x40 and 0x80, so bits are both cleared and set.
  EXPECT_EQ(crypto::Uuid::new_v4(ones).to_string(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(crypto::Uuid::new_v4(zeros).to_string(), "00000000-0000-4000-8000-000000000000");

  crypto::SeededRandom random(1);
  // A set drops duplicates, so its final size of 200 shows that no UUID came twice. The fixed seed
  // makes the outcome the same on every run.
  std::set<crypto::Uuid> seen;
  for (int i = 0; i < 200; ++i) {
    const auto u = crypto::Uuid::new_v4(random);
    EXPECT_EQ(u.bytes[6] >> 4, 4);
    EXPECT_EQ(u.bytes[8] >> 6, 0b10);
    seen.insert(u);
  }
  EXPECT_EQ(seen.size(), 200u);
}

TEST(Uuid, TextFormRoundTrips) {
  // Byte 6 is 0x12, which is version 1, so reading and writing are not tied to the version that
  // new_v4 makes.
  const crypto::Uuid u{
      {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00}};
  EXPECT_EQ(u.to_string(), "123e4567-e89b-12d3-a456-426614174000");
  EXPECT_EQ(crypto::Uuid::parse("123e4567-e89b-12d3-a456-426614174000"), u);
  EXPECT_EQ(crypto::Uuid::parse("123E4567-E89B-12D3-A456-426614174000"), u);  // either case reads

  const crypto::Uuid nil;
  EXPECT_TRUE(nil.is_nil());
  EXPECT_FALSE(u.is_nil());
  EXPECT_EQ(nil.to_string(), "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(crypto::Uuid::parse(nil.to_string()), nil);
}

// The standard forms besides the hyphenated one, each checked against Python's
// own reading of the same text.
TEST(Uuid, ParseReadsEveryStandardForm) {
  const crypto::Uuid u{
      {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3, 0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00}};
  const std::string forms[] = {
      "123e4567e89b12d3a456426614174000",
      "123E4567E89B12D3A456426614174000",
      "{123e4567-e89b-12d3-a456-426614174000}",
      "urn:uuid:123e4567-e89b-12d3-a456-426614174000",
      "urn:uuid:123E4567-E89B-12D3-A456-426614174000",
  };
  // The newline after the import is needed, since Python does not allow a for statement after a
  // semicolon on the same line. Each form gives one line of 32 lowercase digits, in input order.
  std::string script =
      "import sys, uuid\nfor line in sys.stdin.read().splitlines(): print(uuid.UUID(line).hex)\n";
  std::string input;
  for (const auto& f : forms) input += f + "\n";
  const auto run =
      outside_tool::run_tool({"python3", "-c", script},
                             std::span(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
  ASSERT_EQ(run.exit_code, 0) << "python3 (Debian package python3) is needed: " << run.error;
  const auto python = outside_tool::words(run.out);
  // Guards the indexing below: a missing line would otherwise shift the comparison or run past the
  // end.
  ASSERT_EQ(python.size(), std::size(forms));
  for (std::size_t i = 0; i < std::size(forms); ++i) {
    const auto parsed = crypto::Uuid::parse(forms[i]);
    ASSERT_TRUE(parsed) << forms[i];
    EXPECT_EQ(*parsed, u) << forms[i];
    EXPECT_EQ(crypto::to_hex(parsed->bytes), python[i]) << forms[i];
  }
}

TEST(Uuid, ParseRefusesOtherForms) {
  // Python's reader is no judge here, as it strips braces, prefixes and hyphens and so takes
  // several of these. Many entries keep the right length of 36, such as the leading space with one
  // digit dropped, so a length check alone would not catch them.
  const char* bad[] = {
      "",
      "123e4567e89b12d3a456426614174000 ",       // bare digits and a space
      "123e4567e89b12d3a45642661417400",         // 31 bare digits
      "{123e4567e89b12d3a456426614174000}",      // braces around bare digits
      "{123e4567-e89b-12d3-a456-426614174000",   // one brace
      "(123e4567-e89b-12d3-a456-426614174000)",  // other brackets
      "urn:uuid:{123e4567-e89b-12d3-a456-426614174000}",
      "urn:uuid:123e4567e89b12d3a456426614174000",
      "uuid:123e4567-e89b-12d3-a456-426614174000",
      "URN:UUID:123e4567-e89b-12d3-a456-426614174000",
      "123e4567-e89b-12d3-a456-42661417400",    // one digit short
      "123e4567-e89b-12d3-a456-4266141740000",  // one digit long
      "123e456-7e89b-12d3-a456-426614174000",   // hyphen moved
      "123e4567-e89b-12d3-a456-42661417400g",   // not hex
      "123e4567+e89b-12d3-a456-426614174000",   // wrong separator
      " 123e4567-e89b-12d3-a456-42661417400",   // leading space
      "123e4567-e89b-12d3-a456--26614174000",   // hyphen for a digit
  };
  for (const char* text : bad) EXPECT_EQ(crypto::Uuid::parse(text), std::nullopt) << text;
}

TEST(Uuid, OrdersByUnsignedBytes) {
  crypto::Uuid low;
  crypto::Uuid high;
  // As signed bytes 0x80 would be -128 and sort below 0x7f. Once the first bytes are equal, the
  // last byte decides.
  low.bytes[0] = 0x7f;
  high.bytes[0] = 0x80;
  EXPECT_LT(low, high);
  low.bytes[0] = 0x80;
  low.bytes[15] = 0x01;
  EXPECT_GT(low, high);
}

}  // namespace

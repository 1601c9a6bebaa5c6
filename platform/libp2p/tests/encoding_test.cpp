/*
 * Pins the byte-level encodings that the rest of libp2p builds on: varints, protobuf messages,
 * base58btc and base32. Tables pair a value with its exact encoding and run it both ways, so a
 * fault in one direction cannot hide behind the same fault in the other. Further tables feed
 * malformed input and, for varints and protobuf, check which error comes back. Binary data is
 * mostly written as hex to keep the tables readable.
 */
#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "libp2p/multibase.hpp"
#include "libp2p/protobuf.hpp"
#include "libp2p/varint.hpp"

namespace {

using libp2p::varint::VarintError;

// The result is dereferenced unchecked, so the text must be valid hex with an even number of
// digits.
std::vector<std::uint8_t> hex(std::string_view text) {
  return *crypto::from_hex(text);
}

TEST(Varint, EncodesAndDecodesTheReferenceExamples) {
  // Seven bits go into each byte, lowest first, and the top bit says that more follow. 300 is 2 *
  // 128 + 44, so it becomes 0x2c with the top bit set, ac, and then 02. The largest value fills
  // nine bytes, or 63 bits.
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "00"},     {1, "01"},     {127, "7f"},       {128, "8001"},
      {255, "ff01"}, {300, "ac02"}, {16384, "808001"}, {libp2p::varint::MAX_VALUE, "ffffffffffffffff7f"},
  };
  for (const auto& [value, bytes] : cases) {
    EXPECT_EQ(crypto::to_hex(libp2p::varint::encode(value)), bytes) << value;
    const auto decoded = libp2p::varint::decode(hex(bytes));
    ASSERT_TRUE(decoded.has_value()) << bytes;
    EXPECT_EQ(decoded->value, value);
    EXPECT_EQ(decoded->size, bytes.size() / 2);
  }
}

TEST(Varint, RefusesNonMinimalTruncatedAndOversized) {
  // "8100" spells 1 in two bytes where one is enough, hence Overlong. Nine bytes that still
  // continue are TooLarge and not Truncated, because no further byte could make them valid.
  const std::pair<std::string_view, VarintError> cases[] = {
      {"", VarintError::Truncated},
      {"80", VarintError::Truncated},
      {"ff80", VarintError::Truncated},
      {"8100", VarintError::Overlong},
      {"808000", VarintError::Overlong},
      {"ffffffffffffffffff01", VarintError::TooLarge},  // ten bytes
      {"ffffffffffffffffff", VarintError::TooLarge},    // nine bytes, still continuing
  };
  for (const auto& [bytes, error] : cases) {
    const auto decoded = libp2p::varint::decode(hex(bytes));
    ASSERT_FALSE(decoded.has_value()) << bytes;
    EXPECT_EQ(decoded.error(), error) << bytes;
  }
}

TEST(Protobuf, ReadsKnownFieldsAndSkipsTheRest) {
  // 1: varint 150; 3: fixed32; 4: fixed64; 2: bytes "hi"; 9: nested bytes.
  const auto message =
      hex("089601"
          "1d01020304"
          "210102030405060708"
          "12026869"
          "4a03080102");
  libp2p::protobuf::Reader reader(message);
  std::vector<std::uint32_t> numbers;
  for (;;) {
    const auto field = reader.next();
    ASSERT_TRUE(field.has_value());
    // An empty optional inside a successful result marks the end of the message, while an error
    // would have stopped the test above.
    if (!*field) break;
    numbers.push_back((*field)->number);
    const auto& f = **field;
    if (f.number == 1) {
      EXPECT_EQ(f.value, 150u);
    }
    if (f.number == 3) {
      // Fixed-width fields are little-endian: 01 02 03 04 reads as 0x04030201.
      EXPECT_EQ(f.value, 0x04030201u);
    }
    if (f.number == 2) {
      EXPECT_EQ(std::string(f.bytes.begin(), f.bytes.end()), "hi");
    }
  }
  // Fields arrive in wire order, not by number. The reader reports 4 and 9 as well, and skipping
  // them is up to the caller.
  EXPECT_EQ(numbers, (std::vector<std::uint32_t>{1, 3, 4, 2, 9}));

  libp2p::protobuf::Writer w;
  // The tag is the field number shifted left by three plus the wire type: field 1 as a varint is
  // 08, and field 2 as bytes is 12.
  w.varint(1, 150).string(2, "hi");
  EXPECT_EQ(crypto::to_hex(w.data()), "08960112026869");
}

TEST(Protobuf, RefusesMalformedMessagesWithoutReadingPastThem) {
  // The tag 0b is field 1 with wire type 3, and the tag 00 has field number 0, which protobuf does
  // not allow. "1d0102" offers two of the four bytes a fixed32 needs.
  const std::pair<std::string_view, libp2p::protobuf::ProtobufError> cases[] = {
      {"12ff01", libp2p::protobuf::ProtobufError::Truncated},  // bytes field claiming 255 bytes
      {"1205616263", libp2p::protobuf::ProtobufError::Truncated},
      {"1d0102", libp2p::protobuf::ProtobufError::Truncated},
      {"08ffffffffffffffffffff01", libp2p::protobuf::ProtobufError::BadVarint},
      {"0b", libp2p::protobuf::ProtobufError::BadWireType},  // start group
      {"0001", libp2p::protobuf::ProtobufError::BadFieldNumber},
  };
  for (const auto& [bytes, error] : cases) {
    const auto message = hex(bytes);
    libp2p::protobuf::Reader reader(message);
    const auto field = reader.next();
    ASSERT_FALSE(field.has_value()) << bytes;
    EXPECT_EQ(field.error(), error) << bytes;
  }
}

TEST(Multibase, Base58KeepsLeadingZerosAndRefusesForeignCharacters) {
  // Every leading zero byte becomes a "1". In "0000ff" two of them give "11", and 255 = 4 * 58 +
  // 23 gives the digits "5" and "Q".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""}, {"00", "1"}, {"0000ff", "115Q"}, {"61", "2g"}, {"626262", "a3gV"}, {"516b6fcd0f", "ABnLTmg"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(libp2p::multibase::base58btc_encode(hex(bytes)), text);
    EXPECT_EQ(libp2p::multibase::base58btc_decode(text), hex(bytes)) << text;
  }
  for (std::string_view bad : {"0", "O", "I", "l", "abc+"}) {
    EXPECT_FALSE(libp2p::multibase::base58btc_decode(bad).has_value()) << bad;
  }
}

TEST(Multibase, Base32IsRfc4648LowerCaseWithoutPadding) {
  // RFC 4648 section 10, lower-cased and without "=".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"f", "my"},
      {"fo", "mzxq"},
      {"foo", "mzxw6"},
      {"foob", "mzxw6yq"},
      {"fooba", "mzxw6ytb"},
      {"foobar", "mzxw6ytboi"},
  };
  for (const auto& [plain, text] : cases) {
    const std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(libp2p::multibase::base32_encode(bytes), text);
    EXPECT_EQ(libp2p::multibase::base32_decode(text), bytes) << text;
  }
  // Decoding takes upper case too, although encoding writes lower case.
  EXPECT_EQ(libp2p::multibase::base32_decode("MZXW6"), (std::vector<std::uint8_t>{'f', 'o', 'o'}));
  // Padding and the digit 1 are foreign here. "mz" holds one byte plus two spare bits that are not
  // zero, where "my" has zeros, and no whole number of bytes encodes to three characters as in
  // "mzz".
  for (std::string_view bad : {"my======", "m1", "mz", "mzz"}) {
    EXPECT_FALSE(libp2p::multibase::base32_decode(bad).has_value()) << bad;
  }
}

}  // namespace

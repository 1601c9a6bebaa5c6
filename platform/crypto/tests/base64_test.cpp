#include "crypto/base64.hpp"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Base64, DecodesCanonicalPaddedText) {
  struct Case {
    const char* text;
    std::optional<Bytes> bytes;
  };
  const Case cases[] = {
      {"", Bytes{}},
      {"Zg==", Bytes{'f'}},
      {"Zm8=", Bytes{'f', 'o'}},
      {"Zm9v", Bytes{'f', 'o', 'o'}},
      {"+/8=", Bytes{0xfb, 0xff}},
      {"/9j/4A==", Bytes{0xff, 0xd8, 0xff, 0xe0}},
      {"Zg", std::nullopt},      // padding missing
      {"Zg===", std::nullopt},   // padding too long
      {"Zh==", std::nullopt},    // stray bits in the last character
      {"Zm9v\n", std::nullopt},  // white space
      {"-_8=", std::nullopt},    // the URL alphabet
      {"no es base64", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(crypto::from_base64(c.text), c.bytes) << c.text;
}

}  // namespace

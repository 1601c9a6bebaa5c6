#include "env/env.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Env, FakeSourceReplacesProcessWhileInScope) {
  {
    env::ScopedEnv scope(env::FakeEnv{{"VORMO_TEST_VAR", "uno"}});
    EXPECT_EQ(env::get("VORMO_TEST_VAR"), "uno");
    EXPECT_EQ(env::get("PATH"), std::nullopt);  // hermetic: only what the fake holds
    {
      env::ScopedEnv inner(env::FakeEnv{{"VORMO_TEST_VAR", "dos"}});
      EXPECT_EQ(env::get("VORMO_TEST_VAR"), "dos");
    }
    EXPECT_EQ(env::get("VORMO_TEST_VAR"), "uno");
  }
  EXPECT_EQ(env::get("VORMO_TEST_VAR"), std::nullopt);
}

TEST(Env, NonUtf8ValueCountsAsUnset) {
  env::FakeEnv fake{{"A", "ok"}, {"B", std::string("\xff\xfe", 2)}, {"C", ""}};
  EXPECT_EQ(env::get(fake, "A"), "ok");
  EXPECT_EQ(env::get(fake, "B"), std::nullopt);
  EXPECT_EQ(env::get(fake, "C"), "");  // set but empty is still set
}

TEST(Env, Utf8Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"ma\xc3\xb1"
       "ana",
       true},
      {"\xf0\x9f\x98\x80", true},   // U+1F600
      {"\xc0\xaf", false},          // overlong
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // past U+10FFFF
      {"\xe2\x82", false},          // truncated
      {"\x80", false},              // stray continuation
  };
  for (const auto& c : cases) EXPECT_EQ(env::is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

// The definition the fast validator must agree with: decode each sequence and
// refuse overlong forms, surrogates and values past U+10FFFF.
bool valid_by_decoding(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    const int len = c < 0x80             ? 1
                    : (c & 0xE0) == 0xC0 ? 2
                    : (c & 0xF0) == 0xE0 ? 3
                    : (c & 0xF8) == 0xF0 ? 4
                                         : 0;
    if (len == 0 || bytes.size() - i < static_cast<std::size_t>(len)) return false;
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (int k = 1; k < len; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    const char32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(len);
  }
  return true;
}

TEST(Env, Utf8ValidationAgreesWithDecodingAtEveryOffsetOfTheAsciiRuns) {
  // Every two- and three-byte sequence, after ASCII runs that end on and off the
  // word boundaries the fast path skips by.
  for (const std::size_t run : {0u, 7u, 8u, 15u, 16u, 23u}) {
    const std::string ascii(run, 'a');
    for (int a = 0x80; a < 0x100; ++a) {
      for (int b = 0; b < 0x100; ++b) {
        std::string two = ascii + static_cast<char>(a) + static_cast<char>(b);
        ASSERT_EQ(env::is_valid_utf8(two), valid_by_decoding(two)) << run << " " << a << " " << b;
        if (a >= 0xE0) {
          for (const int c : {0x00, 0x7F, 0x80, 0xBF, 0xC0}) {
            const std::string three = two + static_cast<char>(c);
            ASSERT_EQ(env::is_valid_utf8(three), valid_by_decoding(three))
                << run << " " << a << " " << b << " " << c;
          }
        }
      }
    }
  }
  // Text of two-byte characters over many blocks, spoiled at every place in turn.
  std::string latin;
  while (latin.size() < 70) latin += "a\xc3\xb1o\xd0\xb6";
  ASSERT_TRUE(env::is_valid_utf8(latin));
  for (std::size_t at = 0; at < latin.size(); ++at) {
    for (const char bad : {'\x80', '\xc3', '\xc1', '\xe2', 'z'}) {
      std::string s = latin;
      s[at] = bad;
      ASSERT_EQ(env::is_valid_utf8(s), valid_by_decoding(s)) << at << " " << int(bad);
    }
    ASSERT_EQ(env::is_valid_utf8(latin.substr(0, at)), valid_by_decoding(latin.substr(0, at))) << at;
  }
  // A bad byte at any place in a long run, and four-byte characters across the boundaries.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string s(40, 'x');
    s[at] = '\xff';
    EXPECT_FALSE(env::is_valid_utf8(s)) << at;
    std::string e = std::string(at, 'x') + "\xf0\x9f\x98\x80" + std::string(20, 'y');
    EXPECT_TRUE(env::is_valid_utf8(e)) << at;
    e[at + 3] = 'z';
    EXPECT_FALSE(env::is_valid_utf8(e)) << at;
  }
}

TEST(Env, ChildEnvironmentWithholdsThePassphrase) {
  const char* entries[] = {"HOME=/home/ana", "VORMO_PASSPHRASE=secreta", "VORMO_PASSPHRASE_HINT=x",
                           "EMPTY=",         "VORMO_PASSPHRASE=",        nullptr};
  EXPECT_EQ(env::child_environment(entries),
            (std::vector<std::string>{"HOME=/home/ana", "VORMO_PASSPHRASE_HINT=x", "EMPTY="}));
  EXPECT_TRUE(env::child_environment(nullptr).empty());
  // The real environment goes through the same filter.
  for (const auto& entry : env::child_environment()) EXPECT_FALSE(entry.starts_with("VORMO_PASSPHRASE="));
}

TEST(Env, FakeClockAdvancesBothClocks) {
  env::FakeClock clock;
  auto w = clock.wall();
  auto s = clock.steady();
  clock.advance(std::chrono::milliseconds(250));
  EXPECT_EQ(clock.wall() - w, std::chrono::milliseconds(250));
  EXPECT_EQ(clock.steady() - s, std::chrono::milliseconds(250));
}

}  // namespace

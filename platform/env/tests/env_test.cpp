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

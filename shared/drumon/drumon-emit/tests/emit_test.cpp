/*
 * Checks the helpers around an event without sending anything: the clock conversion, the choice of
 * socket path, the reading and inheriting of the cause, and the hex form of a hash. Time and
 * environment are replaced by FakeClock and a scoped FakeEnv, while the folders are real ones,
 * since socket_path looks at actual owners and permissions. Causes are tested on separate
 * CeldaCausa objects, because the cell of the process can be filled only once.
 */
#include "drumon_emit/emit.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "drumon_emit/causa.hpp"
#include "env/env.hpp"
#include "test_bus.hpp"

using namespace std::chrono_literals;
using drumon_core::Evento;

namespace {
// 64 digits in both cases, so each use also covers mixed-case input.
constexpr std::string_view HEX = "00112233445566778899aabbccddeeff00112233445566778899AABBCCDDEEFF";

crypto::Hash filled(std::uint8_t v) {
  crypto::Hash h;
  h.bytes.fill(v);
  return h;
}
}  // namespace

TEST(AhoraUsec, WholeSecondsAndTruncatedMicroseconds) {
  using std::chrono::system_clock;
  struct Case {
    std::chrono::nanoseconds since_epoch;
    std::uint64_t usec;
  };
  // The values show truncation, not rounding: 999 ns past 1.5 s still gives 1'500'000. Times
  // before 1970 give 0 and do not wrap to a huge unsigned number.
  const Case cases[] = {
      {0ns, 0},
      {1'500'000'999ns, 1'500'000},
      {1'700'000'000'123'456'789ns, 1'700'000'000'123'456},
      {-1ns, 0},
      {-86'400'000'000'000ns, 0},
  };
  for (const auto& c : cases) {
    const env::FakeClock clock(system_clock::time_point(std::chrono::duration_cast<system_clock::duration>(c.since_epoch)));
    EXPECT_EQ(drumon_emit::ahora_usec(clock), c.usec) << c.since_epoch.count();
  }
  // A plain lower bound for the real clock: 1.6e15 microseconds is a moment in September 2020.
  EXPECT_GT(drumon_emit::ahora_usec(), 1'600'000'000'000'000u);
}

TEST(SocketPath, OnlyAPrivateAbsoluteRuntimeFolder) {
  drumon_test::RuntimeDir ok;
  drumon_test::RuntimeDir open;
  ::chmod(open.path().c_str(), 0755);
  drumon_test::RuntimeDir holder;
  // With mode 0600 and our own user this file passes the owner and permission checks, so only the
  // test for a folder can refuse it.
  const auto file = holder.path() / "file";
  std::ofstream(file) << "x";
  ::chmod(file.c_str(), 0600);

  struct Case {
    const char* name;
    std::optional<std::string> value;
    bool some;
  };
  const Case cases[] = {
      {"private folder", ok.path().string(), true},
      {"unset", std::nullopt, false},
      {"empty", "", false},
      {"relative", "run/user", false},
      {"missing", (ok.path() / "missing").string(), false},
      {"open to others", open.path().string(), false},
      {"a file", file.string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env::FakeEnv fake;
    // The unset case leaves the variable out of the environment altogether, unlike the empty case,
    // which sets it to "".
    if (c.value) fake.set("XDG_RUNTIME_DIR", *c.value);
    env::ScopedEnv scope(std::move(fake));
    const auto path = drumon_emit::socket_path();
    ASSERT_EQ(path.has_value(), c.some);
    if (path) {
      EXPECT_EQ(*path, ok.path() / "drumon.sock");
    }
  }
}

TEST(SocketPath, FolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  drumon_test::RuntimeDir dir;
  // The mode stays 0700, so the owner alone is the reason for refusal.
  ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
  env::ScopedEnv scope(env::FakeEnv{{"XDG_RUNTIME_DIR", dir.path().string()}});
  EXPECT_EQ(drumon_emit::socket_path(), std::nullopt);
}

TEST(Causa, DrumonCauseValuesTable) {
  const std::string hex(HEX);
  struct Case {
    const char* name;
    std::string value;
    bool some;
  };
  // White space is trimmed only at the ends, Unicode spaces included. The value starting with "g"
  // keeps the right length of 64, so it fails on the character; the one with an inner space keeps
  // all its digits but is 65 characters long.
  const Case cases[] = {
      {"plain", hex, true},
      {"surrounded by spaces", "  " + hex + " \n", true},
      {"unicode white space", "\u3000" + hex + "\u00a0", true},
      {"63 digits", hex.substr(1), false},
      {"65 digits", hex + "0", false},
      {"a non-hex character", "g" + hex.substr(1), false},
      {"inner space", hex.substr(0, 32) + " " + hex.substr(32), false},
      {"empty", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(drumon_emit::causa_de_texto(c.value).has_value(), c.some) << c.name;
  EXPECT_EQ(drumon_emit::causa_de_texto(hex), drumon_emit::de_hex(hex));
}

TEST(Causa, CellReadsTheVariableOnce) {
  drumon_emit::CeldaCausa celda;
  {
    env::ScopedEnv scope(env::FakeEnv{{"DRUMON_CAUSE", std::string(HEX)}});
    EXPECT_EQ(celda.get(), drumon_emit::de_hex(HEX));
  }
  // The variable now holds a different valid cause, so a cell that read it again would return
  // filled(7).
  env::ScopedEnv other(env::FakeEnv{{"DRUMON_CAUSE", filled(7).to_hex()}});
  EXPECT_EQ(celda.get(), drumon_emit::de_hex(HEX));

  // A new cell for each further environment, since the first one has settled its value.
  drumon_emit::CeldaCausa unset;
  env::ScopedEnv none(env::FakeEnv{});
  EXPECT_EQ(unset.get(), std::nullopt);

  drumon_emit::CeldaCausa not_utf8;
  // 63 digits and the byte 0xff make 64 bytes, so a check of the length alone would let this
  // through.
  env::ScopedEnv bad(env::FakeEnv{{"DRUMON_CAUSE", std::string(HEX.substr(1)) + "\xff"}});
  EXPECT_EQ(not_utf8.get(), std::nullopt);
}

TEST(Causa, InheritedOnlyByEventsWithoutOne) {
  const auto e = Evento::checkpoint("vormo", "nota:1", "t", "h", std::nullopt, 1);
  EXPECT_EQ(drumon_emit::con_causa_heredada(e, std::nullopt), e);
  EXPECT_EQ(drumon_emit::con_causa_heredada(e, filled(1)), e.con_causa(filled(1)));
  // Own cause 2 against inherited cause 1: the event must come back equal, with 2 kept.
  const auto own = e.con_causa(filled(2));
  EXPECT_EQ(drumon_emit::con_causa_heredada(own, filled(1)), own);
}

TEST(Hex, ReadsExactly64DigitsOfEitherCase) {
  std::string lower;
  for (int i = 0; i < 32; ++i) lower += "ab";
  EXPECT_EQ(drumon_emit::a_hex(filled(0xab)), lower);
  // Only the first four digits are upper case, so both cases meet within one value.
  EXPECT_EQ(drumon_emit::de_hex("ABAB" + lower.substr(4)), filled(0xab));
  std::string with_g = lower;
  // Replaces the very last digit, which a reader that stopped early would miss.
  with_g[63] = 'g';
  EXPECT_EQ(drumon_emit::de_hex(with_g), std::nullopt);
  EXPECT_EQ(drumon_emit::de_hex(lower.substr(1)), std::nullopt);
  EXPECT_EQ(drumon_emit::de_hex(lower + "ab"), std::nullopt);
}

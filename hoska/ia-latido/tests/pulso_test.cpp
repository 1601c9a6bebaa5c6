/*
 * Checks how the heartbeat folder is read back into a Pulso. Most tests write files by hand, read
 * them with a fixed clock, then compare the resulting lists and what is left on disk. Reading also
 * cleans up: in-use files that are too old, malformed or left by a dead process are deleted, while
 * last-call files that cannot be used are skipped and stay. One test reads back what anunciar_en
 * writes, and the last one queries a Pulso built in memory.
 */
#include "ia_latido/pulso.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "ia_latido/latido.hpp"
#include "outside_tool/outside_tool.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using ia_latido::Pulso;
using ia_latido::Ultimo;
using ia_latido::Uso;
using latido_test::clock_at_us;
using latido_test::names_in;
using latido_test::put;
using latido_test::T0_US;

// This process is alive during the tests, so files named with its id do not count as orphans.
const std::string PID = std::to_string(::getpid());
constexpr std::uint64_t SECOND_US = 1'000'000;

// A valid in-use line in which just the start varies, so that age alone decides what happens to
// the file.
std::string in_use(std::uint64_t start_us) {
  return "vormo\tmock\tm\t" + std::to_string(start_us) + "\n";
}

// The limit is inclusive: a file exactly 600 s old stays, and one microsecond more deletes it.
TEST(LeerEn, InUseFilesOlderThan600SecondsArePruned) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path uso = dir.path() / "uso";
  const std::uint64_t now = T0_US + 1'000 * SECOND_US;
  put(uso / ("exact-" + PID + "-0"), in_use(now - 600 * SECOND_US));
  put(uso / ("older-" + PID + "-1"), in_use(now - 600 * SECOND_US - 1));
  // Times are unsigned, so subtracting a later start from now would wrap to a huge age and prune
  // this file unless that case is handled.
  put(uso / ("future-" + PID + "-2"), in_use(now + 5 * SECOND_US));

  const Pulso pulso = ia_latido::leer_en(dir.path(), clock_at_us(now));
  ASSERT_EQ(pulso.usos.size(), 2u);
  EXPECT_EQ(pulso.usos[0].inicio_us, now + 5 * SECOND_US);  // newest first
  EXPECT_EQ(pulso.usos[1].inicio_us, now - 600 * SECOND_US);
  EXPECT_EQ(names_in(uso), (std::vector<std::string>{"exact-" + PID + "-0", "future-" + PID + "-2"}));
}

// A file stays when its first line has four fields with a valid start; further fields and lines
// are ignored, and a leading plus sign is accepted. The process id is the part before the last
// dash. If that part is not a number, as "in" in "no-pid-in-name", the owner is unknown and the
// file is kept. The overflow case is 2^64, one more than 64 bits can hold.
TEST(LeerEn, MalformedOrOrphanedInUseFilesAreDeleted) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path uso = dir.path() / "uso";
  const std::string start = std::to_string(T0_US);
  struct Case {
    std::string name;
    std::string content;
    bool kept;
  } cases[] = {
      {"ok-" + PID + "-0", "vormo\tmock\tm\t" + start + "\n", true},
      {"plus-" + PID + "-1", "vormo\tmock\tm\t+" + start + "\textra\nsecond line\n", true},
      {"no-pid-in-name", "vormo\tmock\tm\t" + start, true},
      {"pid-not-a-number-x-3", "vormo\tmock\tm\t" + start + "\n", true},
      {"gone-4294967295-4", "vormo\tmock\tm\t" + start + "\n", false},  // no such process
      {"empty-" + PID + "-5", "", false},
      {"three-fields-" + PID + "-6", "vormo\tmock\tm\n", false},
      {"not-a-number-" + PID + "-7", "vormo\tmock\tm\t12a\n", false},
      {"negative-" + PID + "-8", "vormo\tmock\tm\t-1\n", false},
      {"overflow-" + PID + "-9", "vormo\tmock\tm\t18446744073709551616\n", false},
      {"not-utf8-" + PID + "-10", "vormo\xff\tmock\tm\t" + start + "\n", true},  // unreadable as text: left
  };
  for (const auto& c : cases) put(uso / c.name, c.content);

  // The clock stands at the start time in the files, so their age is 0 and pruning by age plays no
  // part.
  const Pulso pulso = ia_latido::leer_en(dir.path(), clock_at_us(T0_US));
  std::vector<std::string> kept;
  for (const auto& c : cases)
    if (c.kept) kept.push_back(c.name);
  // names_in returns sorted names, so the expected list needs the same order.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(uso), kept);
  EXPECT_EQ(pulso.usos.size(), 4u);  // every kept file but the one that is not text
  // The plus case must come out equal to the others: its sign, extra field and second line leave
  // no trace.
  for (const auto& u : pulso.usos) EXPECT_EQ(u, (Uso{"vormo", "mock", "m", T0_US}));
}

// A line needs five fields and a numeric close time to be listed. A bad or missing duration
// becomes 0 and a missing error becomes empty, while a written "?" is kept as it stands.
TEST(LeerEn, LastCallFilesAreReadLeniently) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path ultimo = dir.path() / "ultimo";
  put(ultimo / "a", "a\tok\t300\tmock\tm\t12\t?\n");
  put(ultimo / "b", "b\terr\t500\tanthropic\tclaude\tlento\n");  // duration not a number, error missing
  put(ultimo / "c", "c\tOK\t400\tmock\tm\n");                    // only "ok" is a success
  put(ultimo / "d", "d\terr\tpronto\tmock\tm\t1\tx\n");          // close time not a number
  put(ultimo / "e", "e\terr\t600\tmock\n");                      // model missing
  put(ultimo / "f", "");
  put(ultimo / "g", "g\terr\t100\tmock\tm\t7\tprimera\r\nsegunda\n");

  const Pulso pulso = ia_latido::leer_en(dir.path(), clock_at_us(T0_US));
  // Files d, e and f give no entry. The others are ordered by close time, newest first: 500, 400,
  // 300, 100. These times lie decades before the clock, so the 600 s limit of in-use files does
  // not apply here.
  const std::vector<Ultimo> expected = {
      {"b", "anthropic", "claude", "", 500, 0, false},
      {"c", "mock", "m", "", 400, 0, false},
      {"a", "mock", "m", "?", 300, 12, true},
      {"g", "mock", "m", "primera", 100, 7, false},
  };
  EXPECT_EQ(pulso.ultimos, expected);
  EXPECT_EQ(names_in(ultimo).size(), 7u);  // last-call files are never deleted
}

TEST(LeerEn, MissingFolderGivesNothing) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const Pulso pulso = ia_latido::leer_en(dir.path() / "missing");
  EXPECT_TRUE(pulso.usos.empty());
  EXPECT_TRUE(pulso.ultimos.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));  // reading creates nothing
}

TEST(LeerEn, ReadsWhatAnnouncingWrites) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const auto clock = clock_at_us(T0_US);
  // These three guards must stay alive until the folder is read, or their in-use files would be
  // gone.
  auto one = ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", clock);
  auto two = ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", clock);
  auto other = ia_latido::anunciar_en(dir.path(), "notas", "gemini", "g", clock);
  // This guard is closed at once, so it leaves an outcome and no in-use file.
  std::move(ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", clock)).fallo("error de red: x\ny");

  const Pulso pulso = ia_latido::leer_en(dir.path(), clock);
  EXPECT_EQ(pulso.usos.size(), 3u);
  // Two calls of "vormo" are open, yet the app is listed once, and the names come sorted.
  EXPECT_EQ(pulso.apps_activas(), (std::vector<std::string>{"notas", "vormo"}));
  ASSERT_EQ(pulso.ultimos.size(), 1u);
  // The error ends at its line feed, and the duration is 0 because the fixed clock does not move.
  EXPECT_EQ(pulso.ultimos[0], (Ultimo{"vormo", "mock", "m", "error de red: x", T0_US, 0, false}));
}

// Age must be strictly under 300 s: 299 s counts as fresh and 300 s does not. A close time in the
// future also counts as fresh, again without wrapping.
TEST(Pulso, FalloFrescoIsTheNewestFailureUnder300Seconds) {
  const std::uint64_t now = T0_US;
  auto last = [](std::string app, bool ok, std::uint64_t ts) { return Ultimo{app, "b", "m", "", ts, 0, ok}; };
  struct Case {
    const char* name;
    std::vector<Ultimo> ultimos;  // newest first, as read
    const char* app;              // nullptr: none
  } cases[] = {
      {"299 s old", {last("a", false, now - 299 * SECOND_US)}, "a"},
      {"300 s old", {last("a", false, now - 300 * SECOND_US)}, nullptr},
      {"closed in the future", {last("a", false, now + 10 * SECOND_US)}, "a"},
      {"successes are skipped", {last("ok", true, now), last("a", false, now - SECOND_US)}, "a"},
      {"newest failure", {last("new", false, now), last("old", false, now - SECOND_US)}, "new"},
      {"only stale failures", {last("a", false, now - 400 * SECOND_US), last("b", false, 0)}, nullptr},
      {"none", {}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No reading step sorts this list, so each case has to supply it newest first.
    const Pulso pulso{{}, c.ultimos};
    const Ultimo* found = pulso.fallo_fresco(now);
    // Fatal on a mismatch, so that a null app name is never compared below.
    ASSERT_EQ(found != nullptr, c.app != nullptr);
    if (found) {
      EXPECT_EQ(found->app, c.app);
    }
  }
}

}  // namespace

/*
 * Exercises announcing a backend call and closing it, through the files this leaves under a root
 * folder. anunciar_en writes one file under uso and returns a guard; dropping the guard removes
 * that file, while cerrar, ok or fallo also writes the outcome to ultimo under the app's name. The
 * file tests work in a scratch folder of their own, mostly with a fake clock, so whole lines can
 * be compared byte for byte. The root folder and default app name are tested against a fake
 * environment.
 */
#include "ia_latido/latido.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "outside_tool/outside_tool.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using latido_test::clock_at_us;
using latido_test::names_in;
using latido_test::slurp;
using latido_test::T0_US;

const std::string PID = std::to_string(::getpid());

// One control or slash gives one dash, so DEL plus two C1 controls gives three dashes although a
// C1 control takes two bytes in UTF-8. Trimming comes second and knows Unicode spaces such as
// U+3000. A text with nothing left becomes "?".
TEST(Limpio, ControlsAndSlashesBecomeDashesThenTrim) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"vormo", "vormo"},
      {"mi/app", "mi-app"},
      {"a\tb\nc\rd", "a-b-c-d"},
      {"\x7f\u0085\u009f", "---"},  // DEL and the C1 controls
      {"\u00a0", "?"},              // no-break space is white space, not a control
      {"  vormo \u3000", "vormo"},
      {"\tvormo\n", "-vormo-"},  // replaced before trimming, so never trimmed away
      {"", "?"},
      {"   ", "?"},
      {"ñandú ✓", "ñandú ✓"},
  };
  for (const auto& c : cases) EXPECT_EQ(ia_latido::limpio(c.in), c.out) << c.in;
}

TEST(Raiz, RuntimeFolderWhenAbsoluteElsePerUserTemporaryFolder) {
  // The user id keeps users who share /tmp apart. The cases with a usable runtime folder expect
  // plain "pelandor-ia", without this suffix.
  const std::string own = "pelandor-ia-" + std::to_string(::getuid());
  struct Case {
    const char* name;
    std::optional<std::string> runtime;
    std::optional<std::string> tmpdir;
    fs::path root;
  } cases[] = {
      {"runtime folder", "/run/user/1000", std::nullopt, "/run/user/1000/pelandor-ia"},
      {"runtime folder wins over TMPDIR", "/run/user/7", "/var/tmp", "/run/user/7/pelandor-ia"},
      {"neither", std::nullopt, std::nullopt, "/tmp/" + own},
      {"empty runtime folder", "", std::nullopt, "/tmp/" + own},
      {"relative runtime folder", "run/user", std::nullopt, "/tmp/" + own},
      {"TMPDIR", std::nullopt, "/var/tmp", "/var/tmp/" + own},
      {"relative TMPDIR", std::nullopt, "tmp", "/tmp/" + own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    env::FakeEnv fake{{"UID", "4242"}};  // shells rarely export it; the real id is used
    // A variable the case leaves out is not put into the fake, which keeps "unset" distinct from
    // "set but empty".
    if (c.runtime) fake.set("XDG_RUNTIME_DIR", *c.runtime);
    if (c.tmpdir) fake.set("TMPDIR", *c.tmpdir);
    env::ScopedEnv scope(std::move(fake));
    EXPECT_EQ(ia_latido::raiz(), c.root);
  }
}

// Blankness must be judged before cleaning: limpio would turn " \t " into "-", yet the fallback is
// expected. The fallback is the name of this test executable, so renaming the test target breaks
// four of these cases.
TEST(AppPorDefecto, VariableElseExecutableName) {
  struct Case {
    std::optional<std::string> variable;
    const char* app;
  } cases[] = {
      {"vormo", "vormo"},
      {" mi/app ", "mi-app"},
      {" \t ", "ia-latido_tests"},
      {"", "ia-latido_tests"},
      {std::nullopt, "ia-latido_tests"},
      {"\xff", "ia-latido_tests"},  // not UTF-8: counts as unset
  };
  for (const auto& c : cases) {
    env::FakeEnv fake;
    if (c.variable) fake.set("PELANDOR_APP", *c.variable);
    env::ScopedEnv scope(std::move(fake));
    EXPECT_EQ(ia_latido::app_por_defecto(), c.app) << c.variable.value_or("(unset)");
  }
}

TEST(Anunciar, InUseFileNamesTheCallAndGoesWithTheGuard) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  // The extra 7 microseconds show that the start is stored in full: it must come back as
  // 1700000000000007.
  const auto clock = clock_at_us(T0_US + 7);
  {
    auto latido = ia_latido::anunciar_en(dir.path(), "mi/app", " claude-cli ", "modelo\t1", clock);
    EXPECT_EQ(latido.app(), "mi-app");
    EXPECT_EQ(latido.backend(), "claude-cli");
    EXPECT_EQ(latido.modelo(), "modelo-1");
    EXPECT_EQ(latido.inicio_us(), T0_US + 7);
    ASSERT_TRUE(latido.archivo_uso());
    const auto name = latido.archivo_uso()->filename().string();
    EXPECT_EQ(latido.archivo_uso()->parent_path(), dir.path() / "uso");
    // The process id follows the cleaned app name. What comes after the second dash is not
    // predictable here, so just the prefix is checked.
    EXPECT_TRUE(name.starts_with("mi-app-" + PID + "-")) << name;
    EXPECT_EQ(slurp(*latido.archivo_uso()), "mi-app\tclaude-cli\tmodelo-1\t1700000000000007\n");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"uso"}));  // no staging file left
  }
  EXPECT_TRUE(names_in(dir.path() / "uso").empty());
  EXPECT_FALSE(fs::exists(dir.path() / "ultimo"));  // dropped unclosed: no outcome
}

TEST(Anunciar, MovedGuardKeepsTheFile) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  auto first = ia_latido::anunciar_en(dir.path(), "a", "b", "c");
  // The path is copied out before the move, because afterwards the guard has none to give.
  const auto path = *first.archivo_uso();
  auto moved = std::move(first);
  { auto gone = std::move(first); }  // a moved-from guard owns nothing
  EXPECT_TRUE(fs::exists(path));
  // The same three names must still give a different file; otherwise replacing the guard below
  // would delete the file that the new one stands for.
  auto other = ia_latido::anunciar_en(dir.path(), "a", "b", "c");
  const auto other_path = *other.archivo_uso();
  moved = std::move(other);  // replacing a guard drops the one it held
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(other_path));
}

// Times are kept in microseconds but the duration in whole milliseconds, rounded down: 1'234'999
// gives 1234 and 999 gives 0. The error is cut at its first line end, and an empty result is
// written as "?". The 600-letter error shrinks to 509 letters plus an ellipsis of three UTF-8
// bytes, 512 bytes in all.
TEST(Cerrar, LastCallLineFormat) {
  struct Case {
    const char* name;
    bool ok;
    std::string error;
    std::uint64_t closed_after_us;
    std::string tail;  // status, close time, backend, model, duration, error
  } cases[] = {
      {"success", true, "", 1'234'999, "ok\t1700000001234999\tmock\tm\t1234\t?\n"},
      {"failure", false, "error de red: timeout", 999,
       "err\t1700000000000999\tmock\tm\t0\terror de red: timeout\n"},
      {"first line only", false, "error del backend: 500\r\ncuerpo\nmás", 5'000,
       "err\t1700000000005000\tmock\tm\t5\terror del backend: 500\n"},
      {"empty error", false, "", 0, "err\t1700000000000000\tmock\tm\t0\t?\n"},
      {"error starting with a line feed", false, "\nresto", 0, "err\t1700000000000000\tmock\tm\t0\t?\n"},
      {"tabs in the error", false, "a\tb/c", 0, "err\t1700000000000000\tmock\tm\t0\ta-b-c\n"},
      {"a long error", false, std::string(600, 'x'), 0,
       "err\t1700000000000000\tmock\tm\t0\t" + std::string(509, 'x') + "…\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    outside_tool::ScratchDir dir(TEST_BINARY_DIR);
    env::FakeClock clock = clock_at_us(T0_US);
    auto latido = ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", clock);
    // The guard reads this same clock again on closing, so moving it now changes the close time
    // and the duration but not the start. The clock therefore has to outlive the guard.
    clock.advance(std::chrono::microseconds(c.closed_after_us));
    std::move(latido).cerrar(c.ok, c.error);
    EXPECT_EQ(slurp(dir.path() / "ultimo" / "vormo"), std::string("vormo\t") + c.tail);
    // The guard variable is still in scope, so it is the closing itself that removed the in-use
    // file, not the destructor.
    EXPECT_TRUE(names_in(dir.path() / "uso").empty());
  }
}

TEST(Cerrar, OkAndFalloShortcutsAndClockBeforeStart) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  env::FakeClock clock = clock_at_us(T0_US);
  auto first = ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", clock);
  // The close time is written as the clock gives it, 3000 microseconds before the start, while the
  // duration stops at 0 instead of going negative or wrapping round.
  clock.advance(std::chrono::milliseconds(-3));  // the wall clock stepped back
  std::move(first).ok();
  EXPECT_EQ(slurp(dir.path() / "ultimo" / "vormo"), "vormo\tok\t1699999999997000\tmock\tm\t0\t?\n");

  auto second = ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", clock);
  // Both calls share one file under ultimo, named after the app, so this outcome replaces the
  // earlier one.
  std::move(second).fallo("cancelado");
  EXPECT_EQ(slurp(dir.path() / "ultimo" / "vormo"), "vormo\terr\t1699999999997000\tmock\tm\t0\tcancelado\n");

  // An hour before the epoch is a negative count, which the unsigned start time cannot hold; it
  // must come out as 0.
  const env::FakeClock before_epoch(std::chrono::system_clock::time_point(-std::chrono::hours(1)));
  EXPECT_EQ(ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m", before_epoch).inicio_us(), 0u);
}

// The app name and process id are the same for all the calls, so uniqueness rests on the last part
// of the file name. The guards stay in the vectors to keep all 100 files in place at once; a name
// freed early could otherwise hide a clash.
TEST(Anunciar, TwoThreadsOfFiftyCallsGetUniqueNames) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  constexpr int CALLS = 50;
  // Each thread fills its own vector, so the vectors need no lock; the folder is what the threads
  // share.
  std::vector<ia_latido::Latido> a, b;
  auto announce = [&](std::vector<ia_latido::Latido>& out) {
    for (int i = 0; i < CALLS; ++i) out.push_back(ia_latido::anunciar_en(dir.path(), "vormo", "mock", "m"));
  };
  std::thread ta(announce, std::ref(a));
  std::thread tb(announce, std::ref(b));
  ta.join();
  tb.join();
  // Duplicate paths collapse in the set, and an announcement without a file shows up as an empty
  // path.
  std::set<fs::path> paths;
  for (const auto* list : {&a, &b})
    for (const auto& l : *list) paths.insert(l.archivo_uso().value_or(""));
  EXPECT_EQ(paths.size(), 2u * CALLS);
  EXPECT_FALSE(paths.contains(""));
  EXPECT_EQ(names_in(dir.path() / "uso").size(), 2u * CALLS);
  a.clear();
  b.clear();
  EXPECT_TRUE(names_in(dir.path() / "uso").empty());
}

}  // namespace

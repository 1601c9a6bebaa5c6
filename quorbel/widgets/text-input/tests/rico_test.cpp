#include "text-input/rico.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "env/env.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using namespace quorbel_widget_text_input::rico;
namespace fs = std::filesystem;

CaretEstilo blinking(std::uint64_t delay, std::uint64_t period) {
  CaretEstilo e;
  e.retardo_ms = delay;
  e.periodo_ms = period;
  e.parpadeo = true;
  return e;
}

CaretEstilo gliding() {
  CaretEstilo e;
  e.persecucion = true;
  e.tau_cerca = 40.0f;
  e.tau_lejos = 120.0f;
  e.escala_dist = 100.0f;
  return e;
}

TEST(CaretBlink, SolidWhileActiveThenAlternating) {
  const CaretEstilo e = blinking(500, 500);
  struct Case {
    std::uint64_t since;
    bool visible;
  };
  for (const Case c : {Case{0, true}, Case{999, true}, Case{1000, false}, Case{1499, false}, Case{1500, true},
                       Case{2000, false}}) {
    EXPECT_EQ(e.visible_en(10'000 + c.since, 10'000), c.visible) << c.since;
  }
  EXPECT_TRUE(e.visible_en(5, 10'000)) << "activity later than now";
  EXPECT_TRUE(CaretEstilo{}.visible_en(123'456, 0)) << "no blinking";
  const CaretEstilo zero = blinking(0, 0);
  EXPECT_TRUE(zero.visible_en(0, 0));
  EXPECT_FALSE(zero.visible_en(1, 0)) << "a period of 0 counts as 1 ms";
  EXPECT_TRUE(zero.visible_en(2, 0));
}

TEST(CaretGlide, StepsTowardTheTarget) {
  const CaretEstilo e = gliding();
  // Another line, an instant move or no glide: the target at once.
  for (const auto& r :
       {perseguir({50, 40}, {0, 20}, true, 16, e, false), perseguir({50, 20}, {0, 20}, true, 16, e, true),
        perseguir({50, 20}, {0, 20}, true, 16, CaretEstilo{}, false)}) {
    EXPECT_EQ(r.posicion, (std::pair<double, double>{50, r.posicion.second}));
    EXPECT_FALSE(r.moviendo);
  }
  const Persecucion still = perseguir({50, 20}, {0, 20}, true, 0, e, false);
  EXPECT_EQ(still.posicion, (std::pair<double, double>{0, 20}));
  EXPECT_TRUE(still.moviendo) << "dt 0 stays where it is, still moving";

  const Persecucion step = perseguir({100, 20}, {0, 20}, false, 10'000, e, false);
  EXPECT_DOUBLE_EQ(step.posicion.first, 50.0) << "never more than half the way";
  EXPECT_TRUE(step.moviendo);

  const Persecucion near = perseguir({10, 20}, {0, 20}, false, 16, e, false);
  const double k = 1.0 - std::exp(-16.0 / (80.0 * 0.1 + 40.0));
  EXPECT_NEAR(near.posicion.first, 10.0 * k, 1e-9) << "a short move uses the near constant more";
  EXPECT_EQ(perseguir({10.3, 20}, {10, 20}, false, 16, e, false).moviendo, false) << "within half a pixel";
  EXPECT_EQ(perseguir({10.6, 20}, {10, 20}, true, 1000, e, false).posicion.first, 10.6)
      << "lands within half a pixel";
}

class JitterLog : public ::testing::Test {
 protected:
  std::string read_log() const {
    std::ifstream in(dir.path() / "quorbel" / "input-jitter.log");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::uint32_t mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
  }

  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  env::ScopedEnv scope{env::FakeEnv{{"XDG_RUNTIME_DIR", dir.path().string()}}};
  std::atomic<std::uint64_t> veces{0};
};

TEST_F(JitterLog, WritesNumberedLinesInAPrivateFolder) {
  avisar_ancho_inestable(veces, 12.0f, 15.54f);
  avisar_ancho_inestable(veces, 12.0f, 12.5f);  // less than a pixel
  avisar_ancho_inestable(veces, 1.0f, 30.0f);   // no earlier width
  avisar_ancho_inestable(veces, 30.25f, 10.0f);
  EXPECT_EQ(read_log(), "#0 ancho 12.0 -> 15.5\n#1 ancho 30.2 -> 10.0\n");
  EXPECT_EQ(mode_of(dir.path() / "quorbel"), 0700u);
  EXPECT_EQ(mode_of(dir.path() / "quorbel" / "input-jitter.log"), 0600u);
  EXPECT_EQ(jitter_log_path(), dir.path() / "quorbel" / "input-jitter.log");
}

TEST_F(JitterLog, StopsAfterTwoHundredReports) {
  for (int i = 0; i < 201; ++i) avisar_ancho_inestable(veces, 10.0f, 20.0f);
  const std::string log = read_log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 200);
  EXPECT_TRUE(log.ends_with("#199 ancho 10.0 -> 20.0\n"));
}

TEST_F(JitterLog, NothingWithoutAPrivateFolder) {
  {
    env::ScopedEnv unset{env::FakeEnv{}};
    EXPECT_EQ(jitter_log_path(), std::nullopt);
    avisar_ancho_inestable(veces, 10.0f, 20.0f);
  }
  {
    env::ScopedEnv relative{env::FakeEnv{{"XDG_RUNTIME_DIR", "relativo"}}};
    avisar_ancho_inestable(veces, 10.0f, 20.0f);
  }
  EXPECT_FALSE(fs::exists(dir.path() / "quorbel"));
  EXPECT_FALSE(fs::exists("relativo"));

  // A link planted as the folder or as the file is not followed.
  fs::create_directory(dir.path() / "elsewhere");
  fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "quorbel");
  avisar_ancho_inestable(veces, 10.0f, 20.0f);
  EXPECT_TRUE(fs::is_empty(dir.path() / "elsewhere"));
  fs::remove(dir.path() / "quorbel");
  fs::create_directory(dir.path() / "quorbel");
  fs::create_symlink(dir.path() / "elsewhere" / "target", dir.path() / "quorbel" / "input-jitter.log");
  avisar_ancho_inestable(veces, 10.0f, 20.0f);
  EXPECT_FALSE(fs::exists(dir.path() / "elsewhere" / "target"));
}

TEST(JitterLine, FormatsOneDecimal) {
  EXPECT_EQ(jitter_line(7, 100.04f, 99.0f), "#7 ancho 100.0 -> 99.0\n");
}

}  // namespace

/*
 * Tests the mouse wheel policy, a process-wide pair of flags with the mouse first and the touchpad
 * second. The small cases check the pieces alone: which desktop sessions already apply the wheel,
 * which words name a direction and which configuration words turn a flag on. The seeder tests then
 * join them: sembrar looks at the session, loads the configuration, sets the policy and starts a
 * watcher whose callback sets it again. A fake loader and watcher make that path countable, and
 * the last test repeats it with a real file and a real watcher.
 */
#include "quorbel_ui/rueda.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "env/env.hpp"
#include "quorbel_entrada/rueda.hpp"

namespace {

using namespace std::chrono_literals;
using quorbel_entrada::SentidoRueda;
using quorbel_ui::rueda::Sembrador;

// The policy outlives a test, so it goes back to (false, false) on both sides: no test here
// inherits flags or leaves them behind.
class Rueda : public ::testing::Test {
 protected:
  void SetUp() override { quorbel_entrada::fijar_politica_rueda(false, false); }
  void TearDown() override { quorbel_entrada::fijar_politica_rueda(false, false); }
};

TEST_F(Rueda, DesktopSessionsThatApplyTheWheelThemselves) {
  struct Caso {
    std::optional<std::string> valor;
    bool esperado;
  };
  // The value is split at colons, and an entry must match whole after trimming, whatever its case.
  // "GNOME: BriSal" gives the entry " BriSal", which matches; "bri:sal" gives "bri" and "sal",
  // which don't. The no-break space shows that trimming goes beyond ASCII.
  const Caso casos[] = {
      {"GNOME: BriSal", true}, {"brisal", true},     {"KDE:\u00a0BRISAL\t", true}, {"brisales", false},
      {"bri:sal", false},      {"", false},          {"GNOME", false},             {":", false},
      {std::nullopt, false},   {"bri\xffsal", false},  // not UTF-8: as if unset
  };
  for (const auto& c : casos) {
    env::FakeEnv fake;
    if (c.valor) fake.set("XDG_CURRENT_DESKTOP", *c.valor);
    env::ScopedEnv scope(fake);
    EXPECT_EQ(quorbel_ui::rueda::la_sesion_ya_aplica_la_rueda(), c.esperado) << c.valor.value_or("(unset)");
  }
}

TEST_F(Rueda, DirectionWords) {
  struct Caso {
    const char* id;
    std::optional<SentidoRueda> esperado;
  };
  // Words are matched exactly, with neither trimming nor case folding: "Natural" and " natural"
  // give nothing.
  const Caso casos[] = {
      {"natural", SentidoRueda::Natural},   {"reverso", SentidoRueda::Natural},
      {"invertido", SentidoRueda::Natural}, {"invertida", SentidoRueda::Natural},
      {"clasico", SentidoRueda::Clasico},   {"clásico", SentidoRueda::Clasico},
      {"directo", SentidoRueda::Clasico},   {"no-reverso", SentidoRueda::Clasico},
      {"no_reverso", SentidoRueda::Clasico}, {"Natural", std::nullopt},
      {" natural", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(quorbel_entrada::sentido_desde_id(c.id), c.esperado) << c.id;
  // Seven letters in eight bytes: the accented one takes two in UTF-8. A source saved in another
  // encoding would change the word compared above.
  EXPECT_EQ(std::string_view("clásico").size(), 8u);
}

TEST_F(Rueda, ConfigurationWordsMeanNaturalOnlyWhenExactlyNatural) {
  zunt_config::ZuntConfig config;
  EXPECT_EQ(quorbel_ui::rueda::de_config(config), std::pair(false, false));
  // Surrounding spaces are trimmed but case counts, so the mouse flag goes on and the touchpad's
  // stays off.
  config.entrada.rueda_raton = " natural ";
  config.entrada.rueda_touchpad = "Natural";
  EXPECT_EQ(quorbel_ui::rueda::de_config(config), std::pair(true, false));
  // sentido_desde_id takes this word as natural, but the configuration doesn't: here it leaves the
  // flag off.
  config.entrada.rueda_raton = "invertido";
  config.entrada.rueda_touchpad = "natural";
  EXPECT_EQ(quorbel_ui::rueda::de_config(config), std::pair(false, true));
}

// A seeder over a fixed configuration; its watcher is never started for real.
struct Falso {
  int cargas = 0;
  int vigilancias = 0;
  zunt_config::ConfigWatcher::Callback callback;
  zunt_config::ZuntConfig config;
  Sembrador sembrador() {
    // Both lambdas hold this, so the Falso must outlive the seeder and must not move.
    return Sembrador(
        [this] {
          ++cargas;
          return config;
        },
        [this](zunt_config::ConfigWatcher::Callback cb)
            -> std::expected<zunt_config::ConfigWatcher, zunt_config::ConfigError> {
          // The call is counted and its callback kept before the failure is returned, so a test
          // can play the watcher by hand.
          ++vigilancias;
          callback = std::move(cb);
          return std::unexpected(zunt_config::ConfigError{zunt_config::ConfigError::Watcher{"sin inotify"}});
        });
  }
};

TEST_F(Rueda, SeedingReadsTheConfigurationOnceAndWatchesIt) {
  env::ScopedEnv scope(env::FakeEnv{{"XDG_CURRENT_DESKTOP", "GNOME"}});
  Falso falso;
  falso.config.entrada.rueda_raton = "natural";
  Sembrador s = falso.sembrador();
  s.sembrar();
  s.sembrar();  // once per seeder
  EXPECT_EQ(falso.cargas, 1);
  EXPECT_EQ(falso.vigilancias, 1);
  EXPECT_FALSE(s.vigilando());  // the watch failed: silently, the loaded policy stays
  EXPECT_EQ(quorbel_entrada::politica_rueda(), std::pair(true, false));
  zunt_config::ZuntConfig nueva;
  nueva.entrada.rueda_touchpad = "natural";
  // The new configuration replaces the policy whole: the mouse flag, absent from it, drops from
  // true to false.
  falso.callback(nueva);
  EXPECT_EQ(quorbel_entrada::politica_rueda(), std::pair(false, true));
}

TEST_F(Rueda, ASessionThatAppliesTheWheelReadsNoConfiguration) {
  env::ScopedEnv scope(env::FakeEnv{{"XDG_CURRENT_DESKTOP", "brisal"}});
  // Starting from (true, true) shows that sembrar itself clears the policy; from the fixture's
  // (false, false) the last check would pass even if it did nothing.
  quorbel_entrada::fijar_politica_rueda(true, true);
  Falso falso;
  falso.config.entrada.rueda_raton = "natural";
  Sembrador s = falso.sembrador();
  s.sembrar();
  EXPECT_EQ(falso.cargas, 0);
  EXPECT_EQ(falso.vigilancias, 0);
  EXPECT_EQ(quorbel_entrada::politica_rueda(), std::pair(false, false));
}

// The real configuration library: an edit of the user's file reaches the policy
// through its watcher, without a restart.
TEST(RuedaTiming, AConfigurationEditReachesThePolicyThroughTheWatcher) {
  namespace fs = std::filesystem;
  // mkdtemp writes the final name over the X's, so it needs this writable string and not a
  // temporary.
  std::string plantilla = (fs::temp_directory_path() / "quorbel-rueda-XXXXXX").string();
  ASSERT_NE(::mkdtemp(plantilla.data()), nullptr);
  const fs::path raiz = plantilla;
  const fs::path dir = raiz / "zunt";
  fs::create_directories(dir);
  // The stream is a temporary, closed at the end of the statement, so the text is on file before
  // sembrar reads it.
  std::ofstream(dir / "config.json") << R"({"entrada": {"rueda_raton": "natural"}})";
  quorbel_entrada::fijar_politica_rueda(false, false);
  {
    env::ScopedEnv scope(env::FakeEnv{{"XDG_CONFIG_HOME", raiz.string()}});
    auto s = std::make_unique<Sembrador>();
    s->sembrar();
    EXPECT_TRUE(s->vigilando());
    EXPECT_EQ(quorbel_entrada::politica_rueda(), std::pair(true, false));

    // The new text is written aside and renamed over the old file, so a reader finds either the
    // old contents or the whole new ones.
    std::ofstream(dir / "config.json.tmp") << R"({"entrada": {"rueda_raton": "clasico", "rueda_touchpad": "natural"}})";
    fs::rename(dir / "config.json.tmp", dir / "config.json");
    // The watcher delivers in its own time, so the policy is polled; after 10 s the loop gives up
    // and the check below reports the failure.
    const auto limite = std::chrono::steady_clock::now() + 10s;
    while (quorbel_entrada::politica_rueda() != std::pair(false, true) && std::chrono::steady_clock::now() < limite) {
      std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(quorbel_entrada::politica_rueda(), std::pair(false, true));
    s.reset();  // stops the watcher before its folder goes
  }
  quorbel_entrada::fijar_politica_rueda(false, false);
  fs::remove_all(raiz);
}

}  // namespace

// The notebook program meeting bundles no capture or editor makes, and the
// slow key derivation of the unlock, each in an X server of the test's own:
// through an import of one note with an 8 MiB title, of 300,000 notes, and
// through an unlock, the window keeps drawing (no frame's own work and no
// update step past four 60 Hz budgets), a capture typed meanwhile is kept, and
// the title too big for a note is left out.
//
// Frames are timed by the toolkit's own report, one line every two frames
// (QUORBEL_PERF=2), and updates by its watchdog (QUORBEL_UI_SLOW_MS).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "outside_tool/outside_tool.hpp"
#include "outside_tool/sanitizer.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "support.hpp"
#include "vormo_app/app_menu.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/panels.hpp"
#include "vormo_app/view_tables.hpp"
#include "vormo_share/bundle.hpp"

// Last, with Xlib: its macros (None, Bool, Status) would reach the headers above.
#include "own_program.hpp"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using namespace vormo_test;
using vormo_app::modelo::Model;
using vormo_share::SharedNote;
namespace estado = vormo_app::estado;

constexpr double BUDGET_US = 1e6 / 60.0;

// The bundle file of `notes`, sealed by a key of the test's.
Bytes bundle_of(std::vector<SharedNote> notes) {
  std::array<std::uint8_t, 32> seed{9, 9, 9};
  const auto key = fesky_core::identity::Keypair::from_seed(seed);
  auto sealed = vormo_share::seal(key, std::move(notes), 1'700'000'000);
  EXPECT_TRUE(sealed);
  auto bytes = sealed->to_bytes();
  EXPECT_TRUE(bytes);
  return *bytes;
}

// A point of the window whose click sends `wanted`, in the program's first
// notebook laid out at the window's size: the menu bar's in the main view, an
// open menu's in the overlay above it.
std::optional<std::pair<float, float>> point_sending(const vormo_app::modelo::Msg& wanted) {
  Model model = estado::seeded_model(vormo_app::modelo::Embedder::local());
  if (std::holds_alternative<vormo_app::modelo::msg::MenuCommand>(wanted)) model.menubar_open = 0;
  model.menubar_anim = vormo_app::modelo::finished_tween();
  vormo_app::panels::ViewTables tables;
  auto view = model.menubar_open ? vormo_app::panels::overlay_view(model)
                                 : std::optional(vormo_app::panels::main_view(model, tables));
  if (!view) return std::nullopt;
  const auto laid = quorbel_widget_testing::lay_out(std::move(*view).into_node(), vormo_app::MENU_BOUNDS_WIDTH,
                                                    vormo_app::MENU_BOUNDS_HEIGHT);
  for (float y = 2; y < vormo_app::MENU_BOUNDS_HEIGHT; y += 4) {
    for (float x = 2; x < vormo_app::MENU_BOUNDS_WIDTH; x += 4) {
      const auto clicked = laid.click(x, y);
      if (clicked && clicked->get<vormo_app::modelo::Msg>() == wanted) return std::pair{x + 4, y + 4};
    }
  }
  return std::nullopt;
}

// What the program's report and watchdog show of the frames and updates in
// `log`. Each report covers two frames: the 95th percentile of two is the
// slower one. A frame's own work is what the notebook's model costs it (view,
// mount, layout, paint); the rest (raster, the software GPU, present) is the
// X server's and the machine's.
struct Slowest {
  double frame_us = 0;
  double own_us = 0;  // with the view step
  double drawn_us = 0;  // without it: mount, layout, paint
  double view_us = 0;
  double update_ms = 0;
  std::size_t frames = 0;
  std::string over;  // the report lines of frames whose own work is over `limit_us`, and the watchdog's
  std::string slowest_frame;  // the report line of the slowest whole frame
};
Slowest slowest_in(const std::string& log, double limit_us) {
  Slowest s;
  static const std::regex frame(
      R"(\[quorbel-perf\] n=2 .*?\| total \d+/(\d+) \| view \d+/(\d+) mount \d+/(\d+) layout \d+/(\d+) paint \d+/(\d+))");
  static const std::regex update(R"(update bloqueó el hilo de UI (\d+) ms)");
  for (std::sregex_iterator m(log.begin(), log.end(), frame), end; m != end; ++m) {
    const auto us = [&](int i) { return std::stod((*m)[i].str()); };
    const double drawn = us(3) + us(4) + us(5);
    if (us(1) > s.frame_us) {
      const auto at = static_cast<std::size_t>(m->position());
      s.slowest_frame = log.substr(at, log.find('\n', at) - at);
    }
    s.frame_us = std::max(s.frame_us, us(1));
    s.view_us = std::max(s.view_us, us(2));
    s.drawn_us = std::max(s.drawn_us, drawn);
    s.own_us = std::max(s.own_us, us(2) + drawn);
    if (us(2) + drawn > limit_us) {
      const auto at = static_cast<std::size_t>(m->position());
      s.over += log.substr(at, log.find('\n', at) - at) + "\n";
    }
    s.frames += 2;
  }
  for (std::sregex_iterator m(log.begin(), log.end(), update), end; m != end; ++m) {
    s.update_ms = std::max(s.update_ms, std::stod((*m)[1].str()));
    const auto at = static_cast<std::size_t>(m->position());
    s.over += log.substr(at, log.find('\n', at) - at) + "\n";
  }
  return s;
}

std::ostream& operator<<(std::ostream& out, const Slowest& s) {
  return out << s.frames << " cuadros: el más lento " << s.frame_us / 1000 << " ms, su trabajo propio más lento "
             << s.own_us / 1000 << " ms (view " << s.view_us / 1000 << ", mount+layout+paint " << s.drawn_us / 1000
             << "); el update más lento sobre el límite " << s.update_ms << " ms\n  el cuadro más lento: "
             << s.slowest_frame;
}

// The bound on an update: four budgets, four times that in a sanitizer build.
// The faults it keeps out took from 0.4 s (the key derivation in an update) to
// a minute (laying out an 8 MiB title); a loaded machine stretches a few
// milliseconds of work past two budgets.
const double LIMIT_US = 4 * BUDGET_US * (outside_tool::UNDER_SANITIZER ? 4 : 1);
// A frame's own work has three times that: on two cores shared with other tests
// and the key derivation's lanes, a 31-node frame's view, mount, layout and
// paint took 275 ms of wall time in a sanitizer build.
const double FRAME_LIMIT_US = 3 * LIMIT_US;

// The program's frame report and update watchdog, the latter at the bound.
const std::vector<std::string> TIMED = {"QUORBEL_PERF=2",
                                        "QUORBEL_UI_SLOW_MS=" + std::to_string(LIMIT_US / 1000)};

// Reads the program's report until `done` holds (tried every second), at most `limit`.
template <class Done>
bool until(Program& program, std::chrono::seconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    (void)program.process().espera_texto("\x01", 1s);
    if (done()) return true;
  }
  return false;
}

// Waits for the window, then opens the menu whose title is at `menu`.
bool shown_with_menu_open(Program& program, std::pair<float, float> menu) {
  if (!program.shown() || !program.click(menu.first, menu.second)) return false;
  std::this_thread::sleep_for(300ms);  // the menu's opening
  return true;
}

struct Case {
  const char* name;
  std::vector<SharedNote> (*notes)();
  std::vector<std::string> kept;  // titles the notebook then holds
  std::string left_out;           // a title it does not
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

std::vector<SharedNote> one_huge_title() {
  return {{"cabe uno", "", {}}, {std::string(8u << 20, 'x'), "", {}}, {"cabe dos", "", {}}};
}

std::vector<SharedNote> many_notes() {
  std::vector<SharedNote> notes;
  notes.reserve(300'000);
  for (int i = 0; i < 300'000; ++i) notes.push_back({"importada " + std::to_string(i), "un cuerpo breve", {}});
  return notes;
}

class ProgramImport : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (auto reason = cannot_run()) GTEST_SKIP() << *reason;
  }
};

// The file menu's import, then a capture while it runs: every frame and
// update within the bound until the import is on disk, and then the capture too.
TEST_P(ProgramImport, TheWindowKeepsDrawingAndACaptureMadeMeanwhileIsKept) {
  const Case& c = GetParam();
  const auto menu = point_sending(vormo_app::modelo::msg::OpenMenubar{0});
  const auto item = point_sending(vormo_app::modelo::msg::MenuCommand{"share.import"});
  ASSERT_TRUE(menu && item);
  outside_tool::ScratchDir home{TEST_BINARY_DIR};
  const auto folder = home.path() / "vormo";
  fs::create_directories(folder);
  write_file(folder / vormo_app::sharing::BUNDLE_FILE, bundle_of(c.notes()));
  OwnDisplay display(home.path());
  ASSERT_TRUE(display.up());
  Program program(display, home.path(), {}, TIMED);
  ASSERT_TRUE(shown_with_menu_open(program, *menu)) << program.process().err();
  // The report of the frames so far is read in first: read later, the
  // start's frames would count as what follows.
  (void)program.process().espera_texto("\x01", 200ms);
  const std::size_t from = program.process().err().size();
  ASSERT_TRUE(program.click(item->first, item->second));
  ASSERT_TRUE(program.key("ctrl+n"));
  ASSERT_TRUE(program.type("durante la importacion"));
  ASSERT_TRUE(program.key("Return"));
  const auto notes = folder / "notes.bin";
  EXPECT_TRUE(until(program, 240s, [&] { return holds(notes, c.kept.back()); })) << program.process().err();
  const auto slowest = slowest_in(program.process().err().substr(from), FRAME_LIMIT_US);
  ASSERT_TRUE(display.close(program.window()));
  EXPECT_EQ(program.wait_exit(), 0) << program.process().err();

  std::cout << c.name << ": " << slowest << "\n";
  EXPECT_LE(slowest.own_us, FRAME_LIMIT_US) << slowest.over;
  EXPECT_EQ(slowest.update_ms, 0) << slowest.over;
  const auto titles = titles_in(notes);
  for (const auto& title : c.kept) EXPECT_EQ(std::ranges::count(titles, title), 1) << title;
  EXPECT_EQ(std::ranges::count(titles, "durante la importacion"), 1);
  EXPECT_EQ(std::ranges::count(titles, c.left_out), 0);
}

INSTANTIATE_TEST_SUITE_P(Bundles, ProgramImport,
                         ::testing::Values(Case{"OneHugeTitle", one_huge_title, {"cabe uno", "cabe dos"},
                                                std::string(8u << 20, 'x')},
                                           Case{"ManyNotes", many_notes,
                                                {"importada 0", "importada 150000", "importada 299999"},
                                                "importada 300000"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The first export asks for a passphrase and makes the identity with it: one
// Argon2id derivation, then the sealing and writing of the bundle, all while
// every frame and update stays within the bound.
TEST(ProgramUnlock, TheWindowKeepsDrawingWhileTheKeyIsDerivedAndTheBundleWritten) {
  if (auto reason = cannot_run()) GTEST_SKIP() << *reason;
  const auto menu = point_sending(vormo_app::modelo::msg::OpenMenubar{0});
  const auto item = point_sending(vormo_app::modelo::msg::MenuCommand{"share.export"});
  ASSERT_TRUE(menu && item);
  outside_tool::ScratchDir home{TEST_BINARY_DIR};
  const auto folder = home.path() / "vormo";
  OwnDisplay display(home.path());
  ASSERT_TRUE(display.up());
  Program program(display, home.path(), {}, TIMED);
  ASSERT_TRUE(shown_with_menu_open(program, *menu)) << program.process().err();
  ASSERT_TRUE(program.click(item->first, item->second));
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(program.type("una frase de paso larga"));
  std::this_thread::sleep_for(300ms);
  // The report of the frames so far is read in first: read later, the
  // start's frames would count as what follows.
  (void)program.process().espera_texto("\x01", 200ms);
  const std::size_t from = program.process().err().size();
  ASSERT_TRUE(program.key("Return"));
  const auto bundle = folder / vormo_app::sharing::BUNDLE_FILE;
  EXPECT_TRUE(until(program, 60s, [&] { return fs::exists(bundle); })) << program.process().err();
  (void)program.process().espera_texto("\x01", 1s);  // the frames that show it
  const auto slowest = slowest_in(program.process().err().substr(from), FRAME_LIMIT_US);
  ASSERT_TRUE(display.close(program.window()));
  EXPECT_EQ(program.wait_exit(), 0) << program.process().err();

  std::cout << "desbloqueo: " << slowest << "\n";
  EXPECT_TRUE(fs::exists(folder / "keys"));
  EXPECT_GE(slowest.frames, 2u);
  EXPECT_LE(slowest.own_us, FRAME_LIMIT_US) << slowest.over;
  EXPECT_EQ(slowest.update_ms, 0) << slowest.over;
}

}  // namespace

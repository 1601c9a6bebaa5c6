// The notebook program end to end in a real X server (Xvfb, no window
// manager), as a new user meets it: a clean data folder, the first-run
// notebook on screen, a thought typed and captured, the note on disk after
// the program is killed, the edit menu on a right click. What the window
// shows is compared with the headless raster of the same model's view.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "quorbel_raster/renderer.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/main_window.hpp"
#include "scene/png.hpp"
#include "notebook.hpp"
#include "ventana_ejemplo.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/cuerdas.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/panels.hpp"

namespace {

using namespace std::chrono_literals;
using quorbel_prueba::salida;
using vormo_app::modelo::Model;
namespace msg = vormo_app::modelo::msg;

constexpr std::uint32_t W = 1280;
constexpr std::uint32_t H = 760;

struct Box {
  std::uint32_t x0, y0, x1, y1;
};

// A view mounted and laid out at the window's size, as a frame makes it.
struct Frame {
  quorbel_text::Typesetter ts;
  quorbel_layout::LayoutTree tree;
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
  std::uint32_t width, height;

  explicit Frame(vormo_app::panels::View view, std::uint32_t w = W, std::uint32_t h = H) : width(w), height(h) {
    namespace memo = quorbel_compositor::render::memo;
    quorbel_compositor::ViewNode root = std::move(view).into_node();
    // The memoised subtrees (the note list's rows) are spliced in as the window does.
    std::vector<memo::MemoBuilder> builders;
    memo::take_memo_builders(root, builders);
    mounted = quorbel_compositor::render::montaje::mount(tree, std::move(root));
    quorbel_compositor::render::medicion::TypesetterMeasurer measurer(ts);
    auto computed = tree.compute_with_measure_reciclando(
        mounted.root, static_cast<float>(width), static_cast<float>(height),
        quorbel_compositor::render::medicion::MountMeasure(mounted, measurer),
        std::nullopt);
    EXPECT_TRUE(computed);
    if (computed) layout = std::move(*computed);
    memo::MemoRegistry memos;
    if (computed && !builders.empty()) memo::splice_memos(mounted, layout, builders, memos, ts);
  }
  scene::RgbaImage raster() {
    scene::Scene s;
    quorbel_compositor::render::rango::paint_range(s, mounted.nodes, layout, ts, std::nullopt, std::nullopt,
                                                   0, mounted.nodes.size(), geometry::Affine::identity());
    // What the window draws above its scene, such as a focused field's caret.
    quorbel_compositor::render::capas::paint_over_at(s, mounted.nodes, layout, ts, 0, 0);
    quorbel_compositor::render::capas::paint_over_layers_at(s, mounted.nodes, layout, ts, std::nullopt,
                                                            std::nullopt, 0, 0);
    auto renderer = quorbel_raster::Renderer::create();
    scene::RgbaImage img;
    EXPECT_TRUE(renderer && renderer->render_to_view(s, img, width, height, {0, 0, 0, 1}));
    return img;
  }
  // The box of the node with `label` as its accessible name or text.
  std::optional<Box> box_named(std::string_view label) const {
    for (const auto& n : mounted.nodes) {
      const bool named = n.semantics && n.semantics->label && *n.semantics->label == label;
      if (named || (n.text && n.text->text == label)) return box(n);
    }
    return std::nullopt;
  }
  // The box of the text field whose text is `value`.
  std::optional<Box> field_showing(std::string_view value) const {
    for (const auto& n : mounted.nodes) {
      const bool field = n.semantics && n.semantics->role == quorbel_compositor::Role::TextInput;
      if (field && n.semantics->value && *n.semantics->value == value) return box(n);
    }
    return std::nullopt;
  }
  // The cords canvas: the node that is dragged and clicked.
  std::optional<Box> canvas() const {
    for (const auto& n : mounted.nodes) {
      if (n.rare_fields().draggable && n.rare_fields().on_click_at) return box(n);
    }
    return std::nullopt;
  }
  std::optional<Box> box(const quorbel_compositor::MountedNode& n) const {
    const auto r = layout.get(n.layout_id);
    if (!r) return std::nullopt;
    return Box{static_cast<std::uint32_t>(r->x), static_cast<std::uint32_t>(r->y),
               static_cast<std::uint32_t>(r->x + r->w), static_cast<std::uint32_t>(r->y + r->h)};
  }
  // The box of the first node whose text is `text`.
  std::optional<Box> box_of(std::string_view text) const {
    for (const auto& n : mounted.nodes) {
      if (n.text && n.text->text == text) {
        const auto r = layout.get(n.layout_id);
        if (!r) return std::nullopt;
        return Box{static_cast<std::uint32_t>(r->x), static_cast<std::uint32_t>(r->y),
                   static_cast<std::uint32_t>(r->x + r->w), static_cast<std::uint32_t>(r->y + r->h)};
      }
    }
    return std::nullopt;
  }
};

// Pixels of `box` whose largest channel difference exceeds 8, between the expected
// image and a screenshot `shot_width` wide (by default both the window's size),
// within both.
std::size_t differing(const scene::RgbaImage& expected, const std::string& rgba, Box box,
                      std::uint32_t shot_width = W) {
  if (rgba.empty() || rgba.size() % (std::size_t{shot_width} * 4) != 0) return SIZE_MAX;
  if (shot_width == expected.width && rgba.size() != expected.pixels.size()) return SIZE_MAX;
  const auto shot_height = static_cast<std::uint32_t>(rgba.size() / (std::size_t{shot_width} * 4));
  const std::uint32_t right = std::min({box.x1, shot_width, expected.width});
  const std::uint32_t bottom = std::min({box.y1, shot_height, expected.height});
  std::size_t n = 0;
  for (std::uint32_t y = box.y0; y < bottom; ++y) {
    for (std::uint32_t x = box.x0; x < right; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * shot_width + x) * 4;
      const std::size_t e = (static_cast<std::size_t>(y) * expected.width + x) * 4;
      int worst = 0;
      for (int c = 0; c < 3; ++c) {
        worst = std::max(worst, std::abs(static_cast<int>(static_cast<std::uint8_t>(rgba[i + c])) -
                                         static_cast<int>(expected.pixels[e + c])));
      }
      n += worst > 8;
    }
  }
  return n;
}

// The notebook a first start makes, with what the test then does to it.
Model first_run() {
  return vormo_app::estado::seeded_model(vormo_app::modelo::Embedder::local());
}

class ProgramWindowTiming : public ::testing::Test {
 protected:
  // What the data folder holds before the program starts.
  virtual void before_start() {}

  void SetUp() override {
    if (!quorbel_prueba::real("DISPLAY")) GTEST_SKIP() << "sin display";
    before_start();
    // Nothing under the pointer: the headless raster shows no hover. A synced
    // move waits for motion, so the pointer first leaves the corner it may be in.
    ASSERT_TRUE(salida({"xdotool", "mousemove", "0", "0", "mousemove", "--sync", "1919", "1079"}));
    program_ = std::make_unique<quorbel_prueba::Hijo>(
        std::vector<std::string>{VORMO_PROGRAM},
        quorbel_prueba::entorno_hijo(true,
                                     {"QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data_.path().string(),
                                      "XDG_RUNTIME_DIR=" + data_.path().string()},
                                     data_.path()));
    ASSERT_TRUE(program_->vivo());
    ASSERT_TRUE(program_->espera_texto("primer-present", 60s)) << program_->err();
    window_ = quorbel_prueba::ventana_de(*program_);
    ASSERT_FALSE(window_.empty());
    ASSERT_TRUE(salida({"xdotool", "windowfocus", "--sync", window_}));
  }

  // Screenshots until every box matches `expected` (bounded); the last screenshot.
  std::string wait_for(const scene::RgbaImage& expected, const std::vector<Box>& boxes, std::size_t& worst) {
    std::string shot;
    for (int i = 0; i < 100; ++i) {
      if (auto s = salida({"import", "-window", window_, "-depth", "8", "rgba:-"})) shot = std::move(*s);
      worst = 0;
      for (const auto& b : boxes) worst = std::max(worst, differing(expected, shot, b));
      if (worst == 0) break;
      std::this_thread::sleep_for(50ms);
    }
    return shot;
  }
  void save_screenshot(const std::string& name) {
    salida({"import", "-window", window_, (std::filesystem::path(TEST_BINARY_DIR) / name).string()});
  }

  // The program over the same data folder, as a second start or a restart.
  std::unique_ptr<quorbel_prueba::Hijo> another_program() const {
    return std::make_unique<quorbel_prueba::Hijo>(
        std::vector<std::string>{VORMO_PROGRAM},
        quorbel_prueba::entorno_hijo(true,
                                     {"QUORBEL_TIMING=1", "XDG_DATA_HOME=" + data_.path().string(),
                                      "XDG_RUNTIME_DIR=" + data_.path().string()},
                                     data_.path()));
  }
  std::filesystem::path notes_file() const { return data_.path() / "vormo" / "notes.bin"; }
  // The titles in notes.bin, as the notebook's own reader finds them.
  std::vector<std::string> stored_titles() const {
    const auto read = vormo_app::estado::load_state(notes_file());
    const auto* state = std::get_if<vormo_app::estado::PersistedState>(&read);
    std::vector<std::string> titles;
    if (state) {
      for (const auto& [id, note] : state->store.notes()) titles.push_back(note.title);
    }
    return titles;
  }
  bool stored(const std::string& title) const {
    const auto titles = stored_titles();
    return std::find(titles.begin(), titles.end(), title) != titles.end();
  }
  // Waits until notes.bin holds a note titled `title` (bounded).
  bool stored_soon(const std::string& title) const {
    for (int i = 0; i < 100; ++i) {
      if (stored(title)) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  bool capture(const std::string& text) {
    return salida({"xdotool", "type", "--delay", "10", text}) && salida({"xdotool", "key", "Return"});
  }
  // Waits until the window's header counts the first notebook's notes and `captured` more.
  bool shows_captured(std::size_t captured) {
    Model model = first_run();
    const auto header = "vormo · " + std::to_string(model.store.notes().size() + captured) + " nudos · 1 cuerdas";
    for (std::size_t i = 0; i < captured; ++i) model.order.push_back(*model.store.create("x", "", {}, 0));
    vormo_app::Side side;
    Frame frame(vormo_app::VormoApp::view(model, side));
    const auto box = frame.box_of(header);
    if (!box) return false;
    std::size_t worst = 0;
    wait_for(frame.raster(), {{box->x0, box->y0, box->x1, box->y1}}, worst);
    return worst == 0;
  }

  outside_tool::ScratchDir data_{TEST_BINARY_DIR};
  std::unique_ptr<quorbel_prueba::Hijo> program_;
  std::string window_;
};

TEST_F(ProgramWindowTiming, ANewUserSeesTheFirstNotebookCapturesAThoughtAndKeepsIt) {
  // The first notebook: five knots, one cord of three, two loose notes.
  Model seeded = first_run();
  ASSERT_EQ(seeded.store.notes().size(), 5u);
  vormo_app::Side seeded_side;
  Frame first(vormo_app::VormoApp::view(seeded, seeded_side));
  const auto header = first.box_of("vormo · 5 nudos · 1 cuerdas");
  const auto strip = first.box_of("sueltos:");
  ASSERT_TRUE(header && strip);
  const auto loose = seeded.store.sueltos();
  ASSERT_EQ(loose.size(), 2u);
  // The header row, the strip row and the canvas's first column with its knots.
  const std::vector<Box> boxes{
      {0, header->y0, W, header->y1}, {0, strip->y0, W, strip->y1}, {0, strip->y1 + 6, 300, H - 40}};
  std::size_t worst = 0;
  wait_for(first.raster(), boxes, worst);
  EXPECT_EQ(worst, 0u);
  save_screenshot("vormo-primera-vez.png");

  // "hola" and Enter: the note is captured and resonates (or leaves a status).
  ASSERT_TRUE(salida({"xdotool", "type", "--delay", "30", "hola"}));
  ASSERT_TRUE(salida({"xdotool", "key", "Return"}));
  Model typed = first_run();
  vormo_test::Sink sink;
  vormo_app::Side side;
  typed.capture.set_text("hola");
  typed = vormo_app::VormoApp::update(std::move(typed), msg::CaptureSubmit{}, sink.handle(), side);
  ASSERT_TRUE(typed.resonancia);
  EXPECT_TRUE(typed.resonancia->buscando);
  const auto arrived = sink.wait_for(1);
  ASSERT_EQ(arrived.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<msg::EmbeddingReady>(arrived[0]));
  typed = vormo_app::VormoApp::update(std::move(typed), arrived[0], sink.handle(), side);
  const bool resonates = typed.resonancia.has_value();
  EXPECT_TRUE(resonates || typed.status == "quedó suelto — no resonó con nada todavía");
  Frame after(vormo_app::VormoApp::view(typed, side));
  const auto new_header = after.box_of("vormo · 6 nudos · 1 cuerdas");
  ASSERT_TRUE(new_header);
  std::vector<Box> shown{{0, new_header->y0, W, new_header->y1}};
  if (resonates) {
    const auto title = after.box_of("«hola» resuena con:");
    ASSERT_TRUE(title);
    shown.push_back({title->x0 - 10, title->y0 - 8, title->x1 + 10, title->y1});
  } else {
    const auto status = after.box_of(*typed.status);
    ASSERT_TRUE(status);
    shown.push_back({0, status->y0, W, status->y1});
  }
  wait_for(after.raster(), shown, worst);
  EXPECT_EQ(worst, 0u);
  save_screenshot("vormo-hola.png");

  // A right click on the canvas opens the edit menu titled "Edición".
  ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, "700", "600", "click", "3"}));
  Model menu = std::move(typed);
  menu.edit_menu_at = std::pair{700.0f, 600.0f};
  auto overlay = vormo_app::VormoApp::view_overlay(menu, side);
  ASSERT_TRUE(overlay);
  Frame over(std::move(*overlay));
  const auto caption = over.box_of("EDICIÓN");  // "Edición", as the menu writes its title
  ASSERT_TRUE(caption);
  // The caption alone, over the panel's own background.
  std::size_t menu_worst = SIZE_MAX;
  for (int i = 0; i < 100 && menu_worst != 0; ++i) {
    const auto shot = salida({"import", "-window", window_, "-depth", "8", "rgba:-"});
    if (shot) menu_worst = differing(over.raster(), *shot, *caption);
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(menu_worst, 0u);
  save_screenshot("vormo-edicion.png");

  // Killed without warning, the note is already on disk.
  ::kill(program_->pid(), SIGKILL);
  program_->espera_salida(10s);
  const auto read = vormo_app::estado::load_state(data_.path() / "vormo" / "notes.bin");
  const auto* state = std::get_if<vormo_app::estado::PersistedState>(&read);
  ASSERT_TRUE(state);
  bool found = false;
  for (const auto& [id, note] : state->store.notes()) found = found || note.title == "hola";
  EXPECT_TRUE(found);
}

// Saved off the UI thread, a capture is still on disk within a moment: killed
// 300 ms after the window shows it, the program leaves a notes.bin that holds
// it, and starts again over it. (Counted from the window, not from the typing,
// so a slow build's queue of key events is not what is measured.)
TEST_F(ProgramWindowTiming, ACaptureIsOnDiskBeforeAKillThreeHundredMillisecondsLater) {
  ASSERT_TRUE(capture("antes del golpe"));
  ASSERT_TRUE(shows_captured(1));
  std::this_thread::sleep_for(300ms);
  ::kill(program_->pid(), SIGKILL);
  program_->espera_salida(10s);
  EXPECT_TRUE(stored("antes del golpe"));

  program_ = another_program();
  ASSERT_TRUE(program_->espera_texto("primer-present", 60s)) << program_->err();
  EXPECT_TRUE(stored("antes del golpe"));
}

TEST_F(ProgramWindowTiming, SigtermRightAfterACaptureWaitsForItsSave) {
  ASSERT_TRUE(capture("justo al salir"));
  ASSERT_TRUE(shows_captured(1));
  ::kill(program_->pid(), SIGTERM);
  EXPECT_EQ(program_->espera_salida(10s), 0) << program_->err();
  EXPECT_TRUE(stored("justo al salir"));
}

TEST_F(ProgramWindowTiming, ASaveThatFailsSaysWhyAndTheNextChangeSavesOnceTheFolderIsWritable) {
  vormo_test::Unwritable folder(data_.path() / "vormo");
  ASSERT_TRUE(folder.impose());
  ASSERT_TRUE(capture("zzqx wvkj"));

  // What the window must show: the same capture, its embedding, the failure.
  Model typed = first_run();
  vormo_test::Sink sink;
  vormo_app::Side side;
  typed.capture.set_text("zzqx wvkj");
  typed = vormo_app::VormoApp::update(std::move(typed), msg::CaptureSubmit{}, sink.handle(), side);
  const auto arrived = sink.wait_for(1);
  ASSERT_EQ(arrived.size(), 1u);
  typed = vormo_app::VormoApp::update(std::move(typed), arrived[0], sink.handle(), side);
  typed = vormo_app::VormoApp::update(std::move(typed), msg::Saved{vormo_test::Unwritable::error()}, sink.handle(), side);
  ASSERT_EQ(typed.status, "no pude guardar notes.bin: sin permiso — los cambios aún no están guardados");
  Frame expected(vormo_app::VormoApp::view(typed, side));
  const auto status = expected.box_of(*typed.status);
  ASSERT_TRUE(status);
  std::size_t worst = 0;
  wait_for(expected.raster(), {{0, status->y0, W, status->y1}}, worst);
  EXPECT_EQ(worst, 0u);
  save_screenshot("vormo-no-pude-guardar.png");
  EXPECT_FALSE(stored("zzqx wvkj"));

  folder.lift();
  ASSERT_TRUE(capture("ya hay lugar"));
  bool both = false;
  for (int i = 0; i < 100 && !both; ++i) {
    both = stored("zzqx wvkj") && stored("ya hay lugar");
    if (!both) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(both);
}

// The program over a notebook of the test's, with the model its window is expected to show.
class ProgramNotebookTiming : public ProgramWindowTiming {
 protected:
  // The notebook in notes.bin when the program starts.
  virtual Model notebook() const = 0;

  void before_start() override {
    const auto path = data_.path() / "vormo" / "notes.bin";
    std::filesystem::create_directories(path.parent_path());
    Model model = notebook();
    model.store_path = path;
    ASSERT_TRUE(vormo_test::save_now(model));
    expected_ = vormo_app::estado::open_notebook(vormo_app::modelo::Embedder::local(), path);
    // The expected model only mirrors the window: its saves would race the
    // program's own over the same temporary file.
    expected_.store_path.reset();
  }
  // Applies `m` to the model the window is expected to show.
  void expect(vormo_app::modelo::Msg m) {
    expected_ = vormo_app::VormoApp::update(std::move(expected_), std::move(m), sink_.handle(), side_);
  }
  // The window matches the expected model's raster in `boxes` (bounded wait).
  void shows(const std::vector<Box>& boxes, const char* what) {
    Frame frame(vormo_app::VormoApp::view(expected_, side_));
    std::size_t worst = 0;
    wait_for(frame.raster(), boxes, worst);
    EXPECT_EQ(worst, 0u) << what;
    if (worst != 0) {
      save_screenshot(std::string("fallo-") + what + ".png");
      scene::write_png(frame.raster(), (std::filesystem::path(TEST_BINARY_DIR) / (std::string("esperado-") + what + ".png")).string());
    }
  }
  // Where the left panel (the note list or the receive panel) stands, above the
  // status line that may show below it.
  Box left_panel() const {
    const Frame shown(vormo_app::VormoApp::view(expected_, side_));
    const auto canvas = shown.canvas();
    EXPECT_TRUE(canvas);
    return canvas ? Box{canvas->x0, canvas->y0, canvas->x0 + 280, canvas->y1 - 40} : Box{0, 0, 0, 0};
  }
  void click(std::uint32_t x, std::uint32_t y, const char* button = "1") {
    ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(x),
                        std::to_string(y), "click", button}));
  }
  void click_on(const Box& box, const char* button = "1") { click((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2, button); }
  void keys(std::initializer_list<const char*> names) {
    for (const char* name : names) ASSERT_TRUE(salida({"xdotool", "key", name}));
  }
  void type(const std::string& text) { ASSERT_TRUE(salida({"xdotool", "type", "--delay", "30", text})); }

  Model expected_;
  // What the program's runtime keeps beside expected_ (its views' tables fill
  // as frames are built, in const helpers too).
  mutable vormo_app::Side side_;
  vormo_test::Sink sink_;
};

// The first notebook with nine more cords of one knot each, so that the canvas
// has somewhere to scroll to.
class ProgramCordsTiming : public ProgramNotebookTiming {
 protected:
  Model notebook() const override {
    Model model = first_run();
    for (int i = 1; i <= 9; ++i) {
      const auto cord = *model.store.crear_cuerda("c" + std::to_string(i), 1);
      const auto note = *model.store.create("k" + std::to_string(i), "", {}, 1);
      model.order.push_back(note);
      model.store.anudar(note, cord);
    }
    return model;
  }
};

TEST_F(ProgramCordsTiming, TheCanvasAnswersClicksAndDragsAndTheFieldsTheirMenusAndKeys) {
  const Frame start(vormo_app::VormoApp::view(expected_, side_));
  const auto canvas = start.canvas();
  ASSERT_TRUE(canvas);
  const float cw = static_cast<float>(canvas->x1 - canvas->x0), ch = static_cast<float>(canvas->y1 - canvas->y0);
  // The card's corner, the first column (the cord "vormo") and the editor's side.
  const Box card{canvas->x0, canvas->y1 - 130, canvas->x0 + 380, canvas->y1};
  const Box column{canvas->x0, canvas->y0, canvas->x0 + 160, canvas->y1 - 140};
  const Box editor{W - 440, canvas->y0, W, canvas->y1};

  // The header text of the window starts 14 px into its box, as the screen shows it.
  {
    const auto header = start.box_named("vormo · 14 nudos · 10 cuerdas");
    ASSERT_TRUE(header);
    const auto shot = salida({"import", "-window", window_, "-depth", "8", "rgba:-"});
    ASSERT_TRUE(shot && shot->size() == std::size_t{W} * H * 4);
    std::uint32_t first_ink = W;
    for (std::uint32_t y = header->y0; y < header->y1; ++y) {
      for (std::uint32_t x = 0; x < first_ink; ++x) {
        // The header's background is #12161e; the title is light.
        if (static_cast<std::uint8_t>((*shot)[(static_cast<std::size_t>(y) * W + x) * 4]) > 0x60) first_ink = x;
      }
    }
    EXPECT_GE(first_ink, 14u);
    EXPECT_LT(first_ink, 24u);
  }

  // A click on the cord's header opens its summary; a second one closes it.
  const std::uint32_t cx = canvas->x0 + 90, header_y = canvas->y0 + 50, knot_y = canvas->y0 + 84;
  click(cx, header_y);
  expect(msg::CanvasClick{90, 50, cw, ch});
  ASSERT_EQ(expected_.selected_cuerda, std::optional<std::uint64_t>{1});
  shows({card, column}, "la tarjeta de la cuerda");
  // Where the pointer already is: a synced move there would wait for motion that never comes.
  ASSERT_TRUE(salida({"xdotool", "click", "1"}));
  expect(msg::CanvasClick{90, 50, cw, ch});
  ASSERT_FALSE(expected_.selected_cuerda);
  shows({card, column}, "sin tarjeta");

  // A click on a knot opens its note.
  click(cx, knot_y);
  expect(msg::CanvasClick{90, 84, cw, ch});
  ASSERT_TRUE(expected_.selected);
  shows({editor, column}, "el nudo abierto");
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(salida({"xdotool", "key", "Escape"}));
    expect(msg::Escape{});
  }
  shows({editor, card, column}, "todo cerrado");

  // A drag from the third cord's header scrolls by what it moved and clicks nothing.
  const std::uint32_t third = cx + 300;
  ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(third),
                      std::to_string(header_y), "mousedown", "1"}));
  for (int step = 1; step <= 4; ++step) {
    ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_,
                        std::to_string(third - 50 * step), std::to_string(header_y)}));
  }
  ASSERT_TRUE(salida({"xdotool", "mouseup", "1"}));
  expect(msg::CanvasScroll{200});
  ASSERT_EQ(expected_.canvas_scroll, 200.0f);
  shows({card, {canvas->x0, canvas->y0, canvas->x1, canvas->y0 + 120}}, "desplazado, nada elegido");

  // Nothing under the pointer for what follows.
  ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(W - 20),
                      std::to_string(canvas->y0 + 20)}));

  // Control+F shows the note list with its search field focused; what is typed is seen.
  ASSERT_TRUE(salida({"xdotool", "key", "ctrl+f"}));
  expect(msg::Focus{vormo_app::modelo::FocusField::Search});
  ASSERT_TRUE(expected_.show_list);
  ASSERT_TRUE(salida({"xdotool", "type", "--delay", "30", "k1"}));
  expected_.search_input.set_text("k1");
  const Box list{canvas->x0, canvas->y0, canvas->x0 + 280, canvas->y1};
  shows({list}, "la lista con la búsqueda");

  // A right click on the capture field focuses it and opens the edit menu, whose
  // paste keeps the two lines of the clipboard until the capture.
  const auto capture = start.box_named("bota la idea aquí…  (Enter la anuda al aire)");
  ASSERT_TRUE(capture);
  const auto clip = data_.write("portapapeles.txt", std::span(reinterpret_cast<const std::uint8_t*>("  idea\n  detalle "), 17));
  quorbel_prueba::Hijo owner({"xclip", "-quiet", "-selection", "clipboard", "-i", clip.string()},
                             quorbel_prueba::entorno_hijo(true, {}, data_.path()), quorbel_prueba::Salida::Descartada);
  ASSERT_TRUE(owner.vivo());
  const std::uint32_t fx = capture->x0 + 40, fy = (capture->y0 + capture->y1) / 2;
  for (int i = 0; i < 50 && !salida({"xclip", "-o", "-selection", "clipboard"}); ++i) std::this_thread::sleep_for(50ms);
  click(fx, fy, "3");
  expected_.focus = vormo_app::modelo::FocusField::Capture;
  expected_.edit_menu_at = std::pair{static_cast<float>(fx), static_cast<float>(fy)};
  auto overlay = vormo_app::VormoApp::view_overlay(expected_, side_);
  ASSERT_TRUE(overlay);
  Frame over(std::move(*overlay));
  const auto paste = over.box_of("Pegar");
  ASSERT_TRUE(paste);
  std::this_thread::sleep_for(300ms);  // the menu's opening
  click((paste->x0 + paste->x1) / 2, (paste->y0 + paste->y1) / 2);
  ASSERT_TRUE(salida({"xdotool", "key", "Return"}));

  // On disk: the note from the two lines, title and body.
  bool found = false;
  for (int i = 0; i < 100 && !found; ++i) {
    const auto read = vormo_app::estado::load_state(data_.path() / "vormo" / "notes.bin");
    if (const auto* state = std::get_if<vormo_app::estado::PersistedState>(&read)) {
      for (const auto& [id, note] : state->store.notes()) found = found || (note.title == "idea" && note.body == "detalle");
    }
    if (!found) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(found);
  save_screenshot("vormo-captura-pegada.png");
}

// The search field and the receive address field, in rows lower than the field's
// own height, take a click on their lower edge: no row below covers them.
TEST_F(ProgramCordsTiming, TheSearchAndAddressFieldsTakeAClickOnTheirLowerEdge) {
  using vormo_app::modelo::FocusField;
  namespace input_event = quorbel_widget_text_input::input_event;
  const auto centre = [](const Box& b) { return std::pair{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; };
  const auto lower_edge_click = [&](const Box& field, FocusField code) {
    const std::uint32_t x = field.x0 + 30, y = field.y1 - 1;
    click(x, y);
    expect(msg::TextInput{
        input_event::Click{static_cast<float>(x - field.x0), static_cast<float>(y - field.y0)}, code});
    ASSERT_EQ(expected_.focus, code);
  };

  const Frame start(vormo_app::VormoApp::view(expected_, side_));
  const auto toggle = start.box_of("☰ nudos");
  const auto capture = start.box_named("bota la idea aquí…  (Enter la anuda al aire)");
  ASSERT_TRUE(toggle && capture);
  click(centre(*toggle).first, centre(*toggle).second);
  expect(msg::ToggleList{});
  const Frame listed(vormo_app::VormoApp::view(expected_, side_));
  const auto search = listed.box_named("buscar (título, cuerpo, etiquetas)");
  ASSERT_TRUE(search);
  lower_edge_click(*search, FocusField::Search);
  shows({*search, *capture}, "la búsqueda enfocada");

  // The receive panel opens focused on its address; the capture field takes the
  // focus back before the address field's lower edge is clicked.
  const auto receive = listed.box_of("recibir");
  ASSERT_TRUE(receive);
  click(centre(*receive).first, centre(*receive).second);
  expected_.receive_open = true;
  expected_.receive_input.set_text("127.0.0.1:7700");  // the default peer address
  click(capture->x0 + 30, centre(*capture).second);
  expect(msg::TextInput{input_event::Click{30, static_cast<float>(centre(*capture).second - capture->y0)},
                        FocusField::Capture});
  const Frame receiving(vormo_app::VormoApp::view(expected_, side_));
  const auto address = receiving.field_showing("127.0.0.1:7700");
  ASSERT_TRUE(address);
  lower_edge_click(*address, FocusField::Receive);
  shows({*address, *capture}, "la dirección enfocada");
  save_screenshot("vormo-direccion.png");
}

// Control+F and Control+N leave the receive panel's address field: the search
// shows the list, the capture takes what is typed next, the address keeps its text.
TEST_F(ProgramCordsTiming, TheFocusShortcutsLeaveTheAddressField) {
  using vormo_app::modelo::FocusField;
  const auto receive = Frame(vormo_app::VormoApp::view(expected_, side_)).box_of("recibir");
  ASSERT_TRUE(receive);
  const Box left = left_panel();  // not the status line: discovery rewrites it
  const auto open_receive = [&] {
    click_on(*receive);
    expected_.receive_open = true;
    expected_.receive_input.set_text("127.0.0.1:7700");  // the default peer address
    expected_.focus = FocusField::Receive;
    shows({left}, "el panel de recibir");
  };

  open_receive();
  keys({"ctrl+f"});
  expect(msg::Focus{FocusField::Search});
  type("k1");
  expected_.search_input.set_text("k1");
  shows({left}, "la lista con la búsqueda");

  keys({"Escape", "Escape"});
  expect(msg::Escape{});
  expect(msg::Escape{});
  open_receive();
  keys({"ctrl+n"});
  expect(msg::Focus{FocusField::Capture});
  type("desde recibir");
  keys({"Return"});
  EXPECT_TRUE(stored_soon("desde recibir"));
  shows({left}, "la dirección intacta");
}

// The cord "vormo" renamed again and again as a person does it, the card's
// "renombrar", Control+A, the new name and Enter, the card at times closed and
// opened again: after each rename the program still runs and notes.bin holds the
// name (an empty one keeps the name before). The program ends cleanly after, and
// prints how each of its runs ended, so that a sanitizer build repeated hundreds
// of times leaves the count.
TEST_F(ProgramCordsTiming, ACordRenamedAgainAndAgainKeepsEveryNameAndTheProgramRunning) {
  const Frame start(vormo_app::VormoApp::view(expected_, side_));
  const auto canvas = start.canvas();
  ASSERT_TRUE(canvas);
  const float cw = static_cast<float>(canvas->x1 - canvas->x0), ch = static_cast<float>(canvas->y1 - canvas->y0);
  const std::uint32_t cx = canvas->x0 + 90, header_y = canvas->y0 + 50;
  const auto stored_name = [&]() -> std::optional<std::string> {
    const auto read = vormo_app::estado::load_state(notes_file());
    const auto* state = std::get_if<vormo_app::estado::PersistedState>(&read);
    const auto* cord = state ? state->store.cuerda(1) : nullptr;
    return cord ? std::optional(cord->nombre) : std::nullopt;
  };
  const struct {
    const char* typed;
    const char* kept;
  } renames[] = {
      {"uno", "uno"},
      {"un nombre mucho mas largo que la tarjeta y que la columna de la cuerda", nullptr},
      {"", nullptr},  // Enter on an emptied field keeps the name before
      {"  con espacios  ", "con espacios"},
      {"x", "x"},
      {"vormo", "vormo"},
  };
  const auto pointer_away = [&] {
    ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(W - 20),
                        std::to_string(canvas->y0 + 20)}));
  };
  constexpr std::size_t ROUNDS = 12;
  std::string name = "vormo";
  for (std::size_t round = 0; round < ROUNDS; ++round) {
    const auto& rename = renames[round % std::size(renames)];
    SCOPED_TRACE("renombre " + std::to_string(round + 1) + ": «" + rename.typed + "»");
    if (!expected_.selected_cuerda) {
      click(cx, header_y);
      expect(msg::CanvasClick{90, 50, cw, ch});
      ASSERT_EQ(expected_.selected_cuerda, std::optional<std::uint64_t>{1});
    }
    const auto button = Frame(vormo_app::VormoApp::view(expected_, side_)).box_of("renombrar");
    ASSERT_TRUE(button);
    click_on(*button);
    expect(msg::OpenRename{1});
    keys({"ctrl+a"});
    if (*rename.typed != '\0') {
      type(rename.typed);
    } else {
      keys({"BackSpace"});
    }
    keys({"Return"});
    // Away, so that the next click moves the pointer (a synced move waits for motion).
    pointer_away();
    expected_.rename_input.set_text(rename.typed);
    expect(msg::ConfirmRename{});
    if (*rename.typed != '\0') name = rename.kept ? rename.kept : rename.typed;
    ASSERT_EQ(expected_.store.cuerda(1)->nombre, name);

    bool saved = false;
    for (int i = 0; i < 200 && !saved; ++i) {
      saved = stored_name() == name;
      if (!saved) std::this_thread::sleep_for(25ms);
    }
    const auto ended = program_->espera_estado(0ms);
    ASSERT_FALSE(ended) << "el programa terminó: " << quorbel_prueba::como_termino(*ended) << "\n"
                        << program_->err();
    ASSERT_TRUE(saved) << "en notes.bin: " << stored_name().value_or("(nada)");
    // Every third rename the card is closed with its "×", to be opened again.
    if (round % 3 == 2) {
      const auto close = Frame(vormo_app::VormoApp::view(expected_, side_)).box_of("×");
      ASSERT_TRUE(close);
      click_on(*close);
      expect(msg::SelectCuerda{std::nullopt});
    }
  }
  // What the window shows at the end is the screen of the last name.
  shows({{canvas->x0, canvas->y0, canvas->x0 + 400, canvas->y1}}, "la cuerda renombrada");

  ::kill(program_->pid(), SIGTERM);
  const auto ended = program_->espera_estado(60s);
  const std::string how = ended ? quorbel_prueba::como_termino(*ended) : "sigue tras SIGTERM";
  std::printf("vormo: %zu renombres, %s\n", ROUNDS, how.c_str());
  EXPECT_EQ(how, "salida 0") << program_->err();
}

// Tab and Shift+Tab walk the screen's fields and buttons; a Tab in the capture
// field inserts nothing, what is typed on a button goes nowhere, and Enter
// presses the button the focus is on.
TEST_F(ProgramCordsTiming, TabWalksTheFieldsAndButtonsAndEnterPressesTheOneItHolds) {
  using vormo_app::modelo::FocusField;
  using vormo_app::modelo::TabButton;
  namespace tab_key = vormo_app::modelo::tab_key;
  const Frame start(vormo_app::VormoApp::view(expected_, side_));
  const auto header = start.box_of("recibir");
  const auto capture = start.box_named("bota la idea aquí…  (Enter la anuda al aire)");
  ASSERT_TRUE(header && capture);
  const Box header_row{0, header->y0 - 6, W, header->y1 + 6};
  const Box capture_row{0, capture->y0 - 6, W, capture->y1 + 6};

  type("tab");
  expected_.capture.set_text("tab");
  shows({capture_row}, "escrito");
  keys({"shift+Tab"});  // back past the start of the capture bar: the header's last button
  expect(msg::FocusButton{tab_key::button(TabButton::Receive)});
  shows({header_row, capture_row}, "en «recibir»");
  keys({"Tab"});
  expect(msg::Focus{FocusField::Capture});
  shows({header_row, capture_row}, "de vuelta en la captura");
  keys({"Tab"});
  expect(msg::FocusButton{tab_key::button(TabButton::Capture)});
  shows({capture_row}, "en «⏎ botar»");
  type("xyz");  // no field takes it
  shows({capture_row}, "nada escrito");
  keys({"Return"});
  EXPECT_TRUE(stored_soon("tab"));
  const auto titles = stored_titles();
  EXPECT_EQ(std::count_if(titles.begin(), titles.end(),
                          [](const std::string& t) { return t.find("xyz") != std::string::npos || t.find("tab ") == 0; }),
            0);
}

// Two hundred notes, the list scrolled far down: a search that matches one of
// them shows it at the top rather than an empty stretch below the last row.
class ProgramLongListTiming : public ProgramNotebookTiming {
 protected:
  Model notebook() const override {
    Model model = vormo_app::estado::seeded_model(vormo_app::modelo::Embedder::local());
    const auto now = vormo_app::estado::now_secs();
    for (int i = 0; i < 200; ++i) {
      model.order.push_back(*model.store.create("nota " + std::to_string(i), "", {}, now - 200 + i));
    }
    return model;
  }
};

TEST_F(ProgramLongListTiming, ASearchInAScrolledListShowsItsMatches) {
  using vormo_app::modelo::FocusField;
  const auto toggle = Frame(vormo_app::VormoApp::view(expected_, side_)).box_of("☰ nudos");
  ASSERT_TRUE(toggle);
  const Box left = left_panel();
  click_on(*toggle);
  expect(msg::ToggleList{});
  shows({left}, "la lista");
  // The wheel over the rows, fifteen steps down.
  ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(left.x0 + 120),
                      std::to_string(left.y0 + 300)}));
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(salida({"xdotool", "click", "5"}));
  // Scrolled: the list's first row is gone from the window.
  {
    std::size_t worst = 0;
    Frame listed(vormo_app::VormoApp::view(expected_, side_));
    const auto first_row = listed.box_of(vormo_app::panels::row_label(
        expected_, *expected_.store.get(expected_.order.back()), vormo_app::estado::now_secs()));
    ASSERT_TRUE(first_row);
    for (int i = 0; i < 100; ++i) {
      const auto shot = salida({"import", "-window", window_, "-depth", "8", "rgba:-"});
      worst = shot ? differing(listed.raster(), *shot, *first_row) : 0;
      if (worst > 0) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_GT(worst, 0u);
  }
  // Away from the rows, so that none shows the pointer's hover.
  ASSERT_TRUE(salida({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(W - 20),
                      std::to_string(left.y0 + 20)}));
  keys({"ctrl+f"});
  expect(msg::Focus{FocusField::Search});
  type("199");
  expected_.search_input.set_text("199");
  shows({left}, "la búsqueda con su fila");
  const Frame found(vormo_app::VormoApp::view(expected_, side_));
  EXPECT_TRUE(found.box_of(vormo_app::panels::row_label(expected_, *expected_.store.get(expected_.order.back()),
                                                        vormo_app::estado::now_secs())));
  save_screenshot("vormo-busqueda-desplazada.png");
}

// The window at sizes a user may give it: at the minimum size and above, the screen
// is laid out at the window's size; below it (no window manager keeps it from
// there) at the minimum, the window showing its top-left part. The window asks
// the window manager for that minimum.
TEST_F(ProgramCordsTiming, EverySizeShowsTheScreenLaidOutAtLeastAtTheMinimum) {
  const auto hints = salida({"xprop", "-id", window_, "WM_NORMAL_HINTS"});
  ASSERT_TRUE(hints);
  EXPECT_NE(hints->find("minimum size: " + std::to_string(quorbel_ui::ANCHO_MINIMO) + " by " +
                        std::to_string(quorbel_ui::ALTO_MINIMO)),
            std::string::npos)
      << *hints;

  // The list and a note open: every panel of the main screen on it.
  keys({"ctrl+f"});
  expect(msg::Focus{vormo_app::modelo::FocusField::Search});
  const auto newest = expected_.order.back();
  const auto newest_row =
      vormo_app::panels::row_label(expected_, *expected_.store.get(newest), vormo_app::estado::now_secs());
  const auto pointer_away = [&] {
    ASSERT_TRUE(salida({"xdotool", "mousemove", "0", "0", "mousemove", "--sync", "1919", "1079"}));
  };
  const struct {
    std::uint32_t width, height;
  } sizes[] = {{1100, 700}, {quorbel_ui::ANCHO_MINIMO, quorbel_ui::ALTO_MINIMO}, {720, 460}, {1280, 760}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    ASSERT_TRUE(salida({"xdotool", "windowsize", "--sync", window_, std::to_string(size.width),
                        std::to_string(size.height)}));
    if (!expected_.selected) {
      // The note opened through its row in the list.
      Frame listed(vormo_app::VormoApp::view(expected_, side_), size.width, size.height);
      const auto row = listed.box_of(newest_row);
      ASSERT_TRUE(row);
      click_on(*row);
      expect(msg::SelectNote{newest});
      pointer_away();
    }
    Frame frame(vormo_app::VormoApp::view(expected_, side_), std::max(size.width, quorbel_ui::ANCHO_MINIMO),
                std::max(size.height, quorbel_ui::ALTO_MINIMO));
    const auto expected = frame.raster();
    std::size_t worst = SIZE_MAX;
    for (int i = 0; i < 100 && worst != 0; ++i) {
      const auto shot = salida({"import", "-window", window_, "-depth", "8", "rgba:-"});
      worst = shot && shot->size() == std::size_t{size.width} * size.height * 4
                  ? differing(expected, *shot, {0, 0, size.width, size.height}, size.width)
                  : SIZE_MAX;
      if (worst != 0) std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(worst, 0u);
    save_screenshot("vormo-" + std::to_string(size.width) + "x" + std::to_string(size.height) + ".png");
  }
}

// With a note open, the one-line fields keep their text where a fresh screen draws
// it: the search after the capture and the search are clicked, and the title after
// the edit menu has selected and copied it and the body was right-clicked.
TEST_F(ProgramCordsTiming, OneLineFieldsKeepTheirTextInPlaceWhileANoteIsOpen) {
  using vormo_app::modelo::FocusField;
  namespace input_event = quorbel_widget_text_input::input_event;
  const auto centre = [](const Box& b) { return std::pair{(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2}; };
  const auto click_field = [&](const Box& field, FocusField code) {
    const std::uint32_t x = field.x0 + 30, y = centre(field).second;
    click(x, y);
    expect(msg::TextInput{
        input_event::Click{static_cast<float>(x - field.x0), static_cast<float>(y - field.y0)}, code});
  };
  // Opens the edit menu at (x, y) with `right_click`, and picks `entry` from it.
  const auto pick = [&](std::uint32_t x, std::uint32_t y, vormo_app::modelo::Msg right_click,
                        const char* entry, std::uint8_t action) {
    click(x, y, "3");
    expect(std::move(right_click));
    auto overlay = vormo_app::VormoApp::view_overlay(expected_, side_);
    ASSERT_TRUE(overlay);
    const Frame over(std::move(*overlay));
    const auto item = over.box_of(entry);
    ASSERT_TRUE(item) << entry;
    std::this_thread::sleep_for(300ms);  // the menu's opening
    click(centre(*item).first, centre(*item).second);
    expect(msg::EditMenuAction{action});
  };

  const Frame start(vormo_app::VormoApp::view(expected_, side_));
  const auto toggle = start.box_of("☰ nudos");
  const auto capture = start.box_named("bota la idea aquí…  (Enter la anuda al aire)");
  ASSERT_TRUE(toggle && capture);
  click(centre(*toggle).first, centre(*toggle).second);
  expect(msg::ToggleList{});

  // The list's first row opens its note.
  const Frame listed(vormo_app::VormoApp::view(expected_, side_));
  const quorbel_compositor::MountedNode* row = nullptr;
  for (const auto& n : listed.mounted.nodes) {
    if (n.semantics && n.semantics->role == quorbel_compositor::Role::ListItem && n.on_click) {
      row = &n;
      break;
    }
  }
  ASSERT_TRUE(row);
  const auto row_box = listed.box(*row);
  ASSERT_TRUE(row_box);
  click(centre(*row_box).first, centre(*row_box).second);
  expect(row->on_click->get<vormo_app::modelo::Msg>());
  ASSERT_TRUE(expected_.selected);

  const auto search = listed.box_named("buscar (título, cuerpo, etiquetas)");
  ASSERT_TRUE(search);
  click_field(*capture, FocusField::Capture);
  click_field(*search, FocusField::Search);
  ASSERT_TRUE(salida({"xdotool", "type", "--delay", "30", "k1"}));
  expected_.search_input.set_text("k1");
  shows({*search, *capture}, "la búsqueda con un nudo abierto");

  const Frame opened(vormo_app::VormoApp::view(expected_, side_));
  const auto title = opened.field_showing(expected_.title_input.text());
  std::optional<Box> body;
  for (const auto& n : opened.mounted.nodes) {
    if (!body && n.semantics && n.semantics->role == quorbel_compositor::Role::MultilineTextInput) body = opened.box(n);
  }
  ASSERT_TRUE(title && body);
  const auto [tx, ty] = centre(*title);
  const auto title_menu = msg::TextInput{input_event::RightClick{static_cast<float>(tx), static_cast<float>(ty)},
                                         FocusField::Title};
  pick(tx, ty, title_menu, "Seleccionar todo", 6);
  pick(tx, ty, title_menu, "Copiar", 3);
  const auto [bx, by] = centre(*body);
  click(bx, by, "3");
  expect(msg::OpenEditMenu{static_cast<float>(bx), static_cast<float>(by), FocusField::Body});
  ASSERT_TRUE(salida({"xdotool", "key", "Escape"}));
  expect(msg::CloseMenus{});
  shows({*title, *search}, "el título tras el menú de edición");
  save_screenshot("vormo-campos-con-nudo-abierto.png");
}

// The program as a screen reader meets it: a session bus of its own with
// at-spi2-core's services and the toolkit's AT-SPI client, which prints the tree.
TEST(ProgramAccessibilityTiming, AScreenReaderSeesTheNamedFieldsAndTheCordWithItsKnots) {
  if (!quorbel_prueba::real("DISPLAY")) GTEST_SKIP() << "sin display";
  ASSERT_EQ(outside_tool::missing("dbus-run-session"), std::nullopt);
  const outside_tool::ScratchDir data{TEST_BINARY_DIR};
  quorbel_prueba::Hijo client({"dbus-run-session", "--", QUORBEL_ATSPI_CLIENT, "--arbol", "vormo", VORMO_PROGRAM},
                              quorbel_prueba::entorno_hijo(true,
                                                           {"GSETTINGS_BACKEND=memory",
                                                            "XDG_DATA_HOME=" + data.path().string(),
                                                            "XDG_RUNTIME_DIR=" + data.path().string()},
                                                           data.path()),
                              quorbel_prueba::Salida::Capturada);
  ASSERT_TRUE(client.vivo());
  ASSERT_EQ(client.espera_salida(60s), 0) << client.err();
  const std::string& tree = client.err();
  EXPECT_NE(tree.find("frame \"Quorbel\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("entry \"bota la idea aquí…  (Enter la anuda al aire)\""), std::string::npos) << tree;
  EXPECT_NE(tree.find("label \"vormo · 5 nudos · 1 cuerdas\""), std::string::npos) << tree;
  // The seeded cord and, one level deeper, its three knots, each clickable.
  const Model seeded = first_run();
  const auto cord = tree.find("list \"vormo\" [click]");
  ASSERT_NE(cord, std::string::npos) << tree;
  const std::size_t indent = cord - tree.rfind('\n', cord) - 1;
  std::size_t knots = 0;
  for (const auto* note : seeded.store.nudos_de(1)) {
    const std::string line = "\n" + std::string(indent + 2, ' ') + "list item \"" +
                             vormo_app::cuerdas::short_label(note->title) + "\" [click]";
    knots += tree.find(line, cord) != std::string::npos;
  }
  EXPECT_EQ(knots, 3u) << tree;
}

// What a screen reader hears as it is used: the typing and the caret in the capture
// field, the menubar's dropdown and a field's edit menu as menus of items with their
// keys and states, the open note's fields by their captions, and nothing of a typed
// passphrase. The client runs the steps in the same session bus of its own.
TEST(ProgramAccessibilityTiming, AScreenReaderHearsTheTypingTheMenusAndNoPassphrase) {
  if (!quorbel_prueba::real("DISPLAY")) GTEST_SKIP() << "sin display";
  ASSERT_EQ(outside_tool::missing("dbus-run-session"), std::nullopt);
  ASSERT_EQ(outside_tool::missing("xdotool"), std::nullopt);
  const outside_tool::ScratchDir data{TEST_BINARY_DIR};
  const Model seeded = first_run();
  const auto knots = seeded.store.nudos_de(1);
  ASSERT_FALSE(knots.empty());
  const std::string title = knots.front()->title;
  const std::string capture = "bota la idea aquí…  (Enter la anuda al aire)";
  const std::vector<std::string> steps = {
      "espera vormo",
      "eventos",
      "pulsa " + capture,  // focused from the start; the pointer goes over the window
      // One key at a time: two keys that reach one frame are one insertion of two.
      "teclea a",
      "espera-evento object:text-changed:insert:system 0 1 \"a\" entry",
      "teclea b",
      "espera-evento object:text-changed:insert:system 1 1 \"b\" entry",
      "espera-evento object:text-caret-moved 2 ",
      "tecla BackSpace",
      "espera-evento object:text-changed:delete:system 1 1 \"b\" entry",
      "clic Archivo",
      "espera Capturar (foco)",
      "espera-evento object:state-changed:focused 1 0 \"\" menu \"Archivo\"",
      "arbol",
      "tecla Escape",
      "clic " + vormo_app::cuerdas::short_label(title),
      "espera título",
      "clic-derecho título",
      "espera Seleccionar todo",
      "arbol",
      "tecla Escape",
      "clic publicar",
      "espera passphrase",
      "pulsa passphrase",
      "teclea clave",
      "arbol",
  };
  std::vector<std::string> argv = {"dbus-run-session", "--", QUORBEL_ATSPI_CLIENT, "--pasos"};
  argv.insert(argv.end(), steps.begin(), steps.end());
  argv.insert(argv.end(), {"--", VORMO_PROGRAM});
  quorbel_prueba::Hijo client(
      argv,
      quorbel_prueba::entorno_hijo(true,
                                   {"GSETTINGS_BACKEND=memory", "XDG_DATA_HOME=" + data.path().string(),
                                    "XDG_RUNTIME_DIR=" + data.path().string()},
                                   data.path()),
      quorbel_prueba::Salida::Capturada);
  ASSERT_TRUE(client.vivo());
  ASSERT_EQ(client.espera_salida(120s), 0) << client.err();
  const std::string& out = client.err();
  // The three trees, in the order printed.
  std::vector<std::string> trees;
  for (std::size_t at = 0; (at = out.find("paso arbol\n", at)) != std::string::npos;) {
    const std::size_t end = out.find("fin del árbol\n", at);
    ASSERT_NE(end, std::string::npos) << out;
    trees.push_back(out.substr(at, end - at));
    at = end;
  }
  ASSERT_EQ(trees.size(), 3u) << out;
  const auto has = [](const std::string& tree, const std::string& line) {
    return tree.find(line + "\n") != std::string::npos;
  };
  const auto count = [](const std::string& tree, const std::string& text) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = tree.find(text, at)) != std::string::npos; ++at) ++n;
    return n;
  };

  const std::string& menubar = trees[0];
  EXPECT_TRUE(has(menubar, "entry \"" + capture + "\" [click] texto \"a\" cursor 1")) << menubar;
  EXPECT_TRUE(has(menubar, "menu \"Archivo\"")) << menubar;
  EXPECT_TRUE(has(menubar, "menu item \"Capturar (foco)\" [click] <Control>n")) << menubar;
  EXPECT_TRUE(has(menubar, "menu item \"Dibujar el nudo\" [apagado]")) << menubar;  // no note open
  EXPECT_EQ(count(menubar, "menu bar \"\""), 1u) << "the strip over the dropdown is heard once\n" << menubar;

  const std::string& edit = trees[1];
  EXPECT_TRUE(has(edit, "menu \"Edición\"")) << edit;
  EXPECT_TRUE(has(edit, "menu item \"Seleccionar todo\" [click] <Control>a")) << edit;
  EXPECT_TRUE(has(edit, "menu item \"Copiar\" [apagado]")) << edit;  // nothing selected
  EXPECT_NE(edit.find("entry \"título\" [click] texto \"" + title + "\" cursor "), std::string::npos) << edit;
  EXPECT_NE(edit.find("entry \"etiquetas (coma separadas)\" [click] texto "), std::string::npos) << edit;
  EXPECT_NE(edit.find("entry \"cuerpo\" [click] texto "), std::string::npos) << edit;
  EXPECT_EQ(count(edit, "\"título\""), 1u) << "the caption is the field's name, heard once\n" << edit;
  EXPECT_EQ(edit.find("Editor de texto"), std::string::npos) << edit;

  const std::string& unlock = trees[2];
  EXPECT_TRUE(has(unlock, "password text \"passphrase\" [click]")) << unlock;
  // Nothing of what was typed there reaches the reader, in the tree or in an event.
  const std::string typed = out.substr(out.find("paso teclea clave"));
  EXPECT_EQ(count(typed, "clave"), 1u) << "only the step itself\n" << typed;
  EXPECT_EQ(typed.find("evento object:text"), std::string::npos) << typed;
  EXPECT_EQ(unlock.find("•"), std::string::npos) << unlock;
}

}  // namespace

// The notebook's screen through the runtime's own frames, over the scripted backend:
// clicks and keys reach the window as a person's would, and every frame's layout is
// what a fresh mount of the same model lays out.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/runtime.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/loading.hpp"

namespace {

using vormo_app::modelo::Model;
namespace ev = quorbel_ui::eventloop;
namespace we = quorbel_ui::eventloop::window_event;

// The model the window showed last, while no message has come since.
const Model* SHOWN = nullptr;

// The notebook's first run, saving nothing.
struct Notebook {
  using Model = vormo_app::VormoApp::Model;
  using Msg = vormo_app::VormoApp::Msg;
  using View = vormo_app::VormoApp::View;
  using Side = vormo_app::VormoApp::Side;
  static Model init(const quorbel_ui::Handle<Msg>&, Side&) {
    Model m = vormo_app::estado::seeded_model(vormo_app::modelo::Embedder::local());
    m.store_path.reset();
    return m;
  }
  static Model update(Model m, Msg msg, const quorbel_ui::Handle<Msg>& h, Side& side) {
    SHOWN = nullptr;
    return vormo_app::VormoApp::update(std::move(m), std::move(msg), h, side);
  }
  static View view(const Model& m, Side& side) {
    SHOWN = &m;
    return vormo_app::VormoApp::view(m, side);
  }
  static std::optional<View> view_overlay(const Model& m, Side& side) {
    return vormo_app::VormoApp::view_overlay(m, side);
  }
  static std::optional<Msg> on_key(const Model& m, const quorbel_entrada::KeyEvent& k) {
    return vormo_app::VormoApp::on_key(m, k);
  }
};

struct Fresh {
  quorbel_text::Typesetter ts;
  quorbel_layout::LayoutTree tree;
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
  explicit Fresh(const Model& model) {
    namespace memo = quorbel_compositor::render::memo;
    vormo_app::Side fresh;
    quorbel_compositor::ViewNode root = vormo_app::VormoApp::view(model, fresh).into_node();
    std::vector<memo::MemoBuilder> builders;
    memo::take_memo_builders(root, builders);
    mounted = quorbel_compositor::render::montaje::mount(tree, std::move(root));
    quorbel_compositor::render::medicion::TypesetterMeasurer measurer(ts);
    auto computed = tree.compute_with_measure_reciclando(
        mounted.root, 1280, 760, quorbel_compositor::render::medicion::MountMeasure(mounted, measurer),
        std::nullopt);
    EXPECT_TRUE(computed);
    if (computed) layout = std::move(*computed);
    memo::MemoRegistry memos;
    if (computed && !builders.empty()) memo::splice_memos(mounted, layout, builders, memos, ts);
  }
};

class WindowFrames : public ::testing::Test {
 protected:
  void SetUp() override {
    auto backend = std::make_unique<ev::FakeBackend>();
    backend_ = backend.get();
    gpu_ = std::make_shared<ev::FakeGpu::Registro>();
    loop_ = std::make_unique<ev::EventLoop>(std::move(backend), quorbel_ui::erase_app<Notebook>(),
                                            std::make_unique<ev::FakeGpu>(gpu_));
    loop_->runtime().resumed(*loop_);
    loop_->pasada();
  }
  void TearDown() override {
    loop_.reset();
    SHOWN = nullptr;
  }
  quorbel_ui::RuntimeState& state() { return *loop_->runtime().state(); }
  void event(ev::WindowEvent e) {
    quorbel_ui::handle_primary_window_event(loop_->runtime(), *loop_, std::move(e));
  }
  void click(double x, double y) {
    event(we::CursorMoved{0, x, y});
    event(we::MouseInput{0, ev::MouseButton::Left, true});
    event(we::MouseInput{0, ev::MouseButton::Left, false});
    frame();
  }
  void type(const std::string& text) {
    for (char c : text) {
      ev::TeclaVentana t;
      t.logica = ev::TeclaVentana::Caracter{std::string(1, c)};
      t.presionada = true;
      t.texto = std::string(1, c);
      event(we::Keyboard{t});
      t.presionada = false;
      event(we::Keyboard{t});
      frame();
    }
  }
  void frame() {
    // A pending click waits for its deadline (a double click could follow).
    backend_->avanzar(std::chrono::milliseconds(500));
    loop_->pasada();
    loop_->pasada();
  }
  const quorbel_compositor::MountedNode* node_named(std::string_view label) {
    const auto& nodes = state().frame.render_cache->mounted.nodes;
    for (const auto& n : nodes) {
      const bool named = n.semantics && n.semantics->label && *n.semantics->label == label;
      if (named || (n.text && n.text->text == label)) return &n;
    }
    return nullptr;
  }
  std::optional<quorbel_layout::Rect> rect_of(std::string_view label) {
    const auto* n = node_named(label);
    if (!n) return std::nullopt;
    return state().frame.render_cache->layout.get(n->layout_id);
  }
  // The box of the text drawn, not of a node named by it (the list is named by its header).
  std::optional<quorbel_layout::Rect> text_rect(std::string_view text) {
    for (const auto& n : state().frame.render_cache->mounted.nodes) {
      if (n.text && n.text->text == text) return state().frame.render_cache->layout.get(n.layout_id);
    }
    return std::nullopt;
  }
  void click_on(std::string_view label) {
    const auto r = rect_of(label);
    ASSERT_TRUE(r) << label;
    click(r->x + 30, r->y + r->h / 2);
  }
  // Every node of the window's last frame lies where a fresh layout puts it.
  void laid_out_afresh(const char* step) {
    ASSERT_TRUE(SHOWN) << step;
    ASSERT_TRUE(state().frame.render_cache) << step;
    const auto& cache = *state().frame.render_cache;
    Fresh fresh(*SHOWN);
    ASSERT_EQ(cache.mounted.nodes.size(), fresh.mounted.nodes.size()) << step;
    int reported = 0;
    for (std::size_t i = 0; i < fresh.mounted.nodes.size(); ++i) {
      const auto got = cache.layout.get(cache.mounted.nodes[i].layout_id);
      const auto want = fresh.layout.get(fresh.mounted.nodes[i].layout_id);
      if (got != want && reported++ < 10) {
        const auto& n = fresh.mounted.nodes[i];
        ADD_FAILURE() << step << ": node " << i << " text=\"" << (n.text ? n.text->text : "") << "\" got "
                      << (got ? std::to_string(got->x) + "," + std::to_string(got->y) + " " +
                                    std::to_string(got->w) + "x" + std::to_string(got->h)
                              : "none")
                      << " want "
                      << (want ? std::to_string(want->x) + "," + std::to_string(want->y) + " " +
                                     std::to_string(want->w) + "x" + std::to_string(want->h)
                               : "none");
      }
    }
  }

  ev::FakeBackend* backend_ = nullptr;
  std::shared_ptr<ev::FakeGpu::Registro> gpu_;
  std::unique_ptr<ev::EventLoop> loop_;
};

// A press that comes before the frame of the message just sent (as the pointer moves
// onto a field) lays out a tree of its own for its hit test; the frames after it
// still measure every text.
TEST_F(WindowFrames, ASearchWhileANoteIsOpenIsLaidOutAsAFreshScreen) {
  laid_out_afresh("start");
  click_on("☰ nudos");
  laid_out_afresh("list");
  ASSERT_TRUE(SHOWN && SHOWN->show_list);
  // The first row of the list.
  const auto header = text_rect("nudos · 5");
  ASSERT_TRUE(header);
  click(header->x + 40, header->y + header->h + 13);
  laid_out_afresh("note open");
  ASSERT_TRUE(SHOWN && SHOWN->selected);
  click_on("bota la idea aquí…  (Enter la anuda al aire)");
  laid_out_afresh("capture");
  click_on("buscar (título, cuerpo, etiquetas)");
  laid_out_afresh("search");
  type("vo");
  laid_out_afresh("typed");
}

}  // namespace

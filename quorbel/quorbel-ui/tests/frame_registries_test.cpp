// The frame's registries over the scripted backend: memoised subtrees, repaint
// boundaries, keyed animations and ripples in full frames.

#include "quorbel_ui/eventloop/frame_registries.hpp"

#include <gtest/gtest.h>

#include "app_escenario.hpp"
#include "caja_vista.hpp"
#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorbel_ui::eventloop;
namespace we = quorbel_ui::eventloop::window_event;
using quorbel_compositor::ViewNode;
using quorbel_prueba::caja_absoluta;

using quorbel_prueba::AppDePrueba;

const scene::Color ROJO{1, 0, 0, 1};
const scene::Color AZUL{0, 0, 1, 1};
using Pixel = std::array<std::uint8_t, 4>;

class FrameRegistries : public ::testing::Test {
 protected:
  // ESCENARIO is set before the loop is built, then Resumed and one pass bring up the first frame.
  // Tests set escenario_.view afterwards, so their view first shows in the first cuadro().
  void SetUp() override {
    quorbel_prueba::ESCENARIO = &escenario_;
    auto backend = std::make_unique<FakeBackend>();
    backend_ = backend.get();
    loop_ = std::make_unique<EventLoop>(std::move(backend), quorbel_ui::erase_app<AppDePrueba>(),
                                        std::make_unique<FakeGpu>(std::make_shared<FakeGpu::Registro>()));
    backend_->empujar(backend_event::Resumed{});
    loop_->pasada();
  }
  void TearDown() override {
    // The loop goes while ESCENARIO still points at the scenario, so nothing destroyed with it can
    // find the pointer already cleared.
    loop_.reset();
    quorbel_prueba::ESCENARIO = nullptr;
  }
  quorbel_ui::RuntimeState& estado() { return *loop_->runtime().state(); }
  // A message, then the full frame it asks for.
  void cuadro() {
    quorbel_ui::Handle<AppDePrueba::Msg>(loop_->runtime().handle()).dispatch(AppDePrueba::Tocar{});
    backend_->empujar(backend_event::Despertar{});
    loop_->pasada();
  }
  Pixel pixel(std::uint32_t x, std::uint32_t y) { return estado().frame.raster.pixel(x, y); }

  // Its view is empty for SetUp's first frame.
  quorbel_prueba::Escenario escenario_;
  // Borrowed: the loop owns the backend, so this pointer dangles once loop_ is reset.
  FakeBackend* backend_ = nullptr;
  std::unique_ptr<EventLoop> loop_;
};

// Wraps the node under test in a root that fills the window with blue, so a pixel that reads {0,
// 0, 255, 255} is one that no red box covers.
ViewNode raiz_con(ViewNode hijo) {
  ViewNode raiz;
  raiz.style_mut().size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
  raiz.background = AZUL;
  raiz.children.push_back(std::move(hijo));
  return raiz;
}

TEST_F(FrameRegistries, AMemoIsBuiltOnceAndItsSubtreeIsPaintedAndHitTested) {
  int construidos = 0;
  escenario_.view = [&] {
    ViewNode memo = caja_absoluta(100, 50, 40, 30);
    // The two numbers stay the same from frame to frame, which lets later frames reuse the built
    // subtree; the counter in the builder shows whether it ran again.
    memo.rare_mut().memo = quorbel_compositor::MemoNode{1, 7, quorbel_compositor::NodeBuilder([&] {
                                                          ++construidos;
                                                          return caja_absoluta(10, 5, 20, 10, ROJO);
                                                        })};
    return raiz_con(std::move(memo));
  };
  cuadro();
  cuadro();
  EXPECT_EQ(construidos, 1);
  // The builder's box is placed relative to the memo node: 100 + 10 and 50 + 5 put it at (110,
  // 55), 20 by 10. So (115, 58) is red, while (105, 52) lies in the memo node but outside the
  // built box and shows the root.
  EXPECT_EQ(pixel(115, 58), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(pixel(105, 52), (Pixel{0, 0, 255, 255}));
  const auto& cache = *estado().frame.render_cache;
  // The root, the memo node and the node its builder returned; a subtree_end of 3 is one past the
  // last of them.
  ASSERT_EQ(cache.mounted.nodes.size(), 3u);
  EXPECT_EQ(cache.mounted.nodes[1].subtree_end, 3u);
  EXPECT_EQ(cache.layout.get(cache.mounted.nodes[2].layout_id), (quorbel_layout::Rect{110, 55, 20, 10}));
  // The next frame's retained remount still lines up with the plain nodes.
  cuadro();
  EXPECT_TRUE(estado().frame.retained);
  EXPECT_EQ(pixel(115, 58), (Pixel{255, 0, 0, 255}));
}

// A node that gains or loses its memo changes the mounted shape: the retained
// remount must not hand last frame's layout nodes to the wrong nodes.
TEST_F(FrameRegistries, ANodeGainingOrLosingItsMemoKeepsEveryBoxInPlace) {
  bool memo = false;
  escenario_.view = [&] {
    // The same view children either way; a memo node's are never mounted.
    ViewNode caja = caja_absoluta(100, 50, 40, 30);
    caja.children.push_back(caja_absoluta(20, 0, 10, 10, ROJO));
    if (memo) {
      caja.rare_mut().memo = quorbel_compositor::MemoNode{
          1, 1, quorbel_compositor::NodeBuilder([] { return caja_absoluta(0, 0, 10, 10, ROJO); })};
    }
    ViewNode raiz = raiz_con(std::move(caja));
    raiz.children.push_back(caja_absoluta(300, 300, 10, 10, ROJO));
    return raiz;
  };
  // The order covers gaining the memo, keeping it, losing it and gaining it again.
  for (bool m : {false, true, true, false, true}) {
    memo = m;
    cuadro();
    // Without the memo the view child at 100 + 20 paints x 120 to 130; with it, the built box
    // paints x 100 to 110. So exactly one of these two points is red in each frame.
    EXPECT_EQ(pixel(105, 55), m ? (Pixel{255, 0, 0, 255}) : (Pixel{0, 0, 255, 255})) << m;
    EXPECT_EQ(pixel(125, 55), m ? (Pixel{0, 0, 255, 255}) : (Pixel{255, 0, 0, 255})) << m;
    // This sibling is mounted after the changing node, so it would be misplaced if layout nodes
    // were handed out shifted.
    EXPECT_EQ(pixel(305, 305), (Pixel{255, 0, 0, 255})) << m;
  }
}

TEST_F(FrameRegistries, ABoundaryHitsFromTheSecondFrameAndPaintsTheSame) {
  escenario_.view = [] {
    ViewNode fila = caja_absoluta(20, 20, 100, 40, ROJO);
    fila.repaint_boundary = 5;
    return raiz_con(std::move(fila));
  };
  cuadro();
  const auto huella = estado().frame.scene_fingerprint;
  cuadro();
  // The first frame with the boundary is the one miss; the equal fingerprint shows that reuse
  // yields the same scene as painting did.
  EXPECT_EQ(estado().registries.repaint.misses(), 1u);
  EXPECT_GE(estado().registries.repaint.hits(), 1u);
  EXPECT_EQ(estado().frame.scene_fingerprint, huella);
  EXPECT_EQ(pixel(60, 40), (Pixel{255, 0, 0, 255}));
}

TEST_F(FrameRegistries, AnEnterAnimationKeepsFramesComingUntilItEnds) {
  escenario_.view = [] {
    ViewNode n = caja_absoluta(0, 0, 50, 50, ROJO);
    quorbel_compositor::AnimSpec a;
    a.key = 3;
    a.enter = true;
    a.duration = 100ms;
    a.curve = quorbel_theme::motion::linear;
    n.rare_mut().anim = a;
    return raiz_con(std::move(n));
  };
  cuadro();
  EXPECT_TRUE(estado().frame.last_frame.animating);
  // Half-way: red over blue at half opacity.
  backend_->avanzar(50ms);
  loop_->pasada();
  const Pixel medio = pixel(25, 25);
  EXPECT_NEAR(medio[0], 128, 2);
  EXPECT_NEAR(medio[2], 128, 2);
  // 50 + 60 = 110 ms is past the 100 ms duration, so this frame shows the settled state.
  backend_->avanzar(60ms);
  loop_->pasada();
  EXPECT_FALSE(estado().frame.last_frame.animating);
  EXPECT_EQ(pixel(25, 25), (Pixel{255, 0, 0, 255}));
}

TEST_F(FrameRegistries, ALiveRippleForbidsTheRetainedRoad) {
  escenario_.view = [] {
    ViewNode n = caja_absoluta(0, 0, 30, 40);
    n.rare_mut().ripple = quorbel_compositor::Ripple{scene::Color{1, 1, 1, 1}, 2, 100ms};
    return raiz_con(std::move(n));
  };
  cuadro();
  // Started straight on the registry, with the node's ripple key 2 and the backend's own clock, so
  // that moving that clock by 100 ms lands exactly on the splash's end.
  estado().ripples.trigger(2, 0, 0, scene::Color{1, 1, 1, 1}, 100ms, backend_->ahora());
  cuadro();
  EXPECT_TRUE(estado().frame.last_frame.ripples);
  backend_->avanzar(100ms);
  loop_->pasada();
  EXPECT_FALSE(estado().frame.last_frame.ripples);
  EXPECT_TRUE(estado().ripples.splashes().empty());
}

}  // namespace

/*
 * Checks, on small hand-built node lists, what is drawn above the normal content: its bounding
 * box, the painting of over layers, and the calls to over painters and GPU painters. Nodes are
 * built as a tree with caja, turned into a list by lista, and passed to the function being
 * checked. Results come back through the recorded scene read by dibujos, through values the
 * painters push, and through captured diagnostic lines.
 */
#include "quorbel_compositor/render/capas.hpp"

#include <gtest/gtest.h>

#include "capas_detail.hpp"
#include "escena.hpp"
#include "lista.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/gpu_paint.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::capas;
namespace testing = quorbel_compositor::testing;
namespace detail = quorbel_compositor::render::capas::detail;

using testing::Arbol;
using testing::caja;
using testing::dibujos;
using testing::lista;
using testing::Lista;
using testing::tipografo;

const scene::Color ROJO{1, 0, 0, 1};

auto over() {
  return [](MountedNode& n) {
    n.over_layer = true;
    n.background = ROJO;
  };
}

// Keeps the raw pointer, so the vector must outlive the painter's last call. Each call appends one
// rectangle, which makes the vector a record of both call order and moved coordinates.
Painter pintor(std::vector<quorbel_layout::Rect>* vistos) {
  return Painter([vistos](scene::Scene& s, quorbel_text::Typesetter&, const quorbel_layout::Rect& r) {
    vistos->push_back(r);
    s.fill(scene::Fill::NonZero, geometry::Affine::identity(), ROJO, std::nullopt,
           geometry::Rect{r.x, r.y, r.x + r.w, r.y + r.h});
  });
}

TEST(OverBbox, UnionOfLayersAndOverPaintersWithShadowsAndMargin) {
  std::vector<quorbel_layout::Rect> vistos;
  const Lista l =
      lista(caja(0, 0, 500, 500,
                 {caja(100, 100, 50, 20, over(),
                       {caja(120, 110, 10, 10,
                             [](MountedNode& n) {
                               // Reach e = 2 × 3 + 1 = 7; offset (4, −6).
                               n.rare_mut().shadow = Shadow{ROJO, 2, 4, -6, 1};
                             })}),
                  caja(300, 40, 10, 10, [&](MountedNode& n) { n.rare_mut().paint_over = pintor(&vistos); }),
                  // Plain nodes and effect shadows do not count.
                  caja(0, 490, 10, 10, [](MountedNode& n) {
                    // At a reach of 50 × 3 = 150 this shadow would span y 340 to 650, so counting
                    // it would push the bottom edge far past 129.
                    n.rare_mut().effects = {Shadow{ROJO, 50, 0, 0, 0}};
                  })}));
  const auto b = over_bbox(l.nodes, l.layout);
  ASSERT_TRUE(b);
  // Layer with its child's shadow: (100, 97)–(150, 121); painter: (300, 40)–(310, 50); then 8 on every side.
  EXPECT_EQ(*b, (OverBox{92, 32, 318, 129}));
}

TEST(OverBbox, NoneWithoutOverContent) {
  const Lista l = lista(caja(0, 0, 10, 10, [](MountedNode& n) { n.background = ROJO; }));
  EXPECT_FALSE(over_bbox(l.nodes, l.layout));
  EXPECT_FALSE(has_over_painter(l.nodes));
  EXPECT_FALSE(has_gpu_painter(l.nodes));
}

TEST(PaintOverLayersAt, PaintsEachLayerOnceMovedByTheOffset) {
  const Lista l = lista(
      caja(0, 0, 500, 500,
           {caja(100, 100, 50, 20, over()), caja(200, 200, 10, 10, over(), {caja(200, 200, 5, 5, over())})}));
  scene::Scene s;
  // Subtracting the offset (96, 64) takes the first layer from (100, 100) to (4, 36) and the
  // second from (200, 200) to (104, 136). The result is true because layers were painted.
  EXPECT_TRUE(paint_over_layers_at(s, l.nodes, l.layout, tipografo(), std::nullopt, std::nullopt, 96, 64));
  const auto d = dibujos(s);
  // The nested layer is reached by neither pass.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(*d[0].caja_escena(), (geometry::Rect{4, 36, 54, 56}));
  EXPECT_EQ(*d[1].caja_escena(), (geometry::Rect{104, 136, 114, 146}));
  // No node here sets paint_over, so an over layer alone is enough for this to be true.
  EXPECT_TRUE(has_over_painter(l.nodes));
}

TEST(PaintOverLayersAt, DiagnosticsLines) {
  const Lista l = lista(caja(0, 0, 500, 500, {caja(10, 20, 100, 50, over())}));
  quorbel_hal::aviso::Captura captura;
  scene::Scene s;
  // The capture has to exist before this call to collect its lines. The root is node 0, so the
  // layer is idx 1, and subtree_end 2 is one past its last node.
  detail::paint_over_layers_at(detail::OverDiagnostics::Written, s, l.nodes, l.layout, tipografo(),
                               std::nullopt, std::nullopt, 0, 0);
  EXPECT_EQ(captura.lineas(),
            (std::vector<std::string>{
                "[over] capa #0 idx=1 subtree_end=2 rect=Some(Rect { x: 10.0, y: 20.0, w: 100.0, h: 50.0 })",
                "[over] total capas over pintadas: 1 (nodos=2)"}));

  quorbel_hal::aviso::Captura sin_capas;
  const Lista vacia = lista(caja(0, 0, 5, 5));
  EXPECT_FALSE(detail::paint_over_layers_at(detail::OverDiagnostics::Written, s, vacia.nodes, vacia.layout,
                                            tipografo(), std::nullopt, std::nullopt, 0, 0));
  EXPECT_EQ(sin_capas.lineas(), (std::vector<std::string>{"[over] total capas over pintadas: 0 (nodos=1)"}));
}

TEST(PaintOverAt, CallsPaintersInOrderWithMovedRects) {
  std::vector<quorbel_layout::Rect> vistos;
  std::vector<Arbol> hijos{
      caja(10, 20, 30, 40, [&](MountedNode& n) { n.rare_mut().paint_over = pintor(&vistos); }),
      testing::sin_rect(),
      caja(50, 60, 5, 5, [&](MountedNode& n) { n.rare_mut().paint_over = pintor(&vistos); })};
  Lista l = lista(caja(0, 0, 100, 100, std::move(hijos)));
  // The root is node 0 and its children follow in order, so index 2 is the child without a
  // rectangle.
  l.nodes[2].rare_mut().paint_over = pintor(&vistos);  // no rectangle: not called
  scene::Scene s;
  // (10, 20) minus (8, 16) gives (2, 4), and (50, 60) gives (42, 44); sizes stay as they are.
  EXPECT_TRUE(paint_over_at(s, l.nodes, l.layout, tipografo(), 8, 16));
  EXPECT_EQ(vistos, (std::vector<quorbel_layout::Rect>{{2, 4, 30, 40}, {42, 44, 5, 5}}));
  const Lista nada = lista(caja(0, 0, 10, 10));
  EXPECT_FALSE(paint_over_at(s, nada.nodes, nada.layout, tipografo(), 0, 0));
}

TEST(PaintGpu, CallsEveryGpuPainterWithTheTargetAndSize) {
  const quorbel_hal::GpuPaintTarget target{};
  std::vector<std::tuple<const quorbel_hal::GpuPaintTarget*, quorbel_layout::Rect, std::uint32_t>> llamadas;
  // Width and height are packed into one number so that swapping them would show: 640 × 10000 +
  // 480 = 6400480, while the reverse gives 4800640. The target's address is kept to prove that
  // painters receive the caller's object, not a copy.
  const GpuPainter p([&](const quorbel_hal::GpuPaintTarget& t, const quorbel_layout::Rect& r, std::uint32_t w,
                         std::uint32_t h) { llamadas.emplace_back(&t, r, w * 10000 + h); });
  const Lista l = lista(caja(0, 0, 100, 100, [&](MountedNode& n) { n.rare_mut().gpu_painter = p; },
                             {caja(5, 6, 7, 8, [&](MountedNode& n) { n.rare_mut().gpu_painter = p; })}));
  EXPECT_TRUE(has_gpu_painter(l.nodes));
  EXPECT_TRUE(paint_gpu(l.nodes, l.layout, target, 640, 480));
  ASSERT_EQ(llamadas.size(), 2u);
  EXPECT_EQ(std::get<0>(llamadas[1]), &target);
  EXPECT_EQ(std::get<1>(llamadas[1]), (quorbel_layout::Rect{5, 6, 7, 8}));
  EXPECT_EQ(std::get<2>(llamadas[1]), 6400480u);
}

}  // namespace

/*
 * Checks which node a point lands on, how scroll deltas travel from inner to outer nodes, and how
 * focus steps through its keys. Small trees are built with explicit rectangles and flattened into
 * a node list and a layout, which the hit functions read together. Expected numbers are mostly
 * positions in that list, where a parent comes before its children and an earlier subtree before a
 * later sibling. One test paints its scenes and holds the hit result against the pixels, so
 * painting and hit testing have to change together.
 */
#include "quorbel_compositor/render/hit.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lista.hpp"
#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_compositor/render/pintado.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_raster/renderer.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::hit;
namespace testing = quorbel_compositor::testing;

using testing::Arbol;
using testing::caja;
using testing::lista;
using testing::Lista;
using testing::sin_rect;

// Makes a node a target for the hover predicate. A box built without it can still clip, move or
// contain others, but these hover tests never expect its index.
const auto HOVER = [](MountedNode& n) { n.hover_background = scene::Color{1, 1, 1, 1}; };

// Returns the index of the winning node in l.nodes, or nothing when no hover target lies under the
// point.
std::optional<std::size_t> hover(const Lista& l, float x, float y) {
  return hit_test_pred(Predicate::HoverBackground, l.nodes, l.layout, x, y);
}
std::optional<std::size_t> hover_hit(const Lista& l, float x, float y) {
  return hover(l, x, y);
}

// Joins the hover mark with a further edit of the same node. The edit is captured by copy, so the
// returned function stays valid after the argument is gone.
template <class F>
auto con(F&& extra) {
  return [extra](MountedNode& n) {
    HOVER(n);
    extra(n);
  };
}

TEST(HitTest, EdgesAreHalfOpenAndEmptyBoxesAreNeverHit) {
  // The first box covers x from 10 up to but not including 40, and y from 20 up to but not
  // including 60. So (39.999, 59.999) hits it while x = 40 or y = 60 misses, and two touching
  // boxes never share a point. A box with zero width or height contains nothing, even on its own
  // edge.
  const Lista l = lista(std::vector<Arbol>{caja(10, 20, 30, 40, HOVER), caja(100, 100, 0, 10, HOVER),
                                           caja(200, 200, 10, 0, HOVER)});
  struct Caso {
    float x, y;
    std::optional<std::size_t> esperado;
  };
  for (const Caso c :
       {Caso{10, 20, 0}, Caso{39.999f, 59.999f, 0}, Caso{40, 30, std::nullopt}, Caso{20, 60, std::nullopt},
        Caso{9.999f, 30, std::nullopt}, Caso{100, 105, std::nullopt}, Caso{205, 200, std::nullopt}}) {
    EXPECT_EQ(hover(l, c.x, c.y), c.esperado) << c.x << "," << c.y;
  }
  // An empty tree is valid input: each query answers with nothing or an empty list.
  const Lista vacia;
  EXPECT_EQ(hover(vacia, 0, 0), std::nullopt);
  EXPECT_TRUE(hit_test_scroll_chain(vacia.nodes, vacia.layout, 0, 0).empty());
  EXPECT_TRUE(focus_order(vacia.nodes, vacia.layout).empty());
}

TEST(HitTest, TheTopmostMatchWinsAndOverflowIsHitUnlessClipped) {
  // root(0..100) > [a(0..50) > overflowing child(40..90)], b(30..60) later sibling
  const Lista l =
      lista(caja(0, 0, 100, 100, HOVER,
                 {caja(0, 0, 50, 50, HOVER, {caja(40, 40, 50, 50, HOVER)}), caja(30, 30, 30, 30, HOVER)}));
  EXPECT_EQ(hover(l, 5, 5), 1u);    // child beats parent
  EXPECT_EQ(hover(l, 45, 45), 3u);  // the later sibling beats the earlier subtree
  EXPECT_EQ(hover(l, 80, 80), 2u);  // the overflowing child outside its parent

  // The same overflow as above, now with a clipping parent that covers 0 to 50. At (80, 80) the
  // child's own box matches but the clip rules it out, so the root answers; at (45, 45) both
  // contain the point and the child wins.
  const Lista recortada = lista(
      caja(0, 0, 100, 100, HOVER,
           {caja(0, 0, 50, 50, con([](MountedNode& n) { n.clip = true; }), {caja(40, 40, 50, 50, HOVER)})}));
  EXPECT_EQ(hover(recortada, 80, 80), 0u);  // the clipped subtree is skipped outside the clip
  EXPECT_EQ(hover(recortada, 45, 45), 2u);

  // A node without a rectangle is never hit; its children still are.
  const Lista hueco = lista(sin_rect({caja(0, 0, 10, 10, HOVER)}));
  EXPECT_EQ(hover(hueco, 5, 5), 1u);
}

TEST(HitTest, AMatchInsideAnOverLayerBeatsLaterMatchesOutsideIt) {
  const auto over = [](MountedNode& n) { n.over_layer = true; };
  // The over layer's root does not contain the point; its child does.
  const Lista l =
      lista(caja(0, 0, 100, 100, HOVER,
                 {caja(200, 200, 10, 10, over, {caja(0, 0, 20, 20, HOVER)}), caja(0, 0, 50, 50, HOVER)}));
  EXPECT_EQ(hover(l, 5, 5), 2u);
  EXPECT_EQ(hover(l, 30, 30), 3u);

  // Node 3 is the last sibling yet loses to both layers, since layer membership is weighed before
  // position in the list.
  const Lista dos =
      lista(caja(0, 0, 100, 100,
                 {caja(0, 0, 50, 50, con(over)), caja(0, 0, 50, 50, con(over)), caja(0, 0, 50, 50, HOVER)}));
  EXPECT_EQ(hover(dos, 5, 5), 2u);  // the later of the two over layers
}

TEST(HitTest, TransformsMoveTheHitAreaAndADegenerateOneHidesTheSubtree) {
  // Scaled ×2 about its top-left corner: the node at (10, 10, 20, 20) covers (10..50).
  const auto doble = [](MountedNode& n) {
    n.rare_mut().transform = geometry::Affine::scale(2);
    n.rare_mut().transform_origin = TransformOrigin{{0, 0}, {0, 0}};
  };
  // A point is matched as if mapped back through the transform. With x = 10 + (x' - 10) / 2, 45
  // becomes 27.5, inside the parent but past the child; 31 becomes 20.5, inside the child; 51
  // becomes 30.5, outside the parent, whose box ends at 30.
  const Lista l = lista(caja(10, 10, 20, 20, con(doble), {caja(20, 20, 5, 5, HOVER)}));
  EXPECT_EQ(hover(l, 45, 45), 0u);
  EXPECT_EQ(hover(l, 31, 31), 1u);  // the child at (20..25) maps to (30..40)
  EXPECT_EQ(hover(l, 51, 51), std::nullopt);

  // A vertical scale of 0 has no inverse, so no point can be mapped back into the subtree. Nodes 1
  // and 2 are both passed over and the root behind them answers.
  const auto plano = [](MountedNode& n) {
    n.rare_mut().transform = geometry::Affine::scale_non_uniform(1, 0);
  };
  const Lista degenerada =
      lista(caja(0, 0, 100, 100, HOVER, {caja(0, 0, 50, 50, con(plano), {caja(0, 0, 10, 10, HOVER)})}));
  EXPECT_EQ(hover(degenerada, 5, 5), 0u);

  // A translate fraction moves by a share of the node's size.
  const Lista corrida = lista(caja(0, 0, 10, 10, con([](MountedNode& n) {
                                     // A fraction of 1 on a width of 10 shifts the box by 10, so
                                     // it is hit from 10 to 20 and no longer where the layout put
                                     // it.
                                     n.rare_mut().translate_fraction = geometry::Vec2{1, 0};
                                   })));
  EXPECT_EQ(hover(corrida, 15, 5), 0u);
  EXPECT_EQ(hover(corrida, 5, 5), std::nullopt);
}

TEST(HitTest, AStickyNodeIsHitWherePaintingMovesIt) {
  // Laid out at y = -30 above its clipping container at (0, 0): painting pins it at
  // the container's top + 10.
  const auto pegado = [](MountedNode& n) {
    n.rare_mut().sticky = Sticky{10.0f, std::nullopt, std::nullopt, std::nullopt};
  };
  const Lista l = lista(caja(0, 0, 100, 100, [](MountedNode& n) { n.clip = true; },
                             {caja(0, -30, 100, 20, con(pegado), {caja(0, -30, 10, 10, HOVER)})}));
  // The shift is computed by the painting code itself, from the layout rectangles: a target top of
  // 0 + 10 minus the laid-out -30 gives 40. The node is then hit between y = 10 and y = 30, which
  // is why 15 matches and 35 does not.
  const auto o = pintado::sticky_offset(*l.nodes[1].rare_fields().sticky, *l.layout.get(l.nodes[1].layout_id),
                                        *l.layout.get(l.nodes[0].layout_id));
  ASSERT_EQ(o, (pintado::StickyOffset{0.0f, 40.0f}));
  EXPECT_EQ(hover(l, 50, 15), 1u);
  EXPECT_EQ(hover(l, 5, 15), 2u);  // descendants move with it
  EXPECT_EQ(hover(l, 50, 35), std::nullopt);
}

TEST(HitTest, PredicatesCursorAndFocusKeys) {
  // At (10, 10) both boxes set a cursor and the inner one wins; at (70, 70) only the outer box is
  // there. The focus query answers with the node's key, 7, whereas the predicate query answers
  // with its index, 1.
  const Lista l = lista(caja(0, 0, 100, 100, [](MountedNode& n) { n.cursor = CursorKind::Text; },
                             {caja(0, 0, 50, 50, [](MountedNode& n) {
                               n.cursor = CursorKind::Pointer;
                               n.rare_mut().focusable = 7;
                               n.on_click = ErasedMsg::of(1);
                             })}));
  EXPECT_EQ(hit_test_cursor(l.nodes, l.layout, 10, 10), CursorKind::Pointer);
  EXPECT_EQ(hit_test_cursor(l.nodes, l.layout, 70, 70), CursorKind::Text);
  EXPECT_EQ(hit_test_focusable(l.nodes, l.layout, 10, 10), 7u);
  EXPECT_EQ(hit_test_focusable(l.nodes, l.layout, 70, 70), std::nullopt);
  EXPECT_EQ(hit_test_pred(Predicate::Click, l.nodes, l.layout, 10, 10), 1u);
  EXPECT_EQ(hit_test_pred(Predicate::Click, l.nodes, l.layout, 70, 70), std::nullopt);
  EXPECT_EQ(hit_test_pred(Predicate::Drop, l.nodes, l.layout, 10, 10), std::nullopt);
}

TEST(FocusOrder, ListsFocusableNodesWithARectangleAndTabWraps) {
  // Key 2 sits below a node without a rectangle and key 3 lies far outside the root's box, and
  // both are still listed. The order is that of the tree, not of screen positions.
  const Lista l =
      lista(caja(0, 0, 100, 100,
                 {caja(0, 0, 1, 1, [](MountedNode& n) { n.rare_mut().focusable = 1; }),
                  sin_rect({caja(0, 0, 1, 1, [](MountedNode& n) { n.rare_mut().focusable = 2; })}),
                  caja(500, 500, 1, 1, [](MountedNode& n) { n.rare_mut().focusable = 3; })}));
  const auto orden = focus_order(l.nodes, l.layout);
  ASSERT_EQ(orden, (std::vector<std::uint64_t>{1, 2, 3}));

  struct Caso {
    std::optional<std::uint64_t> actual;
    Sentido sentido;
    std::uint64_t esperado;
  };
  // With no current key, or one that is not in the list such as 99, stepping forward starts at the
  // first key and stepping back at the last. From either end it wraps: 3 goes forward to 1, and 1
  // goes back to 3.
  for (const Caso c :
       {Caso{2, Sentido::Adelante, 3}, Caso{2, Sentido::Atras, 1}, Caso{std::nullopt, Sentido::Adelante, 1},
        Caso{std::nullopt, Sentido::Atras, 3}, Caso{3, Sentido::Adelante, 1}, Caso{1, Sentido::Atras, 3},
        Caso{99, Sentido::Adelante, 1}, Caso{99, Sentido::Atras, 3}}) {
    EXPECT_EQ(next_focus(orden, c.actual, c.sentido), c.esperado);
  }
  const std::vector<std::uint64_t> uno{5};
  EXPECT_EQ(next_focus(uno, 5, Sentido::Adelante), 5u);
  EXPECT_EQ(next_focus(uno, 5, Sentido::Atras), 5u);
  // An empty order has no key to give, so the current one is not echoed back.
  EXPECT_EQ(next_focus({}, 5, Sentido::Adelante), std::nullopt);
  // A key given twice is listed twice; stepping starts from its first place.
  const std::vector<std::uint64_t> repetido{4, 6, 4};
  // Starting from the last 4 instead would wrap round to the first 4, and focus would appear
  // stuck.
  EXPECT_EQ(next_focus(repetido, 4, Sentido::Adelante), 6u);
}

// A scroll chain over nested nodes: each take handler keeps `guarda` of what it is
// offered (in both axes) and records what it saw.
struct Visto {
  std::vector<std::pair<float, float>> ofrecido;
};

// The two numbers after the message are what the handler leaves over, not what it uses. With
// relativo they are shares of the offered delta; without it rx and ry are returned as they stand,
// so a test can claim an impossible remainder. The handler holds visto by reference, so visto must
// outlive the tree that stores it.
ScrollTakeHandler tomar(Visto& visto, int msg, float rx, float ry, bool relativo = true) {
  return ScrollTakeHandler([&visto, msg, rx, ry, relativo](float dx, float dy) {
    visto.ofrecido.emplace_back(dx, dy);
    return ScrollTake<ErasedMsg>{ErasedMsg::of(msg), relativo ? dx * rx : rx, relativo ? dy * ry : ry};
  });
}

// Unwraps the messages to plain integers in the order they were produced, which shows the order in
// which the handlers answered.
std::vector<int> valores(const std::vector<ErasedMsg>& ms) {
  std::vector<int> v;
  for (const auto& m : ms) v.push_back(m.get<int>());
  return v;
}

TEST(ScrollChain, LeftoversPassOutwardThroughTakeHandlers) {
  Visto exterior, medio, interior;
  Lista l = lista(caja(
      0, 0, 100, 100, [&](MountedNode& n) { n.rare_mut().on_scroll_take = tomar(exterior, 1, 0, 0); },
      {caja(0, 0, 100, 100,
            [&](MountedNode& n) { n.rare_mut().on_scroll_take = tomar(medio, 2, 0.5f, 0.5f); },
            {caja(0, 0, 50, 50,
                  [&](MountedNode& n) { n.rare_mut().on_scroll_take = tomar(interior, 3, 0.5f, 1); })})}));
  const auto cadena = hit_test_scroll_chain(l.nodes, l.layout, 10, 10);
  // The chain runs from the innermost node outward, the order in which the handlers are offered
  // the delta.
  ASSERT_EQ(cadena, (std::vector<std::size_t>{2, 1, 0}));
  // The inner handler is offered (4, -8) and leaves half of x and all of y, (2, -8). The middle
  // one halves both, leaving (1, -4), and the outer one takes that whole. Each handler adds its
  // own message.
  EXPECT_EQ(valores(consume_scroll_chain(cadena, l.nodes, 4, -8)), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(interior.ofrecido, (std::vector<std::pair<float, float>>{{4, -8}}));
  EXPECT_EQ(medio.ofrecido, (std::vector<std::pair<float, float>>{{2, -8}}));
  EXPECT_EQ(exterior.ofrecido, (std::vector<std::pair<float, float>>{{1, -4}}));

  // Outside the inner node only the two outer ones are in the chain.
  EXPECT_EQ(hit_test_scroll_chain(l.nodes, l.layout, 70, 70), (std::vector<std::size_t>{1, 0}));
}

TEST(ScrollChain, ATakeThatLeavesNothingStopsAndRemaindersAreClamped) {
  Visto a, b;
  struct Caso {
    float rx, ry;  // what the inner handler says it leaves
    float ex, ey;  // what the outer one is offered
  };
  // The inner handler is offered (2, 3). A claimed remainder of (9, 9) is cut to (2, 3), one of
  // (-1, -1) is raised to (0, 0), and (1, 2) is within range and passes unchanged.
  for (const Caso c : {Caso{9, 9, 2, 3}, Caso{-1, -1, 0, 0}, Caso{1, 2, 1, 2}}) {
    // Both records are shared by all the cases, so they are emptied before each one.
    a.ofrecido.clear();
    b.ofrecido.clear();
    Lista l =
        lista(caja(0, 0, 100, 100, [&](MountedNode& n) { n.rare_mut().on_scroll_take = tomar(b, 2, 0, 0); },
                   {caja(0, 0, 100, 100, [&](MountedNode& n) {
                     n.rare_mut().on_scroll_take = tomar(a, 1, c.rx, c.ry, false);
                   })}));
    consume_scroll_chain(hit_test_scroll_chain(l.nodes, l.layout, 5, 5), l.nodes, 2, 3);
    // When nothing is left the outer handler must not be called at all; a call with (0, 0) would
    // leave an entry in b and fail here.
    if (c.ex == 0 && c.ey == 0) {
      EXPECT_TRUE(b.ofrecido.empty()) << c.rx;
    } else {
      EXPECT_EQ(b.ofrecido, (std::vector<std::pair<float, float>>{{c.ex, c.ey}})) << c.rx;
    }
  }
  // A negligible delta produces nothing at all.
  Lista l =
      lista(caja(0, 0, 100, 100, [&](MountedNode& n) { n.rare_mut().on_scroll_take = tomar(a, 1, 0, 0); }));
  // The handler would answer any call with a message, so an empty result shows that it was never
  // asked.
  EXPECT_TRUE(consume_scroll_chain(std::vector<std::size_t>{0}, l.nodes, 1e-5f, -1e-4f).empty());
}

TEST(ScrollChain, APlainScrollHandlerConsumesEverythingOnlyWhenItAnswers) {
  std::vector<std::pair<float, float>> afuera;
  Lista l = lista(caja(0, 0, 100, 100,
                       [&](MountedNode& n) {
                         // A plain handler has no way to report a remainder. Answering with a
                         // message takes the whole delta, and answering with nothing passes it on
                         // untouched.
                         n.rare_mut().on_scroll = ScrollHandler([&](float dx, float dy) -> MsgOpt {
                           afuera.emplace_back(dx, dy);
                           return ErasedMsg::of(1);
                         });
                       },
                       {caja(0, 0, 100, 100, [](MountedNode& n) {
                         n.rare_mut().on_scroll = ScrollHandler([](float dx, float) -> MsgOpt {
                           if (dx > 0) return ErasedMsg::of(2);
                           return std::nullopt;
                         });
                       })}));
  const auto cadena = hit_test_scroll_chain(l.nodes, l.layout, 5, 5);
  // With dx = 1 the inner handler answers and the outer one sees nothing. With dx = -1 it
  // declines, and the outer one receives the full (-1, 1).
  EXPECT_EQ(valores(consume_scroll_chain(cadena, l.nodes, 1, 1)), (std::vector<int>{2}));
  EXPECT_TRUE(afuera.empty());
  EXPECT_EQ(valores(consume_scroll_chain(cadena, l.nodes, -1, 1)), (std::vector<int>{1}));
  EXPECT_EQ(afuera, (std::vector<std::pair<float, float>>{{-1, 1}}));
}

TEST(ScrollChain, ANaNRemainderPassesNothingOutward) {
  Visto a, b;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  Lista l =
      lista(caja(0, 0, 100, 100, [&](MountedNode& n) { n.rare_mut().on_scroll_take = tomar(b, 2, 0, 0); },
                 {caja(0, 0, 100, 100, [&](MountedNode& n) {
                   n.rare_mut().on_scroll_take = tomar(a, 1, nan, nan, false);
                 })}));
  // The inner message is kept, but the undefined remainder ends the chain, so no outer handler
  // ever receives a NaN delta.
  EXPECT_EQ(valores(consume_scroll_chain(hit_test_scroll_chain(l.nodes, l.layout, 5, 5), l.nodes, 2, 3)),
            (std::vector<int>{1}));
  EXPECT_TRUE(b.ofrecido.empty());
}

// Hit testing against what is painted: every case is a small scene of opaque
// boxes, each of its own colour and a hover target, rasterised with its over layers
// on top; at every pixel whose colour is exactly one box's (edges blend colours and
// are left out), the hover hit test at the pixel's centre must find that box, and
// where the background shows, nothing.
TEST(HitTest, APointHitsExactlyTheNodeItsPixelShows) {
  constexpr int W = 64, H = 64;
  int siguiente = 0;
  // A box of the next colour at (x, y, w, h), edited by `f`.
  auto caja_de = [&](float x, float y, float w, float h, std::function<void(MountedNode&)> f = {},
                     std::vector<Arbol> hijos = {}) {
    // Red is 37 * k modulo 256, and as 37 is odd it does not repeat within 256 boxes. It first
    // reaches 255 at k = 83, well beyond the boxes built here, so no box can be mistaken for the
    // white background. The numbering follows the order of construction, not the tree, which is
    // why the comparison reads each node's own colour.
    const int k = ++siguiente;
    const scene::Color c = scene::Color::from_rgba8(static_cast<std::uint8_t>(37 * k % 256),
                                                    static_cast<std::uint8_t>(101 * k % 256),
                                                    static_cast<std::uint8_t>(29 * k % 255 + 1));
    return caja(
        x, y, w, h,
        [c, f](MountedNode& n) {
          n.background = c;
          n.hover_background = c;
          // The edit is optional, and calling an empty std::function would throw.
          if (f) f(n);
        },
        std::move(hijos));
  };
  auto recorta = [](MountedNode& n) { n.clip = true; };
  auto over = [](MountedNode& n) { n.over_layer = true; };
  // A 4 by 4 image with four bytes per pixel, all 255: fully opaque, so the mask leaves the
  // colours inside it exact and comparable.
  std::vector<std::uint8_t> blanco(4 * 4 * 4, 255);
  const scene::ImageBrush mascara{scene::Image::from_rgba8(std::move(blanco), 4, 4), {}};
  struct Caso {
    const char* nombre;
    Arbol arbol;
  };
  std::vector<Caso> casos;
  casos.push_back({"over layer bajo un antepasado transformado",
                   caja_de(0, 0, 40, 40,
                           [](MountedNode& n) {
                             n.rare_mut().transform = geometry::Affine::translate({20, 10});
                           },
                           {caja_de(4, 4, 20, 20, over, {caja_de(8, 8, 8, 8)}), caja_de(30, 30, 6, 6)})});
  casos.push_back(
      {"over layer bajo un antepasado que recorta",
       caja_de(0, 0, 20, 20, recorta, {caja_de(10, 10, 40, 40, over, {caja_de(30, 30, 10, 10)})})});
  // The innermost box reaches from 16 to 46, but the clip around it ends at 22, so beyond that a
  // parent or an outer box shows and must be the one hit.
  casos.push_back(
      {"recortes anidados más allá del tope",
       caja_de(0, 0, 60, 60, recorta,
               {caja_de(4, 4, 50, 50, recorta,
                        {caja_de(8, 8, 40, 40, recorta,
                                 {caja_de(12, 12, 10, 10, recorta, {caja_de(16, 16, 30, 30)})})})})});
  // Each child sticks out of its parent, for example from 8 to 28 against a parent ending at 16,
  // with no clip flag set. An alpha of 1 keeps the colours exact.
  casos.push_back(
      {"recorte implícito de alpha, blend y máscara",
       caja_de(0, 0, 64, 64, {},
               {caja_de(2, 2, 14, 14, [](MountedNode& n) { n.alpha = 1.0f; }, {caja_de(8, 8, 20, 6)}),
                caja_de(2, 30, 14, 14, [](MountedNode& n) { n.rare_mut().blend = scene::BlendMode{}; },
                        {caja_de(8, 36, 20, 6)}),
                caja_de(34, 2, 14, 14, [&](MountedNode& n) { n.rare_mut().mask_image = mascara; },
                        {caja_de(40, 8, 20, 6)})})});
  casos.push_back({"esquinas de una elipse",
                   caja_de(4, 4, 56, 40,
                           [](MountedNode& n) {
                             n.clip = true;
                             n.rare_mut().clip_ellipse =
                                 ClipEllipse{{0, 50, 0, 50}, {0, 0, 0, 0, 2}, {0, 0, 0, 0, 2}};
                           },
                           {caja_de(0, 0, 64, 64)})});
  casos.push_back(
      {"trazado svg",
       caja_de(
           0, 0, 64, 64,
           [](MountedNode& n) {
             n.clip = true;
             // Under the even-odd rule the square from (20, 10) to (40, 30) lies inside the
             // triangle and so becomes a hole, where the child must be neither painted nor hit.
             n.rare_mut().clip_svg_path =
                 ClipSvgPath{scene::Fill::EvenOdd, "M0 0 H60 L30 60 Z M20 10 h20 v20 h-20 z"};
           },
           {caja_de(0, 0, 64, 64)})});
  // A horizontal scale of 0 leaves the subtree no width, and the layer inside it is part of that
  // subtree.
  casos.push_back(
      {"escala nula con un over layer dentro",
       caja_de(0, 0, 64, 64,
               [](MountedNode& n) { n.rare_mut().transform = geometry::Affine::scale_non_uniform(0, 1); },
               {caja_de(0, 0, 30, 30), caja_de(30, 30, 20, 20, over)})});
  casos.push_back(
      {"over layer anidado en otro", caja_de(0, 0, 30, 30, over, {caja_de(10, 10, 40, 40, over)})});

  auto renderer = quorbel_raster::Renderer::create();
  ASSERT_TRUE(renderer);
  for (Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Lista l = lista(std::move(c.arbol));
    scene::Scene s;
    // The range covers every node and is painted first; the layers are then added to the same
    // scene, which puts them on top. Swapping the two calls would let ordinary boxes cover the
    // layers.
    rango::paint_range(s, l.nodes, l.layout, testing::tipografo(), std::nullopt, std::nullopt, 0,
                       l.nodes.size(), geometry::Affine::identity());
    capas::paint_over_layers_at(s, l.nodes, l.layout, testing::tipografo(), std::nullopt, std::nullopt, 0, 0);
    scene::RgbaImage img;
    ASSERT_TRUE(renderer->render_to_view(s, img, W, H, scene::palette::WHITE));
    int comparados = 0, malos = 0;
    for (int y = 0; y < H; ++y) {
      for (int x = 0; x < W; ++x) {
        const auto p = img.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
        // The two levels say different things: an empty outer value means the colour is no box's
        // and the pixel is skipped, while an outer value holding an empty one means plain
        // background, where a hit would be wrong.
        std::optional<std::optional<std::size_t>> muestra;  // none: a blended pixel
        if (p == std::array<std::uint8_t, 4>{255, 255, 255, 255}) muestra.emplace(std::nullopt);
        for (std::size_t i = 0; i < l.nodes.size() && !muestra; ++i) {
          const std::uint32_t k = l.nodes[i].background->to_rgba8_packed();
          // The packed colour holds red in its highest byte and alpha in its lowest, so it is
          // split into the order in which the image stores a pixel.
          const std::array<std::uint8_t, 4> b{
              static_cast<std::uint8_t>(k >> 24), static_cast<std::uint8_t>(k >> 16),
              static_cast<std::uint8_t>(k >> 8), static_cast<std::uint8_t>(k)};
          if (p == b) muestra.emplace(i);
        }
        if (!muestra) continue;
        ++comparados;
        // The half steps to the pixel's centre, away from box edges that fall on whole
        // coordinates.
        const auto hit = hover_hit(l, x + 0.5f, y + 0.5f);
        // The counter rises only on a mismatch, and only the first five are printed, so a broken
        // scene does not flood the log. The total is still checked below.
        if (hit != *muestra && ++malos <= 5) {
          ADD_FAILURE() << "(" << x << "," << y << "): pintado "
                        << (muestra->has_value() ? int(**muestra) : -1) << ", acertado "
                        << (hit ? int(*hit) : -1);
        }
      }
    }
    EXPECT_EQ(malos, 0);
    // More than 2048 of the 4096 pixels must have been compared; otherwise a scene of blended
    // pixels could pass without testing anything.
    EXPECT_GT(comparados, W * H / 2);
  }
}

TEST(ClampRest, KeepsTheRemainderWithinWhatWasOffered) {
  struct Caso {
    float valor, resto, esperado;
  };
  // The result stays between 0 and the offered amount, whichever sign that has: -5 of an offered
  // -3 becomes -3, and 1 of an offered -3 becomes 0. An offer of 0 always leaves 0.
  for (const Caso c : {Caso{5, 3, 3}, Caso{-1, 3, 0}, Caso{2, 3, 2}, Caso{-5, -3, -3}, Caso{1, -3, 0},
                       Caso{-2, -3, -2}, Caso{4, 0, 0}}) {
    EXPECT_EQ(clamp_rest(c.valor, c.resto), c.esperado) << c.valor << " " << c.resto;
  }
  // NaN comes through unclamped, so callers have to deal with it themselves. It never equals
  // itself, hence isnan rather than a comparison.
  EXPECT_TRUE(std::isnan(clamp_rest(std::numeric_limits<float>::quiet_NaN(), 3)));
}

}  // namespace

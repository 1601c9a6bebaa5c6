/*
 * Exercises the painting helpers singly, without a window. The transform, sticky and tile tests
 * compare returned numbers worked out by hand. The mask tests draw into a Scene and read the
 * encoded draws back through dibujos, so they depend on the exact number and order of draws. The
 * clip path test runs painting and hit testing together, because both need the parsed path of the
 * same node.
 */
#include "quorbel_compositor/render/pintado.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "escena.hpp"
#include "lista.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "tiles.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::pintado;
namespace testing = quorbel_compositor::testing;
namespace detail = quorbel_compositor::render::pintado::detail;

using geometry::Affine;
using quorbel_layout::Rect;
using scene::DrawTag;
using testing::dibujos;

// Opaque white image, four bytes per pixel. Widening w first makes the whole product a size_t, so
// large sizes do not wrap in 32 bits.
scene::ImageBrush imagen(std::uint32_t w, std::uint32_t h) {
  return {scene::Image::from_rgba8(std::vector<std::uint8_t>(std::size_t{w} * h * 4, 255), w, h), {}};
}

// Builds a placement inside an expression: f changes the fields a case is about and the others
// keep their defaults, which lets the tables below hold one placement per row.
template <class F>
MaskPlacement colocar(F&& f) {
  MaskPlacement p;
  f(p);
  return p;
}

// An origin alone is no reason for a transform: it only says where a scale or fraction would
// pivot.
TEST(ResolveNodeTransform, NoneWithoutTransformOrFraction) {
  EXPECT_FALSE(resolve_node_transform(std::nullopt, std::nullopt, TransformOrigin{}, Rect{0, 0, 10, 10}));
}

TEST(ResolveNodeTransform, PivotStaysInPlace) {
  // With no origin given the pivot is the centre, 100 + 40/2 and 50 + 20/2.
  const Rect r{100, 50, 40, 20};
  // Scale by 2 about the centre (120, 60): the centre maps to itself.
  const auto t = resolve_node_transform(Affine::scale(2), std::nullopt, std::nullopt, r);
  ASSERT_TRUE(t);
  EXPECT_EQ((*t * geometry::Point{120, 60}), (geometry::Point{120, 60}));
  // The corner moves away from the pivot by the scale: 120 + 2 × (100 − 120) = 80 and 60 + 2 × (50
  // − 60) = 40.
  EXPECT_EQ((*t * geometry::Point{100, 50}), (geometry::Point{80, 40}));
  // About the top-left corner plus an offset of (2, 3).
  const auto o = resolve_node_transform(Affine::scale(2), std::nullopt, TransformOrigin{{2, 3}, {0, 0}}, r);
  EXPECT_EQ((*o * geometry::Point{102, 53}), (geometry::Point{102, 53}));
}

TEST(ResolveNodeTransform, FractionTranslatesBySize) {
  const auto t =
      resolve_node_transform(std::nullopt, geometry::Vec2{0.5, -1.0}, std::nullopt, Rect{0, 0, 40, 20});
  ASSERT_TRUE(t);
  // The fractions are of the node's own size: 0.5 × 40 = 20 to the right and −1 × 20 = −20, which
  // is up.
  EXPECT_EQ(*t, (Affine{1, 0, 0, 1, 20, -20}));
  // Added to the given transform's translation, under the pivot.
  const auto u =
      resolve_node_transform(Affine::translate(1, 2), geometry::Vec2{1, 0}, std::nullopt, Rect{0, 0, 40, 20});
  // 1 + 1 × 40 = 41 across, while the zero fraction leaves the given 2 down as it was.
  EXPECT_EQ(*u, (Affine{1, 0, 0, 1, 41, 2}));
}

// Each axis is settled by itself. Top is tried before bottom and left before right, and the second
// side counts only when the first gives no offset.
TEST(StickyOffset, TopWinsOverBottomAndLeftOverRight) {
  constexpr auto N = std::nullopt;
  // The container spans 0 to 200 across and 100 to 400 down; the limits in the cases are measured
  // from these edges.
  const Rect cont{0, 100, 200, 300};
  const struct {
    Sticky s;
    Rect nodo;
    StickyOffset want;
  } casos[] = {
      // The container's top + 10 lies below the node's top (50): moved down by 60.
      {{10.0f, N, N, N}, {0, 50, 20, 20}, {0, 60}},
      // Already below the line: not moved.
      {{10.0f, N, N, N}, {0, 150, 20, 20}, {0, 0}},
      // Bottom alone: the limit is 400 − 10; the node's bottom at 420 moves up by 30.
      {{N, N, 10.0f, N}, {0, 400, 20, 20}, {0, -30}},
      // Top gives an offset: bottom is not looked at.
      {{10.0f, N, 10.0f, N}, {0, 50, 20, 500}, {0, 60}},
      // Top gives none: bottom applies.
      {{10.0f, N, 10.0f, N}, {0, 380, 20, 20}, {0, -10}},
      {{N, N, N, 5.0f}, {-30, 150, 20, 20}, {35, 0}},
      {{N, 5.0f, N, N}, {190, 150, 20, 20}, {-15, 0}},
      {{N, 5.0f, N, 5.0f}, {-30, 150, 400, 20}, {35, 0}},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(sticky_offset(c.s, c.nodo, cont), c.want) << c.nodo.x << "," << c.nodo.y;
  }
}

// The nodes stand for indices 0, 1 and 2 of a depth-first list, and subtree_end is the first index
// after a node's subtree. Before entering index i the walk must call leave(i), which drops the
// containers whose subtree ended there; without it a closed clip would go on holding later nodes.
TEST(StickyContainers, InnermostClipIsTheContainerUntilItsSubtreeEnds) {
  constexpr auto N = std::nullopt;
  MountedNode exterior, interior, pegado;
  exterior.clip = true;
  exterior.subtree_end = 4;
  interior.clip = true;
  interior.subtree_end = 3;
  pegado.rare_mut().sticky = Sticky{0.0f, N, N, N};
  pegado.subtree_end = 3;

  StickyContainers s;
  // A node that is not sticky gets a zero offset, but entering it still matters: being a clip, it
  // becomes the container for what follows.
  EXPECT_EQ(s.enter(exterior, Rect{0, 10, 100, 100}), StickyOffset{});
  s.leave(1);
  EXPECT_EQ(s.enter(interior, Rect{0, 40, 100, 50}), StickyOffset{});
  s.leave(2);
  // The inner clip's top is 40 and the node's is 0, so sticking at distance 0 moves it down by 40.
  EXPECT_EQ(s.enter(pegado, Rect{0, 0, 10, 10}), (StickyOffset{0, 40}));
  // Past the inner clip's subtree the outer one is the container again.
  s.leave(3);
  EXPECT_EQ(s.enter(pegado, Rect{0, 0, 10, 10}), (StickyOffset{0, 10}));
  // Past everything: no container, the window's origin.
  s.leave(4);
  EXPECT_EQ(s.enter(pegado, Rect{0, -5, 10, 10}), (StickyOffset{0, 5}));
}

// A view rebuilt every frame brings the same path data every frame: painting and
// hit testing parse it once, and again only when it changes.
TEST(ClipShape, APathIsParsedOncePerChangeNotEveryFrame) {
  // Each call builds new nodes with equal path text, so the parse count can stay put only if the
  // parsed path is found again by its content and not by the node that held it.
  auto frame = [](const std::string& datos) {
    const testing::Lista l =
        testing::lista(testing::caja(0, 0, 50, 50,
                                     [&](MountedNode& n) {
                                       n.clip = true;
                                       n.rare_mut().clip_svg_path = ClipSvgPath{scene::Fill::NonZero, datos};
                                     },
                                     {testing::caja(0, 0, 50, 50, [](MountedNode& n) {
                                       n.hover_background = scene::Color{1, 1, 1, 1};
                                     })}));
    scene::Scene s;
    rango::paint_range(s, l.nodes, l.layout, testing::tipografo(), std::nullopt, std::nullopt, 0,
                       l.nodes.size(), Affine::identity());
    // The path is a triangle with corners (0, 0), (40, 0) and (40, 40). The point (35, 5) is
    // inside it, so the hit is the child, index 1.
    return render::hit::hit_test_pred(render::hit::Predicate::HoverBackground, l.nodes, l.layout, 35, 5);
  };
  // The counter is read first and subtracted, which keeps parses made by earlier tests out of the
  // result.
  const std::uint64_t antes = svg_parses();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(frame("M0 0 H40 V40 Z"), 1u);
  EXPECT_EQ(svg_parses() - antes, 1u);
  EXPECT_EQ(frame("M0 0 H30 V30 Z"), std::nullopt);  // (35, 5) is now outside the triangle
  EXPECT_EQ(frame("M0 0 H30 V30 Z"), std::nullopt);
  EXPECT_EQ(svg_parses() - antes, 2u);
}

TEST(MaskTiles, RepeatStartsAtOrBeforeTheEdge) {
  // One vector serves all the calls: each call replaces the previous contents, and the NaN offset
  // at the end leaves it empty.
  std::vector<double> p;
  detail::tile_positions(30, 100, 250, detail::Tiling::Repeated, p);
  // The start steps back from 30 by one tile to −70, so the strip before 30 is covered, and the
  // last start, 230, is the last one below the extent of 250.
  EXPECT_EQ(p, (std::vector<double>{-70, 30, 130, 230}));
  detail::tile_positions(30, 100, 250, detail::Tiling::Once, p);
  EXPECT_EQ(p, (std::vector<double>{30}));
  detail::tile_positions(200, 100, 250, detail::Tiling::Repeated, p);
  // An offset of 200 is a whole number of tiles, so the start falls exactly on 0 and no extra tile
  // is put before it.
  EXPECT_EQ(p, (std::vector<double>{0, 100, 200}));
  // A far offset and a tiny tile stay bounded.
  detail::tile_positions(1e30, 0.6, 1e9, detail::Tiling::Repeated, p);
  EXPECT_EQ(p.size(), detail::MAX_TILE_POSITIONS);
  detail::tile_positions(std::nan(""), 1, 10, detail::Tiling::Repeated, p);
  EXPECT_TRUE(p.empty());
}

// The image draws of a mask: their tile rectangles in scene space.
std::vector<geometry::Rect> mosaicos(const scene::Scene& s) {
  std::vector<geometry::Rect> out;
  for (const auto& d : dibujos(s)) {
    // Layer draws are passed over, so the result does not depend on how the images are wrapped.
    if (d.tag != DrawTag::Image) continue;
    // The scene keeps transforms in 32 bits: compare to a thousandth of a pixel.
    auto r = [](double v) { return std::round(v * 1000.0) / 1000.0; };
    const geometry::Rect c = *d.caja_escena();
    out.push_back({r(c.x0), r(c.y0), r(c.x1), r(c.y1)});
  }
  return out;
}

// The rectangles are those of the tiles themselves and may reach past the mask box, as in the
// cover and repeated cases.
TEST(DrawMaskLayer, PlacementSizesAndTiles) {
  const geometry::Rect r{10, 20, 260, 120};  // 250 × 100
  // At 50 × 25 in a 250 × 100 box, contain scales by the smaller ratio, 4, to 200 × 100, and cover
  // by the larger, 5, to 250 × 125. An automatic height follows the 2:1 shape, so a width of 100
  // gives 50.
  const scene::ImageBrush img = imagen(50, 25);
  const struct {
    const char* nombre;
    std::optional<MaskPlacement> placement;
    std::vector<geometry::Rect> want;
  } casos[] = {
      {"estirada", std::nullopt, {{10, 20, 260, 120}}},
      {"natural", colocar([](MaskPlacement& p) { p.size = mask_size::Natural{}; }), {{10, 20, 60, 45}}},
      {"contain", colocar([](MaskPlacement& p) { p.size = mask_size::Contain{}; }), {{10, 20, 210, 120}}},
      {"cover", colocar([](MaskPlacement& p) { p.size = mask_size::Cover{}; }), {{10, 20, 260, 145}}},
      {"ancho solo",
       colocar([](MaskPlacement& p) {
         p.size = mask_size::Explicit{MaskLength::px(100), MaskLength::automatic()};
       }),
       {{10, 20, 110, 70}}},
      {"porcentaje centrado",
       colocar([](MaskPlacement& p) {
         // A percentage offset is of the free room, not of the box: the tile is 40 % of 250 = 100
         // wide, half of the remaining 150 is 75, and 10 + 75 = 85.
         p.x = MaskOffset::percent(50);
         p.y = MaskOffset::px(5);
         p.size = mask_size::Explicit{MaskLength::percent(40), MaskLength::px(10)};
       }),
       {{85, 25, 185, 35}}},
      {"repetida",
       colocar([](MaskPlacement& p) {
         p.x = MaskOffset::px(30);
         p.size = mask_size::Explicit{MaskLength::px(100), MaskLength::px(100)};
         p.repeat_x = true;
       }),
       {{-60, 20, 40, 120}, {40, 20, 140, 120}, {140, 20, 240, 120}, {240, 20, 340, 120}}},
      {"demasiado chica",
       colocar([](MaskPlacement& p) {
         // A tile half a pixel wide draws nothing at all.
         p.size = mask_size::Explicit{MaskLength::px(0.5f), MaskLength::px(10)};
       }),
       {}},
  };
  for (const auto& c : casos) {
    scene::Scene s;
    draw_mask_layer(s, img, r, Affine::identity(), c.placement);
    EXPECT_EQ(mosaicos(s), c.want) << c.nombre;
  }
}

TEST(PaintMaskClose, ComposesFurtherMasksInTheirOwnLayers) {
  const scene::ImageBrush img = imagen(4, 4);
  const std::vector<MaskEntry> masks{{img, MaskCompose::Add},
                                     {img, MaskCompose::Subtract},
                                     {img, MaskCompose::Intersect},
                                     {img, MaskCompose::Exclude}};
  scene::Scene s;
  s.push_layer({}, 1, Affine::identity(), geometry::Rect{0, 0, 10, 10});  // the node's content layer
  paint_mask_close(s, img, masks, geometry::Rect{0, 0, 10, 10}, Affine::identity(), std::nullopt);
  const auto d = dibujos(s);
  // Two layers opened, two images drawn directly, three draws for each of the three composed
  // masks, and one layer closed: 2 + 2 + 9 + 1 = 14.
  ASSERT_EQ(d.size(), 14u);
  EXPECT_TRUE(d[1].luminancia());
  EXPECT_EQ(d[2].tag, DrawTag::Image);
  EXPECT_EQ(d[3].tag, DrawTag::Image);  // Add: straight into the mask
  // In the order of the masks above: Subtract, Intersect, Exclude.
  const scene::Compose modos[] = {scene::Compose::SrcOut, scene::Compose::SrcIn, scene::Compose::Xor};
  // Each composed mask takes three draws from index 4 on, so the groups start at 4, 7 and 10.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(d[4 + 3 * k].tag, DrawTag::BeginClip);
    EXPECT_EQ(d[4 + 3 * k].compose(), modos[k]);
    EXPECT_EQ(d[5 + 3 * k].tag, DrawTag::Image);
    EXPECT_EQ(d[6 + 3 * k].tag, DrawTag::EndClip);
  }
  EXPECT_EQ(d[13].tag, DrawTag::EndClip);
  EXPECT_EQ(s.open_layers(), 1u);  // the caller pops its content layer
}

TEST(PaintMaskClose, AlphaMaskAndWindowThatNeverTurnsInsideOut) {
  scene::Scene s;
  const MaskPlacement p = colocar([](MaskPlacement& m) {
    // Insets run top, right, bottom, left. The right edge would land at 100 − 500 = −400, so it is
    // held at the left edge, 2.
    m.window_insets = Insets{5, 500, 5, 2};
    m.alpha_mask = true;
  });
  paint_mask_close(s, imagen(2, 2), {}, geometry::Rect{0, 0, 100, 40}, Affine::translate(3, 0), p);
  const auto d = dibujos(s);
  ASSERT_EQ(d[0].tag, DrawTag::BeginClip);
  // With alpha_mask set, the mask layer is an ordinary one composed with DestIn instead of a
  // luminance layer.
  EXPECT_FALSE(d[0].luminancia());
  EXPECT_EQ(d[0].compose(), scene::Compose::DestIn);
  // Right inset past the left edge: the window is empty at its left edge, not reversed.
  EXPECT_EQ(*d[0].caja, (geometry::Rect{2, 5, 2, 35}));
  // The translation stays in the layer's transform; the window's box above is in the node's own
  // coordinates.
  EXPECT_EQ(d[0].transform, Affine::translate(3, 0));
}

}  // namespace

/*
 * Paints small hand-built node trees with paint_range and checks the encoded scene: which draws
 * come out, in what order, and with what boxes, transforms and data words. Nodes lie in a
 * depth-first list, so index 0 is the root and a range is a half-open stretch of that list.
 * Helpers shorten the call and pull out solid fills or text origins, and hit testing is run beside
 * painting where the two must agree. Only the last test rasterises, to see what a clip does to
 * actual pixels.
 */
#include "quorbel_compositor/render/rango.hpp"

#include <gtest/gtest.h>

#include "escena.hpp"
#include "lista.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/pintado.hpp"
#include "quorbel_raster/renderer.hpp"

namespace {
using namespace quorbel_compositor;
using namespace quorbel_compositor::render;
using namespace quorbel_compositor::render::rango;
namespace testing = quorbel_compositor::testing;

using geometry::Affine;
using scene::DrawTag;
using testing::Arbol;
using testing::caja;
using testing::contar;
using testing::dibujos;
using testing::etiquetas;
using testing::lista;
using testing::Lista;
using testing::tipografo;

// Pure channels let a test name a draw by a single colour word: word 0 is 1 for red, word 2 is 1
// for blue.
const scene::Color ROJO{1, 0, 0, 1};
const scene::Color VERDE{0, 1, 0, 1};
const scene::Color AZUL{0, 0, 1, 1};

// Returns the setup step that caja applies to a node. The colour is captured by value, because the
// step runs after this call has returned.
auto fondo(scene::Color c) {
  return [c](MountedNode& n) { n.background = c; };
}

// The range is start up to but not including end. The hovered and drop arguments are node indices,
// and base is applied outside the nodes' own transforms.
void pintar(scene::Scene& s, const Lista& l, std::size_t start, std::size_t end,
            std::optional<std::size_t> hovered = std::nullopt, std::optional<std::size_t> drop = std::nullopt,
            const Affine& base = Affine::identity()) {
  paint_range(s, l.nodes, l.layout, tipografo(), hovered, drop, start, end, base);
}
void pintar(scene::Scene& s, const Lista& l) {
  pintar(s, l, 0, l.nodes.size());
}

// The colours of the solid fills, in order.
std::vector<scene::Color> rellenos(const scene::Scene& s) {
  std::vector<scene::Color> out;
  for (const auto& d : dibujos(s)) {
    // Text contributes here too, since a glyph run's solid colour is encoded as a colour draw of
    // its own; a box with text in the same colour appears twice.
    if (d.tag == DrawTag::Color) out.push_back({d.dato_f(0), d.dato_f(1), d.dato_f(2), d.dato_f(3)});
  }
  return out;
}

// Mounted and laid out for real: a node that is not displayed gets no rectangle,
// so neither it nor anything under it is painted or hit, its text included.
TEST(PaintRange, NodesNotDisplayedPaintNothingTheirTextIncluded) {
  // Text, background and hover background share one colour, so every colour found in the scene
  // tells which node drew it, and the hover background makes each node a candidate for the hit
  // test.
  auto texto = [](const char* t, scene::Color fondo) {
    ViewNode n;
    n.set_text(t, 14, fondo, TextAlign::Start);
    n.background = fondo;
    n.hover_background = fondo;
    return n;
  };
  ViewNode oculto = texto("oculto", ROJO);
  oculto.style_mut().display = layout::Display::None;
  // The child keeps its normal display, so it can only disappear because its parent is not
  // displayed.
  oculto.children.push_back(texto("debajo", VERDE));
  ViewNode raiz;
  raiz.children.push_back(std::move(oculto));
  raiz.children.push_back(texto("visible", AZUL));
  quorbel_layout::LayoutTree arbol;
  const Mounted m = montaje::mount(arbol, std::move(raiz));
  medicion::TypesetterMeasurer medidor(tipografo());
  // The measurer looks up the mounted nodes while layout runs, so mounting has to come first;
  // mount has already taken over the view tree by then.
  auto l = arbol.compute_with_measure_reciclando(m.root, 400, 300, medicion::MountMeasure(m, medidor), std::nullopt);
  ASSERT_TRUE(l);
  scene::Scene s;
  paint_range(s, m.nodes, *l, tipografo(), std::nullopt, std::nullopt, 0, m.nodes.size(), Affine::identity());
  EXPECT_EQ(rellenos(s), (std::vector<scene::Color>{AZUL, AZUL}));  // the box, then its text
  EXPECT_EQ(contar(s, DrawTag::GlyphRun), 1u);
  // The hidden nodes would sit at the origin, under the visible text.
  EXPECT_EQ(hit::hit_test_pred(hit::Predicate::HoverBackground, m.nodes, *l, 1, 1), 3u);
}

TEST(PaintRange, EmptyRangeDrawsNothing) {
  const Lista l = lista(caja(0, 0, 10, 10, fondo(ROJO)));
  // An empty range, a reversed one, and one that is reversed and wholly past the single node. None
  // may index the list or leave a layer open.
  for (auto [a, b] : {std::pair<std::size_t, std::size_t>{0, 0}, {1, 0}, {5, 2}}) {
    scene::Scene s;
    pintar(s, l, a, b);
    EXPECT_TRUE(s.encoding().empty());
    EXPECT_EQ(s.open_layers(), 0u);
  }
}

TEST(PaintRange, RangeEndingInsideASubtreeClosesItsLayersAndMasks) {
  const scene::ImageBrush mascara{scene::Image::from_rgba8(std::vector<std::uint8_t>(16, 255), 2, 2), {}};
  const Lista l = lista(caja(0, 0, 50, 50,
                             [&](MountedNode& n) {
                               n.alpha = 0.5f;
                               n.rare_mut().mask_image = mascara;
                               n.clip = true;
                             },
                             {caja(0, 0, 10, 10, fondo(ROJO)), caja(10, 0, 10, 10, fondo(VERDE))}));
  scene::Scene s;
  // Indices 0 and 1 are the parent and its red child. The green child at index 2 is left out, so
  // the range stops while the parent's layers are still open and paint_range itself has to close
  // them.
  pintar(s, l, 0, 2);
  EXPECT_EQ(s.open_layers(), 0u);
  EXPECT_EQ(contar(s, DrawTag::BeginClip), contar(s, DrawTag::EndClip));
  // The mask was applied: its luminance layer and image were drawn.
  bool luminancia = false;
  for (const auto& d : dibujos(s)) luminancia |= d.tag == DrawTag::BeginClip && d.luminancia();
  // The mask is drawn when the node closes, so finding it shows that the early end went through
  // the full closing steps and did not merely pop layers.
  EXPECT_TRUE(luminancia);
  // No node holds an image of its own, so this one is the mask.
  EXPECT_EQ(contar(s, DrawTag::Image), 1u);
  EXPECT_EQ(rellenos(s), (std::vector<scene::Color>{ROJO}));
}

// In the list the over-layer node is index 1, its child 2 and the sibling 3. Painting everything
// jumps over 1 and 2 and carries on at 3.
TEST(PaintRange, OverLayerIsSkippedUnlessItStartsTheRange) {
  const Lista l = lista(caja(0, 0, 50, 50, fondo(ROJO),
                             {caja(0, 0, 10, 10,
                                   [](MountedNode& n) {
                                     n.over_layer = true;
                                     n.background = VERDE;
                                   },
                                   {caja(0, 0, 5, 5, fondo(AZUL))}),
                              caja(20, 0, 10, 10, fondo(AZUL))}));
  scene::Scene todo, capa;
  pintar(todo, l);
  EXPECT_EQ(rellenos(todo), (std::vector<scene::Color>{ROJO, AZUL}));
  // Starting exactly on the over-layer node paints it with its subtree, which is how such a node
  // is drawn in a separate pass.
  pintar(capa, l, 1, 3);
  EXPECT_EQ(rellenos(capa), (std::vector<scene::Color>{VERDE, AZUL}));
}

// Without a rectangle the parent's background and opacity are ignored as well: the single colour
// draw is the child's, with no layer around it.
TEST(PaintRange, NodeWithoutRectangleDrawsNothingButItsChildrenDo) {
  std::vector<Arbol> hijos{caja(0, 0, 5, 5, fondo(AZUL))};
  Arbol padre = testing::sin_rect(std::move(hijos));
  padre.nodo.background = ROJO;
  padre.nodo.alpha = 0.2f;
  scene::Scene s;
  pintar(s, lista(std::move(padre)));
  EXPECT_EQ(etiquetas(s), (std::vector<DrawTag>{DrawTag::Color}));
}

// Four clipping nodes nested, the innermost holding an image.
Lista cuatro_recortes(const scene::ImageBrush& img) {
  // Each node is set two pixels inside its parent, so all four clips are real and none is empty.
  auto recorta = [](MountedNode& n) { n.clip = true; };
  return lista(caja(0, 0, 40, 40, recorta,
                    {caja(2, 2, 36, 36, recorta,
                          {caja(4, 4, 32, 32, recorta,
                                {caja(6, 6, 28, 28, recorta, {caja(8, 8, 24, 24, [&](MountedNode& n) {
                                        n.rare_mut().image = img;
                                        n.corner_radius = 6;
                                      })})})})}));
}

// At most three clips are open at once. A fourth clipping node still paints its children, only
// without a layer of its own, and an image follows the same limit for its rounded clip.
TEST(PaintRange, FourthNestedClipAndImagesUnderThreeClipsAreNotClipped) {
  const scene::ImageBrush img{scene::Image::from_rgba8(std::vector<std::uint8_t>(16, 255), 2, 2), {}};
  scene::Scene s;
  pintar(s, cuatro_recortes(img));
  // Three clip layers; neither the fourth node's clip nor the image's rounded clip.
  EXPECT_EQ(contar(s, DrawTag::BeginClip), 3u);
  EXPECT_EQ(contar(s, DrawTag::Image), 1u);
  EXPECT_EQ(s.open_layers(), 0u);

  // With two clips open the image gets its own rounded clip.
  auto recorta = [](MountedNode& n) { n.clip = true; };
  scene::Scene t;
  pintar(t, lista(caja(0, 0, 40, 40, recorta,
                       {caja(2, 2, 36, 36, recorta,
                             {caja(8, 8, 24, 24, [&](MountedNode& n) { n.rare_mut().image = img; })})})));
  // Two from the nodes and one from the image. The image's clip is pushed although no corner
  // radius was set.
  EXPECT_EQ(contar(t, DrawTag::BeginClip), 3u);
}

// A drop target takes drop_background, else hover_background, else background; a hovered node
// takes hover_background, else background; a node in neither state takes the brush. Being a drop
// target comes before being hovered, as the third case shows with both set.
TEST(PaintRange, InteractionColoursBeatTheBrush) {
  const scene::Gradient g = scene::Gradient::linear({0, 0}, {1, 0}).with_stops({{0, ROJO}, {1, AZUL}});
  const struct {
    const char* nombre;
    std::optional<scene::Color> drop_bg, hover_bg, bg;
    bool hovered, drop;
    std::vector<DrawTag> want;
    // Left empty for the gradient case, where there is no solid fill to read.
    std::optional<scene::Color> colour;
  } casos[] = {
      {"destino sin drop_background", std::nullopt, VERDE, ROJO, false, true, {DrawTag::Color}, VERDE},
      {"destino solo con fondo", std::nullopt, std::nullopt, ROJO, false, true, {DrawTag::Color}, ROJO},
      {"destino con drop_background", AZUL, VERDE, ROJO, true, true, {DrawTag::Color}, AZUL},
      {"sobrevolado sin hover", std::nullopt, std::nullopt, ROJO, true, false, {DrawTag::Color}, ROJO},
      {"sobrevolado con hover", std::nullopt, VERDE, ROJO, true, false, {DrawTag::Color}, VERDE},
      {"quieto", AZUL, VERDE, ROJO, false, false, {DrawTag::LinearGradient}, std::nullopt},
  };
  for (const auto& c : casos) {
    const Lista l = lista(caja(0, 0, 10, 10, [&](MountedNode& n) {
      n.rare_mut().drop_background = c.drop_bg;
      n.hover_background = c.hover_bg;
      n.background = c.bg;
      // Every case has the brush, so a solid colour in the result means that the node's state
      // displaced it.
      n.rare_mut().background_brush = g;
    }));
    scene::Scene s;
    pintar(s, l, 0, 1, c.hovered ? std::optional<std::size_t>(0) : std::nullopt,
           c.drop ? std::optional<std::size_t>(0) : std::nullopt);
    EXPECT_EQ(etiquetas(s), c.want) << c.nombre;
    if (c.colour) {
      EXPECT_EQ(rellenos(s), (std::vector<scene::Color>{*c.colour})) << c.nombre;
    }
  }
}

TEST(PaintRange, BrushUnitSquareCoversTheBox) {
  const Lista l = lista(caja(10, 20, 100, 50, [](MountedNode& n) {
    // The gradient runs from 0 to 1 in unit coordinates; the box's size and place come in only
    // through the brush transform.
    n.rare_mut().background_brush =
        scene::Gradient::linear({0, 0}, {1, 0}).with_stops({{0, ROJO}, {1, AZUL}});
  }));
  scene::Scene s;
  pintar(s, l);
  const auto d = dibujos(s);
  ASSERT_EQ(d.size(), 1u);
  // Brush transform words (after the patch and the four gradient points): scale (100, 50), move (10, 20).
  EXPECT_EQ(d[0].dato_f(5), 100.0f);
  EXPECT_EQ(d[0].dato_f(8), 50.0f);
  EXPECT_EQ(d[0].dato_f(9), 10.0f);
  EXPECT_EQ(d[0].dato_f(10), 20.0f);
}

// Opacity, a blend mode and a mask each put a layer around the node, clipped to its box. The
// shadow is drawn inside that layer, so the part outside the box is cut away.
TEST(PaintRange, LayersOfANodeCutItsShadow) {
  for (int k = 0; k < 3; ++k) {
    const Lista l = lista(caja(20, 20, 40, 30, [&](MountedNode& n) {
      // After the colour come the blur of 4, the offset (3, 5) and the spread of 2.
      n.rare_mut().shadow = Shadow{{0, 0, 0, 0.5f}, 4, 3, 5, 2};
      if (k == 0) n.alpha = 0.8f;
      if (k == 1) n.rare_mut().blend = scene::BlendMode(scene::Mix::Multiply);
      if (k == 2)
        n.rare_mut().mask_image =
            scene::ImageBrush{scene::Image::from_rgba8(std::vector<std::uint8_t>(4, 255), 1, 1), {}};
    }));
    scene::Scene s;
    pintar(s, l);
    const auto d = dibujos(s);
    // At least two, because the mask case goes on with the draws of its mask.
    ASSERT_GE(d.size(), 2u);
    EXPECT_EQ(d[0].tag, DrawTag::BeginClip) << k;
    EXPECT_EQ(*d[0].caja, (geometry::Rect{20, 20, 60, 50})) << k;
    EXPECT_EQ(d[1].tag, DrawTag::BlurRect) << k;
    // Offset, spread and radius: (20 + 3 − 2, 20 + 5 − 2) to (60 + 3 + 2, 50 + 5 + 2), radius 0 + 2.
    EXPECT_EQ(d[1].dato_f(4), 21.0f);
    EXPECT_EQ(d[1].dato_f(5), 23.0f);
    EXPECT_EQ(d[1].dato_f(6), 65.0f);
    EXPECT_EQ(d[1].dato_f(7), 57.0f);
    EXPECT_EQ(d[1].dato_f(8), 2.0f);
    // The blur value reaches the draw unchanged, after the grown rectangle and radius.
    EXPECT_EQ(d[1].dato_f(9), 4.0f);
  }
}

// Painting from last to first leaves the first shadow of the list on top.
TEST(PaintRange, EffectShadowsFromLastToFirstAndInvisibleOnesSkipped) {
  const Lista l = lista(caja(0, 0, 10, 10, [](MountedNode& n) {
    n.rare_mut().effects = {Shadow{ROJO, 1, 0, 0, 0}, Blur{2}, Shadow{AZUL, 1, 0, 0, 0},
                            Shadow{{0, 0, 0, 0}, 1, 0, 0, 0}};
  }));
  scene::Scene s;
  pintar(s, l);
  const auto d = dibujos(s);
  // Four effects give two draws: the blur adds none and the fully transparent shadow is skipped.
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0].dato_f(2), 1.0f);  // blue first
  EXPECT_EQ(d[1].dato_f(0), 1.0f);  // then red

  scene::Scene vacia;
  // A box of zero width draws neither shadow nor border, though both are visible colours.
  pintar(vacia, lista(caja(0, 0, 0, 10, [](MountedNode& n) {
           n.rare_mut().shadow = Shadow{ROJO, 1, 0, 0, 0};
           n.rare_mut().border = Border{ROJO, 2};
         })));
  EXPECT_TRUE(vacia.encoding().empty());
}

TEST(PaintRange, BorderIsStrokedInsideTheBox) {
  const Lista l = lista(caja(10, 10, 40, 20, [](MountedNode& n) {
    n.rare_mut().border = Border{ROJO, 4};
    n.corner_radius = 6;
  }));
  scene::Scene s;
  pintar(s, l);
  const auto d = dibujos(s);
  ASSERT_EQ(d.size(), 1u);
  // The stroke is centred on its path, so the path is moved in by half the width: 10 + 2 = 12 and
  // 50 − 2 = 48. The 4-pixel line then covers 10 to 14 and stays within the box.
  EXPECT_EQ(*d[0].caja, (geometry::Rect{12, 12, 48, 28}));
  EXPECT_TRUE(d[0].style.flags_and_miter & scene::Style::STROKE);
  EXPECT_EQ(std::bit_cast<float>(d[0].style.line_width), 4.0f);
}

// The clip's top is 100 and the sticky distance 10, so a node at 50 has to move by 60. The offset
// belongs to the whole subtree and must be gone again when the next sibling is painted.
TEST(PaintRange, StickyNodeMovesItsSubtreeAndHitTestingSeesTheSameOffset) {
  const Lista l =
      lista(caja(0, 100, 200, 100, [](MountedNode& n) { n.clip = true; },
                 {caja(0, 50, 20, 20,
                       [](MountedNode& n) {
                         n.rare_mut().sticky = Sticky{10.0f, std::nullopt, std::nullopt, std::nullopt};
                         n.background = ROJO;
                       },
                       {caja(0, 50, 5, 5, fondo(AZUL))}),
                  caja(0, 300, 5, 5, fondo(VERDE))}));
  scene::Scene s;
  pintar(s, l);
  const auto d = dibujos(s);
  // The sibling at 300 lies below the clip, which ends at 200, and is still encoded: nodes outside
  // a clip are not dropped from the list.
  ASSERT_EQ(d.size(), 5u);  // clip, sticky node, its child, the sibling, end of clip
  EXPECT_EQ(d[1].transform, Affine::translate(0, 60));
  EXPECT_EQ(d[2].transform, Affine::translate(0, 60));
  EXPECT_EQ(d[3].transform, Affine::identity());

  // The walk a hit test makes meets the node at the same place.
  pintado::StickyContainers walk;
  pintado::StickyOffset visto;
  for (std::size_t i = 0; i < l.nodes.size(); ++i) {
    // Containers that ended before this index are dropped first; the other order would measure a
    // node against a clip it is not in.
    walk.leave(i);
    const auto o = walk.enter(l.nodes[i], *l.layout.get(l.nodes[i].layout_id));
    if (i == 1) visto = o;
  }
  EXPECT_EQ(visto, (pintado::StickyOffset{0, 60}));
}

// Base translation, sticky offset and node transform are all at work here, yet the painter
// receives the plain layout rectangle. They reach the painter's output through the scene, so a
// painter that added them itself would apply them twice.
TEST(PaintRange, PainterGetsTheLayoutRectWhateverTransformApplies) {
  std::vector<quorbel_layout::Rect> vistos;
  const Lista l = lista(caja(
      0, 100, 200, 100, [](MountedNode& n) { n.clip = true; }, {caja(10, 20, 30, 40, [&](MountedNode& n) {
        n.rare_mut().sticky = Sticky{0.0f, std::nullopt, std::nullopt, std::nullopt};
        n.rare_mut().transform = Affine::scale(3);
        // The painter holds vistos by reference, which works because the list is painted before
        // the vector goes out of scope.
        n.paint_with = Painter([&](scene::Scene&, quorbel_text::Typesetter&, const quorbel_layout::Rect& r) {
          vistos.push_back(r);
        });
      })}));
  scene::Scene s;
  pintar(s, l, 0, 2, std::nullopt, std::nullopt, Affine::translate(-7, -9));
  // One call for the node, however many transforms apply to it.
  ASSERT_EQ(vistos.size(), 1u);
  EXPECT_EQ(vistos[0], (quorbel_layout::Rect{10, 20, 30, 40}));
}

TEST(PaintRange, ImageFits) {
  // A 20 × 10 image in a 100 × 100 box at (0, 0).
  const scene::ImageBrush img{scene::Image::from_rgba8(std::vector<std::uint8_t>(800, 255), 20, 10), {}};
  // Contain uses the smaller of 100/20 = 5 and 100/10 = 10, so the image is 50 high and moves down
  // (100 − 50)/2 = 25. Cover uses 10, is 200 wide and moves by (100 − 200)/2 = −50. Fill scales
  // each axis separately, and Natural only centres: (100 − 20)/2 = 40 and (100 − 10)/2 = 45.
  const struct {
    ImageFit fit;
    Affine want;
  } casos[] = {
      {ImageFit::Contain, {5, 0, 0, 5, 0, 25}},  {ImageFit::Auto, {5, 0, 0, 5, 0, 25}},
      {ImageFit::Cover, {10, 0, 0, 10, -50, 0}}, {ImageFit::Fill, {5, 0, 0, 10, 0, 0}},
      {ImageFit::Natural, {1, 0, 0, 1, 40, 45}},
  };
  for (const auto& c : casos) {
    scene::Scene s;
    pintar(s, lista(caja(0, 0, 100, 100, [&](MountedNode& n) {
             n.rare_mut().image = img;
             n.rare_mut().image_fit = c.fit;
           })));
    const auto d = dibujos(s);
    ASSERT_EQ(d.size(), 3u);  // rounded clip, image, end
    EXPECT_EQ(d[1].transform, c.want) << static_cast<int>(c.fit);
  }
}

TEST(PaintRange, ImagesWithNothingToShowAreSkipped) {
  // A width of zero has no usable scale, so the image is dropped before its clip is pushed and the
  // encoding stays entirely empty.
  const scene::ImageBrush vacia{scene::Image::from_rgba8({}, 0, 10), {}};
  scene::Scene s;
  pintar(s, lista(caja(0, 0, 10, 10, [&](MountedNode& n) { n.rare_mut().image = vacia; })));
  EXPECT_TRUE(s.encoding().empty());
}

// The glyph runs' translations (the text's origin in the scene).
std::vector<geometry::Vec2> origenes_de_texto(const scene::Scene& s) {
  std::vector<geometry::Vec2> out;
  for (const auto& r : s.encoding().resources.glyph_runs)
    out.push_back(r.transform.to_affine().translation());
  return out;
}

TEST(PaintRange, CentredTextIsCentredVerticallyButNeverMovedUp) {
  // Paints one text in a box of height h and returns the vertical origin of its first glyph run.
  // Only differences between two results are compared, so the font's own baseline distance cancels
  // out.
  auto texto = [](float h, TextAlign align, bool runs) {
    scene::Scene s;
    pintar(s, lista(caja(10, 20, 200, h, [&](MountedNode& n) {
             TextSpec t;
             t.text = "hola";
             t.size = 20;
             t.align = align;
             // Colours the first part of the word by a run, which is enough to take the
             // run-coloured path.
             if (runs) t.runs = std::vector<TextRun>{{0, 2, ROJO}};
             n.text = t;
           })));
    const auto o = origenes_de_texto(s);
    EXPECT_FALSE(o.empty());
    // EXPECT does not stop the lambda, so an empty result must not be indexed.
    return o.empty() ? -1.0 : o[0].y;
  };
  // A line is 24 high, which leaves 76 of the 100 free and an expected shift of 38.
  const double alto_linea = 20 * 1.2;  // one line of the layout
  const double base = texto(100, TextAlign::Start, false);
  // Centred in a 100-high box: moved down by half the free room.
  EXPECT_NEAR(texto(100, TextAlign::Center, false) - base, (100 - alto_linea) * 0.5, 1.0);
  // Taller than its 4-pixel box: not moved up.
  EXPECT_DOUBLE_EQ(texto(4, TextAlign::Center, false), texto(4, TextAlign::Start, false));
  // Run-coloured text is never centred vertically.
  EXPECT_DOUBLE_EQ(texto(100, TextAlign::Center, true), texto(100, TextAlign::Start, true));
}

// Each case sets one kind of shape on a clipping node at (10, 20), 100 × 50 in size, and compares
// the box around the pushed clip path.
TEST(PaintRange, ClipShapes) {
  const struct {
    const char* nombre;
    // Runs after clip has been switched on, so a case that changes nothing gets the plain
    // rectangle.
    std::function<void(MountedNode&)> f;
    std::optional<geometry::Rect> want;  // the clip path's box; none: no clip pushed
  } casos[] = {
      {"rectángulo", [](MountedNode&) {}, geometry::Rect{10, 20, 110, 70}},
      {"inset",
       [](MountedNode& n) {
         // Top 1, right 2, bottom 3, left 4: the left edge goes to 10 + 4 = 14 and the right one
         // to 110 − 2 = 108.
         n.rare_mut().clip_inset = Insets{1, 2, 3, 4};
       },
       geometry::Rect{14, 21, 108, 67}},
      {"caja estrechada",
       [](MountedNode& n) {
         // The box is narrowed first, to (20, 25)–(110, 70), and the inset is then taken from that
         // narrower box, one pixel on each side.
         n.rare_mut().clip_box_insets = Insets{5, 0, 0, 10};
         n.rare_mut().clip_inset = Insets{1, 1, 1, 1};
       },
       geometry::Rect{21, 26, 109, 69}},
      {"polígono",
       [](MountedNode& n) {
         // Each point is pixels and percent for x, then the same for y: the corners are the top
         // left, the top right and the middle of the bottom edge.
         n.rare_mut().clip_polygon =
             ClipPolygon{scene::Fill::EvenOdd, {{0, 0, 0, 0}, {0, 100, 0, 0}, {0, 50, 0, 100}}};
       },
       geometry::Rect{10, 20, 110, 70}},
      {"svg",
       [](MountedNode& n) {
         // Path coordinates count from the node's corner, so (1, 2) lands at (11, 22).
         n.rare_mut().clip_svg_path = ClipSvgPath{scene::Fill::NonZero, "M 1 2 L 30 2 L 30 9 Z"};
       },
       geometry::Rect{11, 22, 40, 29}},
      {"svg roto",
       [](MountedNode& n) {
         n.rare_mut().clip_svg_path = ClipSvgPath{scene::Fill::NonZero, "M 1 2 L x"};
       },
       std::nullopt},
      // Centre at (30, 25) of the 100 × 50 box; explicit radii 10 px + 10 % of W, and 5 px.
      {"elipse explícita",
       [](MountedNode& n) {
         // The centre is at (40, 45) in the scene. The radii are 10 + 10 % of 100 = 20 and 5,
         // which gives 20 to 60 across and 40 to 50 down.
         n.rare_mut().clip_ellipse = ClipEllipse{{30, 0, 0, 50}, {10, 10, 0, 0, 0}, {5, 0, 0, 0, 0}};
       },
       geometry::Rect{20, 40, 60, 50}},
      // Closest side (25 of 30, 70, 25, 25) and farthest side on its own axis (25).
      {"elipse lados",
       [](MountedNode& n) {
         // Both radii come to 25 around the same centre, so the ellipse reaches from 15 to 65 and
         // from 20 to 70.
         n.rare_mut().clip_ellipse = ClipEllipse{{30, 0, 0, 50}, {0, 0, 0, 0, 1}, {0, 0, 0, 0, 4}};
       },
       geometry::Rect{15, 20, 65, 70}},
  };
  for (const auto& c : casos) {
    scene::Scene s;
    pintar(s, lista(caja(10, 20, 100, 50,
                         [&](MountedNode& n) {
                           n.clip = true;
                           c.f(n);
                         },
                         {caja(0, 0, 1, 1, fondo(ROJO))})));
    const auto d = dibujos(s);
    // A path that cannot be parsed pushes no layer at all, and the child's fill is the only draw.
    if (!c.want) {
      EXPECT_EQ(etiquetas(s), (std::vector<DrawTag>{DrawTag::Color})) << c.nombre;
      continue;
    }
    ASSERT_EQ(d.size(), 3u) << c.nombre;
    ASSERT_EQ(d[0].tag, DrawTag::BeginClip) << c.nombre;
    ASSERT_TRUE(d[0].caja) << c.nombre;
    // The corners pass through percentages and radii in floating point, so they are compared with
    // a small slack and not for equality.
    EXPECT_NEAR(d[0].caja->x0, c.want->x0, 1e-3) << c.nombre;
    EXPECT_NEAR(d[0].caja->y0, c.want->y0, 1e-3) << c.nombre;
    EXPECT_NEAR(d[0].caja->x1, c.want->x1, 1e-3) << c.nombre;
    EXPECT_NEAR(d[0].caja->y1, c.want->y1, 1e-3) << c.nombre;
  }
}

// Pixels of a 20 × 20 render with a clipping parent over a red child filling it.
scene::RgbaImage recorte_pintado(const std::function<void(MountedNode&)>& f) {
  scene::Scene s;
  pintar(s, lista(caja(0, 0, 20, 20,
                       [&](MountedNode& n) {
                         n.clip = true;
                         f(n);
                       },
                       {caja(0, 0, 20, 20, fondo(ROJO))})));
  auto r = quorbel_raster::Renderer::create();
  scene::RgbaImage img;
  // The check on r comes first, so a renderer that could not be created is reported and not
  // dereferenced.
  EXPECT_TRUE(r && r->render_to_view(s, img, 20, 20, scene::palette::WHITE));
  return img;
}

// The two look alike but end in opposite ways: a polygon without points is a valid shape with no
// area, so nothing shows through it, while a path that does not parse counts as no clip.
TEST(PaintRange, EmptyPolygonHidesEverythingAndBrokenSvgHidesNothing) {
  const auto vacio = recorte_pintado([](MountedNode& n) { n.rare_mut().clip_polygon = ClipPolygon{}; });
  EXPECT_EQ(vacio.pixel(10, 10), (std::array<std::uint8_t, 4>{255, 255, 255, 255}));
  const auto roto = recorte_pintado([](MountedNode& n) {
    n.rare_mut().clip_svg_path = ClipSvgPath{scene::Fill::NonZero, "Z 3"};
  });
  EXPECT_EQ(roto.pixel(10, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
}

}  // namespace

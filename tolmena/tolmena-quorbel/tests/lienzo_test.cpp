/*
 * Builds the canvas and the tool bar as view nodes, then checks their style, children, handlers
 * and painting without a window. Handlers are called directly and their erased messages turned
 * back into Msg. Painting goes through the node's paint_with into a scene, which is read back as
 * draws. Texts are looked for among the child nodes, the other elements among the draws.
 */
#include "tolmena_quorbel/lienzo.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "quorbel_layout/rect.hpp"
#include "quorbel_text/typesetter.hpp"
#include "recorded.hpp"
#include "scene/scene.hpp"
#include "tolmena_core/tolmena.hpp"

namespace {

using namespace tolmena_core;
using namespace tolmena_quorbel;
using quorbel_compositor::ViewNode;
using tolmena_quorbel::recorded::Draw;
using tolmena_quorbel::recorded::draws;

// No two entries are equal, so a colour taken from the wrong one shows.
const PaletaLienzo PALETA{
    {0.1f, 0.1f, 0.1f, 1}, {0.9f, 0.8f, 0.7f, 1}, {0.2f, 0.5f, 1, 1},
    {0.5f, 0.5f, 0.5f, 1}, {0.8f, 0.8f, 0.8f, 1},
};

// What the caller's handlers produce.
struct Arrastre {
  // True on the report that ends the drag.
  bool fin;
  float dx, dy, x, y;
  bool operator==(const Arrastre&) const = default;
};
struct Pulsar {
  float x, y;
  bool operator==(const Pulsar&) const = default;
};
struct Rodar {
  float dx, dy;
  bool operator==(const Rodar&) const = default;
};
struct MoverPuntero {
  float x, y;
  bool operator==(const MoverPuntero&) const = default;
};
struct Herramienta {
  std::uint8_t n;
  bool operator==(const Herramienta&) const = default;
};
using Msg = std::variant<Arrastre, Pulsar, Rodar, MoverPuntero, Herramienta>;

// Each handler answers with a message type of its own that carries its arguments unchanged, so a
// handler wired to the wrong event or with swapped arguments gives an unequal Msg.
EventosLienzo<Msg> all_events() {
  using quorbel_compositor::SharedFn;
  EventosLienzo<Msg> ev;
  ev.al_arrastrar =
      SharedFn<Msg(bool, float, float, float, float)>([](bool fin, float dx, float dy, float x, float y) {
        return Msg{Arrastre{fin, dx, dy, x, y}};
      });
  ev.al_pulsar = SharedFn<Msg(float, float)>([](float x, float y) { return Msg{Pulsar{x, y}}; });
  ev.al_rodar = SharedFn<Msg(float, float)>([](float dx, float dy) { return Msg{Rodar{dx, dy}}; });
  ev.al_mover = SharedFn<Msg(float, float)>([](float x, float y) { return Msg{MoverPuntero{x, y}}; });
  return ev;
}

// Without ev no handler is set, which is enough for tests that only look at children or draws.
ViewNode canvas(const Doc& doc, const TolmenaUiState& s, const EventosLienzo<Msg>& ev = {}) {
  return lienzo_view<Msg>(doc, s, PALETA, ev).into_node();
}

std::vector<Draw> paint(const ViewNode& n, quorbel_layout::Rect r = {0, 0, 400, 300}) {
  // One typesetter serves all calls; it is built on the first.
  static quorbel_text::Typesetter typesetter;
  scene::Scene s;
  // A missing painter is reported here and then skipped, since calling an empty function would
  // stop the test with an exception.
  EXPECT_TRUE(bool(n.paint_with));
  if (n.paint_with) n.paint_with(s, typesetter, r);
  return draws(s);
}

Msg take(const std::optional<quorbel_compositor::ErasedMsg>& m) {
  EXPECT_TRUE(m.has_value());
  // The fallback only lets the test run on; the failure is already recorded by then.
  return m ? m->get<Msg>() : Msg{};
}

// Covers 10 to 30 on both board axes. With no fill it makes exactly one draw, which the counts
// below rely on.
const Rectangulo SQUARE{{10, 10}, {20, 20}, std::nullopt, 2, std::nullopt};

TEST(LienzoView, CanvasNodeAndItsHandlers) {
  const ViewNode n = canvas(Doc{}, TolmenaUiState{}, all_events());
  EXPECT_EQ(n.style_or_default().size.width, layout::Dimension::percent(1.0f));
  EXPECT_EQ(n.style_or_default().size.height, layout::Dimension::percent(1.0f));
  EXPECT_EQ(n.background, PALETA.fondo);
  EXPECT_EQ(n.corner_radius, 0.0);
  ASSERT_TRUE(n.semantics);
  EXPECT_EQ(n.semantics->role, quorbel_compositor::Role::Group);
  EXPECT_EQ(*n.semantics->label, "Lienzo");
  ASSERT_TRUE(n.rare);
  EXPECT_EQ(take(n.rare->draggable_at(true, 1, 2, 3, 4)), (Msg{Arrastre{true, 1, 2, 3, 4}}));
  // The node's click and move handlers also get the size, 400 × 300 here; the caller's message
  // carries the position alone.
  EXPECT_EQ(take(n.rare->on_click_at(5, 6, 400, 300)), (Msg{Pulsar{5, 6}}));
  EXPECT_EQ(take(n.rare->on_scroll(0, -1)), (Msg{Rodar{0, -1}}));
  EXPECT_EQ(take(n.rare->on_pointer_move_at(7, 8, 400, 300)), (Msg{MoverPuntero{7, 8}}));

  // A handler left unset must leave its slot on the node empty, so the node does not answer events
  // nobody asked for.
  EventosLienzo<Msg> only_click;
  only_click.al_pulsar = all_events().al_pulsar;
  const ViewNode m = canvas(Doc{}, TolmenaUiState{}, only_click);
  ASSERT_TRUE(m.rare);
  EXPECT_TRUE(bool(m.rare->on_click_at));
  EXPECT_FALSE(m.rare->draggable_at || m.rare->on_scroll || m.rare->on_pointer_move_at);
}

TEST(LienzoView, TombstonesShowNothing) {
  Doc doc;
  doc.set({1, 1}, SQUARE, 1, 1);
  doc.remove({1, 1}, 2, 1);
  TolmenaUiState s;
  // The selection still names the removed element, so this also covers the frame: it must not be
  // drawn around something that is gone.
  s.seleccion = ElementoId{1, 1};
  const ViewNode n = canvas(doc, s);
  EXPECT_TRUE(n.children.empty());
  EXPECT_TRUE(paint(n).empty());
}

TEST(LienzoView, TextsAreChildNodesAtTheirZoomedPlace) {
  Doc doc;
  doc.set({1, 1}, Texto{{10, 20}, "hola", 20, std::nullopt}, 1, 1);
  doc.set({1, 2}, SQUARE, 2, 1);
  doc.set({1, 3}, Texto{{0, 0}, "rojo", 10, Rgba{255, 0, 0, 255}}, 3, 1);
  TolmenaUiState s;
  // A board point p lands at shift + 1.5 × p, so (10, 20) goes to (5 + 15, -5 + 30) = (20, 25),
  // and the letter size 20 becomes 30.
  s.vista = Vista{{5, -5}, 1.5f};
  const ViewNode n = canvas(doc, s);
  ASSERT_EQ(n.children.size(), 2u);

  const ViewNode& hola = n.children[0];
  ASSERT_TRUE(hola.text);
  EXPECT_EQ(hola.text->text, "hola");
  EXPECT_FLOAT_EQ(hola.text->size, 30.0f);
  EXPECT_EQ(hola.text->colour, PALETA.letra);
  EXPECT_EQ(hola.text->align, quorbel_compositor::TextAlign::Start);
  EXPECT_FLOAT_EQ(hola.text->weight, 400.0f);
  EXPECT_EQ(hola.style_or_default().position, layout::Position::Absolute);
  EXPECT_EQ(hola.style_or_default().inset.left, layout::LengthPercentageAuto::length(20.0f));
  EXPECT_EQ(hola.style_or_default().inset.top, layout::LengthPercentageAuto::length(25.0f));

  // The square between the two texts makes no child, so the red text, third in the document, is
  // the second child.
  EXPECT_EQ(n.children[1].text->colour, (scene::Color{1, 0, 0, 1}));
  EXPECT_EQ(paint(n).size(), 1u);  // only the square: texts are never painted
}

TEST(LienzoView, PaintsElementsThenPreviewThenFrame) {
  Tolmena t(1);
  t.agregar(Trazo{{{0, 0}, {10, 0}}, std::nullopt, 2});
  const ElementoId square = t.agregar(SQUARE);
  TolmenaUiState s;
  // With the canvas at (50, 60), a board point p is painted at (60 + 2x, 60 + 2y). The square's
  // corners 10 and 30 land at 80 and 120, and its frame lies 4 pixels further out, at 76 and 124.
  s.vista = Vista{{10, 0}, 2.0f};
  s.seleccion = square;
  // Set directly, because elegir_herramienta drops the selection for any tool but SELECTION, and
  // the frame would go with it.
  s.herramienta = tool::ARROW;
  // Leaves the drag open, as the preview needs: it runs from board (45, 50), the press at (100,
  // 100), to (55, 50), since 20 pixels are 10 units at zoom 2.
  s.aplicar_drag(false, 20, 0, 100, 100, t);

  const auto d = paint(canvas(t.doc(), s), {50, 60, 400, 300});
  ASSERT_EQ(d.size(), 4u);
  EXPECT_EQ(d[0].color, PALETA.tinta);  // the stroke, first by id
  recorded::expect_bounds_near(d[0].bounds(), 60, 60, 80, 60);
  EXPECT_EQ(d[1].color, PALETA.tinta);  // the square
  recorded::expect_bounds_near(d[1].bounds(), 80, 80, 120, 120);
  EXPECT_EQ(d[2].color, PALETA.acento);  // the arrow being dragged
  EXPECT_EQ(d[2].subpaths.size(), 2u);
  EXPECT_FLOAT_EQ(d[2].width, 5.0f);
  EXPECT_EQ(d[3].color, PALETA.acento);  // the selection frame
  EXPECT_FLOAT_EQ(d[3].width, 1.5f);
  recorded::expect_bounds_near(d[3].bounds(), 76, 76, 124, 124);

  // Painting works from the copies taken at build time.
  const ViewNode built = canvas(t.doc(), s);
  // Both calls change t after built exists, so a painter that read the live document would no
  // longer give four draws.
  t.deshacer();
  t.deshacer();
  EXPECT_EQ(paint(built).size(), 4u);
}

// The bar passes each button's number to the caller's function, which here wraps it in a
// Herramienta message.
TEST(HerramientasView, SevenButtonsTheCurrentOneTinted) {
  const ViewNode bar = herramientas_view<Msg>(tool::HAND, PALETA, [](std::uint8_t n) {
                         return Msg{Herramienta{n}};
                       }).into_node();
  EXPECT_EQ(bar.style_or_default().padding.left, layout::LengthPercentage::length(8.0f));
  EXPECT_EQ(bar.style_or_default().padding.right, layout::LengthPercentage::length(8.0f));
  EXPECT_EQ(bar.style_or_default().padding.top, layout::LengthPercentage::length(6.0f));
  EXPECT_EQ(bar.style_or_default().padding.bottom, layout::LengthPercentage::length(6.0f));
  EXPECT_EQ(bar.style_or_default().gap.width, layout::LengthPercentage::length(6.0f));
  ASSERT_EQ(bar.children.size(), 7u);

  const char* names[] = {"lápiz", "flecha", "rectángulo", "elipse", "texto", "selección", "mano"};
  const char* glyphs[] = {"╱", "→", "▭", "◯", "T", "▢", "✥"};
  // A button's place in the bar is also its tool number. Name, glyph and message are all checked
  // against the same n, so buttons in another order fail even if each is right in itself.
  for (std::uint8_t n = 0; n < 7; ++n) {
    const ViewNode& b = bar.children[n];
    const bool current = n == tool::HAND;
    // The current button has the ink colour at a quarter of full opacity; the rest merge with the
    // canvas background.
    EXPECT_EQ(b.background, current ? PALETA.tinta.with_alpha(0.25f) : PALETA.fondo) << names[n];
    ASSERT_TRUE(b.semantics);
    EXPECT_EQ(b.semantics->pressed, quorbel_compositor::semantics::tri(current)) << names[n];
    EXPECT_EQ(b.semantics->role, quorbel_compositor::Role::Button);
    EXPECT_EQ(*b.semantics->label, names[n]);
    ASSERT_TRUE(b.rare);
    EXPECT_EQ(b.rare->tooltip, std::string(names[n]));
    ASSERT_TRUE(b.text);
    EXPECT_EQ(b.text->text, glyphs[n]);
    EXPECT_FLOAT_EQ(b.text->size, 15.0f);
    EXPECT_EQ(b.text->colour, PALETA.letra);
    EXPECT_EQ(b.text->align, quorbel_compositor::TextAlign::Center);
    EXPECT_EQ(b.style_or_default().size.width, layout::Dimension::length(30.0f));
    EXPECT_EQ(b.style_or_default().size.height, layout::Dimension::length(30.0f));
    EXPECT_EQ(b.corner_radius, 6.0);
    EXPECT_EQ(take(b.on_click), (Msg{Herramienta{n}})) << names[n];
  }
}

}  // namespace

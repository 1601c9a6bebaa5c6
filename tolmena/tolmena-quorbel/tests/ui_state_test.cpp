/*
 * Checks how a `TolmenaUiState` turns pointer input and tool changes into a `Gesto`, the answer
 * that tells the caller what to do. A drag is a run of `aplicar_drag` calls with `false`, each
 * giving the movement since the last report and the same press point, closed by one call with
 * `true`. Work in progress builds up in the state between those calls and is handed over at the
 * release. The board is passed as const, so a new or moved element is only described by the
 * gesture. Positions arrive in canvas pixels and leave in board units, through the pan and zoom in
 * `vista`.
 */
#include "tolmena_quorbel/ui_state.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tolmena_core/tolmena.hpp"

namespace {

using namespace tolmena_core;
using namespace tolmena_quorbel;

// Colour and width keep their defaults, which is why the elements expected below carry
// `std::nullopt` and 2.5.
TolmenaUiState with_tool(std::uint8_t tool, Vista vista = {}) {
  TolmenaUiState s;
  s.herramienta = tool;
  s.vista = vista;
  return s;
}

// Drags from the press point (x, y) with `steps` reports of (dx, dy), then releases.
Gesto drag(TolmenaUiState& s, const Tolmena& t, float x, float y, int steps, float dx, float dy) {
  for (int i = 0; i < steps; ++i) {
    // Before the release only the hand has something to tell at each report, as the view moves
    // with the pointer; the other tools answer `Nada`.
    EXPECT_EQ(s.aplicar_drag(false, dx, dy, x, y, t),
              (s.herramienta == tool::HAND ? Gesto{VistaCambiada{}} : Gesto{Nada{}}));
  }
  // The release adds no movement, so the drag ends at the press point plus `steps` times (dx, dy).
  return s.aplicar_drag(true, 0, 0, x, y, t);
}

TEST(UiStateFresh, MatchesTheDrawingPanelDefaults) {
  const TolmenaUiState s;
  EXPECT_EQ(s.herramienta, tool::PEN);
  EXPECT_EQ(s.vista, (Vista{{0, 0}, 1.0f}));
  EXPECT_FLOAT_EQ(s.ancho, 2.5f);
  EXPECT_EQ(s.color, std::nullopt);
  // One check for four optionals: it fails if any of them holds a value.
  EXPECT_FALSE(s.inicio || s.actual || s.arrastre || s.seleccion);
  EXPECT_TRUE(s.trazo.empty());
}

TEST(UiStatePen, RecordsThePressPointAndOnePointPerReport) {
  const Tolmena t(1);
  TolmenaUiState s = with_tool(tool::PEN);
  // The first report stores the press point as well as the moved one, so three reports leave four
  // points. Movements add up: x goes 10, 11, 12, 13.
  for (int i = 0; i < 3; ++i) s.aplicar_drag(false, 1, 0, 10, 20, t);
  EXPECT_EQ(s.trazo, (std::vector<Punto>{{10, 20}, {11, 20}, {12, 20}, {13, 20}}));
  EXPECT_EQ(s.aplicar_drag(true, 0, 0, 10, 20, t),
            (Gesto{Nuevo{Trazo{{{10, 20}, {11, 20}, {12, 20}, {13, 20}}, std::nullopt, 2.5f}}}));
  // The stroke has left with the gesture; an uncleared state would carry its points into the next
  // drag, which starts on this same state.
  EXPECT_TRUE(s.trazo.empty());
  EXPECT_FALSE(s.inicio || s.actual);

  // Two reports: distance 2 but three points, so a stroke.
  const Gesto two = drag(s, t, 0, 0, 2, 1, 0);
  ASSERT_TRUE(std::holds_alternative<Nuevo>(two));
  EXPECT_EQ(std::get<Trazo>(std::get<Nuevo>(two).elemento).puntos.size(), 3u);
  // One report: two points a board unit apart is a click, not a stroke.
  EXPECT_EQ(drag(s, t, 0, 0, 1, 1, 0), Gesto{Nada{}});
  // A release with no movement at all.
  EXPECT_EQ(s.aplicar_drag(true, 0, 0, 0, 0, t), Gesto{Nada{}});
}

TEST(UiStatePen, MapsCanvasToBoardWithPanAndZoom) {
  const Tolmena t(1);
  TolmenaUiState s = with_tool(tool::PEN, Vista{{100, 50}, 2.0f});
  s.color = Rgba{1, 2, 3, 4};
  s.ancho = 4;
  // The press point loses the pan and is divided by the zoom: (110 - 100) / 2 = 5 and (60 - 50) /
  // 2 = 5. A movement is only divided, so (4, 2) becomes (2, 1) and the next point is (7, 6).
  s.aplicar_drag(false, 4, 2, 110, 60, t);
  EXPECT_EQ(s.trazo, (std::vector<Punto>{{5, 5}, {7, 6}}));
  s.aplicar_drag(false, 4, 2, 110, 60, t);
  const Gesto g = s.aplicar_drag(true, 0, 0, 110, 60, t);
  EXPECT_EQ(g, (Gesto{Nuevo{Trazo{{{5, 5}, {7, 6}, {9, 7}}, Rgba{1, 2, 3, 4}, 4}}}));
}

TEST(UiStateShapes, FinishedDragsMakeTheirElements) {
  const Tolmena t(1);
  struct Case {
    const char* what;
    std::uint8_t tool;
    float x, y, dx, dy;
    Elemento want;
  };
  // The wanted shapes don't depend on the drag's direction: from (30, 30) by (-10, -20) the corner
  // is the smaller one, (20, 10), and the size positive. A side of 0 becomes 1, here the width.
  // The ellipse holds centre and radii: the box from (10, 10) to (30, 50) gives (20, 30) and (10,
  // 20).
  const Case cases[] = {
      {"arrow", tool::ARROW, 5, 5, 10, 0, Flecha{{5, 5}, {15, 5}, std::nullopt, 2.5f}},
      {"flat rectangle gets height 1", tool::RECTANGLE, 0, 0, 0, 5,
       Rectangulo{{0, 0}, {1, 5}, std::nullopt, 2.5f, std::nullopt}},
      {"rectangle dragged up and left", tool::RECTANGLE, 30, 30, -10, -20,
       Rectangulo{{20, 10}, {10, 20}, std::nullopt, 2.5f, std::nullopt}},
      {"ellipse fills the dragged box", tool::ELLIPSE, 10, 10, 20, 40,
       Elipse{{20, 30}, {10, 20}, std::nullopt, 2.5f, std::nullopt}},
  };
  for (const auto& c : cases) {
    TolmenaUiState s = with_tool(c.tool);
    EXPECT_EQ(drag(s, t, c.x, c.y, 1, c.dx, c.dy), Gesto{Nuevo{c.want}}) << c.what;
    EXPECT_TRUE(s.trazo.empty()) << c.what;  // shapes record no points
  }
}

TEST(UiStateShapes, DragsUnderThreeScreenPixelsDrawNothing) {
  const Tolmena t(1);
  struct Case {
    const char* what;
    float zoom, dx;
    bool draws;
  };
  // The cases tell a limit in pixels from one in board units: 2 units at zoom 0.5 draw nothing,
  // while 3 px at zoom 2 are only 1.5 units and do draw.
  const Case cases[] = {
      {"2 px at zoom 2", 2.0f, 2, false},
      {"1 px (2 board units) at zoom 0.5", 0.5f, 1, false},
      {"3 px at zoom 2", 2.0f, 3, true},
      {"3 px (6 board units) at zoom 0.5", 0.5f, 3, true},
  };
  for (const auto& c : cases) {
    TolmenaUiState s = with_tool(tool::RECTANGLE, Vista{{0, 0}, c.zoom});
    const Gesto g = drag(s, t, 0, 0, 1, c.dx, 0);
    EXPECT_EQ(std::holds_alternative<Nuevo>(g), c.draws) << c.what;
  }
}

TEST(UiStateSelection, DragMovesTheElementUnderThePress) {
  Tolmena t(1);
  const ElementoId id = t.agregar(Rectangulo{{0, 0}, {10, 10}, std::nullopt, 1, std::nullopt});
  TolmenaUiState s = with_tool(tool::SELECTION, Vista{{0, 0}, 2.0f});
  // At zoom 2 the press lands on board (5, 5), inside the rectangle, and the first report already
  // selects it.
  s.aplicar_drag(false, 4, 0, 10, 10, t);
  EXPECT_EQ(s.seleccion, id);
  s.aplicar_drag(false, 0, 6, 10, 10, t);
  // The reports sum to (4, 6) pixels, which at zoom 2 is a move of (2, 3) board units.
  EXPECT_EQ(s.aplicar_drag(true, 0, 0, 10, 10, t), (Gesto{Mover{id, 2, 3}}));
  EXPECT_FALSE(s.arrastre);

  // Back to where it started: nothing to move, but it stays selected.
  s.seleccion.reset();
  s.aplicar_drag(false, 4, 0, 10, 10, t);
  s.aplicar_drag(false, -4, 0, 10, 10, t);
  EXPECT_EQ(s.aplicar_drag(true, 0, 0, 10, 10, t), Gesto{Nada{}});
  EXPECT_EQ(s.seleccion, id);

  // Pressed on empty board: nothing is selected or moved.
  TolmenaUiState empty = with_tool(tool::SELECTION);
  EXPECT_EQ(drag(empty, t, 200, 200, 3, 5, 5), Gesto{Nada{}});
  EXPECT_EQ(empty.seleccion, std::nullopt);
}

TEST(UiStateSelection, HitToleranceIsSixScreenPixels) {
  Tolmena t(1);
  const ElementoId id = t.agregar(Rectangulo{{0, 0}, {10, 10}, std::nullopt, 1, std::nullopt});
  TolmenaUiState s = with_tool(tool::SELECTION, Vista{{0, 0}, 2.0f});
  EXPECT_EQ(s.aplicar_click(26, 10, t), (Gesto{Seleccion{id}}));  // board x 13: 3 units = 6 px out
  // Half a unit further, 7 px out, the click misses, and a miss also clears the selection made by
  // the click before.
  EXPECT_EQ(s.aplicar_click(27, 10, t), (Gesto{Seleccion{std::nullopt}}));
  EXPECT_EQ(s.seleccion, std::nullopt);
}

TEST(UiStateOtherTools, HandPansAndTextIgnoresDrags) {
  const Tolmena t(1);
  TolmenaUiState hand = with_tool(tool::HAND, Vista{{1, 1}, 4.0f});
  // The release answers `VistaCambiada` too, though it moves nothing. Two reports of (3, -2) take
  // the pan from (1, 1) to (7, -3).
  EXPECT_EQ(drag(hand, t, 0, 0, 2, 3, -2), Gesto{VistaCambiada{}});
  EXPECT_EQ(hand.vista, (Vista{{7, -3}, 4.0f}));  // unscaled by the zoom

  TolmenaUiState text = with_tool(tool::TEXT);
  EXPECT_EQ(drag(text, t, 0, 0, 3, 10, 10), Gesto{Nada{}});
  // Comparing whole states shows that the drag left nothing behind, not even a press point.
  EXPECT_EQ(text, with_tool(tool::TEXT));
}

TEST(UiStateClick, PerTool) {
  const Tolmena t(1);
  const Vista v{{10, 20}, 2.0f};
  struct Case {
    std::uint8_t tool;
    Gesto want;
  };
  // Text is asked for at the board point: (20 - 10) / 2 = 5 and (40 - 20) / 2 = 10. The board is
  // empty, so the selection tool finds nothing.
  const Case cases[] = {
      {tool::PEN, Nada{}},     {tool::ARROW, Nada{}},           {tool::RECTANGLE, Nada{}},
      {tool::ELLIPSE, Nada{}}, {tool::TEXT, PedirTexto{5, 10}}, {tool::SELECTION, Seleccion{std::nullopt}},
      {tool::HAND, Nada{}},
  };
  for (const auto& c : cases) {
    TolmenaUiState s = with_tool(c.tool, v);
    EXPECT_EQ(s.aplicar_click(20, 40, t), c.want) << int(c.tool);
  }
}

TEST(UiStateScroll, ZoomsAboutThePointer) {
  TolmenaUiState s;
  EXPECT_EQ(s.aplicar_scroll(0, 100, 100), Gesto{Nada{}});
  EXPECT_EQ(s.vista, Vista{});

  // The board point under the pointer must stay there: 100 - 100 * 1.12 = -12 on both axes.
  EXPECT_EQ(s.aplicar_scroll(1, 100, 100), Gesto{VistaCambiada{}});
  EXPECT_FLOAT_EQ(s.vista.zoom, 1.12f);
  EXPECT_NEAR(s.vista.traslado.x, -12, 1e-4);
  EXPECT_NEAR(s.vista.traslado.y, -12, 1e-4);

  TolmenaUiState ten;
  // Only the sign of the scroll counts: ten reports of 3 zoom by ten steps of 1.12, and the -0.5
  // below by one whole step out.
  for (int i = 0; i < 10; ++i) ten.aplicar_scroll(3, 0, 0);
  EXPECT_NEAR(ten.vista.zoom, std::pow(1.12, 10), 1e-4);

  TolmenaUiState out;
  out.aplicar_scroll(-0.5f, 0, 0);
  EXPECT_FLOAT_EQ(out.vista.zoom, 0.89285713f);
  for (int i = 0; i < 40; ++i) out.aplicar_scroll(-1, 0, 0);
  EXPECT_FLOAT_EQ(out.vista.zoom, 0.1f);

  TolmenaUiState top;
  top.vista = Vista{{-16, 8}, 8.0f};
  // At the upper bound the pan must stay as well; moving it for a step the zoom didn't take would
  // make the view drift.
  top.aplicar_scroll(1, 50, 50);
  EXPECT_EQ(top.vista, (Vista{{-16, 8}, 8.0f}));
}

TEST(UiStateFit, CentresTheLiveElements) {
  Tolmena t(1);
  EXPECT_EQ(encuadre(t, 400, 300), Vista{});
  t.agregar(Rectangulo{{0, 0}, {100, 50}, std::nullopt, 1, std::nullopt});
  // With a margin of 40 on each side, the width allows 320 / 100 = 3.2 and the height 220 / 50 =
  // 4.4; the smaller wins. Centring gives (400 - 320) / 2 = 40 and (300 - 160) / 2 = 70.
  EXPECT_EQ(encuadre(t, 400, 300), (Vista{{40, 70}, 3.2f}));
  EXPECT_EQ(encuadre(t, 0, 300), Vista{});

  // The union of two boxes, the tombstoned element left out.
  const ElementoId gone = t.agregar(Rectangulo{{1000, 1000}, {5, 5}, std::nullopt, 1, std::nullopt});
  t.borrar(gone);
  t.agregar(Rectangulo{{100, 0}, {100, 50}, std::nullopt, 1, std::nullopt});
  // The boxes span 200 by 50, so the zoom is 320 / 200 = 1.6 and the offset down (300 - 80) / 2 =
  // 110.
  EXPECT_EQ(encuadre(t, 400, 300), (Vista{{40, 110}, 1.6f}));

  // Zoom stays within its bounds; a box without area gets the identity view.
  EXPECT_FLOAT_EQ(Vista::encuadrar({0, 0, 1, 1}, 400, 300, 40).zoom, 8.0f);
  EXPECT_FLOAT_EQ(Vista::encuadrar({0, 0, 1e6f, 1e6f}, 400, 300, 40).zoom, 0.1f);
  EXPECT_EQ(Vista::encuadrar({0, 0, 0, 10}, 400, 300, 40), Vista{});
  // NaN is false in every ordering comparison, so a test for a width of 0 or less wouldn't catch
  // it.
  EXPECT_EQ(Vista::encuadrar({0, 0, NAN, 10}, 400, 300, 40), Vista{});
}

TEST(UiStateTool, ChoosingDropsWorkInProgress) {
  const Tolmena t(1);
  TolmenaUiState s = with_tool(tool::PEN);
  s.seleccion = ElementoId{1, 1};
  s.aplicar_drag(false, 5, 5, 0, 0, t);
  s.elegir_herramienta(tool::SELECTION);
  EXPECT_EQ(s.herramienta, tool::SELECTION);
  EXPECT_FALSE(s.inicio || s.actual || s.arrastre);
  EXPECT_TRUE(s.trazo.empty());
  // A selection outlives the change to the selection tool, but not the change to the hand below.
  EXPECT_EQ(s.seleccion, (ElementoId{1, 1}));
  s.elegir_herramienta(tool::HAND);
  EXPECT_EQ(s.seleccion, std::nullopt);
  // An end report after the switch has nothing to finish.
  EXPECT_EQ(s.aplicar_drag(true, 0, 0, 0, 0, t), Gesto{VistaCambiada{}});
}

}  // namespace

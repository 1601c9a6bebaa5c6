// Pointer input over the scripted main window: clicks, double clicks, long presses,
// drags and drops, hover and cursors, the wheel, gestures and focus loss.

#include "quorbel_ui/eventloop/input.hpp"

#include <fmt/format.h>

#include <cmath>

#include "entrada_fixture.hpp"
#include "quorbel_entrada/rueda.hpp"

namespace {

using namespace std::chrono_literals;
using namespace quorbel_prueba;
namespace we = quorbel_ui::eventloop::window_event;
namespace input = quorbel_ui::eventloop::input;
using quorbel_compositor::CursorKind;
using quorbel_entrada::GesturePhase;
using quorbel_ui::eventloop::MouseButton;

using Puntero = Entrada;

// Gives the handlers' lambdas the return type they need, an optional message, from a formatted
// string.
std::optional<Msg> m(std::string s) {
  return s;
}

TEST_F(Puntero, AClickIsSentAtTheReleaseUnlessThePointerMovedAway) {
  guion_.view = [] { return raiz(caja(10, 10, 100, 40).on_click(Msg{"clic"})); };
  iniciar();
  mover(20, 20);
  pulsar();
  EXPECT_TRUE(guion_.mensajes.empty());  // never at the press
  // The distance is measured from the press at x 20: 26 is within the 6 px tolerance, 26.1 further
  // down is not.
  mover(26, 20);                         // exactly 6 px: still a click
  soltar();
  EXPECT_EQ(guion_.mensajes, Lineas{"clic"});

  pasada();
  mover(20, 20);
  pulsar();
  mover(26.1, 20);
  soltar();
  EXPECT_EQ(guion_.mensajes, Lineas{"clic"});
}

TEST_F(Puntero, ClickAtIsSentAtThePressUnlessTheNodeIsADragSourceWithAKey) {
  guion_.view = [] {
    return raiz(
        caja(0, 0, 100, 100).on_click_at([](float x, float y, float w, float h) {
          return m(fmt::format("en {} {} {} {}", x, y, w, h));
        }),
        caja(200, 0, 100, 100)
            .on_click_at([](float, float, float, float) { return m("arrastrable"); })
            .draggable_at([](bool, float, float, float, float) -> std::optional<Msg> { return std::nullopt; })
            .drag_key(5));
  };
  iniciar();
  mover(30, 40);
  pulsar();
  EXPECT_EQ(guion_.mensajes, Lineas{"en 30 40 100 100"});
  soltar();
  pasada();
  mover(210, 10);
  pulsar();
  // Still only the first box's message: the press on the drag source sent nothing.
  EXPECT_EQ(guion_.mensajes.size(), 1u);
  soltar();
  EXPECT_EQ(guion_.mensajes, (Lineas{"en 30 40 100 100", "arrastrable"}));
}

TEST_F(Puntero, AScreenClickIsAllThePressDoes) {
  int arrastres = 0;
  guion_.view = [&] {
    return raiz(caja(10, 20, 100, 50)
                    .focusable(1)
                    .on_click_screen([](float x, float y, float w, float h) {
                      return m(fmt::format("{} {} {} {}", x, y, w, h));
                    })
                    .draggable([&](bool, float, float) -> std::optional<Msg> {
                      ++arrastres;
                      return std::nullopt;
                    }));
  };
  iniciar();
  clic(15, 25);
  // The handler gets the node's rectangle, position and size, not the pointer at (15, 25).
  EXPECT_EQ(guion_.mensajes, (Lineas{"10 20 100 50"}));
  // The node is also focusable and draggable, but the press stops at the screen click: no focus
  // and no drag begins.
  EXPECT_EQ(estado().focus, std::nullopt);
  EXPECT_FALSE(estado().drag);
  EXPECT_EQ(arrastres, 0);
}

TEST_F(Puntero, DoubleClickBoundsAre400msAnd16Pixels) {
  struct Caso {
    std::chrono::milliseconds espera;
    double dx;
    bool doble;
  };
  // Both bounds are inclusive: 400 ms and 16 px together still count, while 401 ms or 16.1 px
  // alone is enough to fail.
  for (const Caso c : {Caso{400ms, 16.0, true}, Caso{401ms, 0.0, false}, Caso{0ms, 16.1, false}}) {
    SCOPED_TRACE(fmt::format("{} ms, {} px", c.espera.count(), c.dx));
    // Each case restarts the fixture so that no tap from the case before can pair with its first
    // click. The view is set after the new Guion, which would otherwise wipe it.
    TearDown();
    guion_ = Guion{};
    SetUp();
    guion_.view = [] { return raiz(caja(0, 0, 500, 500).on_double_click(Msg{"doble"})); };
    iniciar();
    clic(100, 100);
    avanzar(c.espera);
    clic(100 + c.dx, 100);
    EXPECT_EQ(guion_.mensajes == Lineas{"doble"}, c.doble);
  }
}

TEST_F(Puntero, AnExclusiveDoubleClickDropsTheHeldSingleClick) {
  guion_.view = [] {
    return raiz(
        caja(0, 0, 500, 500).on_click(Msg{"uno"}).on_double_click(Msg{"doble"}).exclusive_double_click());
  };
  iniciar();
  clic(50, 50);
  // Held back for the double-click window, released.
  ASSERT_TRUE(estado().pending_click);
  EXPECT_TRUE(estado().pending_click->released);
  avanzar(100ms);
  clic(52, 50);
  EXPECT_EQ(guion_.mensajes, Lineas{"doble"});
  // Well past the 400 ms window nothing more arrives, so the single click was dropped and not
  // merely late.
  avanzar(1s);
  pasada();
  EXPECT_EQ(guion_.mensajes, Lineas{"doble"});

  // A lone click is sent once its 400 ms have passed.
  avanzar(2s);
  clic(50, 50);
  // Waiting moves the fake clock to the loop's next deadline. Other wake-ups may come before the
  // click's, so a few rounds are allowed, with a limit that keeps a failure from looping for good.
  for (int i = 0; i < 5 && guion_.mensajes.size() < 2; ++i) {
    ASSERT_TRUE(loop_->esperar());
    pasada();
  }
  EXPECT_EQ(guion_.mensajes, (Lineas{"doble", "uno"}));
}

TEST_F(Puntero, APressThatMovesTheFocusRebuildsTheTreesAndArmsNoGestures) {
  guion_.view = [] {
    return raiz(caja(0, 0, 200, 200)
                    .focusable(9)
                    .on_click(Msg{"clic"})
                    .on_double_click(Msg{"doble"})
                    .on_long_press(Msg{"largo"}));
  };
  iniciar();
  // Kept to show that the press itself calls the view again, before any further pass.
  const int vistas = guion_.views;
  mover(10, 10);
  pulsar();
  EXPECT_EQ(estado().focus, 9u);
  EXPECT_GT(guion_.views, vistas);  // the click target came from fresh trees
  EXPECT_FALSE(estado().long_press);
  EXPECT_FALSE(estado().last_tap);
  ASSERT_TRUE(estado().pending_click);  // the click itself still holds
  soltar();
  EXPECT_EQ(guion_.mensajes, Lineas{"clic"});
  pasada();
  // The node already has the focus now, so this press moves nothing and arms both gestures.
  pulsar();
  EXPECT_TRUE(estado().long_press);
  EXPECT_TRUE(estado().last_tap);
}

// A press between a message and the next frame lays out a tree of its own for the hit
// test, borrowing the frame's storage; the next frame's text is measured all the same.
// Here each press on the field widens its label's inset, so that it is measured again;
// the first one also adds a node, so that the frame's tree is made anew.
TEST_F(Puntero, APressBeforeTheFrameLeavesTheNextFramesTextMeasured) {
  guion_.view = [this] {
    // The inset grows by 2 px with each message: 4 at first, then 6, 8 and 10 after the third
    // press.
    const float inset = 4.0f + 2.0f * static_cast<float>(guion_.mensajes.size());
    V field = caja(0, 0, 300, 34)
                  .style([](layout::Style& s) { s.align_items = layout::AlignItems::Center; })
                  .on_click_at([](float, float, float, float) { return m("campo"); })
                  .child(V()
                             .style([inset](layout::Style& s) {
                               s.padding.left = layout::LengthPercentage::length(inset);
                             })
                             .text("hola", 13, scene::Color{1, 1, 1, 1}));
    if (guion_.mensajes.empty()) return raiz(std::move(field));
    return raiz(std::move(field), caja(0, 100, 10, 10));
  };
  // Finds the label by its text, because the box added after the first message makes a stored
  // position in the list unreliable.
  auto label = [this] {
    for (const auto& n : estado().frame.render_cache->mounted.nodes) {
      if (n.text && n.text->text == "hola") return estado().frame.render_cache->layout.get(n.layout_id);
    }
    return std::optional<quorbel_layout::Rect>{};
  };
  iniciar();
  const auto first = label();
  ASSERT_TRUE(first && first->h > 0);
  mover(50, 17);
  pulsar();
  soltar();
  pasada();
  pulsar();
  soltar();
  // The second press sent a message and no pass followed, so there is no current tree for the next
  // press to use.
  ASSERT_FALSE(hay_cache());
  pulsar();  // the hit test's own tree
  soltar();
  pasada();
  ASSERT_EQ(guion_.mensajes.size(), 3u);
  const auto now = label();
  ASSERT_TRUE(now);
  EXPECT_EQ(now->h, first->h);
  EXPECT_EQ(now->y, first->y) << "centred in the field as before";
  // Three messages take the inset from 4 to 10, and the label's rectangle includes its padding, so
  // its width grows by 6 while its height must not change.
  EXPECT_EQ(now->w, first->w + 6) << "its inset grown by the two later presses";
}

TEST_F(Puntero, ALongPressFiresAfter500msUnlessMovedOrReleased) {
  guion_.view = [] {
    return raiz(caja(0, 0, 300, 300).on_long_press_at([](float x, float y, float w, float h) {
      return m(fmt::format("largo {} {} {} {}", x, y, w, h));
    }));
  };
  iniciar();
  const Instante t0 = backend_->ahora();
  mover(40, 50);
  pulsar();
  // The long press tolerates 8 px, more than the click's 6.
  mover(48, 50);  // 8 px: still armed
  pasada();
  // The wait jumps the fake clock straight to the deadline, which is why the time below is exactly
  // 500 ms after the press.
  ASSERT_TRUE(loop_->esperar());
  pasada();
  EXPECT_EQ(backend_->ahora(), t0 + 500ms);
  // The message carries the press point (40, 50), although the pointer had moved to x 48 by then.
  EXPECT_EQ(guion_.mensajes, Lineas{"largo 40 50 300 300"});
  soltar();

  pulsar();
  // The press was at (48, 50), so this is 8.1 px away and disarms it.
  mover(48, 58.1);
  EXPECT_FALSE(estado().long_press);
  soltar();
  pulsar();
  soltar();
  EXPECT_FALSE(estado().long_press);
  // Twice the delay passes without a second message, so neither a move nor a release left a timer
  // behind.
  avanzar(1s);
  pasada();
  EXPECT_EQ(guion_.mensajes.size(), 1u);
}

TEST_F(Puntero, DragsDeliverMovesAndDropOnTheTargetUnderThePointer) {
  std::vector<std::string> arrastre;
  guion_.view = [&] {
    return raiz(
        caja(0, 0, 50, 50)
            .draggable([&](bool fin, float dx, float dy) -> std::optional<Msg> {
              arrastre.push_back(fmt::format("{} {} {}", fin, dx, dy));
              return std::nullopt;
            })
            .drag_key(42),
        caja(100, 0, 50, 50).draggable([&](bool fin, float dx, float dy) -> std::optional<Msg> {
          arrastre.push_back(fmt::format("sin llave {} {} {}", fin, dx, dy));
          return std::nullopt;
        }),
        caja(200, 0, 50, 50).on_drop([](std::uint64_t k) { return m(fmt::format("soltado {}", k)); }));
  };
  iniciar();
  mover(10, 10);
  pulsar();
  mover(10, 10);  // exactly (0, 0): no call
  // Each call gets the step since the previous move: from (10, 10) to (110, 12) is 100 and 2, and
  // the next move adds 100 and 0. Passing over the second box doesn't change the source.
  mover(110, 12);
  mover(210, 12);
  // The mounted list holds the root at 0 and the three boxes after it, so the drop box is number
  // 3.
  EXPECT_EQ(estado().frame.render_cache->drop_target, 3u);
  soltar();
  // The release adds a last call with fin set and a zero step, and the drop target then receives
  // the source's key.
  EXPECT_EQ(arrastre, (Lineas{"false 100 2", "false 100 0", "true 0 0"}));
  EXPECT_EQ(guion_.mensajes, Lineas{"soltado 42"});

  // Without a drag key nothing is dropped.
  pasada();
  arrastre.clear();
  mover(110, 10);
  pulsar();
  mover(210, 10);
  soltar();
  EXPECT_EQ(arrastre, (Lineas{"sin llave false 100 0", "sin llave true 0 0"}));
  EXPECT_EQ(guion_.mensajes, Lineas{"soltado 42"});
}

// A canvas that scrolls by dragging and picks what is clicked: the click waits
// for the release and a drag beyond the click tolerance drops it.
TEST_F(Puntero, ADragSourceWithClickAtClicksAtTheReleaseUnlessDragged) {
  std::vector<std::string> arrastre;
  guion_.view = [&] {
    return raiz(caja(0, 0, 200, 100)
                    .draggable([&](bool fin, float dx, float) -> std::optional<Msg> {
                      // The closing call is left out, so the list holds only real drag steps.
                      if (fin) return std::nullopt;
                      arrastre.push_back(fmt::format("{}", dx));
                      return std::nullopt;
                    })
                    .on_click_at([](float x, float y, float w, float h) {
                      return m(fmt::format("en {} {} {} {}", x, y, w, h));
                    }));
  };
  struct Caso {
    double hasta_x;
    Lineas mensajes;
    Lineas arrastre;
  };
  const Caso casos[] = {
      {30, {"en 30 40 200 100"}, {}},            // still: a click
      {36, {"en 30 40 200 100"}, {"6"}},         // exactly 6 px: still a click, and a drag step
      {36.5, {}, {"6.5"}},                       // further: only the drag
  };
  iniciar();
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.hasta_x);
    guion_.mensajes.clear();
    arrastre.clear();
    pasada();
    mover(30, 40);
    pulsar();
    EXPECT_TRUE(guion_.mensajes.empty());  // never at the press
    // In the first case the pointer stays at x 30; a zero step makes no drag call, so that list
    // stays empty.
    mover(c.hasta_x, 40);
    soltar();
    // When the click is sent it reports the press point (30, 40), even after the move to 36.
    EXPECT_EQ(guion_.mensajes, c.mensajes);
    EXPECT_EQ(arrastre, c.arrastre);
  }
}

TEST_F(Puntero, AGestureDragStillFor100msReleasesWithZeroVelocity) {
  std::vector<std::pair<float, float>> velocidades;
  guion_.view = [&] {
    return raiz(caja(0, 0, 500, 500)
                    .on_drag_gesture([&](bool fin, float, float, float vx, float vy) -> std::optional<Msg> {
                      if (fin) velocidades.emplace_back(vx, vy);
                      return std::nullopt;
                    }));
  };
  iniciar();
  mover(10, 10);
  pulsar();
  for (int i = 0; i < 12; ++i) {
    avanzar(10ms);
    mover(10 + 5 * (i + 1), 10);
  }
  // Twelve moves were made, at 10 to 120 ms, but only the last eight are kept; the oldest left is
  // the one at 50 ms.
  EXPECT_EQ(estado().drag->samples.size(), 8u);
  soltar();
  // 8 moves of 5 px, the first 70 ms before the release: 40 / 0.07.
  ASSERT_EQ(velocidades.size(), 1u);
  EXPECT_NEAR(velocidades[0].first, 40.0f / 0.07f, 1.0f);
  EXPECT_EQ(velocidades[0].second, 0.0f);

  mover(10, 10);
  pulsar();
  avanzar(10ms);
  mover(50, 10);
  // One millisecond past the 100 ms window the 40 px move no longer counts, so a drag held still
  // doesn't fling.
  avanzar(101ms);
  soltar();
  EXPECT_EQ(velocidades.back(), (std::pair<float, float>{0.0f, 0.0f}));
}

TEST_F(Puntero, HoverSendsEnterAndLeaveAndSetsTheCursorOnlyWhenTheTargetChanges) {
  guion_.view = [] {
    // The hover background is what makes this box a hover target; the second box has an enter
    // message but no background, and that message is never sent.
    return raiz(caja(0, 0, 100, 100)
                    .hover_background({1, 1, 1, 1})
                    .cursor(CursorKind::Pointer)
                    .on_pointer_enter(Msg{"entra a"})
                    .on_pointer_leave(Msg{"sale a"}),
                caja(200, 0, 100, 100).on_pointer_enter(Msg{"entra b"}).cursor(CursorKind::Grab));
  };
  iniciar();
  mover(10, 10);
  pasada();
  mover(20, 20);  // same target: nothing
  pasada();
  mover(210, 10);  // no hover background: no target, no enter; the cursor under the pointer
  pasada();
  mover(400, 400);  // no target again: the cursor stays
  EXPECT_EQ(guion_.mensajes, (Lineas{"entra a", "sale a"}));
  // Four moves set the cursor only twice: the move within the first box and the one onto empty
  // space add nothing.
  EXPECT_EQ(ventana().cursores, (std::vector<CursorKind>{CursorKind::Pointer, CursorKind::Grab}));
  // Leaving the window changes nothing.
  ev(we::CursorLeft{});
  EXPECT_EQ(ventana().cursores.size(), 2u);
}

TEST_F(Puntero, TheWheelScrollsOrScalesWithControlAndLinesArePositiveDownwards) {
  guion_.view = [] {
    return raiz(caja(0, 0, 500, 500)
                    .on_scroll([](float dx, float dy) { return m(fmt::format("scroll {} {}", dx, dy)); })
                    .on_scale([](GesturePhase p, float f, float x, float y) {
                      return m(fmt::format("escala {} {:.4f} {} {}", static_cast<int>(p), f, x, y));
                    }));
  };
  iniciar();
  mover(30, 40);
  // A line delta of -1 is delivered as +1, so a positive scroll means downwards.
  ev(we::MouseWheel{false, 0, -1});
  pasada();
  ev(we::MouseWheel{true, 0, -40});  // a touchpad's 40 px are 2 lines
  pasada();
  modificadores({false, true, false, false});
  // With control held the same turn becomes a scale of 1 / 1.1, about 0.9091, centred on the
  // pointer at (30, 40).
  ev(we::MouseWheel{false, 0, -1});
  EXPECT_EQ(guion_.mensajes,
            (Lineas{"scroll 0 1", "scroll 0 2", fmt::format("escala 1 {:.4f} 30 40", 1 / 1.1f)}));

  // Natural touchpad scrolling flips pixel deltas only.
  quorbel_entrada::fijar_politica_rueda(false, true);
  modificadores({});
  pasada();
  ev(we::MouseWheel{true, 0, -40});
  pasada();
  ev(we::MouseWheel{false, 0, -1});
  quorbel_entrada::fijar_politica_rueda(false, false);
  EXPECT_EQ(guion_.mensajes.back(), "scroll 0 1");
  // Flipping the sign also turns the horizontal 0 into a negative zero, which is printed as -0.
  EXPECT_EQ(guion_.mensajes[guion_.mensajes.size() - 2], "scroll -0 -2");
}

TEST_F(Puntero, WheelTurnedWhileTheTreeIsStaleIsSummedAndAppliedOnceAfterTheNextFrame) {
  guion_.view = [] {
    return raiz(
        caja(0, 0, 500, 500).on_scroll([](float, float dy) { return m(fmt::format("scroll {}", dy)); }));
  };
  iniciar();
  mover(10, 10);
  // Makes the tree stale without a message, so the wheel events have nothing current to be tested
  // against and must wait.
  quorbel_ui::invalidar_render(estado().frame);
  ev(we::MouseWheel{false, 0, -1});
  ev(we::MouseWheel{false, 0, -2});
  EXPECT_TRUE(guion_.mensajes.empty());
  pasada();
  // The deltas -1 and -2 are added up and sent once as 3, not as two scrolls.
  EXPECT_EQ(guion_.mensajes, Lineas{"scroll 3"});
  EXPECT_FALSE(estado().frame.deferred_wheel);
}

TEST_F(Puntero, RightAndMiddleButtonsAndGestures) {
  guion_.view = [] {
    return raiz(caja(10, 10, 100, 100)
                    .on_right_click_screen([](float x, float y, float w, float h) {
                      return m(fmt::format("derecho {} {} {} {}", x, y, w, h));
                    })
                    .on_middle_click(Msg{"medio"})
                    .on_rotate([](GesturePhase p, float a, float x, float y) {
                      return m(fmt::format("giro {} {:.4f} {} {}", static_cast<int>(p), a, x, y));
                    })
                    .on_scale([](GesturePhase p, float f, float, float) {
                      return m(fmt::format("pinza {} {}", static_cast<int>(p), f));
                    }));
  };
  iniciar();
  mover(20, 30);
  boton(MouseButton::Right, true);
  pasada();
  boton(MouseButton::Middle, true);
  pasada();
  // 90 degrees reach the handler as 1.5708 radians, with the pointer relative to the node: (20 -
  // 10, 30 - 10).
  ev(we::RotationGesture{GesturePhase::Moved, 90.0f});
  pasada();
  // The event gives a change, the handler a factor: 0.5 becomes 1 + 0.5 = 1.5.
  ev(we::PinchGesture{GesturePhase::Moved, 0.5});
  pasada();
  // A change that is not a number becomes the neutral factor 1, so it can't spoil the view's
  // scale.
  ev(we::PinchGesture{GesturePhase::Ended, std::nan("")});
  EXPECT_EQ(guion_.mensajes,
            (Lineas{"derecho 20 30 100 100", "medio", "giro 1 1.5708 10 20", "pinza 1 1.5", "pinza 2 1"}));
}

TEST_F(Puntero, LosingFocusEndsADragWithoutADropAndDisarmsEveryTimer) {
  std::vector<std::string> arrastre;
  guion_.view = [&] {
    return raiz(caja(0, 0, 100, 100).on_click(Msg{"clic"}).on_long_press(Msg{"largo"}),
                caja(200, 0, 100, 100)
                    .draggable([&](bool fin, float dx, float dy) -> std::optional<Msg> {
                      arrastre.push_back(fmt::format("{} {} {}", fin, dx, dy));
                      return std::nullopt;
                    })
                    .drag_key(1),
                caja(200, 100, 100, 100).on_drop([](std::uint64_t) { return m("soltado"); }));
  };
  iniciar();
  mover(10, 10);
  pulsar();
  ASSERT_TRUE(estado().long_press);
  ASSERT_TRUE(estado().pending_click);
  ev(we::Focused{false});
  EXPECT_FALSE(estado().long_press);
  EXPECT_FALSE(estado().pending_click);
  // Far beyond the 500 ms of a long press, so a timer left armed would show up as a message.
  avanzar(2s);
  pasada();
  soltar();  // the release comes back to a window that forgot the press
  EXPECT_TRUE(guion_.mensajes.empty());

  mover(210, 10);
  pulsar();
  // The pointer is now over the drop box, so an ordinary release here would send a drop.
  mover(210, 150);
  ev(we::Focused{false});
  // The step of 140 is followed by a closing call, as at a release, but no drop message is sent.
  EXPECT_EQ(arrastre, (Lineas{"false 0 140", "true 0 0"}));
  EXPECT_FALSE(estado().drag);
  soltar();
  EXPECT_TRUE(guion_.mensajes.empty());
}

TEST_F(Puntero, APressOnARippleNodeStartsASplashAtThePressPoint) {
  guion_.view = [] {
    return raiz(caja(20, 30, 100, 100).ripple({1, 0, 0, 1}, 77, 300ms).on_click(Msg{"clic"}));
  };
  iniciar();
  mover(25, 40);
  pulsar();
  ASSERT_EQ(estado().ripples.splashes().size(), 1u);
  const auto& s = estado().ripples.splashes()[0];
  EXPECT_EQ(s.key, 77u);
  // The splash starts at the pointer relative to the node: 25 - 20 = 5 and 40 - 30 = 10.
  EXPECT_EQ(s.x, 5.0f);
  EXPECT_EQ(s.y, 10.0f);
  soltar();
  EXPECT_EQ(guion_.mensajes, Lineas{"clic"});
}

TEST(DoubleTap, QualifiesWithin400msAnd16Pixels) {
  using quorbel_ui::LastTap;
  const quorbel_ui::eventloop::Instante t0{std::chrono::seconds(10)};
  const LastTap tap{t0, 0, 0};
  struct Caso {
    std::chrono::nanoseconds d;
    double x, y;
    bool si;
  };
  // One nanosecond over 400 ms already fails, and a tap stamped later than the press still
  // qualifies. The last case shows that the distance is a straight line: 9.6 and 12.8 make exactly
  // 16.
  for (const Caso c : {Caso{400ms, 16, 0, true}, Caso{400ms + 1ns, 0, 0, false}, Caso{0ms, 16.1, 0, false},
                       Caso{-5ms, 0, 0, true}, Caso{1s, 0, 0, false}, Caso{200ms, 9.6, 12.8, true}}) {
    EXPECT_EQ(input::double_tap_qualifies(tap, t0 + c.d, c.x, c.y), c.si) << c.d.count() << " " << c.x;
  }
  // With no earlier tap there is nothing to pair with, even at the same time and place.
  EXPECT_FALSE(input::double_tap_qualifies(std::nullopt, t0, 0, 0));
}

TEST(DragVelocity, FromTheLast100msOfMoves) {
  using quorbel_ui::puntero::Muestra;
  const quorbel_ui::eventloop::Instante t0{std::chrono::seconds(10)};
  // Each sample holds a time and the step made then, not a position, so a velocity is a sum of
  // steps over time.
  const std::vector<Muestra> m{{t0, 100, 0}, {t0 + 50ms, 10, -20}, {t0 + 100ms, 10, 0}};
  EXPECT_EQ(input::compute_drag_velocity({}, t0), (std::pair<float, float>{0, 0}));
  // At t0 + 150 ms the first move is out of the window: 20 px and -20 px over 100 ms.
  const auto v = input::compute_drag_velocity(m, t0 + 150ms);
  EXPECT_NEAR(v.first, 200.0f, 1e-3f);
  EXPECT_NEAR(v.second, -200.0f, 1e-3f);
  // The newest sample is 101 ms old here, so the window is empty.
  EXPECT_EQ(input::compute_drag_velocity(m, t0 + 201ms), (std::pair<float, float>{0, 0}));
  // A single step of 10 px half a millisecond ago would give 20000 px/s; so short a span yields
  // zero instead.
  EXPECT_EQ(input::compute_drag_velocity(std::span(m).subspan(2), t0 + 100ms + 500us),
            (std::pair<float, float>{0, 0}));
}

}  // namespace

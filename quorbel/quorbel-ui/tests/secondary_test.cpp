// Secondary windows over the scripted backend: opening, rendering, closing, and
// their reduced input. A window's content is the empty view, so the tests that
// need nodes to hit give the window a render cache of their own; the render that
// follows each message replaces it.

#include "quorbel_ui/eventloop/secondary.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "entrada_fixture.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_text/typesetter.hpp"

namespace {

using namespace quorbel_prueba;
namespace we = quorbel_ui::eventloop::window_event;
using quorbel_hal::SurfaceError;
using quorbel_ui::eventloop::MouseButton;

class Secundaria : public Entrada {
 protected:
  // The main window with its first frame, and one secondary window rendered once.
  void abrir(std::uint64_t key = 7) {
    if (!runtime().state()) iniciar();
    runtime().handle().open_window(key, "notas", 320, 200);
    pasada();
  }
  quorbel_ui::SecondaryState& sec(std::size_t i = 0) { return runtime().secondary().at(i); }
  quorbel_ui::eventloop::FakeSurface::Registro& superficie(std::size_t i) { return *gpu_->surfaces.at(i); }
  // Surface 0 is the main window's; secondary window i has surface i + 1 while none was rebuilt.
  int presentados(std::size_t i = 0) { return superficie(i + 1).presentados; }
  void ev_sec(quorbel_ui::eventloop::WindowEvent e, std::size_t i = 0) {
    runtime().window_event(*loop_, sec(i).window->id(), std::move(e));
  }
  void mover_sec(double x, double y) { ev_sec(we::CursorMoved{0, x, y}); }
  void boton_sec(MouseButton b, bool pulsado) { ev_sec(we::MouseInput{0, b, pulsado}); }
  // `v` laid out at the window's size as its last render.
  void contenido(V v) {
    quorbel_layout::LayoutTree arbol;
    quorbel_ui::SecRenderCache c;
    c.mounted = quorbel_compositor::render::montaje::mount(arbol, std::move(v).into_node());
    quorbel_text::Typesetter ts;
    quorbel_compositor::render::medicion::TypesetterMeasurer medidor(ts);
    auto l = arbol.compute_with_measure_reciclando(
        c.mounted.root, 320, 200, quorbel_compositor::render::medicion::MountMeasure(c.mounted, medidor),
        std::nullopt);
    ASSERT_TRUE(l);
    c.layout = std::move(*l);
    sec().render_cache = std::move(c);
  }
  // The main window's frames so far.
  int cuadros_principales() { return superficie(0).adquiridos; }
};

TEST_F(Secundaria, OpensOnUserEvent2RendersAndClosesOnItsCloseRequest) {
  abrir();
  ASSERT_EQ(runtime().secondary().size(), 1u);
  EXPECT_EQ(backend_->ventanas.at(1)->atributos().title, "notas");
  EXPECT_TRUE(backend_->ventanas.at(1)->is_visible());
  EXPECT_EQ(presentados(), 1);
  // The empty view: one node filling the window.
  ASSERT_TRUE(sec().render_cache);
  EXPECT_EQ(sec().render_cache->mounted.nodes.size(), 1u);
  // Secondary windows take no part in accessibility.
  EXPECT_EQ(backend_->a11y->attached.size(), 1u);

  std::weak_ptr<quorbel_ui::eventloop::Window> ventana = sec().window;
  backend_->ventanas.at(1).reset();
  ev_sec(we::CloseRequested{});
  EXPECT_TRUE(runtime().secondary().empty());
  EXPECT_TRUE(ventana.expired());
}

TEST_F(Secundaria, AHandlersMessageReachesUpdateDropsTheMainCacheAndTheWindowRendersAtOnce) {
  abrir();
  const int cuadros = cuadros_principales();
  contenido(raiz(caja(10, 10, 100, 40).on_click(Msg{"clic"})));
  mover_sec(20, 20);
  boton_sec(MouseButton::Left, true);
  EXPECT_EQ(guion_.mensajes, Lineas{"clic"});  // at the press
  EXPECT_FALSE(hay_cache());
  EXPECT_EQ(presentados(), 2);
  boton_sec(MouseButton::Left, false);
  EXPECT_EQ(guion_.mensajes, Lineas{"clic"});
  pasada();
  EXPECT_EQ(cuadros_principales(), cuadros + 1);
}

TEST_F(Secundaria, DragsFromAPressToTheReleaseAndDropOnATarget) {
  abrir();
  std::vector<std::string> llamadas;
  contenido(raiz(caja(0, 0, 50, 50)
                     .draggable([&](bool fin, float dx, float dy) -> std::optional<Msg> {
                       llamadas.push_back(fmt::format("{} {} {}", fin, dx, dy));
                       return std::nullopt;
                     })
                     .drag_key(4)
                     .on_click(Msg{"clic"}),
                 caja(100, 0, 50, 50).on_drop([](std::uint64_t k) -> std::optional<Msg> {
                   return fmt::format("soltado {}", k);
                 })));
  mover_sec(10, 10);
  boton_sec(MouseButton::Left, true);
  EXPECT_TRUE(guion_.mensajes.empty());  // a drag source sends no click
  const int antes = presentados();
  mover_sec(10, 10);  // no movement: no handler, a render all the same
  EXPECT_TRUE(llamadas.empty());
  EXPECT_EQ(presentados(), antes + 1);
  // The drag outlives the renders that replace the window's tree.
  mover_sec(120, 15);
  EXPECT_EQ(llamadas, (std::vector<std::string>{"false 110 5"}));
  contenido(raiz(caja(100, 0, 50, 50).on_drop([](std::uint64_t k) -> std::optional<Msg> {
    return fmt::format("soltado {}", k);
  })));
  boton_sec(MouseButton::Left, false);
  EXPECT_EQ(guion_.mensajes, Lineas{"soltado 4"});
  EXPECT_EQ(llamadas.back(), "true 0 0");
  EXPECT_FALSE(sec().drag);
}

TEST_F(Secundaria, ADragSourceWithClickAtClicksAtTheReleaseUnlessDragged) {
  abrir();
  auto lienzo = [] {
    return raiz(caja(0, 0, 200, 100)
                    .draggable([](bool, float, float) -> std::optional<Msg> { return std::nullopt; })
                    .on_click_at([](float x, float y, float, float) -> std::optional<Msg> {
                      return fmt::format("en {} {}", x, y);
                    }));
  };
  contenido(lienzo());
  mover_sec(30, 40);
  boton_sec(MouseButton::Left, true);
  EXPECT_TRUE(guion_.mensajes.empty());  // not at the press
  mover_sec(33, 40);
  boton_sec(MouseButton::Left, false);
  EXPECT_EQ(guion_.mensajes, Lineas{"en 30 40"});

  contenido(lienzo());
  mover_sec(30, 40);
  boton_sec(MouseButton::Left, true);
  mover_sec(60, 40);  // a drag: the click is dropped
  boton_sec(MouseButton::Left, false);
  EXPECT_EQ(guion_.mensajes, Lineas{"en 30 40"});
  EXPECT_FALSE(sec().held_click);
}

TEST_F(Secundaria, HoverAndPointerMovesRenderOnlyOnChangeAndTheWheelFeedsTheScrollChain) {
  abrir();
  std::string respuesta = "mueve";  // what the pointer-move handler answers; empty for none
  auto arbol = [&] {
    return raiz(caja(10, 10, 100, 100)
                    .hover_background({1, 1, 1, 1})
                    .on_pointer_move_at([&](float x, float y, float w, float h) -> std::optional<Msg> {
                      if (respuesta.empty()) return std::nullopt;
                      return fmt::format("{} {} {} {} {}", respuesta, x, y, w, h);
                    }),
                caja(0, 150, 320, 50).on_scroll([](float dx, float dy) -> std::optional<Msg> {
                  return fmt::format("scroll {} {}", dx, dy);
                }));
  };
  // Onto the hover node with a message: local coordinates, one render for both.
  contenido(arbol());
  int antes = presentados();
  mover_sec(30, 50);
  EXPECT_EQ(guion_.mensajes, Lineas{"mueve 20 40 100 100"});
  EXPECT_EQ(presentados(), antes + 1);

  // Same hover target, no message: nothing to render.
  respuesta.clear();
  contenido(arbol());
  antes = presentados();
  mover_sec(40, 50);
  EXPECT_EQ(presentados(), antes);

  // Off it: the hover change alone renders.
  mover_sec(40, 170);
  EXPECT_EQ(presentados(), antes + 1);

  // The wheel's lines go down the scroll chain under the pointer, each message rendered.
  contenido(arbol());
  antes = presentados();
  ev_sec(we::MouseWheel{true, 0, -40});
  EXPECT_EQ(guion_.mensajes.back(), "scroll 0 2");
  EXPECT_EQ(presentados(), antes + 1);
  EXPECT_EQ(guion_.mensajes.size(), 2u);
}

TEST_F(Secundaria, WhatASecondaryWindowIgnores) {
  iniciar();
  runtime().handle().open_window(7, "notas", 320, 200);
  // Before the first render there is nothing to hit, and the wheel is not kept.
  loop_->pasada();
  quorbel_ui::SecondaryState& w = sec();
  w.render_cache.reset();
  ev_sec(we::MouseWheel{false, 0, -1});
  boton_sec(MouseButton::Left, true);
  EXPECT_EQ(presentados(), 1);

  contenido(raiz(
      caja(0, 0, 100, 100)
          .on_click_screen([](float, float, float, float) -> std::optional<Msg> { return Msg{"pantalla"}; })
          .on_right_click(Msg{"derecho"})
          .on_middle_click(Msg{"medio"})));
  mover_sec(10, 10);
  boton_sec(MouseButton::Left, true);  // wins the click test, does nothing
  boton_sec(MouseButton::Right, true);
  boton_sec(MouseButton::Middle, true);
  ev_sec(we::Touch{0, 1, quorbel_ui::eventloop::TouchPhase::Started, 10, 10});
  ev_sec(we::Focused{false});
  EXPECT_TRUE(guion_.mensajes.empty());
  EXPECT_EQ(presentados(), 1);
}

TEST_F(Secundaria, KeysGoToOnKeyWithTheWindowsOwnModifiers) {
  abrir();
  ev_sec(we::ModifiersChanged{{true, false, false, false}});
  quorbel_ui::eventloop::TeclaVentana t;
  t.logica = quorbel_ui::eventloop::TeclaVentana::Caracter{"A"};
  t.texto = "A";
  ev_sec(we::Keyboard{t});
  t.presionada = false;
  ev_sec(we::Keyboard{t});
  ASSERT_EQ(guion_.teclas.size(), 2u);
  EXPECT_TRUE(guion_.teclas[0].modifiers.shift);
  EXPECT_FALSE(guion_.teclas[0].released);
  EXPECT_TRUE(guion_.teclas[1].released);
  EXPECT_FALSE(estado().modifiers.shift);
}

TEST_F(Secundaria, ClosingTheSecondOfThreeLeavesTheThirdAtIndexOneStillReached) {
  abrir(1);
  abrir(2);
  abrir(3);
  ASSERT_EQ(runtime().secondary().size(), 3u);
  ev_sec(we::CloseRequested{}, 1);
  ASSERT_EQ(runtime().secondary().size(), 2u);
  EXPECT_EQ(sec(1).key, 3u);
  const int antes = superficie(3).presentados;
  ev_sec(we::RedrawRequested{}, 1);
  EXPECT_EQ(superficie(3).presentados, antes + 1);
}

TEST_F(Secundaria, AcquireFailures) {
  abrir();
  quorbel_hal::aviso::Captura captura;
  // Occluded: nothing drawn, nothing asked for, nothing written.
  superficie(1).errores.push_back(SurfaceError{SurfaceError::Kind::Occluded, {}});
  ev_sec(we::RedrawRequested{});
  EXPECT_EQ(presentados(), 1);
  const int adquiridos = superficie(1).adquiridos;
  pasada();
  EXPECT_EQ(superficie(1).adquiridos, adquiridos);

  // Any other failure: reconfigured at its size and drawn again on the next pass.
  superficie(1).errores.push_back(SurfaceError{SurfaceError::Kind::Outdated, {}});
  ev_sec(we::RedrawRequested{});
  ASSERT_EQ(superficie(1).resizes.size(), 1u);
  EXPECT_EQ(superficie(1).resizes[0].ancho, 320u);
  pasada();
  EXPECT_EQ(presentados(), 2);

  // A lost device goes to the main window's rebuild, which gives the window a new surface.
  superficie(1).errores.push_back(SurfaceError{SurfaceError::Kind::DeviceLost, {}});
  ev_sec(we::RedrawRequested{});
  pasada();
  EXPECT_EQ(gpu_->recreaciones, 1);
  EXPECT_FALSE(sec().render_cache);
  pasada();
  EXPECT_TRUE(sec().render_cache);
  EXPECT_EQ(captura.lineas().size(), 1u);  // only the rebuild's own report
}

// A rebuild pending (here asked for by a lost device, not yet run): the surfaces
// still belong to the lost device, so neither window resizes or acquires on them.
TEST_F(Secundaria, NoWindowResizesOrAcquiresWhileARebuildIsPending) {
  abrir();
  estado().gpu_rebuild = true;
  const int adquiridos = superficie(1).adquiridos;
  ev_sec(we::Resized{400, 300});
  ev_sec(we::RedrawRequested{});
  EXPECT_TRUE(superficie(1).resizes.empty());
  EXPECT_EQ(superficie(1).adquiridos, adquiridos);
  runtime().window_event(*loop_, ventana().id(), we::Resized{640, 480});
  EXPECT_TRUE(superficie(0).resizes.empty());
}

TEST_F(Secundaria, SuspendClosesThem) {
  abrir();
  runtime().suspended(*loop_);
  EXPECT_TRUE(runtime().secondary().empty());
}

}  // namespace

#pragma once
// A scripted main window for the input tests: the application's views come from the
// test, its messages and keys are recorded, and events go straight to the main
// window's dispatch (the loop's passes run only when a test asks, for frames and timers).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "quorbel_ui/eventloop/fake.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_prueba {

using Msg = std::string;
using V = quorbel_compositor::View<Msg>;

struct Guion {
  std::function<V()> view;
  std::function<std::optional<V>()> overlay;
  std::vector<std::string> mensajes;
  std::vector<quorbel_entrada::KeyEvent> teclas;
  int views = 0;
};
inline Guion* GUION = nullptr;

struct AppEntrada {
  struct Model {};
  using Msg = quorbel_prueba::Msg;
  static Model init(const quorbel_ui::Handle<Msg>&) { return {}; }
  static Model update(Model m, Msg msg, const quorbel_ui::Handle<Msg>&) {
    GUION->mensajes.push_back(std::move(msg));
    return m;
  }
  static V view(const Model&) {
    ++GUION->views;
    return GUION->view ? GUION->view() : V();
  }
  static std::optional<V> view_overlay(const Model&) {
    if (!GUION->overlay) return std::nullopt;
    return GUION->overlay();
  }
  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent& k) {
    GUION->teclas.push_back(k);
    return std::nullopt;
  }
};

// A box at (x, y) of w × h, absolutely placed in its parent.
inline V caja(float x, float y, float w, float h) {
  return V().style([=](layout::Style& s) {
    s.position = layout::Position::Absolute;
    s.inset.left = layout::LengthPercentageAuto::length(x);
    s.inset.top = layout::LengthPercentageAuto::length(y);
    s.size = {layout::Dimension::length(w), layout::Dimension::length(h)};
  });
}
// The window-filling root with `hijos`.
template <class... Vs>
V raiz(Vs&&... hijos) {
  return V()
      .style([](layout::Style& s) {
        s.size = {layout::Dimension::percent(1), layout::Dimension::percent(1)};
      })
      .children(std::forward<Vs>(hijos)...);
}

class Entrada : public ::testing::Test {
 public:
  using Instante = quorbel_ui::eventloop::Instante;

  void SetUp() override;
  void TearDown() override;
  // Resumes and runs the first frame, which leaves the render cache.
  void iniciar();
  quorbel_ui::Runtime& runtime() { return loop_->runtime(); }
  quorbel_ui::RuntimeState& estado() { return *runtime().state(); }
  bool hay_cache() { return estado().frame.render_cache.has_value(); }
  quorbel_ui::eventloop::FakeWindow& ventana() { return *backend_->ventanas.front(); }

  void ev(quorbel_ui::eventloop::WindowEvent e) {
    quorbel_ui::handle_primary_window_event(runtime(), *loop_, std::move(e));
  }
  void mover(double x, double y) { ev(quorbel_ui::eventloop::window_event::CursorMoved{0, x, y}); }
  void boton(quorbel_ui::eventloop::MouseButton b, bool pulsado) {
    ev(quorbel_ui::eventloop::window_event::MouseInput{0, b, pulsado});
  }
  void pulsar() { boton(quorbel_ui::eventloop::MouseButton::Left, true); }
  void soltar() { boton(quorbel_ui::eventloop::MouseButton::Left, false); }
  void clic(double x, double y) {
    mover(x, y);
    pulsar();
    soltar();
  }
  void modificadores(quorbel_entrada::Modifiers m) {
    ev(quorbel_ui::eventloop::window_event::ModifiersChanged{m});
  }
  // A key with its physical code; `texto` as the windowing system reports it.
  void tecla(decltype(quorbel_ui::eventloop::TeclaVentana::logica) logica, bool pulsada, std::uint32_t fisica,
             std::optional<std::string> texto = std::nullopt) {
    quorbel_ui::eventloop::TeclaVentana t;
    t.logica = std::move(logica);
    t.fisica = fisica;
    t.presionada = pulsada;
    t.texto = std::move(texto);
    ev(quorbel_ui::eventloop::window_event::Keyboard{t});
  }
  // A pass of the loop: pending redraws (full frames), then the timers.
  void pasada() { loop_->pasada(); }
  void avanzar(std::chrono::nanoseconds d) { backend_->avanzar(d); }

  Guion guion_;
  quorbel_ui::eventloop::FakeBackend* backend_ = nullptr;
  std::shared_ptr<quorbel_ui::eventloop::FakeGpu::Registro> gpu_;
  std::unique_ptr<quorbel_ui::eventloop::EventLoop> loop_;
};

using Lineas = std::vector<std::string>;

}  // namespace quorbel_prueba

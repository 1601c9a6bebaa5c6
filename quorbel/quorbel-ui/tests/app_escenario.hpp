#pragma once
// An app whose view and overlay are what the running test sets, for the frame tests.

#include <functional>
#include <optional>
#include <variant>

#include "quorbel_compositor/view.hpp"
#include "quorbel_entrada/key_event.hpp"
#include "quorbel_ui/handle.hpp"

namespace quorbel_prueba {

// What the app shows, and how often it was asked.
struct Escenario {
  int views = 0;
  int overlays = 0;
  std::function<quorbel_compositor::ViewNode()> view;
  std::function<std::optional<quorbel_compositor::ViewNode>()> overlay;
};
// The running test's, set by its fixture.
inline Escenario* ESCENARIO = nullptr;

struct AppDePrueba {
  struct Model {};
  struct Tocar {};
  using Msg = std::variant<Tocar>;
  using V = quorbel_compositor::View<Msg>;

  static Model init(const quorbel_ui::Handle<Msg>&) { return {}; }
  static Model update(Model m, Msg, const quorbel_ui::Handle<Msg>&) { return m; }
  static V view(const Model&) {
    ++ESCENARIO->views;
    return ESCENARIO->view ? V(ESCENARIO->view()) : V();
  }
  static std::optional<V> view_overlay(const Model&) {
    ++ESCENARIO->overlays;
    if (!ESCENARIO->overlay) return std::nullopt;
    auto o = ESCENARIO->overlay();
    if (!o) return std::nullopt;
    return V(std::move(*o));
  }
  static std::optional<Msg> on_key(const Model&, const quorbel_entrada::KeyEvent&) { return std::nullopt; }
};

}  // namespace quorbel_prueba

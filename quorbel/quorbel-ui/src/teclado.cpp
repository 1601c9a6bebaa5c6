// The main window's keys: conversion to the toolkit's key, the repeat bookkeeping,
// Tab traversal, copying selected text, and delivery to `on_key`.

#include <string_view>

#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/helpers_entrada.hpp"
#include "quorbel_ui/eventloop/input.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui {

using eventloop::TeclaVentana;
using quorbel_entrada::NamedKeyCode;

quorbel_entrada::Key tecla_de_ventana(const TeclaVentana& tecla) {
  static constexpr std::pair<std::string_view, NamedKeyCode> NOMBRES[] = {
      {"Enter", NamedKeyCode::Enter},
      {"Escape", NamedKeyCode::Escape},
      {"Backspace", NamedKeyCode::Backspace},
      {"Tab", NamedKeyCode::Tab},
      {"Space", NamedKeyCode::Space},
      {"Delete", NamedKeyCode::Delete},
      {"Insert", NamedKeyCode::Insert},
      {"Home", NamedKeyCode::Home},
      {"End", NamedKeyCode::End},
      {"PageUp", NamedKeyCode::PageUp},
      {"PageDown", NamedKeyCode::PageDown},
      {"ArrowUp", NamedKeyCode::ArrowUp},
      {"ArrowDown", NamedKeyCode::ArrowDown},
      {"ArrowLeft", NamedKeyCode::ArrowLeft},
      {"ArrowRight", NamedKeyCode::ArrowRight},
      {"Shift", NamedKeyCode::Shift},
      {"Control", NamedKeyCode::Control},
      {"Alt", NamedKeyCode::Alt},
      {"Meta", NamedKeyCode::Meta},
      {"CapsLock", NamedKeyCode::CapsLock},
      {"F1", NamedKeyCode::F1},
      {"F2", NamedKeyCode::F2},
      {"F3", NamedKeyCode::F3},
      {"F4", NamedKeyCode::F4},
      {"F5", NamedKeyCode::F5},
      {"F6", NamedKeyCode::F6},
      {"F7", NamedKeyCode::F7},
      {"F8", NamedKeyCode::F8},
      {"F9", NamedKeyCode::F9},
      {"F10", NamedKeyCode::F10},
      {"F11", NamedKeyCode::F11},
      {"F12", NamedKeyCode::F12},
  };
  if (const auto* c = std::get_if<TeclaVentana::Caracter>(&tecla.logica))
    return quorbel_entrada::Character{c->texto};
  if (const auto* n = std::get_if<TeclaVentana::Nombrada>(&tecla.logica)) {
    for (const auto& [nombre, codigo] : NOMBRES) {
      if (n->valor == nombre) return quorbel_entrada::Named{codigo};
    }
  }
  return quorbel_entrada::Named{NamedKeyCode::Other};
}

namespace eventloop::input {
namespace {

bool es_nombrada(const TeclaVentana& t, std::initializer_list<std::string_view> nombres) {
  const auto* n = std::get_if<TeclaVentana::Nombrada>(&t.logica);
  if (n == nullptr) return false;
  for (std::string_view v : nombres) {
    if (n->valor == v) return true;
  }
  return false;
}

// The release of the held key. Matched by the physical key: the logical key of a
// release can differ from its press (Shift let go first turns "A" into "a"), and a
// repeat left armed would keep typing. An unknown physical key (0) is matched by
// its logical key.
bool misma_tecla(const TeclaVentana& pulsada, const TeclaVentana& soltada) {
  if (pulsada.fisica != 0 && soltada.fisica != 0) return pulsada.fisica == soltada.fisica;
  return pulsada.logica == soltada.logica;
}

}  // namespace

void llevar_repeticion(RuntimeState& s, const TeclaVentana& t, Instante ahora) {
  if (t.repeticion) {
    s.platform_repeat = true;
    s.key_repeat.reset();
    return;
  }
  if (!t.presionada) {
    if (s.key_repeat && misma_tecla(s.key_repeat->held, t)) s.key_repeat.reset();
    return;
  }
  if (s.platform_repeat) return;
  const bool arma =
      es_nombrada(t, {"ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Backspace", "Delete"}) ||
      (t.texto && !s.modifiers.ctrl && !s.modifiers.alt && !s.modifiers.meta);
  if (arma) {
    s.key_repeat = KeyRepeat{ahora + REPETICION_PRIMERA, t};
    s.repeat_due = false;
  } else {
    s.key_repeat.reset();
  }
}

namespace {

void require_model(const RuntimeState& s) {
  if (!s.model) quorbel_hal::aviso::detener("model");
}

// Tab moves the focus through the main tree's focusable nodes; true when it did.
bool tab_moves_focus(Runtime& runtime, ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  // A key typed within a frame of a change finds the cache dropped: it is rebuilt
  // rather than the Tab handed to the application as a key.
  if (!s.frame.render_cache) build_hit_cache(runtime);
  if (!s.frame.render_cache) return false;
  const RenderCache& cache = *s.frame.render_cache;
  const auto orden = quorbel_compositor::render::hit::focus_order(cache.mounted.nodes, cache.layout);
  if (orden.empty()) return false;
  // From where the application holds its focus, when it says so in its view.
  s.focus = quorbel_compositor::render::hit::next_focus(
      orden, helpers::focus_in_use(cache, s.focus),
      s.modifiers.shift ? quorbel_compositor::render::hit::Sentido::Atras
                        : quorbel_compositor::render::hit::Sentido::Adelante);
  require_model(s);
  // The node's message tells the application where the focus went.
  if (auto msg = helpers::focus_message(cache, *s.focus)) {
    runtime.aplicar_mensaje(loop, std::move(*msg));
    return true;
  }
  invalidar_render(s.frame);
  loop.request_redraw(s.window->id());
  return true;
}

// Enter or Space presses the button the application holds focused; true when it did.
bool press_focused_button(Runtime& runtime, ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  if (!s.frame.render_cache) build_hit_cache(runtime);
  if (!s.frame.render_cache) return false;
  auto msg = helpers::held_button_press(*s.frame.render_cache);
  if (!msg) return false;
  require_model(s);
  runtime.aplicar_mensaje(loop, std::move(*msg));
  return true;
}

// Copies the selected part of selectable text; true when anything was copied. The
// selection's last extension may have dropped the render cache just before (keys typed
// within one frame of the drag): it is rebuilt rather than the copy lost.
bool copy_selection(Runtime& runtime, ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  if (!s.frame.render_cache) build_hit_cache(runtime);
  if (!s.frame.render_cache) return false;
  const RenderCache& cache = *s.frame.render_cache;
  // A drag still going on copies what it has reached so far.
  const bool extendida = s.text_selection->extension_pending;
  extender_seleccion(s, cache.mounted, cache.layout, cache.overlay ? &*cache.overlay : nullptr);
  std::optional<std::string> texto;
  if (auto nodo = helpers::selectable_by_key(cache, s.text_selection->key)) {
    if (auto t = helpers::texto_seleccionado(nodo->first.text, s.text_selection->selection)) texto = *t;
  }
  if (extendida) {
    // The highlight changed after the frame: no re-present may show the old one.
    invalidar_render(s.frame);
    loop.request_redraw(s.window->id());
  }
  if (!texto || texto->empty()) return false;
  helpers::copy_to_clipboard(*texto);
  return true;
}

// A pressed key the toolkit serves itself (focus, a focused button, a copy); true when
// it did.
bool served_by_toolkit(Runtime& runtime, ActiveLoop& loop, const TeclaVentana& t,
                       const quorbel_entrada::Key& key) {
  RuntimeState& s = *runtime.state();
  const auto* nombrada = std::get_if<quorbel_entrada::Named>(&key);
  if (nombrada && nombrada->code == NamedKeyCode::Tab && tab_moves_focus(runtime, loop)) return true;
  const bool pulsa = nombrada && !t.repeticion && !s.modifiers.ctrl && !s.modifiers.alt &&
                     !s.modifiers.meta &&
                     (nombrada->code == NamedKeyCode::Enter || nombrada->code == NamedKeyCode::Space);
  if (pulsa && press_focused_button(runtime, loop)) return true;
  // Control+C (or Meta+C).
  const bool copia =
      (s.modifiers.ctrl || s.modifiers.meta) && helpers::key_is_char(key, U'c') && s.text_selection;
  return copia && copy_selection(runtime, loop);
}

}  // namespace

void handle_keyboard_input(Runtime& runtime, ActiveLoop& loop, const TeclaVentana& t) {
  RuntimeState& s = *runtime.state();
  helpers::depurar_tecla(t, s.modifiers);
  llevar_repeticion(s, t, loop.clock().steady());
  const quorbel_entrada::Key key = tecla_de_ventana(t);
  if (t.presionada && served_by_toolkit(runtime, loop, t, key)) return;

  quorbel_entrada::KeyEvent evento;
  evento.key = key;
  evento.text = t.texto;
  evento.modifiers = s.modifiers;
  evento.released = !t.presionada;
  evento.repeat = t.repeticion;
  require_model(s);
  if (auto msg = runtime.app().on_key(*s.model, evento)) runtime.aplicar_mensaje(loop, std::move(*msg));
}

}  // namespace eventloop::input
}  // namespace quorbel_ui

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

void handle_keyboard_input(Runtime& runtime, ActiveLoop& loop, const TeclaVentana& t) {
  RuntimeState& s = *runtime.state();
  auto exigir_modelo = [&] {
    if (!s.model) quorbel_hal::aviso::detener("model");
  };
  helpers::depurar_tecla(t, s.modifiers);
  llevar_repeticion(s, t, loop.clock().steady());
  const quorbel_entrada::Key key = tecla_de_ventana(t);

  if (t.presionada) {
    // Tab moves the focus through the main tree's focusable nodes.
    const auto* nombrada = std::get_if<quorbel_entrada::Named>(&key);
    const bool tab = nombrada && nombrada->code == NamedKeyCode::Tab;
    // A key typed within a frame of a change finds the cache dropped: it is
    // rebuilt rather than the Tab handed to the application as a key.
    if (tab && !s.frame.render_cache) build_hit_cache(runtime);
    if (tab && s.frame.render_cache) {
      const RenderCache& cache = *s.frame.render_cache;
      const auto orden = quorbel_compositor::render::hit::focus_order(cache.mounted.nodes, cache.layout);
      if (!orden.empty()) {
        // From where the application holds its focus, when it says so in its view.
        s.focus = quorbel_compositor::render::hit::next_focus(
            orden, helpers::focus_in_use(cache, s.focus),
            s.modifiers.shift ? quorbel_compositor::render::hit::Sentido::Atras
                              : quorbel_compositor::render::hit::Sentido::Adelante);
        exigir_modelo();
        // The node's message tells the application where the focus went.
        if (auto msg = helpers::focus_message(cache, *s.focus)) {
          runtime.aplicar_mensaje(loop, std::move(*msg));
          return;
        }
        invalidar_render(s.frame);
        loop.request_redraw(s.window->id());
        return;
      }
    }
    // Enter or Space presses the button the application holds focused.
    const bool pulsa = nombrada && !t.repeticion && !s.modifiers.ctrl && !s.modifiers.alt && !s.modifiers.meta &&
                       (nombrada->code == NamedKeyCode::Enter || nombrada->code == NamedKeyCode::Space);
    if (pulsa && !s.frame.render_cache) build_hit_cache(runtime);
    if (pulsa && s.frame.render_cache) {
      if (auto msg = helpers::held_button_press(*s.frame.render_cache)) {
        exigir_modelo();
        runtime.aplicar_mensaje(loop, std::move(*msg));
        return;
      }
    }
    // Control+C (or Meta+C) copies the selected part of selectable text. The
    // selection's last extension may have dropped the render cache just before (keys
    // typed within one frame of the drag): it is rebuilt rather than the copy lost.
    const bool copia =
        (s.modifiers.ctrl || s.modifiers.meta) && helpers::key_is_char(key, U'c') && s.text_selection;
    if (copia && !s.frame.render_cache) build_hit_cache(runtime);
    if (copia && s.frame.render_cache) {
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
      if (texto && !texto->empty()) {
        helpers::copy_to_clipboard(*texto);
        return;
      }
    }
  }

  quorbel_entrada::KeyEvent evento;
  evento.key = key;
  evento.text = t.texto;
  evento.modifiers = s.modifiers;
  evento.released = !t.presionada;
  evento.repeat = t.repeticion;
  exigir_modelo();
  if (auto msg = runtime.app().on_key(*s.model, evento)) runtime.aplicar_mensaje(loop, std::move(*msg));
}

}  // namespace eventloop::input
}  // namespace quorbel_ui

// The main window's events, its redraw and the GPU rebuild after a device loss.

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/perf.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui {

namespace we = eventloop::window_event;
using eventloop::ActiveLoop;
using eventloop::TeclaVentana;
using quorbel_entrada::NamedKeyCode;

quorbel_entrada::Key tecla_de_ventana(const TeclaVentana& tecla) {
  static constexpr std::pair<std::string_view, NamedKeyCode> NOMBRES[] = {
      {"Enter", NamedKeyCode::Enter},         {"Escape", NamedKeyCode::Escape},
      {"Backspace", NamedKeyCode::Backspace}, {"Tab", NamedKeyCode::Tab},
      {"Space", NamedKeyCode::Space},         {"Delete", NamedKeyCode::Delete},
      {"Insert", NamedKeyCode::Insert},       {"Home", NamedKeyCode::Home},
      {"End", NamedKeyCode::End},             {"PageUp", NamedKeyCode::PageUp},
      {"PageDown", NamedKeyCode::PageDown},   {"ArrowUp", NamedKeyCode::ArrowUp},
      {"ArrowDown", NamedKeyCode::ArrowDown}, {"ArrowLeft", NamedKeyCode::ArrowLeft},
      {"ArrowRight", NamedKeyCode::ArrowRight}, {"Shift", NamedKeyCode::Shift},
      {"Control", NamedKeyCode::Control},     {"Alt", NamedKeyCode::Alt},
      {"Meta", NamedKeyCode::Meta},           {"CapsLock", NamedKeyCode::CapsLock},
      {"F1", NamedKeyCode::F1},               {"F2", NamedKeyCode::F2},
      {"F3", NamedKeyCode::F3},               {"F4", NamedKeyCode::F4},
      {"F5", NamedKeyCode::F5},               {"F6", NamedKeyCode::F6},
      {"F7", NamedKeyCode::F7},               {"F8", NamedKeyCode::F8},
      {"F9", NamedKeyCode::F9},               {"F10", NamedKeyCode::F10},
      {"F11", NamedKeyCode::F11},             {"F12", NamedKeyCode::F12},
  };
  if (const auto* c = std::get_if<TeclaVentana::Caracter>(&tecla.logica)) return quorbel_entrada::Character{c->texto};
  if (const auto* n = std::get_if<TeclaVentana::Nombrada>(&tecla.logica)) {
    for (const auto& [nombre, codigo] : NOMBRES) {
      if (n->valor == nombre) return quorbel_entrada::Named{codigo};
    }
  }
  return quorbel_entrada::Named{NamedKeyCode::Other};
}

namespace {

bool es_nombrada(const TeclaVentana& t, std::initializer_list<std::string_view> nombres) {
  const auto* n = std::get_if<TeclaVentana::Nombrada>(&t.logica);
  if (n == nullptr) return false;
  for (std::string_view v : nombres) {
    if (n->valor == v) return true;
  }
  return false;
}

// The repeat bookkeeping of a key event; the timer itself fires in about-to-wait.
void llevar_repeticion(RuntimeState& s, const TeclaVentana& t, eventloop::Instante ahora) {
  if (t.repeticion) {
    s.platform_repeat = true;
    s.key_repeat.reset();
    return;
  }
  if (!t.presionada) {
    if (s.key_repeat && s.key_repeat->held.logica == t.logica) s.key_repeat.reset();
    return;
  }
  if (s.platform_repeat) return;
  const bool arma = es_nombrada(t, {"ArrowDown", "ArrowLeft", "ArrowRight", "ArrowUp", "Backspace", "Delete"}) ||
                    (t.texto && !s.modifiers.ctrl && !s.modifiers.alt && !s.modifiers.meta);
  if (arma) {
    s.key_repeat = KeyRepeat{ahora + REPETICION_PRIMERA, t};
    s.repeat_due = false;
  } else {
    s.key_repeat.reset();
  }
}

}  // namespace

void handle_primary_window_event(Runtime& runtime, ActiveLoop& loop, eventloop::WindowEvent event) {
  auto& state = runtime.state();
  if (!state) return;
  RuntimeState& s = *state;
  auto exigir_modelo = [&] {
    if (!s.model) quorbel_hal::aviso::detener("model");
  };
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, we::Resized>) {
          // While a rebuild is pending there is no native surface; the new one takes
          // the window's size when it is made.
          if (s.surface->tiene_vk_surface()) s.surface->resize(e.width, e.height);
          exigir_modelo();
          loop.request_redraw(s.window->id());
        } else if constexpr (std::is_same_v<E, we::CloseRequested>) {
          loop.exit();
        } else if constexpr (std::is_same_v<E, we::RedrawRequested>) {
          handle_redraw(runtime, loop);
          if (runtime.state() && runtime.state()->gpu_rebuild) rebuild_gpu_after_device_loss(runtime, loop);
        } else if constexpr (std::is_same_v<E, we::ModifiersChanged>) {
          exigir_modelo();
          s.modifiers = e.modifiers;
        } else if constexpr (std::is_same_v<E, we::ScaleFactorChanged>) {
          exigir_modelo();
          loop.request_redraw(s.window->id());
        } else if constexpr (std::is_same_v<E, we::Keyboard>) {
          llevar_repeticion(s, e.tecla, loop.clock().steady());
          quorbel_entrada::KeyEvent tecla;
          tecla.key = tecla_de_ventana(e.tecla);
          tecla.text = e.tecla.texto;
          tecla.modifiers = s.modifiers;
          tecla.released = !e.tecla.presionada;
          tecla.repeat = e.tecla.repeticion;
          exigir_modelo();
          if (auto msg = runtime.app().on_key(*s.model, tecla)) runtime.aplicar_mensaje(loop, std::move(*msg));
        } else if constexpr (std::is_same_v<E, we::DroppedFile>) {
          exigir_modelo();
          if (auto msg = runtime.app().on_file_drop(*s.model, std::move(e.path))) {
            runtime.aplicar_mensaje(loop, std::move(*msg));
          }
        } else if constexpr (std::is_same_v<E, we::Focused>) {
          exigir_modelo();
        }
      },
      std::move(event));
}

void rebuild_gpu_after_device_loss(Runtime& runtime, ActiveLoop& loop) {
  auto& state = runtime.state();
  if (!state) return;
  RuntimeState& s = *state;
  s.gpu_rebuild = false;
  s.surface->soltar_vk_surface();
  auto nuevo = runtime.gpu().recrear(s.window);
  if (!nuevo) {
    quorbel_hal::aviso::escribir(fmt::format("quorbel-ui: rebuild de device tras DeviceLost falló: {}; reintento al "
                                             "próximo frame",
                                             quorbel_hal::to_string(nuevo.error())));
    s.gpu_rebuild = true;
    loop.request_redraw(s.window->id());
    return;
  }
  // The renderer rasterises on the CPU and holds nothing of the lost device.
  s.surface = std::move(nuevo->second);
  s.hal = std::move(nuevo->first);
  s.acquire_failures = 0;
  tras_reconstruir(s.frame);
  loop.request_redraw(s.window->id());
  for (SecondaryState& ventana : runtime.secondary()) {
    ventana.surface->soltar_vk_surface();
    auto surface = runtime.gpu().crear_surface(s.hal, ventana.window);
    if (!surface) {
      quorbel_hal::aviso::escribir(fmt::format(
          "quorbel-ui: no se pudo rehacer la surface de una ventana secundaria tras DeviceLost: {}",
          quorbel_hal::to_string(surface.error())));
      continue;
    }
    ventana.surface = std::move(*surface);
    loop.request_redraw(ventana.window->id());
  }
  quorbel_hal::aviso::escribir(fmt::format(
      "quorbel-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+{} secundaria/s).",
      runtime.secondary().size()));
}

}  // namespace quorbel_ui

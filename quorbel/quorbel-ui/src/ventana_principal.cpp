// The GPU rebuild of the main window after a device loss.

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/perf.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui {

using eventloop::ActiveLoop;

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
  auto compositores = eventloop::Compositores::create(nuevo->first);
  if (!compositores) {
    quorbel_hal::aviso::escribir(fmt::format(
        "quorbel-ui: los compositores no se reinicializaron tras DeviceLost: {}; reintento al próximo frame",
        compositores.error()));
    s.gpu_rebuild = true;
    loop.request_redraw(s.window->id());
    return;
  }
  // Everything made on the lost device goes: the passes' pipelines and scratch
  // textures with the compositors, the over layers' texture with the frame state. The
  // renderer rasterises on the CPU and holds nothing of it.
  s.compositores = std::move(*compositores);
  s.surface = std::move(nuevo->second);
  s.hal = std::move(nuevo->first);
  s.acquire_failures = 0;
  after_gpu_rebuild(s.frame);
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
    ventana.render_cache.reset();
    loop.request_redraw(ventana.window->id());
  }
  quorbel_hal::aviso::escribir(fmt::format(
      "quorbel-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+{} secundaria/s).",
      runtime.secondary().size()));
}

}  // namespace quorbel_ui

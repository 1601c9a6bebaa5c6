#include "quorbel_ui/run.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/eventloop/redraw.hpp"
#include "quorbel_ui/rueda.hpp"
#include "sdl_backend.hpp"

namespace quorbel_ui {

void run_erased(std::unique_ptr<AnyApp> app) {
  eventloop::timing_hito("run:entrada");
  rueda::sembrar_politica_rueda();
  // Both before the window system: the drivers' loading is most of a start-up and
  // holds the dynamic loader's lock, which starting a thread waits for, so the
  // typesetter's thread goes first.
  adelantar_typesetter();
  auto gpu = eventloop::gpu_vulkan();
  gpu->empezar_hal();
  auto backend = eventloop::crear_backend_sdl();
  if (!backend) {
    gpu.reset();
    quorbel_hal::aviso::escribir(fmt::format(
        "quorbel-ui · no pude crear el event loop ({}): no hay compositor/display accesible. Salgo sin panichear.",
        backend.error()));
    std::exit(3);
  }
  std::expected<void, std::string> resultado;
  {
    eventloop::EventLoop loop(std::move(*backend), std::move(app), std::move(gpu));
    resultado = loop.run();
  }
  if (!resultado) {
    quorbel_hal::aviso::escribir(fmt::format("quorbel-ui · el event loop terminó con error: {}", resultado.error()));
    std::exit(3);
  }
}

}  // namespace quorbel_ui

#include "quorbel_ui/run.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "quorbel_hal/aviso.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/loop.hpp"
#include "quorbel_ui/rueda.hpp"
#include "sdl_backend.hpp"

namespace quorbel_ui {

void run_erased(std::unique_ptr<AnyApp> app) {
  eventloop::timing_hito("run:entrada");
  rueda::sembrar_politica_rueda();
  auto backend = eventloop::crear_backend_sdl();
  if (!backend) {
    quorbel_hal::aviso::escribir(fmt::format(
        "quorbel-ui · no pude crear el event loop ({}): no hay compositor/display accesible. Salgo sin panichear.",
        backend.error()));
    std::exit(3);
  }
  std::expected<void, std::string> resultado;
  {
    eventloop::EventLoop loop(std::move(*backend), std::move(app), eventloop::gpu_vulkan());
    resultado = loop.run();
  }
  if (!resultado) {
    quorbel_hal::aviso::escribir(fmt::format("quorbel-ui · el event loop terminó con error: {}", resultado.error()));
    std::exit(3);
  }
}

}  // namespace quorbel_ui

#include "quorbel_ui/run.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "outside_tool/sanitizer.hpp"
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
  auto gpu = eventloop::gpu_vulkan();
  // The drivers' loading is most of a start-up: it runs beside the window system's
  // initialisation. It holds the dynamic loader's lock, which starting a thread waits
  // for, so the typesetter's thread goes first. Under AddressSanitizer both start
  // after SDL: without a session bus SDL's initialisation forks a process to launch
  // one, and that sanitizer's allocator, unlike glibc's, is not safe in a child forked
  // while another thread allocates.
  auto empezar_aparte = [&gpu] {
    start_typesetter_ahead();
    gpu->empezar_hal();
  };
  if (!outside_tool::UNDER_SANITIZER) empezar_aparte();
  auto backend = eventloop::crear_backend_sdl();
  if (!backend) {
    gpu.reset();
    quorbel_hal::aviso::escribir(fmt::format(
        "quorbel-ui · no pude crear el event loop ({}): no hay compositor/display accesible. Salgo sin panichear.",
        backend.error()));
    std::exit(3);
  }
  if (outside_tool::UNDER_SANITIZER) empezar_aparte();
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

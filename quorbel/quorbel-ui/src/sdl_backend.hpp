#pragma once
#include <expected>
#include <memory>
#include <string>

#include "quorbel_ui/eventloop/backend.hpp"

namespace quorbel_ui::eventloop {
// SDL2 with its X11 driver. Once per process, on the main thread; without a display
// the error is SDL's text.
std::expected<std::unique_ptr<Backend>, std::string> crear_backend_sdl();
}  // namespace quorbel_ui::eventloop

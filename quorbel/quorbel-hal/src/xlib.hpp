#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "vk.hpp"

namespace quorbel_hal::detail {
// A software driver presents a frame as one PutImage of the whole window over the X
// connection. With the socket's usual send buffer (about 200 KB) the image goes in a
// score of writes, each waiting for the X server to read the last, and after an idle
// pause every such hand-over costs a wake-up of both processes: 25-35 ms a frame
// where the copy itself is 2-4. The buffer asked for holds a 3840x2160 frame; the
// kernel grants at most net.core.wmem_max, what any user may set.
constexpr int ENVIO_X_PEDIDO = 3840 * 2160 * 4 + 4096;
// Grows the send buffer of `display`'s connection (an Xlib Display*) to that, when it
// is a local socket and its buffer is smaller.
void agrandar_envio_x(void* display);
// The name `display` (an Xlib Display*) was opened with, for a connection of one's own.
std::string nombre_de_display(void* display);
// A VkSurfaceKHR for an X11 window given by its Display* and window id.
std::expected<VkSurfaceKHR, std::string> crear_surface_xlib(VkInstance instancia, void* display, std::uint64_t ventana);
}  // namespace quorbel_hal::detail

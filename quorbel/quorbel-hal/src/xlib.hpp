#pragma once
#include <cstdint>
#include <expected>
#include <string>

#include "vk.hpp"

namespace quorbel_hal::detail {
// A VkSurfaceKHR for an X11 window given by its Display* and window id.
std::expected<VkSurfaceKHR, std::string> crear_surface_xlib(VkInstance instancia, void* display, std::uint64_t ventana);
}  // namespace quorbel_hal::detail

// Vulkan surfaces on raw Xlib handles. Kept apart: Xlib's header defines macros (None,
// Bool, Status) that must not reach the rest of the component.

#include "xlib.hpp"

#include <X11/Xlib.h>
#include <vulkan/vulkan.h>
#include <vulkan/vulkan_xlib.h>

#include "quorbel_hal/ventana.hpp"

namespace quorbel_hal {

std::expected<std::uint64_t, std::string> crear_vk_surface_xlib(void* instancia, void* display,
                                                                std::uint64_t ventana) {
  auto s = detail::crear_surface_xlib(static_cast<VkInstance>(instancia), display, ventana);
  if (!s) return std::unexpected(s.error());
  return reinterpret_cast<std::uint64_t>(*s);
}

}  // namespace quorbel_hal

namespace quorbel_hal::detail {

std::expected<VkSurfaceKHR, std::string> crear_surface_xlib(VkInstance instancia, void* display,
                                                             std::uint64_t ventana) {
  if (instancia == VK_NULL_HANDLE) return std::unexpected(std::string("sin instancia Vulkan"));
  auto crear = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instancia, "vkCreateXlibSurfaceKHR"));
  if (crear == nullptr) return std::unexpected(std::string("la instancia no tiene VK_KHR_xlib_surface"));
  VkXlibSurfaceCreateInfoKHR info{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
  info.dpy = static_cast<Display*>(display);
  info.window = static_cast<::Window>(ventana);
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  if (VkResult r = crear(instancia, &info, nullptr, &surface); r != VK_SUCCESS) {
    return std::unexpected(nombre_resultado(r));
  }
  return surface;
}

}  // namespace quorbel_hal::detail

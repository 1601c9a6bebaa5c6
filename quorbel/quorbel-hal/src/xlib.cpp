// Vulkan surfaces on raw Xlib handles. Kept apart: Xlib's header defines macros (None,
// Bool, Status) that must not reach the rest of the component.

#include "xlib.hpp"

#include <X11/Xlib.h>
#include <sys/socket.h>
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

void agrandar_envio_x(void* display) {
  const int fd = ConnectionNumber(static_cast<Display*>(display));
  sockaddr_storage local{};
  socklen_t largo = sizeof local;
  // A remote display's TCP connection tunes its own buffer, and a fixed one would stop it.
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &largo) != 0 || local.ss_family != AF_UNIX) return;
  int actual = 0;
  socklen_t largo_actual = sizeof actual;
  if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &actual, &largo_actual) != 0) return;
  // Linux reports twice what was asked: never shrink what someone else set.
  if (actual / 2 >= ENVIO_X_PEDIDO) return;
  const int pedido = ENVIO_X_PEDIDO;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &pedido, sizeof pedido);
}

std::string nombre_de_display(void* display) {
  return DisplayString(static_cast<Display*>(display));
}

std::expected<VkSurfaceKHR, std::string> crear_surface_xlib(VkInstance instancia, void* display,
                                                             std::uint64_t ventana) {
  if (instancia == VK_NULL_HANDLE) return std::unexpected(std::string("sin instancia Vulkan"));
  auto crear = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instancia, "vkCreateXlibSurfaceKHR"));
  if (crear == nullptr) return std::unexpected(std::string("la instancia no tiene VK_KHR_xlib_surface"));
  agrandar_envio_x(display);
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

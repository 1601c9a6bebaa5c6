#pragma once
// What a window surface needs of a window: its size and a way to make a Vulkan surface
// for it. The windowing backend's windows implement it (SDL in quorbel-ui); the handles
// cross as plain integers so no Vulkan or windowing header is needed here.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

namespace quorbel_hal {

struct TamanoFisico {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  bool operator==(const TamanoFisico&) const = default;
};

class VentanaNativa {
 public:
  virtual ~VentanaNativa() = default;
  // The inner size in physical pixels, as the windowing system reports it now.
  virtual TamanoFisico inner_size() const = 0;
  // Creates a VkSurfaceKHR for this window on the VkInstance `instancia`; the caller
  // owns the result (a non-dispatchable handle as an integer). Failure: the text.
  virtual std::expected<std::uint64_t, std::string> crear_vk_surface(void* instancia) const = 0;
  // An X11 window's Xlib Display* and window id, for presenting to it without the
  // swapchain; none for other windows.
  struct ManijasX11 {
    void* display = nullptr;
    std::uint64_t ventana = 0;
  };
  virtual std::optional<ManijasX11> manijas_x11() const { return std::nullopt; }
};

// A VkSurfaceKHR (as an integer) on `instancia` for the X11 window `ventana` of the
// Xlib `display`: what an X11 window's `crear_vk_surface` does.
std::expected<std::uint64_t, std::string> crear_vk_surface_xlib(void* instancia, void* display,
                                                                std::uint64_t ventana);

}  // namespace quorbel_hal

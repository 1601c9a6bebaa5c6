#pragma once
// Where a resume gets its GPU pieces: the Vulkan stack for the program, a fake for the
// headless tests of the loop.

#include <expected>
#include <future>
#include <memory>
#include <utility>

#include "quorbel_hal/hal.hpp"
#include "quorbel_hal/surface.hpp"
#include "quorbel_ui/eventloop/backend.hpp"

namespace quorbel_ui::eventloop {

class GpuProvider {
 public:
  using HalAparte = std::future<std::expected<quorbel_hal::Hal, quorbel_hal::HalError>>;

  virtual ~GpuProvider() = default;
  // Starts making the stack on a thread of its own, for the next `hal_aparte` to take:
  // it needs no window, and a driver's loading is most of a start-up.
  virtual void empezar_hal() {}
  // The stack being made on a thread: the one `empezar_hal` started, else `crear_hal`
  // on a thread started now. The provider is used by nothing else until it is done.
  virtual HalAparte hal_aparte();
  // The stack, blocking until it exists or has failed.
  virtual std::expected<quorbel_hal::Hal, quorbel_hal::HalError> crear_hal() = 0;
  virtual std::expected<std::unique_ptr<quorbel_hal::Surface>, quorbel_hal::HalError> crear_surface(
      const quorbel_hal::Hal& hal, std::shared_ptr<Window> window) = 0;
  // A new stack and surface for `window` after a device loss.
  virtual std::expected<std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>, quorbel_hal::HalError>
  recrear(std::shared_ptr<Window> window) = 0;
};

// Hal::new_inner, WindowSurface::create and Hal::recreate_for_window.
std::unique_ptr<GpuProvider> gpu_vulkan();

}  // namespace quorbel_ui::eventloop

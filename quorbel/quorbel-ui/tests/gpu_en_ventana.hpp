#pragma once
// The real GPU stack over a plain X11 window the test or benchmark made itself.

#include <X11/Xlib.h>

#include <memory>

#include "quorbel_hal/surface.hpp"
#include "quorbel_ui/eventloop/gpu.hpp"

namespace quorbel_prueba {

class GpuEnVentana final : public quorbel_ui::eventloop::GpuProvider {
 public:
  GpuEnVentana(Display* d, ::Window w, unsigned ancho, unsigned alto)
      : d_(d), w_(w), ancho_(ancho), alto_(alto) {}
  std::expected<quorbel_hal::Hal, quorbel_hal::HalError> crear_hal() override {
    return quorbel_hal::Hal::new_inner();
  }
  std::expected<std::unique_ptr<quorbel_hal::Surface>, quorbel_hal::HalError> crear_surface(
      const quorbel_hal::Hal& hal, std::shared_ptr<quorbel_ui::eventloop::Window>) override {
    auto s = quorbel_hal::RawSurface::create(hal, d_, w_, ancho_, alto_);
    if (!s) return std::unexpected(s.error());
    return std::unique_ptr<quorbel_hal::Surface>(std::move(*s));
  }
  // A rebuild finds no adapter: these runs never lose the device on purpose.
  std::expected<std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>, quorbel_hal::HalError>
  recrear(std::shared_ptr<quorbel_ui::eventloop::Window>) override {
    return std::unexpected(quorbel_hal::HalError{quorbel_hal::HalError::Kind::NoAdapter, {}});
  }

 private:
  Display* d_;
  ::Window w_;
  unsigned ancho_, alto_;
};

}  // namespace quorbel_prueba

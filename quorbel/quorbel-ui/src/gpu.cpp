/*
 * Supplies the GPU device and window surfaces, with an optional early start for the device.
 * empezar_hal begins creation on a thread, and hal_aparte hands over that future or starts a new
 * one.
 */
#include "quorbel_ui/eventloop/gpu.hpp"

namespace quorbel_ui::eventloop {

GpuProvider::HalAparte GpuProvider::hal_aparte() {
  // The thread uses `this`, so the provider must outlive the returned future's work.
  return std::async(std::launch::async, [this] { return crear_hal(); });
}

namespace {

class GpuVulkan final : public GpuProvider {
 public:
  void empezar_hal() override {
    // Not through this provider: the thread may still run while it is being dropped.
    if (!temprana_.valid())
      temprana_ = std::async(std::launch::async, [] { return quorbel_hal::Hal::new_inner(); });
  }
  HalAparte hal_aparte() override {
    // Moving out leaves temprana_ invalid, so the early device is handed over once and later calls
    // create another.
    return temprana_.valid() ? std::move(temprana_) : GpuProvider::hal_aparte();
  }
  std::expected<quorbel_hal::Hal, quorbel_hal::HalError> crear_hal() override {
    return quorbel_hal::Hal::new_inner();
  }
  std::expected<std::unique_ptr<quorbel_hal::Surface>, quorbel_hal::HalError> crear_surface(
      const quorbel_hal::Hal& hal, std::shared_ptr<Window> window) override {
    auto s = quorbel_hal::WindowSurface::create(hal, std::move(window));
    if (!s) return std::unexpected(s.error());
    return std::unique_ptr<quorbel_hal::Surface>(std::move(*s));
  }
  std::expected<std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>, quorbel_hal::HalError> recrear(
      std::shared_ptr<Window> window) override {
    auto r = quorbel_hal::Hal::recreate_for_window(std::move(window));
    if (!r) return std::unexpected(r.error());
    return std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>{std::move(r->first),
                                                                             std::move(r->second)};
  }

 private:
  // If never taken, its destructor waits for the thread to finish.
  HalAparte temprana_;
};

}  // namespace

std::unique_ptr<GpuProvider> gpu_vulkan() { return std::make_unique<GpuVulkan>(); }

}  // namespace quorbel_ui::eventloop

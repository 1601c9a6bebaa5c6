#include "quorbel_ui/eventloop/gpu.hpp"

#include <future>

namespace quorbel_ui::eventloop {
namespace {

class GpuVulkan final : public GpuProvider {
 public:
  void empezar_hal() override {
    if (!temprana_.valid())
      temprana_ = std::async(std::launch::async, [] { return quorbel_hal::Hal::new_inner(); });
  }
  std::expected<quorbel_hal::Hal, quorbel_hal::HalError> crear_hal() override {
    if (temprana_.valid()) return temprana_.get();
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
  std::future<std::expected<quorbel_hal::Hal, quorbel_hal::HalError>> temprana_;
};

}  // namespace

std::unique_ptr<GpuProvider> gpu_vulkan() { return std::make_unique<GpuVulkan>(); }

}  // namespace quorbel_ui::eventloop

/*
 * Runs the event loop's GPU path without a window by drawing onto an off-screen canvas. The
 * provider hands out surfaces, the loop acquires and presents frames on them, and each successful
 * present copies its pixels into a Presentado the test also holds. Every surface of one provider
 * writes to the same Presentado, so the frame count carries on after the stack is rebuilt.
 */
#pragma once
// The real GPU stack with a surface that has no window: each present submits the
// frame and reads back what it would have shown.

#include <cstdint>
#include <memory>
#include <vector>

#include "quorbel_hal/fuera_de_pantalla.hpp"
#include "quorbel_hal/surface.hpp"
#include "quorbel_ui/eventloop/gpu.hpp"

namespace quorbel_prueba {

// What the surfaces presented, shared with the test.
struct Presentado {
  // Counts only presents whose submit and read-back both succeeded.
  int cuadros = 0;
  std::uint32_t ancho = 0, alto = 0;
  std::vector<std::uint8_t> pixeles;  // RGBA8 rows of the last frame presented
  std::array<std::uint8_t, 4> pixel(std::uint32_t x, std::uint32_t y) const {
    // Rows are packed without padding, four bytes a pixel: with ancho 100, pixel (3, 2) starts at
    // (2 * 100 + 3) * 4 = 812. A frame must have been presented, and x and y must lie inside it.
    const std::size_t i = (std::size_t{y} * ancho + x) * 4;
    return {pixeles[i], pixeles[i + 1], pixeles[i + 2], pixeles[i + 3]};
  }
};

class SurfaceSinVentana final : public quorbel_hal::Surface {
 public:
  SurfaceSinVentana(const quorbel_hal::Hal& hal, quorbel_hal::TamanoFisico tamano,
                    std::shared_ptr<Presentado> p)
      : hal_(hal), tamano_(tamano), presentado_(std::move(p)) {
    crear();
  }
  void resize(std::uint32_t w, std::uint32_t h) override {
    // A zero side is raised to 1, so the canvas is never asked for with an empty size.
    tamano_ = {std::max(w, 1u), std::max(h, 1u)};
    crear();
  }
  std::expected<quorbel_hal::Frame, quorbel_hal::SurfaceError> acquire() override {
    // lienzo_ is null after a failed crear() or after soltar_vk_surface(); that becomes an
    // ordinary surface error here.
    auto f = lienzo_ ? lienzo_->acquire() : std::unexpected(std::string("sin lienzo"));
    if (!f)
      return std::unexpected(quorbel_hal::SurfaceError{quorbel_hal::SurfaceError::Kind::Other, f.error()});
    return std::move(*f);
  }
  void present(quorbel_hal::Frame frame, const quorbel_hal::Hal&) override {
    // The texture is held before the frame is moved into terminar(), because its pixels and size
    // are read afterwards.
    const std::shared_ptr<const quorbel_hal::Textura> t = frame.intermediate_view;
    // If finishing or reading fails, Presentado keeps the previous frame and its count.
    if (!lienzo_->terminar(std::move(frame))) return;
    auto px = lienzo_->leer(*t);
    if (!px) return;
    ++presentado_->cuadros;
    presentado_->ancho = t->ancho();
    presentado_->alto = t->alto();
    presentado_->pixeles = std::move(*px);
  }
  void soltar_vk_surface() override { lienzo_.reset(); }
  bool tiene_vk_surface() const override { return lienzo_ != nullptr; }
  quorbel_hal::Formato formato() const override { return quorbel_hal::Formato::Rgba8Unorm; }
  quorbel_hal::PresentMode present_mode() const override { return quorbel_hal::PresentMode::Fifo; }
  quorbel_hal::TamanoFisico tamano() const override { return tamano_; }

 private:
  void crear() {
    // The constructor and resize() cannot return an error, so a failure leaves lienzo_ null for
    // acquire() to report.
    auto l = quorbel_hal::FueraDePantalla::create(hal_, tamano_.ancho, tamano_.alto);
    lienzo_ = l ? std::move(*l) : nullptr;
  }
  quorbel_hal::Hal hal_;
  quorbel_hal::TamanoFisico tamano_;
  std::shared_ptr<Presentado> presentado_;
  std::unique_ptr<quorbel_hal::FueraDePantalla> lienzo_;
};

class GpuSinVentana final : public quorbel_ui::eventloop::GpuProvider {
 public:
  GpuSinVentana(quorbel_hal::TamanoFisico tamano, std::shared_ptr<Presentado> p)
      : tamano_(tamano), presentado_(std::move(p)) {}
  std::expected<quorbel_hal::Hal, quorbel_hal::HalError> crear_hal() override {
    return quorbel_hal::Hal::new_inner();
  }
  std::expected<std::unique_ptr<quorbel_hal::Surface>, quorbel_hal::HalError> crear_surface(
      const quorbel_hal::Hal& hal, std::shared_ptr<quorbel_ui::eventloop::Window>) override {
    return std::make_unique<SurfaceSinVentana>(hal, tamano_, presentado_);
  }
  // A new stack and surface, as after a real loss.
  std::expected<std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>, quorbel_hal::HalError>
  recrear(std::shared_ptr<quorbel_ui::eventloop::Window> w) override {
    auto hal = crear_hal();
    if (!hal) return std::unexpected(hal.error());
    // This crear_surface() has no error path, so its result is used unchecked. The surface has
    // copied the Hal by the time the original is moved into the pair.
    auto s = crear_surface(*hal, std::move(w));
    return std::pair{std::move(*hal), std::move(*s)};
  }

 private:
  quorbel_hal::TamanoFisico tamano_;
  std::shared_ptr<Presentado> presentado_;
};

}  // namespace quorbel_prueba

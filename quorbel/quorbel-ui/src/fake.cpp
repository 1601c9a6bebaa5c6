/*
 * Stands in for the window system, accessibility bridge and GPU without touching any of them. Time
 * moves only when wait advances the fake clock, and wakes from other threads are counted in a
 * shared, locked record that poll turns into events. Windows, waits, surfaces and presents are
 * recorded for inspection, and failures can be planted in advance.
 */
#include "quorbel_ui/eventloop/fake.hpp"

namespace quorbel_ui::eventloop {

// Both clocks start at fixed points, so runs are repeatable.
FakeBackend::FakeBackend()
    : reloj_(std::make_shared<env::FakeClock>(
          std::chrono::system_clock::time_point{std::chrono::hours(24 * 365 * 50)},
          Instante{std::chrono::hours(1)})),
      despertares_(std::make_shared<Despertares>()) {}

std::expected<std::shared_ptr<Window>, std::string> FakeBackend::create_window(
    const WindowAttributes& attributes) {
  if (fallar_ventana) {
    // A planted window failure is used up by one call; the next succeeds.
    std::string e = std::move(*fallar_ventana);
    fallar_ventana.reset();
    return std::unexpected(std::move(e));
  }
  auto v = std::make_shared<FakeWindow>(siguiente_++, attributes);
  ventanas.push_back(v);
  return v;
}

std::optional<BackendEvent> FakeBackend::poll() {
  {
    std::lock_guard lock(despertares_->mutex);
    if (despertares_->pendientes > 0) {
      // Wakes merge: three before a poll give a single Despertar, queued behind the events already
      // there.
      despertares_->pendientes = 0;
      eventos_.emplace_back(std::in_place_type<backend_event::Despertar>);
    }
  }
  if (eventos_.empty()) return std::nullopt;
  BackendEvent e = std::move(eventos_.front());
  eventos_.pop_front();
  return e;
}

std::expected<void, std::string> FakeBackend::wait(std::optional<Instante> hasta) {
  if (fallar_espera) {
    std::string e = std::move(*fallar_espera);
    fallar_espera.reset();
    return std::unexpected(std::move(e));
  }
  // Recorded even when the wait returns at once, but not when it fails.
  esperas.push_back(hasta);
  {
    std::lock_guard lock(despertares_->mutex);
    if (despertares_->pendientes > 0) return {};
  }
  if (!eventos_.empty()) return {};
  // Instead of sleeping, the clock jumps to the deadline: at 1 h with a deadline of 1 h + 16 ms it
  // advances 16 ms. Without a deadline it stays put.
  if (hasta && *hasta > reloj_->steady()) reloj_->advance(*hasta - reloj_->steady());
  return {};
}

std::function<void()> FakeBackend::waker() {
  // Captures the shared record and not the backend, so a waker may outlive it.
  return [d = despertares_] {
    std::lock_guard lock(d->mutex);
    ++d->pendientes;
  };
}

namespace {
class FakeAdapter final : public A11yAdapter {
 public:
  explicit FakeAdapter(std::shared_ptr<FakeA11y> bridge) : bridge_(std::move(bridge)) {}
  bool active() const override { return bridge_->active; }
  void update_if_active(const std::function<a11y::TreeUpdate()>& build) override {
    if (bridge_->active) bridge_->updates.push_back(build());
  }

 private:
  std::shared_ptr<FakeA11y> bridge_;
};
}  // namespace

std::unique_ptr<A11yAdapter> FakeBackend::attach_accessibility(Window& window, A11yHandlers handlers) {
  // Visibility is noted as it is at attach time.
  a11y->attached.push_back({window.id(), window.is_visible()});
  a11y->handlers = std::move(handlers);
  return std::make_unique<FakeAdapter>(a11y);
}

void FakeSurface::resize(std::uint32_t w, std::uint32_t h) {
  // A zero side becomes 1: 0 by 600 is kept as 1 by 600.
  tamano_ = {std::max(w, 1u), std::max(h, 1u)};
  registro_->resizes.push_back(tamano_);
}

std::expected<quorbel_hal::Frame, quorbel_hal::SurfaceError> FakeSurface::acquire() {
  // Counts attempts, including those answered with a queued error.
  ++registro_->adquiridos;
  if (!registro_->errores.empty()) {
    auto e = std::move(registro_->errores.front());
    registro_->errores.pop_front();
    return std::unexpected(std::move(e));
  }
  quorbel_hal::Frame frame = quorbel_hal::Frame::sin_gpu(tamano_.ancho, tamano_.alto);
  // The first texture of a size is kept and handed out again until the size changes, so its
  // identity is stable across frames.
  if (!textura_ || textura_->ancho() != frame.width || textura_->alto() != frame.height) {
    textura_ = frame.intermediate_view;
  }
  frame.intermediate_view = textura_;
  return frame;
}

void FakeSurface::present(quorbel_hal::Frame, const quorbel_hal::Hal&) {
  ++registro_->presentados;
}

std::expected<quorbel_hal::Hal, quorbel_hal::HalError> FakeGpu::crear_hal() {
  // A valid future holds creation back until it is ready.
  if (registro_->hal_cuando.valid()) registro_->hal_cuando.wait();
  ++registro_->hals;
  // Copied, not consumed, so this failure repeats until it is cleared.
  if (registro_->fallar_hal) return std::unexpected(*registro_->fallar_hal);
  return quorbel_hal::Hal{};
}

std::expected<std::unique_ptr<quorbel_hal::Surface>, quorbel_hal::HalError> FakeGpu::crear_surface(
    const quorbel_hal::Hal&, std::shared_ptr<Window> window) {
  auto r = std::make_shared<FakeSurface::Registro>();
  // Shared with the surface, so its record can be read after the surface is gone.
  registro_->surfaces.push_back(r);
  return std::make_unique<FakeSurface>(window->inner_size(), std::move(r));
}

std::expected<std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>, quorbel_hal::HalError>
FakeGpu::recrear(std::shared_ptr<Window> window) {
  ++registro_->recreaciones;
  // With 2 planted, the first two calls fail and the third succeeds.
  if (registro_->recreaciones_fallidas > 0) {
    --registro_->recreaciones_fallidas;
    return std::unexpected(quorbel_hal::HalError{quorbel_hal::HalError::Kind::NoAdapter, {}});
  }
  auto s = crear_surface(quorbel_hal::Hal{}, std::move(window));
  return std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>{quorbel_hal::Hal{},
                                                                            std::move(*s)};
}

}  // namespace quorbel_ui::eventloop

#pragma once
// A scripted windowing backend and a GPU without a device, for driving the runtime's
// loop in tests: events are queued by the test, time is a fake clock that a wait
// advances to its deadline, surfaces hand out frames with no GPU behind them.

#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "quorbel_ui/a11y.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"
#include "quorbel_ui/eventloop/backend.hpp"
#include "quorbel_ui/eventloop/gpu.hpp"

namespace quorbel_ui::eventloop {

class FakeWindow final : public Window {
 public:
  FakeWindow(WindowId id, WindowAttributes attributes) : id_(id), atributos_(std::move(attributes)) {
    visible_ = atributos_.visible;
  }
  WindowId id() const override { return id_; }
  std::string title() const override { return atributos_.title; }
  quorbel_hal::TamanoFisico inner_size() const override { return {atributos_.width, atributos_.height}; }
  std::expected<std::uint64_t, std::string> crear_vk_surface(void*) const override {
    return std::unexpected(std::string("ventana falsa"));
  }
  void set_visible(bool v) override { visible_ = v; }
  bool is_visible() const override { return visible_; }
  void set_minimized(bool m) override { minimized_ = m; }
  bool is_minimized() const override { return minimized_; }
  void set_fullscreen(bool f) override { fullscreen_ = f; }
  bool is_fullscreen() const override { return fullscreen_; }
  bool has_focus() const override { return focus_; }
  void focus() override {
    focus_ = true;
    ++focos;
  }
  void perder_foco() { focus_ = false; }
  void set_cursor(quorbel_compositor::CursorKind kind) override { cursores.push_back(kind); }
  // Every cursor shape set, in order.
  std::vector<quorbel_compositor::CursorKind> cursores;
  const WindowAttributes& atributos() const { return atributos_; }
  int focos = 0;  // times `focus` was called

 private:
  WindowId id_;
  WindowAttributes atributos_;
  bool visible_ = true;
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool focus_ = false;
};

// The fake backend's accessibility bridge: the test switches it on and plays the
// assistive technology through the handlers of the last window attached.
struct FakeA11y {
  bool active = false;
  std::vector<a11y::TreeUpdate> updates;
  struct Attached {
    WindowId window = 0;
    bool visible = false;  // whether the window was already shown
  };
  std::vector<Attached> attached;
  std::optional<A11yHandlers> handlers;
};

class FakeBackend final : public Backend {
 public:
  FakeBackend();

  std::expected<std::shared_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) override;
  std::optional<BackendEvent> poll() override;
  // With an event pending returns at once; with a deadline moves the clock there;
  // without one records that the loop would sleep until the next event.
  std::expected<void, std::string> wait(std::optional<Instante> hasta) override;
  std::function<void()> waker() override;
  const env::Clock& clock() const override { return *reloj_; }
  std::unique_ptr<A11yAdapter> attach_accessibility(Window& window, A11yHandlers handlers) override;

  void empujar(BackendEvent event) { eventos_.push_back(std::move(event)); }
  void evento(WindowId window, WindowEvent event) {
    empujar(backend_event::Window{window, std::move(event)});
  }
  void avanzar(std::chrono::nanoseconds d) { reloj_->advance(d); }
  Instante ahora() const { return reloj_->steady(); }

  // Every window made, in order.
  std::vector<std::shared_ptr<FakeWindow>> ventanas;
  // Each wait's deadline (none: until the next event), in order.
  std::vector<std::optional<Instante>> esperas;
  // The next window creation fails with this text.
  std::optional<std::string> fallar_ventana;
  // The next wait fails with this text.
  std::optional<std::string> fallar_espera;
  std::shared_ptr<FakeA11y> a11y = std::make_shared<FakeA11y>();

 private:
  std::shared_ptr<env::FakeClock> reloj_;
  std::deque<BackendEvent> eventos_;
  WindowId siguiente_ = 1;
  struct Despertares {
    std::mutex mutex;
    std::size_t pendientes = 0;
  };
  std::shared_ptr<Despertares> despertares_;
};

class FakeSurface final : public quorbel_hal::Surface {
 public:
  struct Registro {
    int adquiridos = 0;
    int presentados = 0;
    std::vector<quorbel_hal::TamanoFisico> resizes;
    // Answers of the next acquisitions, before frames are handed out again.
    std::deque<quorbel_hal::SurfaceError> errores;
    bool soltada = false;
  };
  FakeSurface(quorbel_hal::TamanoFisico tamano, std::shared_ptr<Registro> registro)
      : tamano_(tamano), registro_(std::move(registro)) {}

  void resize(std::uint32_t w, std::uint32_t h) override;
  std::expected<quorbel_hal::Frame, quorbel_hal::SurfaceError> acquire() override;
  void present(quorbel_hal::Frame frame, const quorbel_hal::Hal& hal) override;
  void soltar_vk_surface() override { registro_->soltada = true; }
  bool tiene_vk_surface() const override { return !registro_->soltada; }
  quorbel_hal::Formato formato() const override { return quorbel_hal::Formato::Bgra8Unorm; }
  quorbel_hal::PresentMode present_mode() const override { return quorbel_hal::PresentMode::Mailbox; }
  quorbel_hal::TamanoFisico tamano() const override { return tamano_; }

 private:
  quorbel_hal::TamanoFisico tamano_;
  std::shared_ptr<Registro> registro_;
  // Kept from frame to frame and made anew for a new size, as a window's own is.
  std::shared_ptr<const quorbel_hal::Textura> textura_;
};

class FakeGpu final : public GpuProvider {
 public:
  struct Registro {
    int hals = 0;
    int recreaciones = 0;
    // Rebuilds that fail before one succeeds.
    int recreaciones_fallidas = 0;
    std::optional<quorbel_hal::HalError> fallar_hal;
    // When set, the stack is made (on the resume's thread for it) only once this is
    // ready: a test holds the GPU set-up back until it has seen what runs meanwhile.
    std::shared_future<void> hal_cuando;
    // One per surface made, in order.
    std::vector<std::shared_ptr<FakeSurface::Registro>> surfaces;
  };
  explicit FakeGpu(std::shared_ptr<Registro> registro) : registro_(std::move(registro)) {}

  std::expected<quorbel_hal::Hal, quorbel_hal::HalError> crear_hal() override;
  std::expected<std::unique_ptr<quorbel_hal::Surface>, quorbel_hal::HalError> crear_surface(
      const quorbel_hal::Hal& hal, std::shared_ptr<Window> window) override;
  std::expected<std::pair<quorbel_hal::Hal, std::unique_ptr<quorbel_hal::Surface>>, quorbel_hal::HalError>
  recrear(std::shared_ptr<Window> window) override;

 private:
  std::shared_ptr<Registro> registro_;
};

}  // namespace quorbel_ui::eventloop

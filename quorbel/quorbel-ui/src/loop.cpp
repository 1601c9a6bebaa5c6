#include "quorbel_ui/eventloop/loop.hpp"

#include <algorithm>

#include "quorbel_ui/eventloop/perf.hpp"

namespace quorbel_ui::eventloop {

namespace {
// Event time is measured only while the performance report is on.
std::optional<Instante> inicio_si_perf(const env::Clock& reloj) {
  if (!perf::interval()) return std::nullopt;
  return reloj.steady();
}
}  // namespace

EventLoop::EventLoop(std::unique_ptr<Backend> backend, std::unique_ptr<AnyApp> app, std::unique_ptr<GpuProvider> gpu)
    : backend_(std::move(backend)), queue_(EventQueue::create()) {
  queue_->set_waker(backend_->waker());
  runtime_ = std::make_unique<Runtime>(std::move(app), AnyHandle::proxy(queue_), std::move(gpu));
}

EventLoop::~EventLoop() {
  queue_->close();
  runtime_.reset();
}

std::expected<std::shared_ptr<Window>, std::string> EventLoop::create_window(const WindowAttributes& attributes) {
  return backend_->create_window(attributes);
}

void EventLoop::request_redraw(WindowId window) {
  if (std::find(redibujos_.begin(), redibujos_.end(), window) == redibujos_.end()) redibujos_.push_back(window);
}

void EventLoop::despachar(BackendEvent event) {
  std::visit(
      [&](auto&& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, backend_event::Window>) {
          // A platform redraw joins the pass's redraws instead of running in the middle.
          if (std::holds_alternative<window_event::RedrawRequested>(e.event)) {
            request_redraw(e.window);
            return;
          }
          perf::CronometroOtros cronometro(inicio_si_perf(clock()), clock());
          runtime_->window_event(*this, e.window, std::move(e.event));
        } else if constexpr (std::is_same_v<E, backend_event::Despertar>) {
          vaciar_cola();
        } else if constexpr (std::is_same_v<E, backend_event::Resumed>) {
          runtime_->resumed(*this);
        } else if constexpr (std::is_same_v<E, backend_event::Suspended>) {
          runtime_->suspended(*this);
        }
      },
      std::move(event));
}

void EventLoop::vaciar_cola() {
  // What is queued now; events posted while handling these wait for the next pass.
  for (std::size_t n = queue_->len(); n > 0 && !salir_; --n) {
    auto event = queue_->try_recv();
    if (!event) break;
    perf::CronometroOtros cronometro(inicio_si_perf(clock()), clock());
    runtime_->user_event(*this, std::move(*event));
  }
}

void EventLoop::pasada() {
  while (!salir_) {
    auto event = backend_->poll();
    if (!event) break;
    const bool reanudado = std::holds_alternative<backend_event::Resumed>(*event);
    despachar(std::move(*event));
    // A resumed window is drawn before the events queued meanwhile are read: reading
    // them waits on the window system, and they are the next pass's anyway.
    if (reanudado) break;
  }
  // A wake-up may have been folded into an earlier one: drain whatever is queued.
  if (!salir_) vaciar_cola();
  if (!salir_) {
    std::vector<WindowId> pendientes;
    pendientes.swap(redibujos_);
    for (WindowId w : pendientes) {
      if (salir_) break;
      runtime_->window_event(*this, w, window_event::RedrawRequested{});
    }
  }
  if (!salir_) {
    perf::CronometroOtros cronometro(inicio_si_perf(clock()), clock());
    runtime_->about_to_wait(*this);
  }
}

std::expected<void, std::string> EventLoop::esperar() {
  // Redraws asked for during the pass are served by the next one, without sleeping.
  if (salir_ || !redibujos_.empty() || flujo_.kind == ControlFlow::Kind::Poll) return {};
  if (flujo_.kind == ControlFlow::Kind::WaitUntil) return backend_->wait(flujo_.hasta);
  return backend_->wait(std::nullopt);
}

std::expected<void, std::string> EventLoop::run() {
  while (!salir_) {
    pasada();
    if (salir_) break;
    if (auto r = esperar(); !r) return r;
  }
  return {};
}

}  // namespace quorbel_ui::eventloop

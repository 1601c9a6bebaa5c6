#pragma once
// The runtime's own event loop over a windowing backend.
//
// One pass: every pending backend event and user event, in arrival order; then the
// redraws requested so far; then the about-to-wait step (the runtime's timers), which
// sets the control flow. Between passes the loop sleeps as that flow says: not at all,
// until the next event, or until an instant. The user-event queue wakes the backend's
// wait when a worker posts.
//
// Tests drive `pasada` and `esperar` one at a time over a fake backend.

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "quorbel_ui/app.hpp"
#include "quorbel_ui/event_queue.hpp"
#include "quorbel_ui/eventloop/backend.hpp"
#include "quorbel_ui/eventloop/gpu.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui::eventloop {

class EventLoop final : public ActiveLoop {
 public:
  EventLoop(std::unique_ptr<Backend> backend, std::unique_ptr<AnyApp> app, std::unique_ptr<GpuProvider> gpu);
  // Drops the runtime (closing every window) before the backend, and closes the queue:
  // a worker's later send fails.
  ~EventLoop() override;

  void pasada();
  std::expected<void, std::string> esperar();
  // Passes and waits until the loop is asked to end.
  std::expected<void, std::string> run();

  bool terminado() const { return salir_; }
  ControlFlow control_flow() const { return flujo_; }
  Runtime& runtime() { return *runtime_; }
  const std::shared_ptr<EventQueue>& queue() const { return queue_; }

  // ActiveLoop.
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override;
  void exit() override { salir_ = true; }
  void request_redraw(WindowId window) override;
  void set_control_flow(ControlFlow flow) override { flujo_ = flow; }
  const env::Clock& clock() const override { return backend_->clock(); }
  std::unique_ptr<A11yAdapter> attach_accessibility(Window& window, A11yHandlers handlers) override;

 private:
  void despachar(BackendEvent event);
  void vaciar_cola();

  std::unique_ptr<Backend> backend_;
  std::shared_ptr<EventQueue> queue_;
  std::unique_ptr<Runtime> runtime_;
  std::vector<WindowId> redibujos_;
  ControlFlow flujo_ = ControlFlow::wait();
  bool salir_ = false;
};

}  // namespace quorbel_ui::eventloop

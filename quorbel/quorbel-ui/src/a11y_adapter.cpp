/*
 * Carries accessibility requests into the user-event queue, each tagged with its window, so the
 * handlers do not touch the runtime themselves. It also supplies the adapter that does nothing,
 * which a backend or loop returns unless it overrides attach_accessibility; EventLoop passes the
 * call to its backend.
 */
#include "quorbel_ui/eventloop/a11y_adapter.hpp"

#include "quorbel_ui/event_queue.hpp"
#include "quorbel_ui/eventloop/loop.hpp"

namespace quorbel_ui::eventloop {
namespace {

class InactiveAdapter final : public A11yAdapter {
 public:
  bool active() const override { return false; }
  // The builder is not called, so no tree is built for an inactive adapter.
  void update_if_active(const std::function<a11y::TreeUpdate()>&) override {}
};

// The closure shares ownership of the queue, keeping it alive as long as the handler. With a null
// queue the request is dropped.
std::function<void(A11yEvent::Request)> poster(std::shared_ptr<EventQueue> queue, std::uint64_t window) {
  return [queue = std::move(queue), window](A11yEvent::Request request) {
    if (queue) (void)queue->send(user_event::Accessibility{A11yEvent{window, std::move(request)}});
  };
}

}  // namespace

A11yHandlers A11yHandlers::through(const std::shared_ptr<EventQueue>& queue, std::uint64_t window) {
  A11yHandlers h;
  h.initial_tree = [post = poster(queue, window)] { post(A11yInitialTree{}); };
  h.action = [post = poster(queue, window)](std::uint64_t node, A11yAction action) {
    post(A11yActionRequest{node, action});
  };
  h.deactivated = [post = poster(queue, window)] { post(A11yDeactivated{}); };
  return h;
}

std::unique_ptr<A11yAdapter> inactive_a11y_adapter() {
  return std::make_unique<InactiveAdapter>();
}

std::unique_ptr<A11yAdapter> Backend::attach_accessibility(Window&, A11yHandlers) {
  return inactive_a11y_adapter();
}

std::unique_ptr<A11yAdapter> ActiveLoop::attach_accessibility(Window&, A11yHandlers) {
  return inactive_a11y_adapter();
}

std::unique_ptr<A11yAdapter> EventLoop::attach_accessibility(Window& window, A11yHandlers handlers) {
  return backend_->attach_accessibility(window, std::move(handlers));
}

}  // namespace quorbel_ui::eventloop

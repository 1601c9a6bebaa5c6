/*
 * Carries messages and window commands to the event loop through one copyable handle that holds an
 * event queue, a callback, or neither. Application messages go through post, which the first two
 * forms deliver. Window commands go through send_event, which reaches only a queue, so the other
 * forms drop them. Background work takes a copy of the handle into a new thread and hands its
 * results back through the same post.
 */
#include "quorbel_ui/handle.hpp"

namespace quorbel_ui {

AnyHandle AnyHandle::proxy(std::shared_ptr<EventQueue> queue) {
  AnyHandle h;
  h.forma_ = Proxy{std::move(queue)};
  return h;
}

// The callback sits behind a shared pointer to const, so copies of the handle, those held by
// threads included, call one function object.
AnyHandle AnyHandle::lifted(std::function<void(AnyMsg)> callback) {
  AnyHandle h;
  h.forma_ = Lifted{std::make_shared<const std::function<void(AnyMsg)>>(std::move(callback))};
  return h;
}

AnyHandle::Form AnyHandle::form() const {
  if (std::holds_alternative<Proxy>(forma_)) return Form::Proxy;
  if (std::holds_alternative<Lifted>(forma_)) return Form::Lifted;
  return Form::LoopLess;
}

const std::shared_ptr<EventQueue>& AnyHandle::queue() const {
  static const std::shared_ptr<EventQueue> ninguna;
  if (const auto* p = std::get_if<Proxy>(&forma_)) return p->queue;
  return ninguna;
}

// False only when the queue refuses the message. A loop-less handle drops the message and still
// answers true.
bool AnyHandle::post(AnyMsg msg) const {
  if (const auto* p = std::get_if<Proxy>(&forma_)) {
    return p->queue->send(user_event::Message{std::move(msg)}).has_value();
  }
  if (const auto* l = std::get_if<Lifted>(&forma_)) (*l->callback)(std::move(msg));
  return true;
}

void AnyHandle::dispatch(AnyMsg msg) const { (void)post(std::move(msg)); }

void AnyHandle::send_event(UserEvent event) const {
  if (const auto* p = std::get_if<Proxy>(&forma_)) (void)p->queue->send(std::move(event));
}

void AnyHandle::spawn(std::move_only_function<AnyMsg()> f) const {
  quorbel_despacho::lanzar_hilo([h = *this, f = std::move(f)]() mutable { h.dispatch(f()); });
}

void AnyHandle::spawn_periodic(std::chrono::nanoseconds period, std::move_only_function<AnyMsg()> f,
                               quorbel_despacho::Tiempo tiempo) const {
  // A loop-less post answers true, so without this return the thread would loop for ever with
  // nobody listening.
  if (form() == Form::LoopLess) return;
  quorbel_despacho::lanzar_hilo([h = *this, period, f = std::move(f), tiempo = std::move(tiempo)]() mutable {
    // A lifted post never fails, so that form runs until the process ends.
    do {
      // The wait comes first: the first message leaves one period after the call, and the time `f`
      // takes adds to each round.
      tiempo.esperar(period);
    } while (h.post(f()));
  });
}

void AnyHandle::exit() const { send_event(user_event::Exit{}); }

void AnyHandle::open_window(std::uint64_t key, std::string title, std::uint32_t width,
                            std::uint32_t height) const {
  send_event(user_event::OpenWindow{key, std::move(title), width, height});
}

void AnyHandle::close_window(std::uint64_t key) const { send_event(user_event::CloseWindow{key}); }
void AnyHandle::set_minimized(bool minimized) const { send_event(user_event::SetMinimized{minimized}); }
void AnyHandle::set_fullscreen(bool fullscreen) const { send_event(user_event::SetFullscreen{fullscreen}); }
void AnyHandle::no_op() const { send_event(user_event::NoOp{}); }
void AnyHandle::drop_file(std::filesystem::path path) const {
  send_event(user_event::FileDropped{std::move(path)});
}

}  // namespace quorbel_ui

#pragma once
// The application's handle into the event loop, and the launcher of background work.
//
// `AnyHandle` is the untyped handle the runtime holds; `Handle<Msg>` is the thin typed
// face the application sees (same three forms, same cost to copy):
//
// | form      | holds                                   | posting one message                      |
// |-----------|-----------------------------------------|------------------------------------------|
// | proxy     | shared ownership of the loop's queue    | sent as user event 0; a failed send (the |
// |           |                                         | loop is gone) is dropped, unreported     |
// | loop-less | nothing                                 | dropped                                  |
// | lifted    | a shared, thread-safe callback          | the callback runs on the posting thread  |
//
// Every operation may be called from any thread. Workers are detached OS threads
// (quorbel_despacho::lanzar_hilo) that own their closure and a copy of the handle.

#include <chrono>
#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "quorbel_despacho/hilo.hpp"
#include "quorbel_ui/event_queue.hpp"

namespace quorbel_ui {

class AnyHandle {
 public:
  enum class Form : std::uint8_t { Proxy, LoopLess, Lifted };

  // Loop-less.
  AnyHandle() = default;
  static AnyHandle proxy(std::shared_ptr<EventQueue> queue);
  // `callback` must be safe to call concurrently from several threads.
  static AnyHandle lifted(std::function<void(AnyMsg)> callback);

  Form form() const;
  // The queue of a proxy handle, null for the other forms.
  const std::shared_ptr<EventQueue>& queue() const;

  void dispatch(AnyMsg msg) const;

  // Starts one detached thread that runs `f` once and posts its message.
  void spawn(std::move_only_function<AnyMsg()> f) const;
  // Proxy: a thread that sleeps `period`, then sends f()'s message, until a send fails.
  // Lifted: the same, forever. Loop-less: no thread; `f` never runs.
  void spawn_periodic(std::chrono::nanoseconds period, std::move_only_function<AnyMsg()> f,
                      quorbel_despacho::Tiempo tiempo = {}) const;

  // User events 1 to 6 and 8, posted like a message. Only the proxy form can carry
  // them; the other forms drop them.
  void exit() const;
  void open_window(std::uint64_t key, std::string title, std::uint32_t width, std::uint32_t height) const;
  void close_window(std::uint64_t key) const;
  void set_minimized(bool minimized) const;
  void set_fullscreen(bool fullscreen) const;
  void no_op() const;
  void drop_file(std::filesystem::path path) const;

 private:
  struct Proxy {
    std::shared_ptr<EventQueue> queue;
  };
  struct LoopLess {};
  struct Lifted {
    std::shared_ptr<const std::function<void(AnyMsg)>> callback;
  };

  // False when the loop is gone (proxy) and the message was dropped.
  bool post(AnyMsg msg) const;
  void send_event(UserEvent event) const;

  std::variant<LoopLess, Proxy, Lifted> forma_;
};

// The typed face: converts `Msg` to and from AnyMsg and forwards.
template <class Msg>
class Handle {
 public:
  // Loop-less.
  Handle() = default;
  explicit Handle(AnyHandle erased) : erased_(std::move(erased)) {}

  static Handle loop_less() { return Handle(); }
  // `callback` must be safe to call concurrently from several threads.
  static Handle lifted(std::function<void(Msg)> callback) {
    return Handle(AnyHandle::lifted(
        [callback = std::move(callback)](AnyMsg msg) { callback(std::move(msg).template take<Msg>()); }));
  }

  AnyHandle::Form form() const { return erased_.form(); }
  const AnyHandle& erased() const { return erased_; }

  void dispatch(Msg msg) const { erased_.dispatch(AnyMsg::of(std::move(msg))); }
  // The dispatch interface of quorbel_despacho; identical to `dispatch`.
  void despachar(Msg msg) const { dispatch(std::move(msg)); }

  // `f` is called once on a new detached thread and must own everything it uses.
  template <class F>
    requires std::is_invocable_r_v<Msg, F&>
  void spawn(F f) const {
    erased_.spawn([f = std::move(f)]() mutable { return AnyMsg::of<Msg>(f()); });
  }

  // `f` is called once per period on a detached thread.
  template <class F>
    requires std::is_invocable_r_v<Msg, F&>
  void spawn_periodic(std::chrono::nanoseconds period, F f, quorbel_despacho::Tiempo tiempo = {}) const {
    erased_.spawn_periodic(
        period, [f = std::move(f)]() mutable { return AnyMsg::of<Msg>(f()); }, std::move(tiempo));
  }

  void exit() const { erased_.exit(); }
  void open_window(std::uint64_t key, std::string title, std::uint32_t width, std::uint32_t height) const {
    erased_.open_window(key, std::move(title), width, height);
  }
  void close_window(std::uint64_t key) const { erased_.close_window(key); }
  void set_minimized(bool minimized) const { erased_.set_minimized(minimized); }
  void set_fullscreen(bool fullscreen) const { erased_.set_fullscreen(fullscreen); }
  void no_op() const { erased_.no_op(); }
  void drop_file(std::filesystem::path path) const { erased_.drop_file(std::move(path)); }

 private:
  AnyHandle erased_;
};

}  // namespace quorbel_ui

#pragma once
// The event loop's cross-thread proxy: a closable multi-producer queue of user events
// plus a wake-up of the windowing loop.
//
// The loop owns one queue (shared) and closes it when it ends; every proxy handle and
// the accessibility adapter hold shared ownership, so a detached worker that outlives
// the loop posts into a closed queue, never into freed memory. A send after close
// fails and hands the event back. Events are received in the order they were sent;
// there is no ordering between threads beyond that.

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <condition_variable>

#include "quorbel_ui/user_event.hpp"

namespace quorbel_ui {

class EventQueue {
 public:
  static std::shared_ptr<EventQueue> create();

  // Queues the event and wakes the loop. Fails, handing the event back, once closed.
  std::expected<void, UserEvent> send(UserEvent event);

  std::optional<UserEvent> try_recv();
  // Waits until an event arrives, the queue is closed, or `deadline` passes.
  std::optional<UserEvent> recv_until(std::chrono::steady_clock::time_point deadline);

  // The loop's wake-up, called after every successful send on the sending thread
  // (never under the queue's lock). Replaces the previous one.
  void set_waker(std::function<void()> waker);

  // Ends the queue: queued events are dropped, later sends fail, the waker is dropped
  // and, once close returns, never called again. Idempotent.
  void close();
  bool is_closed() const;
  std::size_t len() const;

 private:
  EventQueue() = default;

  mutable std::mutex mutex_;
  std::condition_variable llegada_;
  std::deque<UserEvent> cola_;
  bool cerrada_ = false;

  // Held while the waker runs, so close() waits for a wake-up in flight.
  std::mutex waker_mutex_;
  std::function<void()> waker_;
};

}  // namespace quorbel_ui

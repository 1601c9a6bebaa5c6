/*
 * Passes events from any thread to a receiver, in order, until closed. One mutex guards the queue
 * and its closed flag, another the waker, so a waker runs without holding the queue.
 */
#include "quorbel_ui/event_queue.hpp"

namespace quorbel_ui {

std::shared_ptr<EventQueue> EventQueue::create() { return std::shared_ptr<EventQueue>(new EventQueue()); }

std::expected<void, UserEvent> EventQueue::send(UserEvent event) {
  {
    std::lock_guard lock(mutex_);
    // The refused event goes back to the sender.
    if (cerrada_) return std::unexpected(std::move(event));
    cola_.push_back(std::move(event));
  }
  llegada_.notify_one();
  std::lock_guard lock(waker_mutex_);
  // Runs under waker_mutex_, so a waker must not call send, set_waker or close.
  if (waker_) waker_();
  return {};
}

std::optional<UserEvent> EventQueue::try_recv() {
  std::lock_guard lock(mutex_);
  if (cola_.empty()) return std::nullopt;
  UserEvent event = std::move(cola_.front());
  cola_.pop_front();
  return event;
}

std::optional<UserEvent> EventQueue::recv_until(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  // Closing also ends the wait, and as it empties the queue the result is nullopt.
  llegada_.wait_until(lock, deadline, [&] { return !cola_.empty() || cerrada_; });
  if (cola_.empty()) return std::nullopt;
  UserEvent event = std::move(cola_.front());
  cola_.pop_front();
  return event;
}

void EventQueue::set_waker(std::function<void()> waker) {
  // Held across the closed check, so close either clears this waker or makes it refused.
  std::lock_guard lock(waker_mutex_);
  {
    std::lock_guard estado(mutex_);
    if (cerrada_) return;
  }
  waker_ = std::move(waker);
}

void EventQueue::close() {
  std::deque<UserEvent> descartados;
  {
    std::lock_guard lock(mutex_);
    cerrada_ = true;
    descartados.swap(cola_);
  }
  llegada_.notify_all();
  std::function<void()> viejo;
  {
    std::lock_guard lock(waker_mutex_);
    viejo.swap(waker_);
  }
  // `descartados` and `viejo` are destroyed here, outside both locks: a message's
  // destructor may itself post.
}

bool EventQueue::is_closed() const {
  std::lock_guard lock(mutex_);
  return cerrada_;
}

std::size_t EventQueue::len() const {
  std::lock_guard lock(mutex_);
  return cola_.size();
}

}  // namespace quorbel_ui

/*
 * Hands each published event to every live subscriber through a queue of its own, so a slow
 * receiver does not hold up the others. Each Subscription owns its queue, and the bus state closes
 * the remaining queues when it is destroyed, which ends blocked `recv` calls. Locks are taken in
 * the order bus, then queue.
 */
#include "app_bus/bus.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace app_bus {
namespace detail {

struct Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<BusEvent> events;
  bool bus_gone = false;

  void push(BusEvent event) {
    {
      std::lock_guard lock(mutex);
      events.push_back(std::move(event));
    }
    ready.notify_one();
  }
  void close() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex so that `recv` cannot test the flag, miss this change and then sleep
      // through the notification.
      bus_gone = true;
    }
    ready.notify_all();
  }
};

// The bus holds only weak sending ends: a subscriber whose receiving end is
// gone fails the next send and is dropped then.
struct BusState {
  std::mutex mutex;
  std::vector<std::weak_ptr<Queue>> queues;

  ~BusState() {
    for (auto& weak : queues) {
      if (auto queue = weak.lock()) queue->close();
    }
  }
};

}  // namespace detail

Subscription::~Subscription() = default;

std::optional<BusEvent> Subscription::try_recv() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->events.empty()) return std::nullopt;
  BusEvent event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

std::optional<BusEvent> Subscription::recv() {
  std::unique_lock lock(queue_->mutex);
  queue_->ready.wait(lock, [&] { return !queue_->events.empty() || queue_->bus_gone; });
  // The wait ended with no event, so the bus is gone. Events queued before the close are still
  // delivered first.
  if (queue_->events.empty()) return std::nullopt;
  BusEvent event = std::move(queue_->events.front());
  queue_->events.pop_front();
  return event;
}

Bus::Bus() : state_(std::make_shared<detail::BusState>()) {}

Subscription Bus::subscribe() const {
  auto queue = std::make_shared<detail::Queue>();
  std::lock_guard lock(state_->mutex);
  state_->queues.push_back(queue);
  return Subscription(std::move(queue));
}

std::size_t Bus::publish(BusEvent event) const {
  // Held across all the pushes, so concurrent publishers reach every queue in the same order.
  std::lock_guard lock(state_->mutex);
  std::erase_if(state_->queues, [&](const std::weak_ptr<detail::Queue>& weak) {
    auto queue = weak.lock();
    if (!queue) return true;
    queue->push(event);
    return false;
  });
  // Expired queues were erased above, so the size is the number of subscribers that got the event.
  return state_->queues.size();
}

}  // namespace app_bus

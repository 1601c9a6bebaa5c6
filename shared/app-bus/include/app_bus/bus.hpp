#pragma once
// An in-process publish/subscribe bus: each subscriber gets its own unbounded
// queue, and every published event reaches, as a copy, every subscriber still
// listening. Safe to use from any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_bus/menu.hpp"

namespace app_bus {

// The bus gives the kinds no meaning; it copies and delivers them.
struct BusEvent {
  struct TextA {
    std::string text;
    bool operator==(const TextA&) const = default;
  };
  struct Menus {
    std::string text;
    std::vector<Menu> menus;
    bool operator==(const Menus&) const = default;
  };
  struct TextB {
    std::string text;
    bool operator==(const TextB&) const = default;
  };
  struct TextPair {
    std::string first;
    std::string second;
    bool operator==(const TextPair&) const = default;
  };

  std::variant<TextA, Menus, TextB, TextPair> kind;
  bool operator==(const BusEvent&) const = default;
};

namespace detail {
struct Queue;
struct BusState;
}  // namespace detail

// A subscriber's receiving end. Dropping it leaves the bus; the next publish
// forgets the subscriber.
class Subscription {
 public:
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&&) noexcept = default;
  ~Subscription();

  // The next event without waiting, or none.
  std::optional<BusEvent> try_recv();
  // The next event, waiting for it; none once the bus is gone and the queue empty.
  std::optional<BusEvent> recv();

 private:
  friend class Bus;
  explicit Subscription(std::shared_ptr<detail::Queue> queue) : queue_(std::move(queue)) {}
  std::shared_ptr<detail::Queue> queue_;
};

// Copies share one list of subscribers, which lives as long as any copy.
class Bus {
 public:
  Bus();

  // A new subscriber: it receives every event published after this call.
  Subscription subscribe() const;
  // Delivers a copy of `event` to each subscriber, forgets the departed ones,
  // and returns how many received it.
  std::size_t publish(BusEvent event) const;

 private:
  std::shared_ptr<detail::BusState> state_;
};

}  // namespace app_bus

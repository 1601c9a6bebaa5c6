#pragma once
// The accessibility bridge as the runtime sees it: an adapter attached to the main
// window before it is first shown, which hands the window's tree to the platform
// while some assistive technology has asked for it, and posts what the technology
// requests back as user event 7.
//
// `update_if_active` and `window_presented` are called on the main thread only; the
// handlers are called on the bridge's own threads.

#include <cstdint>
#include <functional>
#include <memory>

#include "quorbel_ui/user_event.hpp"

namespace quorbel_ui {
class EventQueue;
namespace a11y {
struct TreeUpdate;
}
}  // namespace quorbel_ui

namespace quorbel_ui::eventloop {

// Where the bridge's requests go. Each posts user event 7 for the window through
// its own clone of the runtime's proxy; a send into a closed queue is dropped.
struct A11yHandlers {
  std::function<void()> initial_tree;
  std::function<void(std::uint64_t node, A11yAction action)> action;
  std::function<void()> deactivated;

  static A11yHandlers through(const std::shared_ptr<EventQueue>& queue, std::uint64_t window);
};

class A11yAdapter {
 public:
  virtual ~A11yAdapter() = default;
  // Some assistive technology has asked for the tree and not let go since.
  virtual bool active() const = 0;
  // While active: `build` is called once and the tree it returns replaces the one
  // the platform sees. Otherwise nothing is built.
  virtual void update_if_active(const std::function<a11y::TreeUpdate()>& build) = 0;
  // After each present of the window (main thread): a bridge that is costly to load
  // loads from the first one on, off the path to the first frame.
  virtual void window_presented() {}
};

// An adapter no technology ever activates: for windowing systems without a bridge.
std::unique_ptr<A11yAdapter> inactive_a11y_adapter();

}  // namespace quorbel_ui::eventloop

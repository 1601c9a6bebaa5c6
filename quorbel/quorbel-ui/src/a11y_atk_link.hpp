#pragma once
// What the runtime and the ATK bridge module share. The module (atk/atk_bridge.cpp,
// built as libquorbel-ui-atk.so) links ATK, atk-bridge and GIO; the program opens it
// only after the main window's first present, so none of that stack is loaded or
// relocated on the way to the first frame.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include "quorbel_ui/a11y.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"

namespace quorbel_ui::eventloop::a11y_atk {

// The window's position on the screen, kept up to date by the windowing backend.
struct WindowOrigin {
  std::atomic<int> x{0};
  std::atomic<int> y{0};
};

// One attached window: what its adapter and the bridge's thread share.
struct Session {
  A11yHandlers handlers;
  std::shared_ptr<const WindowOrigin> origin;
  std::atomic<bool> active{false};
  std::mutex mutex;
  std::optional<a11y::TreeUpdate> pending;  // the latest update, not yet applied
};

// The bridge inside the module, as the program calls it (any thread).
class BridgeLink {
 public:
  virtual void attach(const std::shared_ptr<Session>& s) = 0;
  virtual void detach(const std::shared_ptr<Session>& s) = 0;
  // Applies the session's pending update on the bridge's thread.
  virtual void schedule_apply() = 0;

 protected:
  ~BridgeLink() = default;  // never freed: its thread runs until the process ends
};

// The module's one entry: starts the bridge's thread on the session bus, given either
// as a D-Bus `address` or as the `socket_path` of a Unix socket (the other null).
// `warn` receives the messages the user should see.
using StartBridge = BridgeLink* (*)(const char* address, const char* socket_path, void (*warn)(const char* message));
inline constexpr const char* START_BRIDGE_SYMBOL = "quorbel_ui_atk_start";
inline constexpr const char* MODULE_NAME = "libquorbel-ui-atk.so";

}  // namespace quorbel_ui::eventloop::a11y_atk

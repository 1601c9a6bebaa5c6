#pragma once
// Follows "config.json" and "context.json" and hands the reloaded effective configuration to a
// callback 200 ms after the last change of a burst.
//
// The watcher owns one thread ("zunt-config-debounce"; the kernel keeps its first 15 bytes) that
// waits on inotify without polling, reloads and runs the callback. Dropping the watcher wakes
// that thread and joins it; a callback already running is let finish first.

#include <chrono>
#include <expected>
#include <functional>
#include <memory>

#include "zunt_config/config.hpp"
#include "zunt_config/error.hpp"

namespace zunt_config {

inline constexpr std::chrono::milliseconds QUIET_PERIOD{200};
inline constexpr const char* DEBOUNCE_THREAD_NAME = "zunt-config-debounce";

class ConfigWatcher {
 public:
  // Runs on the watcher's thread, never twice at once; must not throw.
  using Callback = std::move_only_function<void(ZuntConfig)>;

  // Creates the configuration folder when missing and starts watching it. A folder lost later
  // (removed, renamed) is not made again: the watcher waits for one to come back under its name.
  static std::expected<ConfigWatcher, ConfigError> spawn(Callback callback);

  ConfigWatcher(ConfigWatcher&&) noexcept;
  ConfigWatcher& operator=(ConfigWatcher&&) noexcept;
  ~ConfigWatcher();

  // False when the thread could not be started: then no callback ever runs.
  bool has_thread() const;

  struct State;

 private:
  explicit ConfigWatcher(std::shared_ptr<State> state);
  void stop();
  std::shared_ptr<State> state_;
};

}  // namespace zunt_config

// The change watcher: one inotify instance on the configuration folder, read by the debounce
// thread itself, which also waits on an eventfd that the drop signals.

#include "zunt_config/watcher.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include "diagnostics_emit.hpp"
#include "files.hpp"
#include "inotify_events.hpp"

namespace zunt_config {

namespace fs = std::filesystem;

namespace detail {

std::uint32_t watch_mask() {
  return IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
         IN_MOVE_SELF | IN_ONLYDIR;
}

WatchAction classify_event(std::uint32_t mask, std::string_view name, std::span<const std::string> watched) {
  if (mask & IN_Q_OVERFLOW) return WatchAction::Overflow;
  if (mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return WatchAction::Rearm;
  if (name.empty() || std::find(watched.begin(), watched.end(), name) == watched.end()) return WatchAction::Ignore;
  if (mask & (IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) return WatchAction::Change;
  return WatchAction::Ignore;
}

}  // namespace detail

namespace {

using steady = std::chrono::steady_clock;
constexpr auto REARM_RETRY = std::chrono::seconds(1);

std::string errno_text() { return std::strerror(errno); }

void report(std::string error) { detail::warn("zunt-config: watcher error", {{"error", std::move(error)}}); }

}  // namespace

struct ConfigWatcher::State {
  struct Folder {
    fs::path path;
    std::vector<std::string> names;  // the layer files followed in it
    int wd = -1;                     // -1 while the folder could not be watched
  };

  int inotify_fd = -1;
  int wake_fd = -1;
  std::vector<Folder> folders;
  Callback callback;
  std::thread thread;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (inotify_fd >= 0) ::close(inotify_fd);
    if (wake_fd >= 0) ::close(wake_fd);
  }

  // Creates the folder when missing and watches it; on failure the folder stays unwatched.
  std::optional<ConfigError> arm(Folder& folder) {
    if (folder.wd >= 0) ::inotify_rm_watch(inotify_fd, folder.wd);  // may already be gone
    folder.wd = -1;
    if (auto e = detail::create_folders(folder.path))
      return ConfigError{ConfigError::Io{e, detail::describe_error(folder.path, e)}};
    int wd = ::inotify_add_watch(inotify_fd, folder.path.c_str(), detail::watch_mask());
    if (wd < 0) return ConfigError{ConfigError::Watcher{detail::describe_error(folder.path, {errno, std::generic_category()})}};
    folder.wd = wd;
    return std::nullopt;
  }

  std::optional<ConfigError> add_layer(const fs::path& file) {
    fs::path parent = file.parent_path();
    if (parent.empty() || !file.has_filename())
      return ConfigError{ConfigError::Io{std::make_error_code(std::errc::invalid_argument), "config path sin parent"}};
    std::string name = file.filename().string();
    for (auto& folder : folders) {
      if (folder.path == parent) {
        folder.names.push_back(std::move(name));
        return std::nullopt;
      }
    }
    folders.push_back(Folder{parent, {std::move(name)}, -1});
    return arm(folders.back());
  }

  // Re-arms every folder without a watch; false while one still cannot be watched.
  bool arm_missing() {
    bool all = true;
    for (auto& folder : folders)
      if (folder.wd < 0) all = rearm(folder) && all;
    return all;
  }

  // Watches a folder anew; a failure is reported and leaves it for the retry timer.
  bool rearm(Folder& folder) {
    if (auto e = arm(folder)) {
      report(to_string(*e));
      return false;
    }
    return true;
  }

  // Reads every queued event. Returns whether a followed file may have changed; clears `armed`
  // when a folder could not be watched again.
  bool drain(bool& armed) {
    alignas(inotify_event) char buffer[8192];
    bool changed = false;
    for (;;) {
      ssize_t n = ::read(inotify_fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN) report(errno_text());
        return changed;
      }
      if (n == 0) return changed;
      for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        std::string_view name = event->len ? std::string_view(event->name, ::strnlen(event->name, event->len)) : "";
        if (event->mask & IN_Q_OVERFLOW) {
          // The lost events may include the loss of a watch: watch every folder anew.
          changed = true;
          for (auto& folder : folders) armed = rearm(folder) && armed;
          continue;
        }
        auto folder = std::find_if(folders.begin(), folders.end(), [&](const Folder& f) { return f.wd == event->wd; });
        if (folder == folders.end()) continue;  // a watch already replaced
        switch (detail::classify_event(event->mask, name, folder->names)) {
          case detail::WatchAction::Ignore:
            break;
          case detail::WatchAction::Rearm:
            armed = rearm(*folder) && armed;
            changed = true;
            break;
          case detail::WatchAction::Change:
          case detail::WatchAction::Overflow:
            changed = true;
            break;
        }
      }
    }
  }

  void run() {
    // The kernel keeps 15 bytes of a thread name.
    std::string name(DEBOUNCE_THREAD_NAME);
    name.resize(std::min<std::size_t>(name.size(), 15));
    ::pthread_setname_np(::pthread_self(), name.c_str());

    std::optional<steady::time_point> reload_at;
    std::optional<steady::time_point> rearm_at;
    for (;;) {
      int timeout = -1;
      auto next = reload_at;
      if (rearm_at && (!next || *rearm_at < *next)) next = rearm_at;
      if (next) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - steady::now()).count();
        timeout = static_cast<int>(std::clamp<decltype(wait)>(wait, 0, INT_MAX));
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {inotify_fd, POLLIN, 0}};
      if (::poll(fds, 2, timeout) < 0) {
        if (errno == EINTR) continue;
        report(errno_text());
        return;
      }
      if (fds[0].revents) return;  // dropped: no reload, even inside the quiet period

      if (fds[1].revents & POLLIN) {
        bool armed = true;
        if (drain(armed)) reload_at = steady::now() + QUIET_PERIOD;
        if (!armed) rearm_at = steady::now() + REARM_RETRY;
      }
      if (rearm_at && steady::now() >= *rearm_at) {
        if (arm_missing()) {
          rearm_at.reset();
          // Whatever happened before the new watch existed is seen by the reload.
          reload_at = steady::now() + QUIET_PERIOD;
        } else {
          rearm_at = steady::now() + REARM_RETRY;
        }
      }
      if (reload_at && steady::now() >= *reload_at) {
        reload_at.reset();
        callback(ZuntConfig::load());
      }
    }
  }
};

ConfigWatcher::ConfigWatcher(std::shared_ptr<State> state) : state_(std::move(state)) {}
ConfigWatcher::ConfigWatcher(ConfigWatcher&&) noexcept = default;

ConfigWatcher& ConfigWatcher::operator=(ConfigWatcher&& other) noexcept {
  if (this != &other) {
    stop();
    state_ = std::move(other.state_);
  }
  return *this;
}

ConfigWatcher::~ConfigWatcher() { stop(); }

bool ConfigWatcher::has_thread() const { return state_ && state_->thread.joinable(); }

void ConfigWatcher::stop() {
  if (!state_) return;
  if (state_->thread.joinable()) {
    std::uint64_t one = 1;
    while (::write(state_->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
    if (state_->thread.get_id() == std::this_thread::get_id())
      state_->thread.detach();  // dropped from its own callback: it ends after the callback
    else
      state_->thread.join();
  }
  state_.reset();
}

std::expected<ConfigWatcher, ConfigError> ConfigWatcher::spawn(Callback callback) {
  auto user = user_config_path();
  if (!user) return std::unexpected(ConfigError{ConfigError::NoConfigDir{}});

  auto state = std::make_shared<State>();
  state->inotify_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (state->inotify_fd < 0) return std::unexpected(ConfigError{ConfigError::Watcher{errno_text()}});
  state->wake_fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (state->wake_fd < 0) return std::unexpected(ConfigError{ConfigError::Watcher{errno_text()}});

  if (auto e = state->add_layer(*user)) return std::unexpected(*e);
  if (auto context = context_config_path()) {
    if (auto e = state->add_layer(*context)) return std::unexpected(*e);
  }

  state->callback = std::move(callback);
  try {
    state->thread = std::thread([state] { state->run(); });
  } catch (const std::system_error&) {
    // No thread: the watcher still exists, but no callback will ever run.
  }
  return ConfigWatcher(std::move(state));
}

}  // namespace zunt_config

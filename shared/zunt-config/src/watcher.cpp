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

std::uint32_t ancestor_watch_mask() {
  return IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
}

bool awaited_folder_may_be_back(std::uint32_t mask, std::string_view name, std::string_view awaited) {
  if (mask & (IN_Q_OVERFLOW | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) return true;
  return (mask & (IN_CREATE | IN_MOVED_TO)) && name == awaited;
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
  // A folder holding followed layer files. It is watched itself, or, while it is missing, its
  // nearest existing ancestor is, until the folder is back; it is never created again.
  struct Folder {
    fs::path path;
    std::vector<std::string> names;  // the layer files followed in it
    int wd = -1;                     // the folder's own watch
    int ancestor_wd = -1;            // while the folder is missing
    std::string awaited;             // the name inside that ancestor on the way to the folder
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

  // Drops a watch unless another folder shares it (one inode, one watch descriptor).
  void release(int& wd) {
    if (wd < 0) return;
    int shared = 0;
    for (const auto& f : folders) shared += (f.wd == wd) + (f.ancestor_wd == wd);
    if (shared <= 1) ::inotify_rm_watch(inotify_fd, wd);  // may already be gone
    wd = -1;
  }

  static ConfigError watch_failed(const fs::path& path) {
    return ConfigError{ConfigError::Watcher{detail::describe_error(path, {errno, std::generic_category()})}};
  }

  // Watches the folder, or its nearest existing ancestor while it is missing. Only the first
  // watch creates the folder: a folder lost later is waited for, as a new one may be moved in
  // under its name.
  std::optional<ConfigError> arm(Folder& folder, bool create) {
    release(folder.wd);
    release(folder.ancestor_wd);
    if (create) {
      if (auto e = detail::create_folders(folder.path))
        return ConfigError{ConfigError::Io{e, detail::describe_error(folder.path, e)}};
    }
    for (;;) {
      if (int wd = ::inotify_add_watch(inotify_fd, folder.path.c_str(), detail::watch_mask()); wd >= 0) {
        release(folder.ancestor_wd);
        folder.wd = wd;
        return std::nullopt;
      }
      if (errno != ENOENT && errno != ENOTDIR) return watch_failed(folder.path);
      if (folder.ancestor_wd >= 0) return std::nullopt;  // watched below; the folder is still missing
      if (auto e = watch_ancestor(folder)) return e;
      // Once the ancestor is watched, look again: the folder may have come back meanwhile.
    }
  }

  std::optional<ConfigError> watch_ancestor(Folder& folder) {
    fs::path child = folder.path;
    for (fs::path p = folder.path.parent_path();; p = p.parent_path()) {
      if (int wd = ::inotify_add_watch(inotify_fd, p.c_str(), detail::ancestor_watch_mask()); wd >= 0) {
        folder.ancestor_wd = wd;
        folder.awaited = child.filename().string();
        return std::nullopt;
      }
      if ((errno != ENOENT && errno != ENOTDIR) || p == p.root_path() || p.empty()) return watch_failed(p);
      child = p;
    }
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
    folders.push_back(Folder{parent, {std::move(name)}, -1, -1, {}});
    return arm(folders.back(), true);
  }

  // Re-arms every folder with no watch at all; false while one still cannot be watched.
  bool arm_missing() {
    bool all = true;
    for (auto& folder : folders)
      if (folder.wd < 0 && folder.ancestor_wd < 0) all = rearm(folder) && all;
    return all;
  }

  // Watches a folder anew; a failure is reported and leaves it for the retry timer.
  bool rearm(Folder& folder) {
    if (auto e = arm(folder, false)) {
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
        for (auto& folder : folders) {
          if (event->wd == folder.wd) {
            switch (detail::classify_event(event->mask, name, folder.names)) {
              case detail::WatchAction::Ignore:
                break;
              case detail::WatchAction::Rearm:
                armed = rearm(folder) && armed;
                changed = true;  // the loss itself: the files are gone with the folder
                break;
              case detail::WatchAction::Change:
              case detail::WatchAction::Overflow:
                changed = true;
                break;
            }
          } else if (event->wd == folder.ancestor_wd &&
                     detail::awaited_folder_may_be_back(event->mask, name, folder.awaited)) {
            armed = rearm(folder) && armed;
            // Back: whatever it holds was written before its watch existed.
            if (folder.wd >= 0) changed = true;
          }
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

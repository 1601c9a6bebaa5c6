#pragma once
// The notebook program run in an X server of the test's own (killing it, or
// being killed by it, touches no other test), under strace when a test needs
// its system calls slowed or failed. Each test source that includes this
// header is compiled on its own: Xlib's macros go no further.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "outside_tool/outside_tool.hpp"
#include "proceso_hijo.hpp"
#include "support.hpp"
#include "vormo_app/notes_file.hpp"

// Last: its macros (None, Bool, Status) would reach the headers above.
#include <X11/Xlib.h>

namespace vormo_test {

using quorbel_prueba::Hijo;

using namespace std::chrono_literals;

// An outside tool's standard output, or none when it fails.
inline std::optional<std::string> run(const std::vector<std::string>& argv) {
  auto r = outside_tool::run_tool(argv);
  if (r.exit_code == -1) ADD_FAILURE() << r.error;
  if (r.exit_code != 0) return std::nullopt;
  return r.out;
}

// An X server of the test's own.
class OwnDisplay {
 public:
  explicit OwnDisplay(const fs::path& home)
      : server_({"Xvfb", "-displayfd", "2", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"},
                quorbel_prueba::entorno_hijo(false, {}, home)) {
    // The display's number, alone on a line among whatever else the server says.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (name_.empty() && server_.vivo() && std::chrono::steady_clock::now() < until) {
      (void)server_.espera_texto("\x01", 100ms);
      std::istringstream lines(server_.err());
      for (std::string line; std::getline(lines, line) && !lines.eof();) {
        if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) name_ = ":" + line;
      }
    }
  }
  bool up() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // An outside tool run against this display.
  std::optional<std::string> tool(std::vector<std::string> argv) const {
    argv.insert(argv.begin(), {"env", "DISPLAY=" + name_});
    return run(argv);
  }
  // The first window of `pid` named as `pattern` says.
  std::string window(pid_t pid, const std::string& pattern, std::chrono::milliseconds limit = 20s) const {
    return first_window(limit, [&]() -> std::string {
      const auto ids = tool({"xdotool", "search", "--all", "--pid", std::to_string(pid), "--name", pattern});
      return ids ? ids->substr(0, ids->find('\n')) : "";
    });
  }
  // The first window titled `title`, whoever made it. A window whose title is
  // UTF-8 text (as SDL's message windows) escapes xdotool's name search: every
  // window is listed and its title read.
  std::string window_titled(const std::string& title, std::chrono::milliseconds limit = 20s) const {
    return first_window(limit, [&]() -> std::string {
      const auto ids = tool({"xdotool", "search", "--classname", ""});
      std::istringstream lines(ids.value_or(""));
      for (std::string id; std::getline(lines, id);) {
        if (tool({"xdotool", "getwindowname", id}) == title + "\n") return id;
      }
      return "";
    });
  }
  // What a window manager sends when the person closes the window.
  bool close(const std::string& window) const {
    Display* display = XOpenDisplay(name_.c_str());
    if (display == nullptr) return false;
    const Window target = std::stoul(window);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(display, target, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
  }
  void kill() { ::kill(server_.pid(), SIGKILL); }

 private:
  template <class Find>
  static std::string first_window(std::chrono::milliseconds limit, Find find) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
      if (auto found = find(); !found.empty()) return found;
      std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < until);
    return {};
  }

  Hijo server_;
  std::string name_;
};

// Every fsync of the program held this long.
inline constexpr int SLOW_FSYNC_US = 300'000;

// The notebook program in `display` over the data folder in `home`, under strace.
class Program {
 public:
  // `faults`: what strace does to it (none: it runs on its own); `settings`:
  // more of its environment.
  Program(const OwnDisplay& display, const fs::path& home, std::vector<std::string> faults,
          std::vector<std::string> settings = {})
      : display_(display), traced_(!faults.empty()) {
    std::vector<std::string> argv;
    if (traced_) {
      argv = {"strace", "-f", "--seccomp-bpf", "-qq", "-o", "/dev/null"};
      argv.insert(argv.end(), faults.begin(), faults.end());
    }
    argv.push_back(VORMO_PROGRAM);
    settings.insert(settings.end(), {"DISPLAY=" + display.name(), "QUORBEL_TIMING=1",
                                     "XDG_DATA_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string()});
    auto env = quorbel_prueba::entorno_hijo(false, settings, home);
    if (traced_) without_leak_check(env);
    process_ = std::make_unique<Hijo>(argv, env);
  }
  // The leak checker of a sanitizer build stops with an error under ptrace, which
  // would stand for the program's own exit status.
  static void without_leak_check(std::vector<std::string>& env) {
    const std::string key = "ASAN_OPTIONS=";
    auto it = std::find_if(env.begin(), env.end(), [&](const std::string& e) { return e.starts_with(key); });
    if (it == env.end()) {
      env.push_back(key + "detect_leaks=0");
    } else {
      *it += ":detect_leaks=0";
    }
  }
  // Every fsync slowed.
  static std::vector<std::string> slow_disk() {
    const auto delay = std::to_string(SLOW_FSYNC_US);
    return {"-e", "trace=fsync,fdatasync",
            "-e", "inject=fsync:delay_enter=" + delay,
            "-e", "inject=fdatasync:delay_enter=" + delay};
  }
  // No flock anywhere, as on a file system without locks.
  static std::vector<std::string> no_locks() {
    return {"-e", "trace=flock", "-e", "inject=flock:error=ENOLCK"};
  }

  // Waits until the window is up and focused.
  bool shown() {
    if (!process_->espera_texto("primer-present", 90s)) return false;
    pid_ = traced();
    window_ = display_.window(pid_, "^vormo$");
    return !window_.empty() && display_.tool({"xdotool", "windowfocus", "--sync", window_});
  }
  // The program's own pid: strace's child under strace.
  pid_t traced() const {
    if (!traced_) return process_->pid();
    std::ifstream children("/proc/" + std::to_string(process_->pid()) + "/task/" +
                           std::to_string(process_->pid()) + "/children");
    pid_t pid = 0;
    children >> pid;
    return pid;
  }
  bool type(const std::string& text) const {
    return display_.tool({"xdotool", "type", "--delay", "5", text}).has_value();
  }
  bool key(const std::string& key) const { return display_.tool({"xdotool", "key", key}).has_value(); }
  bool click(float x, float y) const {
    return display_
        .tool({"xdotool", "mousemove", "--sync", "--window", window_, std::to_string(static_cast<int>(x)),
               std::to_string(static_cast<int>(y)), "click", "1"})
        .has_value();
  }
  int wait_exit(std::chrono::milliseconds limit = 30s) { return process_->espera_salida(limit); }
  pid_t pid() const { return pid_; }
  const std::string& window() const { return window_; }
  const Hijo& process() const { return *process_; }
  Hijo& process() { return *process_; }

 private:
  const OwnDisplay& display_;
  bool traced_;
  std::unique_ptr<Hijo> process_;
  pid_t pid_ = 0;
  std::string window_;
};

// Why these tests cannot run here; none when they can.
inline std::optional<std::string> cannot_run() {
  for (const char* tool : {"Xvfb", "strace", "xdotool"}) {
    if (auto missing = outside_tool::missing(tool)) return missing;
  }
  // ptrace may be refused (a container's seccomp policy).
  if (outside_tool::run_tool({"strace", "-qq", "-o", "/dev/null", "true"}).exit_code != 0)
    return "strace no puede seguir procesos aquí";
  return std::nullopt;
}

inline std::vector<std::string> titles_in(const fs::path& notes) {
  const auto read = vormo_app::estado::load_state(notes);
  const auto* state = std::get_if<vormo_app::estado::PersistedState>(&read);
  std::vector<std::string> titles;
  if (state) {
    for (const auto& [id, note] : state->store.notes()) titles.push_back(note.title);
  }
  return titles;
}

inline bool holds(const fs::path& notes, const std::string& title) {
  const auto titles = titles_in(notes);
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

}  // namespace vormo_test

// The notebook program at its edges, each in an X server of the test's own
// (killing it, or being killed by it, touches no other test): every way it
// ends keeps the capture made just before; a disk that fills and is freed
// loses nothing; a data folder it cannot have is refused in a message window
// as well as on standard error.
//
// strace slows the program's fsync calls, so that an end finds a save under
// way, and makes its flock fail where a test needs a file system without locks.
// With a display each of their own, these run beside other tests.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "outside_tool/outside_tool.hpp"
#include "outside_tool/sanitizer.hpp"
#include "proceso_hijo.hpp"
#include "support.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/folder_lock.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"

// Last: its macros (None, Bool, Status) would reach the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using namespace vormo_test;
using quorbel_prueba::Hijo;
using vormo_app::modelo::Model;
namespace estado = vormo_app::estado;

// An outside tool's standard output, or none when it fails.
std::optional<std::string> run(const std::vector<std::string>& argv) {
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
constexpr int SLOW_FSYNC_US = 300'000;

// The notebook program in `display` over the data folder in `home`, under strace.
class Program {
 public:
  // `faults`: what strace does to it (none: it runs on its own).
  Program(const OwnDisplay& display, const fs::path& home, std::vector<std::string> faults)
      : display_(display), traced_(!faults.empty()) {
    std::vector<std::string> argv;
    if (traced_) {
      argv = {"strace", "-f", "--seccomp-bpf", "-qq", "-o", "/dev/null"};
      argv.insert(argv.end(), faults.begin(), faults.end());
    }
    argv.push_back(VORMO_PROGRAM);
    auto env = quorbel_prueba::entorno_hijo(false,
                                            {"DISPLAY=" + display.name(), "QUORBEL_TIMING=1",
                                             "XDG_DATA_HOME=" + home.string(), "XDG_RUNTIME_DIR=" + home.string()},
                                            home);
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
  int wait_exit(std::chrono::milliseconds limit = 30s) { return process_->espera_salida(limit); }
  pid_t pid() const { return pid_; }
  const std::string& window() const { return window_; }
  const Hijo& process() const { return *process_; }

 private:
  const OwnDisplay& display_;
  bool traced_;
  std::unique_ptr<Hijo> process_;
  pid_t pid_ = 0;
  std::string window_;
};

// Why these tests cannot run here; none when they can.
std::optional<std::string> cannot_run() {
  for (const char* tool : {"Xvfb", "strace", "xdotool"}) {
    if (auto missing = outside_tool::missing(tool)) return missing;
  }
  // ptrace may be refused (a container's seccomp policy).
  if (outside_tool::run_tool({"strace", "-qq", "-o", "/dev/null", "true"}).exit_code != 0)
    return "strace no puede seguir procesos aquí";
  return std::nullopt;
}

std::vector<std::string> titles_in(const fs::path& notes) {
  const auto read = estado::load_state(notes);
  const auto* state = std::get_if<estado::PersistedState>(&read);
  std::vector<std::string> titles;
  if (state) {
    for (const auto& [id, note] : state->store.notes()) titles.push_back(note.title);
  }
  return titles;
}

bool holds(const fs::path& notes, const std::string& title) {
  const auto titles = titles_in(notes);
  return std::find(titles.begin(), titles.end(), title) != titles.end();
}

// notes.bin of a notebook of 10,000 notes with their vectors, made once.
const Bytes& large_notebook() {
  static const Bytes bytes = [] {
    Model model = estado::seeded_model(vormo_app::modelo::Embedder::local());
    for (int i = 0; i < 10'000; ++i) {
      const auto id =
          *model.store.create("idea " + std::to_string(i), "con un cuerpo breve", {"t"}, 1'700'000'000);
      model.order.push_back(id);
      estado::embed_now(model, id);
    }
    return compact::encode_compact(estado::persisted_state(model));
  }();
  return bytes;
}

// ---- every way it ends ----

enum class End { WindowClosed, Sigterm, Sigint, Sighup, XServerKilled, WindowKilled };

std::string name_of(End end) {
  switch (end) {
    case End::WindowClosed:
      return "WindowClosed";
    case End::Sigterm:
      return "Sigterm";
    case End::Sigint:
      return "Sigint";
    case End::Sighup:
      return "Sighup";
    case End::XServerKilled:
      return "XServerKilled";
    case End::WindowKilled:
      return "WindowKilledByTheXServer";
  }
  return "?";
}

class ProgramEnd : public ::testing::TestWithParam<End> {
 protected:
  void SetUp() override {
    if (auto reason = cannot_run()) GTEST_SKIP() << *reason;
  }
};

// A sanitizer build's program takes up to a second a frame at 10,000 notes: there
// the key must have been read before the end for the test to be about the save.
constexpr auto SETTLE = outside_tool::UNDER_SANITIZER ? 4000ms : 500ms;
constexpr auto BEFORE_THE_END = outside_tool::UNDER_SANITIZER ? 1500ms : 20ms;

// A capture 20 ms before the end, at 10,000 notes, with every fsync slowed:
// five rounds, each over a fresh copy of the notebook, each keeps it.
TEST_P(ProgramEnd, ACaptureJustBeforeTheEndIsKept) {
  for (int round = 1; round <= 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    outside_tool::ScratchDir home{TEST_BINARY_DIR};
    const auto notes = home.path() / "vormo" / "notes.bin";
    fs::create_directories(notes.parent_path());
    write_file(notes, large_notebook());
    OwnDisplay display(home.path());
    ASSERT_TRUE(display.up());
    Program program(display, home.path(), Program::slow_disk());
    ASSERT_TRUE(program.shown()) << program.process().err();
    const std::string title = "al final " + std::to_string(round);
    ASSERT_TRUE(program.type(title));
    std::this_thread::sleep_for(SETTLE);  // what was typed is in the field
    ASSERT_TRUE(program.key("Return"));
    std::this_thread::sleep_for(BEFORE_THE_END);
    switch (GetParam()) {
      case End::WindowClosed:
        ASSERT_TRUE(display.close(program.window()));
        break;
      case End::Sigterm:
        ::kill(program.pid(), SIGTERM);
        break;
      case End::Sigint:
        ::kill(program.pid(), SIGINT);
        break;
      case End::Sighup:
        ::kill(program.pid(), SIGHUP);
        break;
      case End::XServerKilled:
        display.kill();
        break;
      case End::WindowKilled:
        ASSERT_TRUE(display.tool({"xdotool", "windowkill", program.window()}));
        break;
    }
    EXPECT_NE(program.wait_exit(), -1) << program.process().err();
    EXPECT_TRUE(holds(notes, title)) << program.process().err();
    for (const auto& name : names_in(notes.parent_path()))
      EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWay, ProgramEnd,
                         ::testing::Values(End::WindowClosed, End::Sigterm, End::Sigint, End::Sighup,
                                           End::XServerKilled, End::WindowKilled),
                         [](const auto& info) { return name_of(info.param); });

// ---- a full disk ----

// A small disk of the test's own: a tmpfs in a mount namespace of the test's
// process, which the program inherits and which goes with the test.
bool mount_small_disk(const fs::path& at, const std::string& size) {
  if (::unshare(CLONE_NEWNS) != 0) return false;
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  fs::create_directories(at);
  return ::mount("tmpfs", at.c_str(), "tmpfs", 0, ("size=" + size + ",mode=0700").c_str()) == 0;
}

// Fills the disk `file` is on to the last byte.
bool fill(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const std::string block(4096, 'x');
  for (std::size_t size = block.size(); size > 0; size /= 2) {
    while (::write(fd, block.data(), size) > 0) {
    }
  }
  const bool full = errno == ENOSPC;
  ::close(fd);
  return full;
}

TEST(ProgramDisk, ACaptureMadeOnAFullDiskIsKeptWhenTheDiskIsFreedAndTheWindowClosed) {
  if (auto reason = cannot_run()) GTEST_SKIP() << *reason;
  outside_tool::ScratchDir home{TEST_BINARY_DIR};
  const auto folder = home.path() / "vormo";
  if (!mount_small_disk(folder, "2m"))
    GTEST_SKIP() << "no se puede montar un tmpfs aquí (hace falta CAP_SYS_ADMIN)";
  OwnDisplay display(home.path());
  ASSERT_TRUE(display.up());
  Program program(display, home.path(), {});
  ASSERT_TRUE(program.shown()) << program.process().err();
  ASSERT_TRUE(fill(folder / "relleno"));
  ASSERT_TRUE(program.type("con el disco lleno"));
  ASSERT_TRUE(program.key("Return"));
  std::this_thread::sleep_for(1500ms);  // the save fails, and so does its first retry
  EXPECT_FALSE(holds(folder / "notes.bin", "con el disco lleno"));
  fs::remove(folder / "relleno");
  ASSERT_TRUE(display.close(program.window()));
  EXPECT_EQ(program.wait_exit(), 0) << program.process().err();
  EXPECT_TRUE(holds(folder / "notes.bin", "con el disco lleno"));
  ::umount2(folder.c_str(), MNT_DETACH);
}

// ---- data folders it cannot have ----

// The refusal's message window is there, is dismissed, and the program ends with 1.
void refused_in_a_window(const OwnDisplay& display, Program& program, const std::string& reason) {
  const auto box = display.window_titled(vormo_app::START_REFUSED_TITLE);
  ASSERT_FALSE(box.empty()) << program.process().err();
  ASSERT_TRUE(display.tool({"xdotool", "windowfocus", "--sync", box}));
  ASSERT_TRUE(display.tool({"xdotool", "key", "Return"}));
  EXPECT_EQ(program.wait_exit(), 1);
  EXPECT_NE(program.process().err().find(reason), std::string::npos) << program.process().err();
}

using Listing = std::vector<std::pair<std::string, fs::file_time_type>>;
Listing listing(const fs::path& folder) {
  Listing entries;
  for (const auto& e : fs::directory_iterator(folder))
    entries.emplace_back(e.path().filename(), e.last_write_time());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Where flock works and where it fails for want of locks, a second program on
// the folder is refused, says so in a window, and changes nothing.
TEST(ProgramFolder, ASecondProgramIsRefusedInAWindowWithOrWithoutFlock) {
  if (auto reason = cannot_run()) GTEST_SKIP() << *reason;
  for (const bool with_flock : {true, false}) {
    SCOPED_TRACE(with_flock ? "flock" : "ENOLCK");
    outside_tool::ScratchDir home{TEST_BINARY_DIR};
    const auto folder = home.path() / "vormo";
    OwnDisplay display(home.path());
    ASSERT_TRUE(display.up());
    const auto faults = with_flock ? std::vector<std::string>{} : Program::no_locks();
    Program first(display, home.path(), faults);
    ASSERT_TRUE(first.shown()) << first.process().err();
    EXPECT_EQ(fs::exists(folder / estado::LOCK_FILE), !with_flock);
    const auto before = listing(folder);
    const auto bytes = read_file(folder / "notes.bin");
    Program second(display, home.path(), faults);
    refused_in_a_window(display, second, "vormo ya está abierto con la carpeta de datos " + folder.string());
    EXPECT_EQ(listing(folder), before);
    EXPECT_EQ(read_file(folder / "notes.bin"), bytes);
    ASSERT_TRUE(display.close(first.window()));
    EXPECT_EQ(first.wait_exit(), 0) << first.process().err();
    EXPECT_FALSE(fs::exists(folder / estado::LOCK_FILE));
  }
}

// A process of another user, as root makes one: whether it can open the folder.
bool another_user_opens(const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setresgid(4242, 4242, 4242) != 0 || ::setresuid(4242, 4242, 4242) != 0) _exit(2);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    _exit(fd >= 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ProgramFolder, AFolderFoundOpenIsClosedToOthersAndAnotherUsersIsRefused) {
  if (auto reason = cannot_run()) GTEST_SKIP() << *reason;
  if (::geteuid() != 0) GTEST_SKIP() << "sin root no hay otro usuario que lo intente";
  outside_tool::ScratchDir home{TEST_BINARY_DIR};
  const auto folder = home.path() / "vormo";
  fs::create_directories(folder);
  ::chmod(home.path().c_str(), 0755);
  ::chmod(folder.c_str(), 0755);
  ASSERT_TRUE(another_user_opens(folder));
  OwnDisplay display(home.path());
  ASSERT_TRUE(display.up());
  {
    Program program(display, home.path(), {});
    ASSERT_TRUE(program.shown()) << program.process().err();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(another_user_opens(folder));
    ASSERT_TRUE(display.close(program.window()));
    EXPECT_EQ(program.wait_exit(), 0);
  }
  ASSERT_EQ(::chown(folder.c_str(), 4242, 4242), 0);
  const auto listed = listing(folder);
  Program refused(display, home.path(), {});
  refused_in_a_window(display, refused,
                      "la carpeta de datos " + folder.string() + " es de otro usuario (uid 4242)");
  EXPECT_EQ(listing(folder), listed);
}

}  // namespace

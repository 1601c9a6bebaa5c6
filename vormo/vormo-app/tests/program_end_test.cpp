// The notebook program at its ends, each in an X server of the test's own:
// every way it ends keeps the capture made just before; a disk that fills and
// is freed loses nothing; a data folder it cannot have is refused in a message
// window as well as on standard error.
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
#include "support.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/folder_lock.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/notes_file.hpp"

// Last, with Xlib: its macros (None, Bool, Status) would reach the headers above.
#include "own_program.hpp"

#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;
using namespace vormo_test;
using quorbel_prueba::Hijo;
using vormo_app::modelo::Model;
namespace estado = vormo_app::estado;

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
  // In the temporary folder: the build's own parents (root's home) may not let
  // another user through to any folder inside them.
  outside_tool::ScratchDir home{fs::temp_directory_path()};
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

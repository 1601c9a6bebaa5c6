/*
 * Checks temporary names, the clean-up of leftovers and whole-file writes against real folders and
 * processes. Each test works in a Folder of its own that goes away with it, and the clean-up test
 * forks one child that has ended and one that still runs to supply real pids. Listing the folder
 * then shows which files stayed and which went.
 */
#include "env/files.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Folder {
  // mkdtemp: tests run side by side may share a pid, each in a pid namespace of its own.
  fs::path path = [] {
    // mkdtemp writes the chosen name over the six X's, so it needs a string it may change.
    std::string name = (fs::temp_directory_path() / "env-files-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    return fs::path(name);
  }();
  ~Folder() { fs::remove_all(path); }
  fs::path write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path / name, std::ios::binary) << bytes;
    return path / name;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Pids of different lengths sort apart from their values.
std::vector<std::string> sorted(std::vector<std::string> names) {
  // Text order puts tmp-1000 before tmp-99, so the expected names have to be sorted like the
  // listed ones.
  std::sort(names.begin(), names.end());
  return names;
}

// A pid no process has: a child's, once it has been waited for.
pid_t gone_pid() {
  const pid_t child = ::fork();
  // _exit skips the exit handlers and stream flushes that the child copied from the test program.
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// A process that runs until the test ends (the test's parent may be outside its pid namespace).
struct LiveProcess {
  // The fork runs as the member is initialised, so both processes enter the constructor body; the
  // child, seeing 0, stays in it until it is killed.
  pid_t pid = ::fork();
  LiveProcess() {
    if (pid == 0) {
      ::pause();
      _exit(0);
    }
  }
  ~LiveProcess() {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

TEST(Temporaries, TheirNamesSayWhoseTheyAre) {
  const struct {
    const char* name;
    std::optional<pid_t> owner;
  } cases[] = {
      {"notes.bin.tmp-12-3", 12},
      {"notes.bin.tmp-12-", std::nullopt},
      {"notes.bin.tmp-12", std::nullopt},
      {"notes.bin.tmp--3", std::nullopt},
      {"notes.bin.tmp-1x-3", std::nullopt},
      {"notes.bin.tmp", std::nullopt},
      {"otro.bin.tmp-12-3", std::nullopt},
      {"notes.bin.tmp-0-3", std::nullopt},
      {"notes.bin.tmp-1234567890-1", std::nullopt},
  };
  // With the prefix gone, 12-3 has its dash at 2 and gives 12, while 1234567890-1 has it at 10,
  // past the limit of 9.
  for (const auto& c : cases) EXPECT_EQ(env::temporary_owner(c.name, "notes.bin"), c.owner) << c.name;

  Folder folder;
  auto first = env::create_temporary(folder.path / "notes.bin", 0600);
  auto second = env::create_temporary(folder.path / "notes.bin", 0600);
  ASSERT_TRUE(first && second);
  // Same target and same pid: the counter alone keeps the two names apart.
  EXPECT_NE(first->path, second->path);
  EXPECT_EQ(env::temporary_owner(first->path.filename().string(), "notes.bin"), ::getpid());
}

TEST(Temporaries, ACleanUpRemovesOnlyWhatItIsToldIsLeftOver) {
  Folder folder;
  const auto gone = std::to_string(gone_pid());
  const LiveProcess running;
  const auto live = std::to_string(running.pid);
  const auto own = std::to_string(::getpid());
  // One name for each case the clean-up tells apart: owner gone, owner alive, this process, a
  // target that is not ours, and no marker at all.
  for (const std::string& name :
       std::vector<std::string>{"notes.bin.tmp-" + gone + "-0", "notes.bin.tmp-" + live + "-0",
                                "notes.bin.tmp-" + own + "-0", "ajeno.bin.tmp-" + gone + "-0", "notes.bin"}) {
    folder.write(name, "x");
  }
  // Its target passes `ours` and its owner is gone, so only the regular-file check keeps it.
  fs::create_directory(folder.path / ("notes.v4.bak.tmp-" + gone + "-1"));  // not a file: stays
  const auto ours = [](std::string_view target) { return target.starts_with("notes."); };

  env::remove_stale_temporaries(folder.path, ours);
  EXPECT_EQ(folder.names(), sorted({"ajeno.bin.tmp-" + gone + "-0", "notes.bin", "notes.bin.tmp-" + live + "-0",
                                     "notes.bin.tmp-" + own + "-0", "notes.v4.bak.tmp-" + gone + "-1"}));
  // This setting skips the check for a running owner, so the live child's file goes too; our own
  // stays.
  env::remove_stale_temporaries(folder.path, ours, env::Leftovers::OfOtherProcesses);
  EXPECT_EQ(folder.names(), sorted({"ajeno.bin.tmp-" + gone + "-0", "notes.bin", "notes.bin.tmp-" + own + "-0",
                                     "notes.v4.bak.tmp-" + gone + "-1"}));
}

TEST(WholeFiles, AReplacedFileLeavesNothingBesideItAndANewCopyNeverReplaces) {
  Folder folder;
  const auto target = folder.path / "notes.bin";
  ASSERT_TRUE(env::replace_file(target, bytes_of("uno")));
  ASSERT_TRUE(env::replace_file(target, bytes_of("dos")));
  EXPECT_EQ(folder.read("notes.bin"), "dos");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(env::copy_to_new_file(target, folder.path / "copia"));
  EXPECT_EQ(folder.read("copia"), "dos");
  folder.write("otra", "vieja");
  // The copy is written in full and only the last move fails, so its temporary has to be removed
  // too.
  EXPECT_EQ(env::copy_to_new_file(target, folder.path / "otra"),
            std::unexpected(std::make_error_code(std::errc::file_exists)));
  EXPECT_EQ(folder.read("otra"), "vieja");
  EXPECT_EQ(env::copy_to_new_file(folder.path / "nada", folder.path / "tampoco"),
            std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory)));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"copia", "notes.bin", "otra"}));

  // A failed replacement leaves the file and removes its temporary.
  fs::create_directory(folder.path / "carpeta");
  // A file cannot be renamed over a folder, so this fails at the last step, with the temporary
  // already written.
  EXPECT_FALSE(env::replace_file(folder.path / "carpeta", bytes_of("tres")));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"carpeta", "copia", "notes.bin", "otra"}));
}

}  // namespace

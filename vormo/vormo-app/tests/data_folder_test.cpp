/*
 * Covers finding and creating the private data folder, holding it for one process at a time, and
 * clearing temporaries left in it. Environment variables are replaced per scope and files live in
 * scratch folders, so the real data folder is not involved. The lock is tried both with flock and,
 * through LocklessFolder's seams, with a lock file naming its holder. Whether the lock is held
 * then decides how much remove_leftover_temporaries may delete.
 */
#include "vormo_app/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "support.hpp"
#include "vormo_app/folder_lock.hpp"

namespace {

using namespace vormo_test;
using vormo_app::estado::vormo_dir;

TEST(DataFolder, MadeWithItsParentsInsideTheXdgDataFolder) {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  const auto base = scratch.path() / "a" / "b";
  env::ScopedEnv scope(env::FakeEnv{{"XDG_DATA_HOME", base.string()}});
  // Asking for the folder also creates it, missing parents included; the mode check below relies
  // on that.
  ASSERT_EQ(vormo_dir(), base / "vormo");
  struct stat st {};
  ASSERT_EQ(::stat((base / "vormo").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(vormo_app::estado::data_file_path(), base / "vormo" / "notes.bin");
  EXPECT_EQ(vormo_dir(), base / "vormo");  // an existing folder is fine
}

TEST(DataFolder, WhereTheVariablesPoint) {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  const auto home = scratch.path().string();
  write_file(scratch.path() / "archivo", {1});
  struct Case {
    const char* name;
    env::FakeEnv env;
    std::optional<fs::path> folder;
  };
  // Only absolute paths count: a relative XDG_DATA_HOME falls through to HOME, and a relative HOME
  // leaves no folder at all. In the last row the parent is a regular file, so the folder cannot be
  // made.
  const Case cases[] = {
      {"HOME when XDG_DATA_HOME is unset", {{"HOME", home}}, scratch.path() / ".local/share/vormo"},
      {"a relative XDG_DATA_HOME is ignored",
       {{"XDG_DATA_HOME", "rel"}, {"HOME", home}},
       scratch.path() / ".local/share/vormo"},
      {"neither", {}, std::nullopt},
      {"a relative HOME", {{"HOME", "casa"}}, std::nullopt},
      {"a file in the way", {{"XDG_DATA_HOME", home + "/archivo"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    env::ScopedEnv scope(c.env);
    EXPECT_EQ(vormo_dir(), c.folder) << c.name;
  }
}

TEST(DataFolder, SiblingsReplaceTheExtension) {
  // Only the last extension is replaced, so a caller who wants to keep it must spell it out, as
  // with bin.tmp.
  EXPECT_EQ(vormo_app::estado::sibling("/d/notes.bin", "v4.bak"), fs::path("/d/notes.v4.bak"));
  EXPECT_EQ(vormo_app::estado::sibling("/d/notes.bin", "bin.tmp"), fs::path("/d/notes.bin.tmp"));
  EXPECT_EQ(vormo_app::estado::sibling("/d/notes.bin", "ilegible.bak"), fs::path("/d/notes.ilegible.bak"));
}

TEST(FolderLock, OneHolderAtATimeWritingNothing) {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  const auto folder = scratch.path();
  auto first = vormo_app::estado::lock_folder(folder);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->held());
  // The refusal holds even within one process, since flock ties a lock to the open file and not to
  // the process.
  const auto second = vormo_app::estado::lock_folder(folder);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), vormo_app::estado::FolderLockError::HeldByAnother);
  EXPECT_TRUE(names_in(folder).empty());
  *first = vormo_app::estado::FolderLock{};  // let go, as the process's end does
  EXPECT_TRUE(vormo_app::estado::lock_folder(folder));
  EXPECT_EQ(vormo_app::estado::folder_in_use_text("/d/vormo"),
            "vormo ya está abierto con la carpeta de datos /d/vormo — cerrá esa ventana antes de abrir otra; no "
            "se escribió nada");
}

TEST(DataFolder, AFoundFolderIsTightenedAndAnotherUsersIsRefused) {
  DataHome home;
  fs::create_directories(home.folder());
  ::chmod(home.folder().c_str(), 0755);
  ASSERT_EQ(vormo_dir(), home.folder());
  struct stat st {};
  ASSERT_EQ(::stat(home.folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Changing a file's owner needs root, so an ordinary run ends here, with only the tightening
  // checked.
  if (::geteuid() != 0) GTEST_SKIP() << "sin root no se puede dar la carpeta a otro usuario";
  ASSERT_EQ(::chown(home.folder().c_str(), 4242, 4242), 0);
  const auto refused = vormo_app::estado::resolve_vormo_dir();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().owner, 4242u);
  EXPECT_EQ(vormo_app::estado::foreign_folder_text(refused.error()),
            "la carpeta de datos " + home.folder().string() +
                " es de otro usuario (uid 4242): vormo no la usa; no se escribió nada");
  // The plain lookup turns the refusal into no folder; only resolve_vormo_dir tells whose it is.
  EXPECT_EQ(vormo_dir(), std::nullopt);
}

// A file system without flock: the lock is a file of its own.
struct LocklessFolder {
  // The order of these members matters: each path is built from the one declared before it.
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  fs::path folder = scratch.path() / "vormo";
  fs::path lock_file = folder / "vormo.lock";
  vormo_app::estado::LockSeams seams;
  LocklessFolder() {
    fs::create_directories(folder);
    write_file(scratch.path() / "boot_id", Bytes{'b', 'o', 'o', 't', '-', 'a', '\n'});
    // Failing with ENOLCK, as a file system lacking lock support does, is what sends lock_folder
    // to the lock file.
    seams.flock = [](int, int) {
      errno = ENOLCK;
      return -1;
    };
    seams.boot_id_file = scratch.path() / "boot_id";
  }
  std::string host() const {
    // The buffer is zeroed and its last byte kept out of the call, because gethostname need not
    // terminate a name it cuts short.
    char name[256] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
  }
  void plant(const std::string& content) const {
    write_file(lock_file, Bytes(content.begin(), content.end()));
  }
  std::string held_by() const {
    const auto bytes = read_file(lock_file);
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST(FolderLock, WithoutFlockALockFileRefusesASecondHolderAndGoesWithTheFirst) {
  LocklessFolder f;
  auto first = vormo_app::estado::lock_folder(f.folder, f.seams);
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->held());
  // The holder is written as pid, boot id and host, one to a line; the boot id file's own newline
  // is not doubled.
  EXPECT_EQ(f.held_by(), std::to_string(::getpid()) + "\nboot-a\n" + f.host() + "\n");
  const auto second = vormo_app::estado::lock_folder(f.folder, f.seams);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), vormo_app::estado::FolderLockError::HeldByAnother);
  *first = vormo_app::estado::FolderLock{};
  EXPECT_FALSE(fs::exists(f.lock_file));
  EXPECT_TRUE(vormo_app::estado::lock_folder(f.folder, f.seams));
}

TEST(FolderLock, ALockFileWhoseHolderIsGoneIsTakenOver) {
  const pid_t child = ::fork();
  // The child leaves by _exit so that it runs none of the test program's exit handlers. Waiting
  // for it matters too: until it is reaped, its pid still counts as existing.
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  const auto own = std::to_string(::getpid());
  // A holder is gone if its pid is dead, runs another program or belongs to another boot, but only
  // when the host matches. A pid and boot id from another host prove nothing here, so that row is
  // refused although both look stale. An empty file may belong to a process about to fill it, so a
  // fresh one is respected.
  const struct {
    const char* what;
    std::string content;
    bool taken;
  } cases[] = {
      {"its process ended", std::to_string(child) + "\nboot-a\n{host}\n", true},
      {"it ran in an earlier boot", own + "\nboot-z\n{host}\n", true},
      {"its pid runs another program", std::to_string(::getppid()) + "\nboot-a\n{host}\n", true},
      {"it runs", own + "\nboot-a\n{host}\n", false},
      {"it runs on another host", std::to_string(child) + "\nboot-z\notro-equipo\n", false},
      {"it is being written", "", false},
  };
  for (const auto& c : cases) {
    LocklessFolder f;
    auto content = c.content;
    if (const auto at = content.find("{host}"); at != std::string::npos) content.replace(at, 6, f.host());
    f.plant(content);
    const auto lock = vormo_app::estado::lock_folder(f.folder, f.seams);
    EXPECT_EQ(lock.has_value(), c.taken) << c.what;
    // Read while the lock is still alive, since releasing it deletes the file. A refused attempt
    // must leave the other holder's content as it was.
    EXPECT_EQ(f.held_by(), c.taken ? own + "\nboot-a\n" + f.host() + "\n" : content) << c.what;
  }
  // One that was never filled, from a start that died at once, is taken over after a while.
  LocklessFolder f;
  f.plant("");
  fs::last_write_time(f.lock_file, fs::file_time_type::clock::now() - std::chrono::minutes(1));
  EXPECT_TRUE(vormo_app::estado::lock_folder(f.folder, f.seams));
}

// With the folder held, every temporary of the notebook's files that is not
// this process's is left over; without, only those whose writer is gone.
TEST(FolderLock, LeftoverTemporariesGoByWhatTheLockTells) {
  const pid_t child = ::fork();
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  const auto gone = std::to_string(child), live = std::to_string(::getppid()), own = std::to_string(::getpid());
  // Temporaries are named after their target, then the writer's pid and a number. The parent
  // process serves as a live writer, the reaped child as a dead one. The otra file is not one of
  // the notebook's, so it stays in both halves.
  const std::vector<std::string> planted{"notes.bin.tmp-" + gone + "-0",   "notes.bin.tmp-" + live + "-0",
                                         "notes.v4.bak.tmp-" + gone + "-2", "compartido.vormo.tmp-" + live + "-1",
                                         "notes.bin.tmp-" + own + "-5",     "notes.bin.tmp",
                                         "compartido.vormo.tmp",            "otra.tmp-" + gone + "-0",
                                         "notes.bin"};
  const auto plant = [&](const fs::path& folder) {
    for (const auto& name : planted) write_file(folder / name, {1});
  };
  {
    outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
    plant(scratch.path());
    auto lock = vormo_app::estado::lock_folder(scratch.path());
    ASSERT_TRUE(lock && lock->held());
    vormo_app::estado::remove_leftover_temporaries(scratch.path(), *lock);
    EXPECT_EQ(names_in(scratch.path()),
              (std::vector<std::string>{"notes.bin", "notes.bin.tmp-" + own + "-5", "otra.tmp-" + gone + "-0"}));
  }
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  plant(scratch.path());
  // A default FolderLock holds nothing, so another process may be writing. Just the two notebook
  // temporaries carrying the dead pid go; those without a pid stay, as nothing tells whether their
  // writer lives.
  vormo_app::estado::remove_leftover_temporaries(scratch.path(), vormo_app::estado::FolderLock{});
  auto expected = std::vector<std::string>{"compartido.vormo.tmp",         "compartido.vormo.tmp-" + live + "-1",
                                           "notes.bin",                    "notes.bin.tmp",
                                           "notes.bin.tmp-" + live + "-0", "notes.bin.tmp-" + own + "-5",
                                           "otra.tmp-" + gone + "-0"};
  // Where the two pids fall in text order changes from run to run, so the list is sorted before
  // comparing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(scratch.path()), expected);
}

}  // namespace


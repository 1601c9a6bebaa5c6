// Saving replaces the file whole or leaves it alone.
#include <fcntl.h>
#include <pthread.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "dravo_proyecto/proyecto.hpp"
#include "fixture.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using namespace dravo_proyecto;
using fixture::file_bytes;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  // `stat` follows links, so this gives the mode of the file a link leads to. On failure the
  // zeroed struct yields mode 0.
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask keeps the permission, set-id and sticky bits and drops the file type.
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  // The listing includes names that begin with a dot, which is how a leftover temporary file is
  // noticed. Its order is unspecified, hence the sort below.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

struct stat stat_of(const fs::path& path) {
  struct stat st {};
  // `lstat` looks at the link itself, so a test can tell whether a link is still a link.
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

// Runs `body` in a child, for what applies to a whole process (limits, the
// user it runs as); the child's exit code, or 128 plus the signal that ended it.
template <typename Body>
int in_child(Body body) {
  const pid_t child = ::fork();
  // The child leaves at once with the body's value and never returns into the test runner.
  // Failures recorded inside it would be lost, so bodies report through their code.
  if (child == 0) ::_exit(body());
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
  // A child killed by signal 9 gives 137, so a death by signal cannot be taken for one of the
  // small codes.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The child's code for a save's outcome: 0 for success, 1 for an expected
// error `wanted`, 2 for another.
int save_outcome(const std::expected<void, ProyectoError>& saved, std::optional<int> wanted = std::nullopt) {
  // A save that succeeds although an error was wanted counts as another outcome and gives 2.
  if (saved) return wanted ? 2 : 0;
  return wanted && saved.error() == ProyectoError{ProyectoError::Io{*wanted}} ? 1 : 2;
}

constexpr uid_t NOBODY = 65534;

// The group is changed first, because after `setuid` the process is no longer root and may not
// change it.
bool become_nobody() { return ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0; }

// A project big enough that a small file-size limit cuts it.
Proyecto sizeable_project() {
  // The fixed seed makes each call return an equal project, so saved files can be compared between
  // calls.
  crypto::SeededRandom random(1);
  return fixture::full_project(random);
}

struct GuardarTest : ::testing::Test {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  fs::path file = dir.path() / "p.dravo";
  // These bytes are no project, so a test cannot confuse the old content with a saved one.
  const Bytes old_bytes{'v', 'i', 'e', 'j', 'o'};

  void write_old(mode_t mode) {
    dir.write("p.dravo", old_bytes);
    // The mode is set after writing so that the umask has no part in it.
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }
  void expect_untouched(mode_t mode) {
    EXPECT_EQ(file_bytes(file), old_bytes);
    EXPECT_EQ(mode_of(file), mode);
    // The whole listing is compared, so this helper suits only tests that put nothing else in the
    // folder.
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.dravo"});  // no temporary left
  }
};

TEST_F(GuardarTest, ReplacesTheFileKeepingItsModeAndTheLinkToIt) {
  write_old(0640);
  fs::create_directory(dir.path() / "links");
  const auto link = dir.path() / "links" / "enlace.dravo";
  // The target is relative to the link's folder. A saver that resolved it from the working
  // directory would write somewhere else.
  fs::create_symlink("../p.dravo", link);

  const auto p = sizeable_project();
  ASSERT_TRUE(p.guardar(link));
  EXPECT_TRUE(fs::is_symlink(link));
  // A rename onto the link's own path would have turned it into a regular file; the link has to
  // remain and its target has to change.
  EXPECT_EQ(fs::read_symlink(link), "../p.dravo");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(Proyecto::abrir(file), p);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"links", "p.dravo"}));
}

TEST_F(GuardarTest, ANewFileGetsTheUmasksMode) {
  // The umask can only be read by setting it, so it is set to 0 for a moment and put back on the
  // next line.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(Proyecto::nuevo("x").guardar(file));
  // With a mask of 022 the new file gets 0644.
  EXPECT_EQ(mode_of(file), 0666u & ~mask);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.dravo"});
}

TEST_F(GuardarTest, ALoanPathThatIsNotUtf8FailsBeforeWriting) {
  // An unusual mode makes it visible if the file was replaced by one with default permissions.
  write_old(0604);
  auto p = sizeable_project();
  auto doc = p.trabajo.begin()->second;
  // The byte 0xFF never occurs in UTF-8, so this path has no encoding in the file format.
  doc.prestamos.push_back({"mala", std::string("ruta\xFF.dravo"), std::nullopt, {}});
  p.set_documento(fixture::id(0x01), doc);
  const auto saved = p.guardar(file);
  ASSERT_FALSE(saved);
  EXPECT_EQ(debug_string(saved.error()), R"(Codificacion("serializar archivo"))");
  // Encoding finishes before the disk is touched, so neither the content nor the folder has
  // changed.
  expect_untouched(0604);
}

TEST_F(GuardarTest, AWriteCutByTheFileSizeLimitLeavesTheOldFile) {
  write_old(0640);
  const auto p = sizeable_project();
  // The limit applies to the whole process, so it is set in a child.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);  // EFBIG instead of the signal
    // The project needs more than 64 bytes, so the write is cut partway through.
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
    const auto saved = p.guardar(file);
    if (saved) ::_exit(1);
    ::_exit(saved.error() == ProyectoError{ProyectoError::Io{EFBIG}} ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved anyway, 2: another error, 3: no limit";
  // The cut write must have gone to a temporary file, which is removed again, while the old file
  // keeps its bytes and mode.
  expect_untouched(0640);
}

TEST_F(GuardarTest, AFileSizeLimitIsAnErrorEvenWhereItsSignalWouldKill) {
  write_old(0640);
  const auto p = sizeable_project();
  // By default SIGXFSZ ends the process, so `guardar` itself has to hold the signal off while it
  // writes and restore the caller's signal state afterwards.
  const int code = in_child([&] {
    ::signal(SIGXFSZ, SIG_DFL);
    const rlimit limit{64, 64};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    const auto saved = p.guardar(file);
    // The disposition and the mask are as they were, and nothing is left pending.
    struct sigaction action {};
    sigset_t blocked, pending;
    ::sigaction(SIGXFSZ, nullptr, &action);
    ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    ::sigpending(&pending);
    // Three traces are looked for: a changed handler, a signal left blocked, and one left pending,
    // which would strike as soon as it was unblocked.
    if (action.sa_handler != SIG_DFL || sigismember(&blocked, SIGXFSZ) || sigismember(&pending, SIGXFSZ))
      return 4;
    // For `save_outcome` 1 means that the wanted error came; it is turned into 0, this test's code
    // for success.
    return save_outcome(saved, EFBIG) == 1 ? 0 : 2;
  });
  EXPECT_EQ(code, 0) << "2: another outcome, 3: no limit, 4: signal state changed, 128+: killed";
  expect_untouched(0640);
}

TEST_F(GuardarTest, OnlyARegularFileIsReplaced) {
  const auto fifo = dir.path() / "fifo";
  // Opening a fifo for writing can block until a reader appears, so a saver that opened it plainly
  // could hang here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto link = dir.path() / "to-fifo";
  fs::create_symlink(fifo, link);
  const auto folder = dir.path() / "folder";
  fs::create_directory(folder);
  const auto socket_path = dir.path() / "socket";
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // `sun_path` is a short fixed array. The strict comparison leaves room for the final zero, which
  // the zeroed struct already holds.
  ASSERT_LT(socket_path.native().size(), sizeof address.sun_path);
  std::copy(socket_path.native().begin(), socket_path.native().end(), address.sun_path);
  // Binding is what creates the socket file in the folder.
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const auto device = dir.path() / "null";
  // Making a device node needs privileges, so that case joins the list only if the call succeeds.
  // Device 1, 3 is the null device on Linux.
  const bool have_device = ::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;

  struct Case {
    fs::path path;
    int error;
    mode_t kind;
  };
  std::vector<Case> cases = {
      {fifo, EINVAL, S_IFIFO}, {link, EINVAL, S_IFLNK}, {folder, EISDIR, S_IFDIR}, {socket_path, EINVAL, S_IFSOCK}};
  if (have_device) cases.push_back({device, EINVAL, S_IFCHR});
  for (const auto& c : cases) {
    const auto saved = Proyecto::nuevo("x").guardar(c.path);
    ASSERT_FALSE(saved) << c.path;
    EXPECT_EQ(saved.error(), ProyectoError{ProyectoError::Io{c.error}}) << c.path;
    // The kind is read without following links, so for the link this checks that the link itself
    // was not replaced.
    EXPECT_EQ(stat_of(c.path).st_mode & S_IFMT, c.kind) << c.path;
  }
  // The save through the link could also have replaced its target, so the fifo is looked at once
  // more.
  EXPECT_EQ(stat_of(fifo).st_mode & S_IFMT, static_cast<mode_t>(S_IFIFO));
  ::close(sock);
}

TEST_F(GuardarTest, TheReplacementKeepsTheOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  write_old(0640);
  // Root saves a file that belongs to someone else. A replacement made by root would belong to
  // root, so the saver has to hand on owner and group.
  ASSERT_EQ(::chown(file.c_str(), NOBODY, NOBODY), 0);
  const auto p = sizeable_project();
  ASSERT_TRUE(p.guardar(file));
  const auto st = stat_of(file);
  EXPECT_EQ(st.st_uid, NOBODY);
  EXPECT_EQ(st.st_gid, NOBODY);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(Proyecto::abrir(file), p);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.dravo"});
}

// Where the atomic replacement cannot be made, the file is written in place.
TEST_F(GuardarTest, WhereNoSiblingCanStandInTheFileIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to run a child as another user";
  const auto p = sizeable_project();
  // The expected bytes come from an ordinary save to a new file, which is then removed. They are
  // compared directly because both saves encode the same project.
  const Bytes expected = [&] {
    const auto scratch = dir.path() / "expected.dravo";
    EXPECT_TRUE(p.guardar(scratch));
    auto bytes = file_bytes(scratch);
    fs::remove(scratch);
    return bytes;
  }();
  struct Case {
    const char* what;
    uid_t file_owner;
    mode_t file_mode;
    mode_t folder_mode;
  };
  // In the first case the saver can create a sibling but, not being root, cannot give it to the
  // file's owner. In the second it owns the file but cannot create anything beside it.
  const Case cases[] = {
      // Another user's file the saver may write: the owner cannot be handed on.
      {"another user's file", 0, 0666, 0777},
      // The saver's own file in a folder the saver cannot write.
      {"a folder not the saver's", NOBODY, 0644, 0755},
  };
  for (const auto& c : cases) {
    // Under the system's temporary folder, which "nobody" can reach; the build
    // folder may sit below one only its owner can enter.
    outside_tool::ScratchDir folder{fs::temp_directory_path()};
    ASSERT_EQ(::chmod(folder.path().c_str(), c.folder_mode), 0);
    const auto target = folder.write("p.dravo", old_bytes);
    ASSERT_EQ(::chown(target.c_str(), c.file_owner, c.file_owner), 0);
    ASSERT_EQ(::chmod(target.c_str(), c.file_mode), 0);
    // The inode shows how the file was written: a rename would bring in a new one, while writing
    // in place keeps it.
    const ino_t inode = stat_of(target).st_ino;
    const int code = in_child([&] { return become_nobody() ? save_outcome(p.guardar(target)) : 3; });
    EXPECT_EQ(code, 0) << c.what;
    EXPECT_EQ(file_bytes(target), expected) << c.what;
    const auto st = stat_of(target);
    EXPECT_EQ(st.st_ino, inode) << c.what;
    EXPECT_EQ(st.st_uid, c.file_owner) << c.what;
    EXPECT_EQ(st.st_mode & 07777, c.file_mode) << c.what;
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"p.dravo"}) << c.what;
  }
}

// A second local user plants links where the saver's file would go; the saver
// follows a link only as the kernel would in a shared sticky folder, and never
// through a link to nothing.
TEST_F(GuardarTest, LinksAreFollowedOnlyAsTheKernelWouldInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  // This must differ from NOBODY, which plays the other user.
  constexpr uid_t VICTIM = 65533;
  enum class Where : std::uint8_t { SharedFolder, OwnFolder };
  struct Case {
    const char* what;
    uid_t link_owner;
    Where where;
    bool dangling;
    std::optional<int> error;
  };
  // Linux can refuse a link in a sticky folder that anyone may write to unless it belongs to the
  // follower or to the folder's owner. The first three rows are the other user, the follower and
  // the folder's owner. In the last the link's owner is no obstacle, but its target does not exist
  // and must not be created.
  const Case cases[] = {
      {"another user's link in the shared folder", NOBODY, Where::SharedFolder, false, EACCES},
      {"the saver's own link there", VICTIM, Where::SharedFolder, false, std::nullopt},
      {"the shared folder's owner's link", 0, Where::SharedFolder, false, std::nullopt},
      {"the saver's own link to nothing", VICTIM, Where::OwnFolder, true, ENOENT},
  };
  const auto p = sizeable_project();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both under the system's temporary folder, which every user can reach.
    outside_tool::ScratchDir shared{fs::temp_directory_path()};
    outside_tool::ScratchDir own{fs::temp_directory_path()};
    // The leading 1 is the sticky bit. The folder stays root's, since the test runs as root.
    ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
    ASSERT_EQ(::chown(own.path().c_str(), VICTIM, VICTIM), 0);
    ASSERT_EQ(::chmod(own.path().c_str(), 0755), 0);
    const auto precious = own.write("importante.txt", old_bytes);
    ASSERT_EQ(::chown(precious.c_str(), VICTIM, VICTIM), 0);
    const auto target = c.dangling ? own.path() / "nuevo.txt" : precious;
    const auto link = (c.where == Where::SharedFolder ? shared.path() : own.path()) / "informe.dravo";
    // A link belongs to whoever creates it, so a child takes on the planned owner before making
    // it.
    const int planted = in_child([&] {
      if (::setgid(c.link_owner) != 0 || ::setuid(c.link_owner) != 0) return 3;
      return ::symlink(target.c_str(), link.c_str()) == 0 ? 0 : 4;
    });
    ASSERT_EQ(planted, 0);

    // The save runs as the victim, who owns the target file, so its permissions alone would allow
    // the write.
    const int code = in_child([&] {
      if (::setgid(VICTIM) != 0 || ::setuid(VICTIM) != 0) return 3;
      return save_outcome(p.guardar(link), c.error);
    });
    EXPECT_EQ(code, c.error ? 1 : 0) << "0: saved, 1: the expected error, 2: another outcome";
    EXPECT_TRUE(fs::is_symlink(link));
    if (c.error) {
      EXPECT_EQ(file_bytes(precious), old_bytes);
      EXPECT_FALSE(fs::exists(own.path() / "nuevo.txt"));
    } else {
      // Where the link may be followed, the new content lands in its target and the link stays in
      // place.
      EXPECT_EQ(Proyecto::abrir(precious), p);
    }
    std::vector<std::string> left{"importante.txt"};
    if (c.where == Where::OwnFolder) left.push_back("informe.dravo");
    EXPECT_EQ(names_in(own.path()), left);  // no temporary, no new file
  }
}

TEST_F(GuardarTest, AFileWithFurtherHardLinksIsWrittenInPlace) {
  write_old(0640);
  const auto other = dir.path() / "otro.dravo";
  // Two names now share one inode. Renaming a new file over one name would leave the other with
  // the old content.
  ASSERT_EQ(::link(file.c_str(), other.c_str()), 0);
  const auto p = sizeable_project();
  ASSERT_TRUE(p.guardar(file));
  EXPECT_EQ(stat_of(file).st_ino, stat_of(other).st_ino);
  EXPECT_EQ(Proyecto::abrir(other), p);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"otro.dravo", "p.dravo"}));

  // A shorter project leaves nothing of the longer one behind.
  ASSERT_TRUE(Proyecto::nuevo("x").guardar(other));
  // The short project was saved through the other name. Reading it here shows that the link still
  // holds and that the longer content was cut off.
  EXPECT_EQ(Proyecto::abrir(file), Proyecto::nuevo("x"));
}

TEST_F(GuardarTest, SiblingsLeftByDeadSaversAreRemovedOnSaveAndOpen) {
  // A process id that no process holds: a child that has been reaped.
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  // Until it is waited for, an ended child still holds its process id, so the id counts as dead
  // only after this call.
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
  // A temporary name is a dot, the file's name, a dot, the saver's process id, a dash, a number
  // and ".tmp".
  const std::string dead_sibling = ".p.dravo." + std::to_string(dead) + "-3.tmp";
  // The parent process is alive, so this stands for a saver still at work; the next name belongs
  // to the test's own process.
  const std::string live_sibling = ".p.dravo." + std::to_string(::getppid()) + "-0.tmp";
  const std::string own_sibling = ".p.dravo." + std::to_string(::getpid()) + "-9.tmp";
  // These names must survive: one has no numeric process id, one belongs to another file, and one
  // lacks the number after the dash.
  const std::string others[] = {".p.dravo.abc-1.tmp", ".q.dravo." + std::to_string(dead) + "-1.tmp",
                                ".p.dravo." + std::to_string(dead) + "-.tmp"};
  auto leave_siblings = [&] {
    for (const auto& name : {dead_sibling, live_sibling, own_sibling}) dir.write(name, old_bytes);
    for (const auto& name : others) dir.write(name, old_bytes);
  };
  // All names but the dead saver's are expected to remain, together with the project file.
  auto expected_names = [&] {
    std::vector<std::string> names{live_sibling, own_sibling, "p.dravo"};
    names.insert(names.end(), std::begin(others), std::end(others));
    std::sort(names.begin(), names.end());
    return names;
  }();

  leave_siblings();
  ASSERT_TRUE(Proyecto::nuevo("x").guardar(file));
  EXPECT_EQ(names_in(dir.path()), expected_names);

  // The first round removed the dead sibling, so it is put back for opening to have something to
  // clear.
  leave_siblings();
  ASSERT_TRUE(Proyecto::abrir(file));
  EXPECT_EQ(names_in(dir.path()), expected_names);
}

TEST_F(GuardarTest, IoFailuresNameTheSystemError) {
  // The folder is not created on the way: the save fails with ENOENT and leaves nothing behind.
  const auto saved = Proyecto::nuevo("x").guardar(dir.path() / "no-such-folder" / "p.dravo");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), ProyectoError{ProyectoError::Io{ENOENT}});
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// Root may write any file: the file and the save are an ordinary user's.
TEST_F(GuardarTest, AFileThatCannotBeWrittenInPlaceIsNotReplaced) {
  outside_tool::ScratchDir folder{fs::temp_directory_path()};
  const auto target = folder.write("p.dravo", old_bytes);
  ASSERT_EQ(::chmod(target.c_str(), 0444), 0);
  if (::geteuid() == 0) {
    // The saver owns the folder too, so it could rename a new file over the read-only one. The
    // refusal must therefore come from the file's own mode.
    ASSERT_EQ(::chown(folder.path().c_str(), NOBODY, NOBODY), 0);
    ASSERT_EQ(::chown(target.c_str(), NOBODY, NOBODY), 0);
  }
  const int code = in_child([&] {
    // An ordinary user runs the save as they are; only root has to step down first, since mode
    // 0444 would not stop root.
    if (::geteuid() == 0 && !become_nobody()) return 3;
    return save_outcome(Proyecto::nuevo("x").guardar(target), EACCES);
  });
  EXPECT_EQ(code, 1) << "0: saved, 1: the expected error, 2: another outcome";
  EXPECT_EQ(file_bytes(target), old_bytes);
  EXPECT_EQ(mode_of(target), 0444u);
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"p.dravo"});  // no temporary left
}

}  // namespace

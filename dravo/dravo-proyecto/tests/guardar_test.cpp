// Saving replaces the file whole or leaves it alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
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
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A project big enough that a small file-size limit cuts it.
Proyecto sizeable_project() {
  crypto::SeededRandom random(1);
  return fixture::full_project(random);
}

struct GuardarTest : ::testing::Test {
  outside_tool::ScratchDir dir{TEST_BINARY_DIR};
  fs::path file = dir.path() / "p.dravo";
  const Bytes old_bytes{'v', 'i', 'e', 'j', 'o'};

  void write_old(mode_t mode) {
    dir.write("p.dravo", old_bytes);
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
  }
  void expect_untouched(mode_t mode) {
    EXPECT_EQ(file_bytes(file), old_bytes);
    EXPECT_EQ(mode_of(file), mode);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.dravo"});  // no temporary left
  }
};

TEST_F(GuardarTest, ReplacesTheFileKeepingItsModeAndTheLinkToIt) {
  write_old(0640);
  fs::create_directory(dir.path() / "links");
  const auto link = dir.path() / "links" / "enlace.dravo";
  fs::create_symlink("../p.dravo", link);

  const auto p = sizeable_project();
  ASSERT_TRUE(p.guardar(link));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), "../p.dravo");
  EXPECT_EQ(mode_of(file), 0640u);
  EXPECT_EQ(Proyecto::abrir(file), p);
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"links", "p.dravo"}));
}

TEST_F(GuardarTest, ANewFileGetsTheUmasksMode) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ASSERT_TRUE(Proyecto::nuevo("x").guardar(file));
  EXPECT_EQ(mode_of(file), 0666u & ~mask);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"p.dravo"});
}

TEST_F(GuardarTest, ALoanPathThatIsNotUtf8FailsBeforeWriting) {
  write_old(0604);
  auto p = sizeable_project();
  auto doc = p.trabajo.begin()->second;
  doc.prestamos.push_back({"mala", std::string("ruta\xFF.dravo"), std::nullopt, {}});
  p.set_documento(fixture::id(0x01), doc);
  const auto saved = p.guardar(file);
  ASSERT_FALSE(saved);
  EXPECT_EQ(debug_string(saved.error()), R"(Codificacion("serializar archivo"))");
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
  expect_untouched(0640);
}

TEST_F(GuardarTest, IoFailuresNameTheSystemError) {
  const auto saved = Proyecto::nuevo("x").guardar(dir.path() / "no-such-folder" / "p.dravo");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), ProyectoError{ProyectoError::Io{ENOENT}});
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST_F(GuardarTest, AFileThatCannotBeWrittenInPlaceIsNotReplaced) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
  write_old(0444);
  const auto saved = Proyecto::nuevo("x").guardar(file);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), ProyectoError{ProyectoError::Io{EACCES}});
  expect_untouched(0444);
}

}  // namespace

/*
 * Checks that create_private_folders makes missing folders with mode 0700, leaves existing modes
 * alone and refuses a path through a file.
 */
#include "env/folders.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

TEST(PrivateFolders, MissingFoldersAreOwnerOnlyAndExistingOnesStayAsTheyAre) {
  const fs::path root = fs::temp_directory_path() / ("env-folders-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  // Mode 0750 differs from 0700, so a change to the existing folder would show.
  fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);

  EXPECT_FALSE(env::create_private_folders(root / "a" / "b"));
  EXPECT_EQ(mode_of(root / "a"), 0700u);
  EXPECT_EQ(mode_of(root / "a" / "b"), 0700u);
  EXPECT_EQ(mode_of(root), 0750u);
  EXPECT_FALSE(env::create_private_folders(root / "a" / "b"));  // again: nothing to do

  std::ofstream(root / "file") << "x";
  // stat on a path below a file fails with ENOTDIR, which is returned before any mkdir.
  EXPECT_EQ(env::create_private_folders(root / "file" / "c"), std::errc::not_a_directory);
  fs::remove_all(root);
}

}  // namespace

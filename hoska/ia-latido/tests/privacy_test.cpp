// The heartbeat folders belong to their user alone and are never reached
// through a link another user could have planted.

#include <gtest/gtest.h>
#include <unistd.h>

#include "ia_latido/latido.hpp"
#include "ia_latido/pulso.hpp"
#include "outside_tool/outside_tool.hpp"
#include "support.hpp"

namespace {

namespace fs = std::filesystem;
using latido_test::mode_of;
using latido_test::names_in;
using latido_test::put;
using latido_test::slurp;

TEST(Privacy, FallbackFolderIsMadePrivate) {
  outside_tool::ScratchDir tmp(TEST_BINARY_DIR);
  // With no runtime folder in the fake environment, raiz falls back to TMPDIR, here the scratch
  // folder.
  env::ScopedEnv scope(env::FakeEnv{{"TMPDIR", tmp.path().string()}, {"PELANDOR_APP", "vormo"}});
  const fs::path root = tmp.path() / ("pelandor-ia-" + std::to_string(::getuid()));
  // A fatal check, so that nothing is written if the root turns out to lie outside the scratch
  // folder.
  ASSERT_EQ(ia_latido::raiz(), root);

  // A umask of 0 strips no bits, so the modes seen below are the ones the code itself sets.
  const mode_t umask_before = ::umask(0);  // the modes must not depend on the umask
  auto latido = ia_latido::anunciar_auto("mock", "m");
  ASSERT_TRUE(latido.archivo_uso());
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "uso"), 0700u);
  EXPECT_EQ(mode_of(*latido.archivo_uso()), 0600u);
  // Closing creates ultimo and its file, so it has to happen while the umask is still 0.
  std::move(latido).ok();
  ::umask(umask_before);
  EXPECT_EQ(mode_of(root / "ultimo"), 0700u);
  EXPECT_EQ(mode_of(root / "ultimo" / "vormo"), 0600u);
}

// Folders of the same user that already exist with wider modes are narrowed to 0700 and then used,
// not refused.
TEST(Privacy, OwnFolderLeftOpenIsClosed) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path root = dir.path() / "pelandor-ia";
  fs::create_directories(root / "uso");
  // The modes are set explicitly because those from create_directories pass through the umask.
  fs::permissions(root, fs::perms(0755));
  fs::permissions(root / "uso", fs::perms(0777));
  auto latido = ia_latido::anunciar_en(root, "vormo", "mock", "m");
  EXPECT_TRUE(latido.archivo_uso());
  EXPECT_EQ(mode_of(root), 0700u);
  EXPECT_EQ(mode_of(root / "uso"), 0700u);
}

TEST(Privacy, LinkedFoldersAreNeitherWrittenNorRead) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(elsewhere);
  put(elsewhere / "victim", "not ours\n");

  const fs::path root = dir.path() / "root";
  fs::create_directories(root);
  fs::create_directory_symlink(elsewhere, root / "uso");
  fs::create_directory_symlink(elsewhere, root / "ultimo");
  // The app is named "victim" so that its outcome would land exactly on elsewhere/victim if the
  // ultimo link were followed.
  auto latido = ia_latido::anunciar_en(root, "victim", "mock", "m");
  // A failed announcement still returns a guard, just without a file, and closing it must be
  // harmless too.
  EXPECT_FALSE(latido.archivo_uso());
  std::move(latido).fallo("x");
  EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"victim"}));
  EXPECT_EQ(slurp(elsewhere / "victim"), "not ours\n");

  // The reader would delete the malformed "victim" if it followed the link.
  EXPECT_TRUE(ia_latido::leer_en(root).usos.empty());
  EXPECT_TRUE(fs::exists(elsewhere / "victim"));

  // Here the root itself is the link, where above it was a real folder with links inside.
  const fs::path linked_root = dir.path() / "linked-root";
  fs::create_directory_symlink(elsewhere, linked_root);
  EXPECT_FALSE(ia_latido::anunciar_en(linked_root, "a", "b", "c").archivo_uso());
  EXPECT_EQ(names_in(elsewhere), (std::vector<std::string>{"victim"}));
}

TEST(Privacy, LinkedFilesAreReplacedNotFollowed) {
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path target = dir.path() / "target";
  put(target, "keep\n");
  const fs::path root = dir.path() / "root";
  fs::create_directories(root / "ultimo");
  fs::create_directories(root / "uso");
  fs::create_symlink(target, root / "ultimo" / "vormo");
  // The name has the shape of a real in-use file, and process 1 exists, so the entry cannot be
  // dropped as left over from a dead process.
  fs::create_symlink(target, root / "uso" / "linked-1-1");

  std::move(ia_latido::anunciar_en(root, "vormo", "mock", "m")).ok();
  EXPECT_EQ(slurp(target), "keep\n");
  // The new file takes the place of the link. Writing through the link would have kept it and
  // overwritten the target.
  EXPECT_FALSE(fs::is_symlink(root / "ultimo" / "vormo"));
  // The default clock supplies the close time, so the line is compared up to that field.
  EXPECT_TRUE(slurp(root / "ultimo" / "vormo").starts_with("vormo\tok\t"));

  // A linked in-use entry cannot be read, so it is left alone.
  EXPECT_TRUE(ia_latido::leer_en(root).usos.empty());
  EXPECT_TRUE(fs::is_symlink(root / "uso" / "linked-1-1"));
  EXPECT_EQ(slurp(target), "keep\n");
}

TEST(Privacy, FolderOfAnotherUserIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another user";
  outside_tool::ScratchDir dir(TEST_BINARY_DIR);
  const fs::path root = dir.path() / "pelandor-ia-1000";
  // The line is well formed, so an empty result below can come from the folder's owner alone and
  // not from a parsing failure.
  put(root / "ultimo" / "vormo", "vormo\terr\t1\tmock\tm\t0\tplanted\n");
  // This changes the root folder and not its contents, so the owner of the root has to decide on
  // its own.
  ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0);

  EXPECT_FALSE(ia_latido::anunciar_en(root, "vormo", "mock", "m").archivo_uso());
  EXPECT_TRUE(ia_latido::leer_en(root).ultimos.empty());
  // Root could write here regardless of the mode, so the absence of uso shows a deliberate refusal
  // and not a failed mkdir.
  EXPECT_FALSE(fs::exists(root / "uso"));
}

}  // namespace

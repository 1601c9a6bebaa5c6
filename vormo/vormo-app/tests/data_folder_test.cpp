#include "vormo_app/data_folder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support.hpp"
#include "vormo_app/folder_lock.hpp"

namespace {

using namespace vormo_test;
using vormo_app::estado::vormo_dir;

TEST(DataFolder, MadeWithItsParentsInsideTheXdgDataFolder) {
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};
  const auto base = scratch.path() / "a" / "b";
  env::ScopedEnv scope(env::FakeEnv{{"XDG_DATA_HOME", base.string()}});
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

}  // namespace

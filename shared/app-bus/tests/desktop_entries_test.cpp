/*
 * Checks how desktop entry text becomes an AppEntry and how the folders holding such files are
 * searched. The parser tests hand text straight to detail::parse_desktop_file, while the discovery
 * tests write files into a Tree, point the environment at it and compare the ids found. An id
 * depends on the path below the applications folder and not on the content, so many files can
 * share one text. Folders are searched in order, and an id claimed in one is not taken again from
 * a later one.
 */
#include "app_bus/desktop_entries.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "desktop_file.hpp"
#include "support.hpp"

namespace {
using namespace app_bus;
namespace testing = app_bus::testing;

using testing::Tree;

// Supplies the group header and the Type without which a file is refused, so that a case states
// only the keys it is about.
std::string file_with(std::string_view lines) {
  return "[Desktop Entry]\nType=Application\n" + std::string(lines);
}

// std::get throws if the entry is launched in another way, which fails the test. The reference
// points into entry and must not outlive it.
const Launch::Exec& exec_of(const AppEntry& entry) {
  return std::get<Launch::Exec>(entry.launch.kind);
}

TEST(DesktopFile, CommandLineLosesFieldCodesAndKeepsQuotes) {
  struct Case {
    std::string exec;
    std::string program;
    std::vector<std::string> args;
  };
  // Words are split at white space alone; quotes do not group, so the quoted path gives two words
  // that keep their quote characters. A word that is just a field code, such as %U or %i, is
  // dropped, while a code inside a longer word, as in --open=%f, stays for the launch to fill in.
  const std::vector<Case> cases = {
      {"viewer %U", "viewer", {}},
      {"viewer --open=%f", "viewer", {"--open=%f"}},
      {"tool 100%%", "tool", {"100%%"}},  // read as "%" at the launch
      {"tool %% %i %c -x", "tool", {"%%", "-x"}},
      {"\"/opt/my app/bin\" %F", "\"/opt/my", {"app/bin\""}},
      {"a\u2003b", "a", {"b"}},  // Unicode white space splits too
  };
  for (const auto& c : cases) {
    const auto entry = detail::parse_desktop_file(file_with("Name=N\nExec=" + c.exec + "\n"), "n.desktop");
    ASSERT_TRUE(entry) << c.exec;
    EXPECT_EQ(exec_of(*entry).program, c.program) << c.exec;
    EXPECT_EQ(exec_of(*entry).args, c.args) << c.exec;
  }
}

TEST(DesktopFile, KeysAndGroupsFollowTheirRules) {
  // Repeated keys differ: Name keeps its first value, while Icon, Hidden and Exec take their last,
  // so Hidden=false undoes Hidden=true. NoDisplay=True does not hide the entry, because only the
  // lower-case word counts. Keys before the first group or inside the action group are ignored,
  // and a second [Desktop Entry] header resumes the entry, which is how Exec becomes viewer.
  const auto entry = detail::parse_desktop_file(
      "Name=Before\n"
      "[Desktop Entry]\n"
      "  Type = Application \r\n"
      "# Name=Comment\n"
      "Name[es]=Localizado\n"
      "Name=Primero\n"
      "Name=Segundo\n"
      "Icon=old\n"
      "Icon=/icons/v.png\n"
      "Exec=first\n"
      "NoDisplay=True\n"
      "Hidden=true\n"
      "Hidden=false\n"
      "MimeType=text/plain;;application/pdf;\n"
      "Categories=Utility;Development;\n"
      "[Desktop Action new]\n"
      "Exec=other\n"
      "MimeType=image/png\n"
      "[Desktop Entry]\n"
      "Exec=viewer\n"
      "no equals sign\n",
      "v.desktop");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->id, "v.desktop");
  EXPECT_EQ(entry->label, "Primero");
  EXPECT_EQ(entry->icon, "/icons/v.png");
  EXPECT_EQ(entry->category, "Desarrollo");
  EXPECT_EQ(entry->handles, (std::vector<std::string>{"text/plain", "application/pdf"}));
  EXPECT_EQ(exec_of(*entry).program, "viewer");
  EXPECT_TRUE(exec_of(*entry).args.empty());
}

TEST(DesktopFile, RejectedFiles) {
  const std::vector<std::string> rejected = {
      file_with("Name=N\nExec=x\nNoDisplay=true\n"),
      file_with("Name=N\nExec=x\nHidden=true\n"),
      "[Desktop Entry]\nName=N\nExec=x\n",             // no Type
      "[Desktop Entry]\nType=Link\nName=N\nExec=x\n",  // not an application
      file_with("Name[es]=N\nExec=x\n"),               // only a localised name
      file_with("Name=\nName=Foo\nExec=x\n"),          // the first, empty name stays
      file_with("Name=N\n"),                           // no command
      file_with("Name=N\nExec=%U %f\n"),               // nothing but field codes
      "Type=Application\nName=N\nExec=x\n",            // outside any group
  };
  for (const auto& text : rejected) EXPECT_FALSE(detail::parse_desktop_file(text, "x.desktop")) << text;
  // A missing Icon or Categories is no reason to refuse: the icon stays empty and the category
  // falls back to "Otro".
  const auto no_icon = detail::parse_desktop_file(file_with("Name=N\nExec=x\n"), "x.desktop");
  ASSERT_TRUE(no_icon);
  EXPECT_FALSE(no_icon->icon);
  EXPECT_EQ(no_icon->category, "Otro");
}

TEST(CategoriaPrimaria, TableOrderDecides) {
  // The order of the category table decides, not the order in the value: Development wins over
  // Utility although it comes second. Case is ignored, but blanks are not trimmed, so " Office"
  // matches nothing and gives "Otro".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Utility;Development;", "Desarrollo"},
      {"Utility;Development", "Desarrollo"},
      {"audiovideo", "Multimedia"},
      {"", "Otro"},
      {";;", "Otro"},
      {"Game;Education", "Educación"},
      {" Office", "Otro"},
      {"Settings;System", "Configuración"},
      {"GRAPHICS", "Gráficos"},
      {"Network;Science", "Internet"},
  };
  for (const auto& [value, category] : cases) EXPECT_EQ(categoria_primaria(value), category) << value;
}

// ---- the folders searched --------------------------------------------------

std::vector<std::string> ids_of(const std::vector<AppEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

const std::string APP = file_with("Name=App\nExec=app\n");

TEST(DesktopDiscovery, UserFolderShadowsTheSystemsEvenWhenHidden) {
  Tree tree;
  // The user's file is hidden yet still claims its id, so the system's viewer.desktop must not
  // show through.
  tree.desktop_file(tree.data_home(), "viewer.desktop", file_with("Name=Mine\nExec=mine\nNoDisplay=true\n"));
  tree.desktop_file(tree.data_dir(), "viewer.desktop", file_with("Name=System\nExec=system\n"));
  tree.desktop_file(tree.data_dir(), "other.desktop", file_with("Name=Other\nExec=other\n"));
  // A subfolder joins the id with a dash, giving sub-foo.desktop. The three files after it are
  // passed over: the extension has to match in lower case and needs a name before it.
  tree.desktop_file(tree.data_dir(), "sub/foo.desktop", APP);
  tree.desktop_file(tree.data_dir(), "readme.txt", APP);
  tree.desktop_file(tree.data_dir(), "upper.DESKTOP", APP);
  tree.desktop_file(tree.data_dir(), ".desktop", APP);

  auto ids = ids_of(discover_desktop_entries());
  // Directory iteration has no fixed order, so the ids are sorted before comparing.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"other.desktop", "sub-foo.desktop"}));
}

TEST(DesktopDiscovery, FoldersFromTheVariables) {
  Tree tree;
  tree.desktop_file(tree.root() / "home" / ".local/share", "home.desktop", APP);
  tree.desktop_file(tree.root() / "opt-share", "opt.desktop", APP);
  tree.desktop_file(tree.data_dir(), "default.desktop", APP);

  // A relative XDG_DATA_HOME is ignored for HOME; empty segments are skipped.
  tree.reset_env({{"XDG_DATA_HOME", "relative/data"},
                  {"HOME", (tree.root() / "home").string()},
                  {"XDG_DATA_DIRS", ":" + (tree.root() / "opt-share").string() + ":"}});
  // No sorting here: each folder holds one file, so the result shows the order of the folders, the
  // user's first. default.desktop is absent because the new XDG_DATA_DIRS does not name its
  // folder.
  EXPECT_EQ(ids_of(discover_desktop_entries()), (std::vector<std::string>{"home.desktop", "opt.desktop"}));
  EXPECT_EQ(detail::desktop_search_folders(),
            (std::vector<std::filesystem::path>{tree.root() / "home/.local/share/applications",
                                                tree.root() / "opt-share/applications"}));

  // With neither XDG_DATA_HOME nor HOME set there is no user folder, and the two system defaults
  // remain.
  env::FakeEnv none;
  env::ScopedEnv scope(none);
  EXPECT_EQ(detail::desktop_search_folders(),
            (std::vector<std::filesystem::path>{"/usr/local/share/applications", "/usr/share/applications"}));
}

TEST(DesktopDiscovery, LinkLoopsEndAndOnlyRegularFilesAreRead) {
  Tree tree;
  const auto apps = tree.data_home() / "applications";
  tree.desktop_file(tree.data_home(), "inner/a.desktop", APP);
  std::filesystem::create_directory_symlink(apps, apps / "inner" / "loop");
  std::filesystem::create_directory_symlink(apps / "inner", apps / "again");
  // Opening a pipe that has no writer would block, so the file type has to be checked before the
  // read.
  ASSERT_EQ(::mkfifo((apps / "pipe.desktop").c_str(), 0600), 0);
  std::filesystem::create_symlink(apps / "missing", apps / "dangling.desktop");

  // Each folder is entered once, whichever name reaches it first.
  const auto ids = ids_of(discover_desktop_entries());
  ASSERT_EQ(ids.size(), 1u);
  EXPECT_TRUE(ids[0] == "inner-a.desktop" || ids[0] == "again-a.desktop") << ids[0];
}

TEST(DesktopDiscovery, CollectKeepsIdsRelativeToItsBase) {
  Tree tree;
  tree.desktop_file(tree.data_dir(), "kde/sub/x.desktop", APP);
  // An id already in the set is treated as claimed by an earlier folder, so taken.desktop is
  // skipped.
  SeenIds seen{"kde-sub-taken.desktop"};
  tree.desktop_file(tree.data_dir(), "kde/sub/taken.desktop", APP);
  std::vector<AppEntry> out;
  const auto base = tree.data_dir() / "applications";
  // The walk starts at kde, but ids are built from base, hence the kde- prefix.
  collect_desktop_dir(base, base / "kde", seen, out);
  EXPECT_EQ(ids_of(out), (std::vector<std::string>{"kde-sub-x.desktop"}));
  EXPECT_TRUE(seen.contains("kde-sub-x.desktop"));
}

}  // namespace

/*
 * Checks the app files from text to folder: parsing an entry, writing it back, the built-in table,
 * seeding the apps folder and finding that folder. The parsing tests work on strings in memory,
 * while the seeding and folder tests use a Tree for their files and environment. The exact texts
 * expected here fix the file format, so a change to key order or spacing shows up as a failure.
 */
#include "app_bus/app_file.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support.hpp"

namespace {
using namespace app_bus;
namespace testing = app_bus::testing;

using testing::Tree;

// Opens no table, so the text added after it can still hold top-level keys such as handles before
// its [launch] header.
constexpr std::string_view HEAD = "id = \"x\"\nlabel = \"X\"\n";

std::optional<AppEntry> parse_with(std::string_view rest) {
  return parse_entry(std::string(HEAD) + std::string(rest));
}

// When launch names several ways to start, exec wins over action. Keys that the chosen kind does
// not use are dropped, and unknown keys and nested tables do no harm. An empty exec still counts
// as exec, and a missing grant differs from an empty one.
TEST(ParseEntry, ChoosesTheLaunchKind) {
  struct Case {
    std::string rest;
    Launch launch;
  };
  const std::vector<Case> cases = {
      {"[launch]\nexec = \"e\"\nargs = [\"-a\", \"%f\"]\naction = \"dropped\"\n",
       Launch::Exec{"e", {"-a", "%f"}}},
      {"launch = { action = \"abrir\", args = [\"ignored\"], grant = \"g\" }\n", Launch::Action{"abrir"}},
      {"[launch]\nwasm = \"H\"\n", Launch::Wasm{"H", std::nullopt}},
      {"[launch]\nwasm = \"H\"\ngrant = \"\"\n", Launch::Wasm{"H", ""}},
      {"[launch]\nexec = \"\"\nother = 5\n[launch.more]\nx = 1\n", Launch::Exec{"", {}}},
  };
  for (const auto& c : cases) {
    const auto entry = parse_with(c.rest);
    // ASSERT and not EXPECT, because the next line dereferences the entry.
    ASSERT_TRUE(entry) << c.rest;
    EXPECT_EQ(entry->launch, c.launch) << c.rest;
  }
}

TEST(ParseEntry, ReadsTheTopLevelKeysAndIgnoresOthers) {
  const auto entry = parse_entry(
      "id = \"dravo\"\nlabel = \"Dravo\"\nicon = \"\u2761\"\ncategory = \"Escritura\"\n"
      "handles = [\"application/x-dravo\", \"text/\"]\nversion = 3\n[extra]\nk = true\n"
      "[launch]\nexec = \"dravo\"\n");
  ASSERT_TRUE(entry);
  // version and the [extra] table leave no trace in the result, and compare equality covers each
  // remaining field at once.
  EXPECT_EQ(*entry, (AppEntry{"dravo",
                              "Dravo",
                              "\u2761",
                              "Escritura",
                              {"application/x-dravo", "text/"},
                              Launch::Exec{"dravo", {}}}));
  // Optional keys that are left out stay unset, and handles becomes an empty list.
  const auto bare = parse_with("[launch]\naction = \"a\"\n");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->icon);
  EXPECT_FALSE(bare->category);
  EXPECT_TRUE(bare->handles.empty());
}

TEST(ParseEntry, InvalidFiles) {
  // A known key of the wrong type rejects the whole file instead of being skipped, even an
  // optional one such as icon or one bad element in handles. The duplicate-key case works because
  // HEAD already sets id.
  const std::vector<std::string> invalid = {
      std::string(HEAD),                                 // no launch
      std::string(HEAD) + "[launch]\nargs = [\"a\"]\n",  // names no way to start
      std::string(HEAD) + "[launch]\ngrant = \"g\"\n",
      std::string(HEAD) + "launch = \"exec\"\n",                                 // launch not a table
      std::string(HEAD) + "handles = \"text/plain\"\n[launch]\nexec = \"e\"\n",  // a string, not a list
      std::string(HEAD) + "handles = [\"a\", 1]\n[launch]\nexec = \"e\"\n",
      std::string(HEAD) + "[launch]\nexec = 1\n",
      std::string(HEAD) + "[launch]\nexec = \"e\"\nargs = \"-a\"\n",
      "id = \"x\"\nlabel = 5\n[launch]\nexec = \"e\"\n",
      "label = \"X\"\n[launch]\nexec = \"e\"\n",                   // no id
      std::string(HEAD) + "id = \"y\"\n[launch]\nexec = \"e\"\n",  // duplicate key
      std::string(HEAD) + "[launch]\nexec = \"e\n",                // syntax
      std::string(HEAD) + "icon = [\"a\"]\n[launch]\nexec = \"e\"\n",
  };
  for (const auto& text : invalid) EXPECT_FALSE(parse_entry(text)) << text;
}

TEST(EntryToToml, WritesTheKeysInOrderAndReadsBack) {
  // The quote, backslash and tab are there to exercise escaping, and the characters outside ASCII
  // must be written as they are.
  const AppEntry exec{
      "v",   "Visor \"de\" texto\\", "\u25D0",
      "Red", {"text/", "image/png"}, Launch::Exec{"/opt/visor", {"--new", "%f", "tab\there"}}};
  const auto text = entry_to_toml(exec);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            "id = \"v\"\n"
            "label = \"Visor \\\"de\\\" texto\\\\\"\n"
            "icon = \"\u25D0\"\n"
            "category = \"Red\"\n"
            "handles = [\"text/\", \"image/png\"]\n"
            "\n[launch]\n"
            "exec = \"/opt/visor\"\n"
            "args = [\"--new\", \"%f\", \"tab\\there\"]\n");

  // Covers what could get lost on the way back: an empty label, a line break in a label, an empty
  // pattern, and a Wasm launch with and without a grant.
  const std::vector<AppEntry> entries = {
      exec,
      {"a", "", std::nullopt, std::nullopt, {}, Launch::Action{"abrir"}},
      {"w", "W", std::nullopt, "C", {}, Launch::Wasm{"H", "permiso"}},
      {"w2", "línea\nnueva", std::nullopt, std::nullopt, {""}, Launch::Wasm{"H", std::nullopt}},
  };
  for (const auto& entry : entries) {
    const auto written = entry_to_toml(entry);
    ASSERT_TRUE(written) << entry.id;
    // parse_entry returns an optional, and an empty one never equals an entry, so a failed parse
    // fails here too.
    EXPECT_EQ(parse_entry(*written), entry) << *written;
  }
  // Unset icon and category leave no line, but handles and args are written even when empty,
  // including args for an Action, which has none.
  EXPECT_EQ(*entry_to_toml(entries[1]),
            "id = \"a\"\nlabel = \"\"\nhandles = []\n\n[launch]\nargs = []\naction = \"abrir\"\n");
  EXPECT_EQ(*entry_to_toml(entries[2]),
            "id = \"w\"\nlabel = \"W\"\ncategory = \"C\"\nhandles = []\n\n[launch]\nargs = []\nwasm = \"H\"\n"
            "grant = \"permiso\"\n");
}

TEST(EntryToToml, RefusesTextThatIsNotUtf8) {
  // The byte FF cannot occur in UTF-8, so writing must give no text rather than a damaged file.
  const AppEntry entry{"x", "bad \xFF", std::nullopt, std::nullopt, {}, Launch::Action{"a"}};
  EXPECT_FALSE(entry_to_toml(entry));
}

TEST(DefaultEntries, TableKeepsItsConstraints) {
  const auto entries = default_entries();
  ASSERT_EQ(entries.size(), 34u);
  std::set<std::string> ids;
  std::set<std::string> categories;
  for (const auto& entry : entries) {
    // insert reports false for an id seen before, so this finds duplicates.
    EXPECT_TRUE(ids.insert(entry.id).second) << entry.id;
    // Ids may use lowercase letters and hyphens only.
    EXPECT_EQ(entry.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << entry.id;
    ASSERT_TRUE(entry.icon && entry.category);
    categories.insert(*entry.category);
    EXPECT_LE(entry.handles.size(), 4u);
    // std::get throws for another kind, so this also requires each default entry to be an Exec,
    // and one without arguments.
    EXPECT_EQ(std::get<Launch::Exec>(entry.launch.kind).args.size(), 0u);
    // Seeding writes values unescaped: they must need no escaping.
    for (const std::string& value : {entry.label, *entry.icon, *entry.category}) {
      EXPECT_EQ(value.find_first_of("\"\\\n\t"), std::string::npos) << value;
    }
    // Dereferences the written text directly: each default entry must be writable and come back
    // unchanged.
    EXPECT_EQ(parse_entry(*entry_to_toml(entry)), entry);
  }
  EXPECT_EQ(categories.size(), 4u);
}

TEST(SeedDefaultApps, WritesTenFilesIntoAnEmptyFolderOnce) {
  Tree tree;
  const auto first = seed_default_apps();
  ASSERT_TRUE(first) << first.error().message();
  // Seeding writes ten files, fewer than the 34 entries in the table.
  EXPECT_EQ(*first, 10u);
  // Seeded files are shorter than the output of entry_to_toml: there are no handles or args lines.
  EXPECT_EQ(testing::read_file(tree.apps() / "dravo.toml"),
            "id = \"dravo\"\nlabel = \"Dravo\"\nicon = \"\u2761\"\ncategory = \"Escritura\"\n\n[launch]\n"
            "exec = \"dravo\"\n");
  std::size_t files = 0;
  for (const auto& file : std::filesystem::directory_iterator(tree.apps())) {
    ++files;
    // Each seeded file must also be accepted by the parser, since its text is not made by
    // entry_to_toml.
    EXPECT_TRUE(parse_entry(testing::read_file(file.path()))) << file.path();
  }
  EXPECT_EQ(files, 10u);

  std::filesystem::remove(tree.apps() / "dravo.toml");
  // Nine files remain, so the folder counts as seeded and nothing is written: an app the user
  // deleted does not come back. Comparing with 0u also requires success, because an error never
  // equals a value.
  EXPECT_EQ(seed_default_apps(), 0u);
  EXPECT_FALSE(std::filesystem::exists(tree.apps() / "dravo.toml"));
}

// The file's name is enough to stop seeding; its content need not parse.
TEST(SeedDefaultApps, AnyTomlFileEvenInvalidStopsIt) {
  Tree tree;
  tree.app_file("broken.toml", "not toml at all [");
  EXPECT_EQ(seed_default_apps(), 0u);
  EXPECT_FALSE(std::filesystem::exists(tree.apps() / "vormo.toml"));
}

TEST(SeedDefaultApps, FolderThatCannotBeMadeIsTheError) {
  Tree tree;
  // A plain file where the parent folder belongs makes creating the apps folder fail, and that
  // must come back as an error and not as zero files.
  tree.write("config/pelandor", "a file where the folder should be");
  const auto result = seed_default_apps();
  ASSERT_FALSE(result);
  // Relative paths are refused for both variables, which leaves no apps folder at all. Seeding
  // then reports zero files, not an error.
  tree.reset_env({{"XDG_CONFIG_HOME", "relative"}, {"HOME", "relative"}});
  EXPECT_FALSE(apps_dir());
  EXPECT_EQ(seed_default_apps(), 0u);
}

TEST(AppsDir, FromTheConfigurationFolder) {
  Tree tree;
  // A relative XDG_CONFIG_HOME is passed over in favour of .config under HOME; below, an absolute
  // one is used directly and HOME is not needed.
  tree.reset_env({{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}});
  EXPECT_EQ(apps_dir(), std::filesystem::path("/h/.config/pelandor/apps"));
  tree.reset_env({{"XDG_CONFIG_HOME", "/c"}});
  EXPECT_EQ(apps_dir(), std::filesystem::path("/c/pelandor/apps"));
}

}  // namespace

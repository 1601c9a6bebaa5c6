/*
 * Checks how an app registry is built, ordered and queried. The first tests hand entries straight
 * to the constructor; the later ones write app and desktop files into a scratch tree and let the
 * discovery functions read them. The tree must be constructed before discovery runs, because its
 * constructor installs the fake environment that points the readers at it. Where messages matter,
 * stderr is captured around the call and its text compared.
 */
#include "app_bus/registry.hpp"

#include <gtest/gtest.h>

#include "app_bus/app_file.hpp"
#include "support.hpp"

namespace {
using namespace app_bus;
namespace testing = app_bus::testing;

using testing::Tree;

// `extra` goes before the [launch] header because TOML assigns keys after a header to that table.
// The arguments are pasted in unescaped, so quotes or backslashes in them would change the TOML.
std::string app_file(std::string_view id, std::string_view label, std::string_view extra = "") {
  return "id = \"" + std::string(id) + "\"\nlabel = \"" + std::string(label) + "\"\n" + std::string(extra) +
         "[launch]\nexec = \"" + std::string(id) + "\"\n";
}

// Carries no id: the registry uses the file name instead, as the lookup of "extra.desktop" shows.
std::string desktop(std::string_view name) {
  return "[Desktop Entry]\nType=Application\nName=" + std::string(name) + "\nExec=prog\n";
}

// Keeps registry order, so one comparison checks both which entries are present and how they are
// sorted.
std::vector<std::string> labels_of(const AppRegistry& registry) {
  std::vector<std::string> labels;
  for (const auto& entry : registry.entries()) labels.push_back(entry.label);
  return labels;
}

// The category defaults to nullopt, not to an empty string, because `in_category` tells the two
// apart.
AppEntry entry(std::string id, std::string label, std::vector<std::string> handles = {},
               std::optional<std::string> category = std::nullopt) {
  return {std::move(id),       std::move(label),   std::nullopt,
          std::move(category), std::move(handles), Launch::Action{"a"}};
}

TEST(AppRegistry, SortsLabelsByTheirBytes) {
  const AppRegistry registry({entry("1", "beta"), entry("2", "Alpha"), entry("3", "alpha"),
                              entry("4", "\u00C1rbol"), entry("5", "alph")});
  // Uppercase A (0x41) precedes lowercase a (0x61), a prefix precedes the longer label, and the
  // accented letter comes last because its UTF-8 form starts with 0xC3.
  EXPECT_EQ(labels_of(registry), (std::vector<std::string>{"Alpha", "alph", "alpha", "beta", "\u00C1rbol"}));
}

TEST(AppRegistry, LookupsInRegistryOrder) {
  const AppRegistry registry({entry("md", "B", {"text/markdown"}, "Oficina"),
                              entry("txt", "A", {"text/"}, ""), entry("word", "C", {"text"}),
                              entry("star", "D", {"text/*"}, "Oficina"), entry("md", "E")});
  // Joins id and label because two entries share the id "md"; the id alone would not show which
  // was found.
  auto ids = [](const std::vector<const AppEntry*>& found) {
    std::vector<std::string> out;
    for (const auto* e : found) out.push_back(e->id + e->label);
    return out;
  };
  EXPECT_EQ(ids(registry.handlers_for("text/markdown")), (std::vector<std::string>{"txtA", "mdB"}));
  EXPECT_EQ(ids(registry.in_category("Oficina")), (std::vector<std::string>{"mdB", "starD"}));
  EXPECT_EQ(ids(registry.in_category("")), (std::vector<std::string>{"txtA"}));  // absent never matches
  ASSERT_NE(registry.get("md"), nullptr);
  // With a repeated id the first entry in label order wins, B over E.
  EXPECT_EQ(registry.get("md")->label, "B");
  EXPECT_EQ(registry.get("MD"), nullptr);
}

TEST(Discover, ReadsOnlyTomlFilesAndReportsTheOthers) {
  Tree tree;
  tree.app_file("a.toml", app_file("a", "Beta"));
  tree.app_file("several.dots.toml", app_file("b", "Alpha"));
  tree.app_file("upper.TOML", app_file("c", "Upper"));
  tree.app_file(".toml", app_file("d", "Dot"));
  tree.app_file("sub/nested.toml", app_file("e", "Nested"));
  tree.app_file("no-launch.toml", "id = \"f\"\nlabel = \"F\"\n");
  tree.app_file("latin1.toml", "id = \"g\"\nlabel = \"\xE9\"\n[launch]\nexec = \"g\"\n");
  // A directory with a matching name is still tried, and yields a read error rather than being
  // skipped.
  std::filesystem::create_directory(tree.apps() / "folder.toml");

  ::testing::internal::CaptureStderr();
  const auto registry = AppRegistry::discover();
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(labels_of(registry), (std::vector<std::string>{"Alpha", "Beta"}));
  const std::string apps = tree.apps().string();
  EXPECT_NE(errors.find("app-bus: \"" + apps + "/no-launch.toml\" no declara una app válida\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("app-bus: no se pudo leer \"" + apps + "/folder.toml\": Is a directory\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(
      errors.find("app-bus: no se pudo leer \"" + apps + "/latin1.toml\": el texto no es UTF-8 válido\n"),
      std::string::npos)
      << errors;
  // Exactly three lines means the uppercase extension, the bare ".toml" and the nested file were
  // passed over silently.
  EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3);
}

TEST(Discover, PathsAreQuotedOnOneLine) {
  Tree tree;
  tree.app_file("odd \"name\"\\\n.toml", "garbage");
  ::testing::internal::CaptureStderr();
  (void)AppRegistry::discover();
  // The quotes, the backslash and the newline in the name come out as escapes, so one message
  // stays on one line.
  EXPECT_EQ(
      ::testing::internal::GetCapturedStderr(),
      "app-bus: \"" + tree.apps().string() + "/odd \\\"name\\\"\\\\\\n.toml\" no declara una app válida\n");
}

TEST(Discover, MissingFolderIsEmptyWithoutAMessage) {
  Tree tree;
  tree.desktop_file(tree.data_dir(), "d.desktop", desktop("Desk"));
  ::testing::internal::CaptureStderr();
  // The desktop file is there, yet plain `discover` ignores it; only the merged form picks it up.
  EXPECT_TRUE(AppRegistry::discover().entries().empty());
  EXPECT_EQ(labels_of(AppRegistry::discover_merged()), (std::vector<std::string>{"Desk"}));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(DiscoverMerged, DesktopEntriesNeverShadowALabelInAnyCase) {
  Tree tree;
  tree.app_file("v.toml", app_file("v", "Visor"));
  tree.app_file("v2.toml", app_file("v2", "Visor"));  // app files are not compared with each other
  tree.desktop_file(tree.data_home(), "visor.desktop", desktop("VISOR"));
  tree.desktop_file(tree.data_home(), "\u00C9.desktop", desktop("\u00C9clair"));
  // Differs from the previous label only in case, including the non-ASCII first letter. The entry
  // from the user's data folder is the one kept.
  tree.desktop_file(tree.data_dir(), "eclair.desktop", desktop("\u00E9CLAIR"));
  tree.desktop_file(tree.data_dir(), "visor2.desktop", desktop("Visor 2"));

  EXPECT_EQ(labels_of(AppRegistry::discover_merged()),
            (std::vector<std::string>{"Visor", "Visor", "Visor 2", "\u00C9clair"}));
}

TEST(WithDefaults, AppFilesOverlayTheBuiltInRowsById) {
  Tree tree;
  tree.app_file("dravo.toml",
                "id = \"dravo\"\nlabel = \"Mi Dravo\"\nhandles = [\"text/markdown\", \"text/x-nuevo\"]\n"
                "[launch]\nexec = \"mi-dravo\"\nargs = [\"%f\"]\n");
  tree.app_file("new.toml", app_file("nueva", "Nueva", "icon = \"N\"\n"));
  tree.desktop_file(tree.data_dir(), "vormo.desktop", desktop("vormo"));  // the built-in Vormo has it
  tree.desktop_file(tree.data_dir(), "extra.desktop", desktop("Extra"));

  const auto registry = AppRegistry::with_defaults();
  // The 34 built-in rows plus "nueva" and "extra.desktop"; "dravo" overlays its row instead of
  // adding one.
  EXPECT_EQ(registry.entries().size(), 34u + 2u);
  const AppEntry* dravo = registry.get("dravo");
  ASSERT_NE(dravo, nullptr);
  EXPECT_EQ(dravo->label, "Mi Dravo");
  // The file sets neither icon nor category, so both keep their built-in values.
  EXPECT_EQ(dravo->icon, "\u2761");
  EXPECT_EQ(dravo->category, "Escritura");
  // Handles are merged, not replaced: "application/x-dravo" is absent from the file but survives,
  // and no type appears twice.
  EXPECT_EQ(dravo->handles,
            (std::vector<std::string>{"application/x-dravo", "text/markdown", "text/x-nuevo"}));
  EXPECT_EQ(dravo->launch, (Launch{Launch::Exec{"mi-dravo", {"%f"}}}));
  ASSERT_NE(registry.get("nueva"), nullptr);
  EXPECT_EQ(registry.get("nueva")->icon, "N");
  EXPECT_NE(registry.get("extra.desktop"), nullptr);
  EXPECT_EQ(registry.get("vormo.desktop"), nullptr);
  // The overlay changed a label, so order must hold for the final labels, not the built-in ones.
  EXPECT_TRUE(std::is_sorted(registry.entries().begin(), registry.entries().end(),
                             [](const AppEntry& a, const AppEntry& b) { return a.label < b.label; }));
}

}  // namespace

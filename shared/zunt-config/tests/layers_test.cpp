/*
 * Checks where the configuration folder is looked for and how the files in it combine into one
 * record. The defaults lie at the bottom, then config.json, credenciales.json and context.json are
 * merged over them in that order, and the result is read into a ZuntConfig. The load tests lay out
 * files through a ConfigFolder first and load afterwards, since the outcome depends on what is on
 * disk at that moment; a DiagnosticLog must exist before the load whose events it is to catch. The
 * last test exercises the merge rule alone, without files.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support.hpp"
#include "zunt_config/config.hpp"
#include "zunt_config/json.hpp"

namespace {

using nlohmann::json;
using zunt_config::Layer;
using zunt_config::ZuntConfig;
using zunt_test::ConfigFolder;
using zunt_test::DiagnosticLog;

// A relative or empty XDG_CONFIG_HOME counts as unset, so "rel" with HOME=/h gives /h/.config/zunt
// and not rel/zunt. With no usable HOME either, there is no folder at all.
TEST(ConfigFolderPath, FromTheXdgVariableElseHome) {
  struct Case {
    env::FakeEnv env;
    // Empty when the environment yields no folder.
    std::optional<std::string> dir;
  };
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/x"}, {"HOME", "/h"}}, "/x/zunt"},
      {{{"XDG_CONFIG_HOME", "rel"}, {"HOME", "/h"}}, "/h/.config/zunt"},
      {{{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}}, "/h/.config/zunt"},
      {{{"HOME", "/h"}}, "/h/.config/zunt"},
      {{{"HOME", ""}}, std::nullopt},
      {{{"HOME", std::string("/h\xff", 3)}}, std::nullopt},  // not UTF-8: unset
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    env::ScopedEnv scope(c.env);
    auto dir = zunt_config::config_dir();
    EXPECT_EQ(dir ? std::optional(dir->string()) : std::nullopt, c.dir);
    if (c.dir) {
      EXPECT_EQ(zunt_config::user_config_path()->string(), *c.dir + "/config.json");
      EXPECT_EQ(zunt_config::context_config_path()->string(), *c.dir + "/context.json");
      EXPECT_EQ(zunt_config::credentials_path()->string(), *c.dir + "/credenciales.json");
      EXPECT_EQ(ZuntConfig::path_for(Layer::User), zunt_config::user_config_path());
      // The system layer has no file even when the folder is known.
      EXPECT_EQ(ZuntConfig::path_for(Layer::System), std::nullopt);
    } else {
      // Without a folder, load() still succeeds and hands back the defaults.
      EXPECT_EQ(ZuntConfig::path(), std::nullopt);
      EXPECT_EQ(ZuntConfig::load(), ZuntConfig{});
    }
  }
}

TEST(LayeredLoad, NoFilesGivesTheDefaults) {
  ConfigFolder folder;
  DiagnosticLog log;
  EXPECT_EQ(ZuntConfig::load(), ZuntConfig{});
  EXPECT_FALSE(std::filesystem::exists(folder.dir()));  // loading creates nothing
  EXPECT_TRUE(log.events().empty());
}

// Each file repeats a key of the one before, so the surviving letter tells who won: accent is "u"
// then "c", and theme_variant is "u", "c", then "x".
TEST(LayeredLoad, LaterLayersWin) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"u","accent":"u","theme_variant":"u","ai":{"llm":{"backend":"b"}}})");
  folder.write("credenciales.json", R"({"accent":"c","theme_variant":"c","ai":{"llm":{"api_key":"k"}}})");
  folder.write("context.json", R"({"theme_variant":"x"})");
  auto r = ZuntConfig::load();
  EXPECT_EQ(r.lang, "u");
  EXPECT_EQ(r.accent, "c");
  EXPECT_EQ(r.theme_variant, "x");
  // backend and api_key come from different files but share ai.llm; replacing that object whole
  // would lose the backend.
  EXPECT_EQ(r.ai.llm.backend, "b");
  EXPECT_EQ(r.ai.llm.api_key, "k");
}

TEST(LayeredLoad, ObjectsMergeKeyByKeyAndArraysReplace) {
  ConfigFolder folder;
  folder.write("config.json", R"({"modules":{"voz":false,"nuevo":true},"ai":{"ias":[{"nombre":"a"},{"nombre":"b"}]}})");
  folder.write("context.json", R"({"ai":{"ias":[]}})");
  auto r = ZuntConfig::load();
  EXPECT_FALSE(r.modules.at("voz"));
  EXPECT_TRUE(r.modules.at("nuevo"));
  EXPECT_TRUE(r.modules.at("welko"));  // default entries the layer does not name stay
  // The default entries plus those the layer adds.
  EXPECT_EQ(r.modules.size(), 7u);
  // An empty array is a value too: it wipes the two entries below it.
  EXPECT_TRUE(r.ai.ias.empty());

  folder.write("context.json", R"({"ai":{"ias":[{"nombre":"c"}]}})");
  // One entry, not three: arrays are never appended.
  ASSERT_EQ(ZuntConfig::load().ai.ias.size(), 1u);
}

// The record is all or nothing: the valid lang "en" is lost along with the bad values. A null does
// not mean "unset"; it overrides the default and then fails to convert.
TEST(LayeredLoad, AWronglyTypedValueAnywhereGivesTheWholeDefaultRecord) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"en","entrada":{"rueda_raton":"natural"}})");
  folder.write("context.json", R"({"accent":null})");
  EXPECT_EQ(ZuntConfig::load(), ZuntConfig{});
}

// Unlike a wrongly typed value, a file that cannot be read or parsed costs only its own layer: the
// context's lang still arrives.
TEST(LayeredLoad, AnUnreadableLayerIsSkippedWithOneEvent) {
  struct Case {
    const char* what;
    std::function<void(const ConfigFolder&)> make;
    const char* message;
  };
  const Case cases[] = {
      {"invalid JSON", [](auto& f) { f.write("config.json", R"({"lang":)"); }, "zunt-config: parse failed"},
      {"folder in place of the file",
       [](auto& f) { std::filesystem::create_directories(f.file("config.json")); }, "zunt-config: read failed"},
  };
  for (const auto& c : cases) {
    ConfigFolder folder;
    folder.write("context.json", R"({"lang":"ctx"})");
    c.make(folder);
    DiagnosticLog log;
    EXPECT_EQ(ZuntConfig::load().lang, "ctx") << c.what;
    auto events = log.events();
    // Must stop the test here, as events[0] is read next.
    ASSERT_EQ(events.size(), 1u) << c.what;
    EXPECT_EQ(events[0].message, c.message);
    EXPECT_EQ(events[0].target, "zunt_config");
    EXPECT_EQ(events[0].field("path"), "\"" + folder.file("config.json").string() + "\"");
    EXPECT_FALSE(events[0].field("error").empty());
  }
}

TEST(LayeredLoad, ALayerThatIsNotAnObjectReplacesEverythingBelow) {
  ConfigFolder folder;
  folder.write("config.json", R"(["dark"])");
  // An array is read by position: its one element lands in theme_variant, and fields it does not
  // reach keep their defaults.
  EXPECT_EQ(ZuntConfig::load().theme_variant, "dark");
  EXPECT_EQ(ZuntConfig::load().lang, "es-PE");
  folder.write("context.json", R"({"lang":"x"})");
  // The array stands in for the whole record; an object over it replaces it again whole.
  auto r = ZuntConfig::load();
  EXPECT_EQ(r.lang, "x");
  EXPECT_EQ(r.theme_variant, "aurora");
}

// The limit is exclusive: efectiva_hasta(layer) merges only what lies below that layer, so User
// gives the bare defaults. The credentials count as below Context, and nullopt sets no limit.
TEST(LayeredLoad, MergeLimits) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"u"})");
  folder.write("credenciales.json", R"({"accent":"c"})");
  folder.write("context.json", R"({"theme_variant":"x"})");
  const json defaults = zunt_config::to_json_value(ZuntConfig{});
  EXPECT_EQ(zunt_config::efectiva_hasta(Layer::System), defaults);
  EXPECT_EQ(zunt_config::efectiva_hasta(Layer::User), defaults);
  auto below_context = zunt_config::efectiva_hasta(Layer::Context);
  EXPECT_EQ(below_context["lang"], "u");
  EXPECT_EQ(below_context["accent"], "c");
  EXPECT_EQ(below_context["theme_variant"], "aurora");
  EXPECT_EQ(zunt_config::efectiva_hasta(std::nullopt)["theme_variant"], "x");
}

// load() goes through the merged JSON, where the last duplicate stands; load_layer reads the file
// strictly, returning nothing and reporting the key.
TEST(LayeredLoad, ADuplicateKeyIsTheLaterValueMergedButRefusedAlone) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"a","lang":"b"})");
  EXPECT_EQ(ZuntConfig::load().lang, "b");
  // Opened after load() so that the one event counted belongs to load_layer.
  DiagnosticLog log;
  EXPECT_EQ(ZuntConfig::load_layer(Layer::User), std::nullopt);
  ASSERT_EQ(log.events().size(), 1u);
  EXPECT_EQ(log.events()[0].message, "zunt-config: parse failed");
  EXPECT_EQ(log.events()[0].field("error"), "duplicate field `lang`");
}

TEST(LayeredLoad, OneLayerOnItsOwn) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"u"})");
  folder.write("credenciales.json", R"({"accent":"c"})");
  auto user = ZuntConfig::load_layer(Layer::User);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->lang, "u");
  EXPECT_EQ(user->accent, "miltor");  // no other layer takes part
  // No file on disk and no path for the layer give the same empty result.
  EXPECT_EQ(ZuntConfig::load_layer(Layer::Context), std::nullopt);
  EXPECT_EQ(ZuntConfig::load_layer(Layer::System), std::nullopt);
}

// Only two objects merge, recursively; in every other pairing the overlay replaces the base,
// whatever the types. A null is stored as a value and does not delete the key, while an empty
// object changes nothing.
TEST(MergeJson, Table) {
  struct Case {
    const char* base;
    const char* overlay;
    const char* merged;
  };
  const Case cases[] = {
      {R"({"a":{"b":1,"c":2}})", R"({"a":{"c":3,"d":4}})", R"({"a":{"b":1,"c":3,"d":4}})"},
      {R"({"a":1})", R"({"a":null})", R"({"a":null})"},
      {R"({"a":[1,2]})", R"({"a":[3]})", R"({"a":[3]})"},
      {R"({"a":{"b":1}})", R"({"a":5})", R"({"a":5})"},
      {R"({"a":5})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      {R"({"a":1})", R"({})", R"({"a":1})"},
  };
  for (const auto& c : cases) {
    json base = json::parse(c.base);
    // Merges in place: base holds the result afterwards.
    zunt_config::merge_json(base, json::parse(c.overlay));
    EXPECT_EQ(base, json::parse(c.merged)) << c.base << " + " << c.overlay;
  }
}

}  // namespace

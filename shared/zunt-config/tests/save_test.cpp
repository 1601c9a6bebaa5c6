#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <nlohmann/json.hpp>
#include <set>

#include "support.hpp"
#include "zunt_config/config.hpp"
#include "zunt_config/json.hpp"

namespace {

using nlohmann::json;
using zunt_config::ConfigError;
using zunt_config::Layer;
using zunt_config::ZuntConfig;
using zunt_test::ConfigFolder;

json parsed(const std::optional<std::string>& text) { return text ? json::parse(*text) : json(); }

template <class Variant>
bool holds(const std::expected<std::filesystem::path, ConfigError>& result) {
  return !result && std::holds_alternative<Variant>(result.error().value);
}

TEST(SparseSave, TheDefaultRecordWritesAnEmptyObjectAndNoCredentials) {
  ConfigFolder folder;
  folder.write("credenciales.json", R"({"ai":{"llm":{"api_key":"viejo"}}})");
  auto written = ZuntConfig{}.save();
  ASSERT_TRUE(written) << zunt_config::to_string(written.error());
  EXPECT_EQ(*written, folder.file("config.json"));
  EXPECT_EQ(folder.read("config.json"), "{}");
  EXPECT_FALSE(folder.exists("credenciales.json"));
  EXPECT_FALSE(folder.exists("config.json.tmp"));
}

TEST(SparseSave, OnlyWhatDiffersIsWrittenInThePrettyForm) {
  ConfigFolder folder;
  ZuntConfig r;
  r.lang = "en-US";
  r.cuota.historias = 3;
  ASSERT_TRUE(r.save());
  EXPECT_EQ(folder.read("config.json"), "{\n  \"cuota\": {\n    \"historias\": 3\n  },\n  \"lang\": \"en-US\"\n}");
  EXPECT_EQ(ZuntConfig::load(), r);
}

TEST(SparseSave, AnApiKeyGoesOnlyToTheCredentialsFileWithOwnerOnlyAccess) {
  ConfigFolder folder;
  ZuntConfig r;
  r.ai.llm.backend = "anthropic";
  r.ai.llm.api_key = "sk-secreto";
  ASSERT_TRUE(r.save());
  EXPECT_EQ(parsed(folder.read("config.json")), json::parse(R"({"ai":{"llm":{"backend":"anthropic"}}})"));
  EXPECT_EQ(parsed(folder.read("credenciales.json")), json::parse(R"({"ai":{"llm":{"api_key":"sk-secreto"}}})"));
  EXPECT_EQ(folder.mode("credenciales.json"), 0600u);
  EXPECT_EQ(ZuntConfig::load(), r);

  r.ai.llm.api_key.clear();  // clearing the only secret deletes the file
  ASSERT_TRUE(r.save());
  EXPECT_FALSE(folder.exists("credenciales.json"));
}

// A leftover temporary may be another writer's: it is neither reused (nor its permissions) nor
// removed, and a save leaves no temporary of its own behind.
TEST(SparseSave, ATemporaryOfAnotherWriterIsLeftAlone) {
  ConfigFolder folder;
  folder.write("credenciales.json.tmp", "viejo");
  ::chmod(folder.file("credenciales.json.tmp").c_str(), 0644);
  ZuntConfig r;
  r.ai.llm.api_key = "k";
  ASSERT_TRUE(r.save());
  EXPECT_EQ(folder.mode("credenciales.json"), 0600u);
  EXPECT_EQ(folder.read("credenciales.json.tmp"), "viejo");
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.dir()))
    names.insert(entry.path().filename());
  EXPECT_EQ(names, (std::set<std::string>{"config.json", "credenciales.json", "credenciales.json.tmp"}));
}

// Saving a loaded record writes back what the user layer holds, not what the context layer laid
// over it; only what the caller changed is new.
TEST(SparseSave, ValuesFromTheContextStayOutOfTheUserFiles) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"es-MX","por_ahi":1})");
  folder.write("credenciales.json", R"({"ai":{"llm":{"api_key":"mia"}}})");
  folder.write(
      "context.json",
      R"({"lang":"en-US","accent":"ctx","ai":{"llm":{"api_key":"del-contexto"},"por_rol":{"r":"x"}}})");
  ZuntConfig r = ZuntConfig::load();
  ASSERT_EQ(r.ai.llm.api_key, "del-contexto");
  r.theme_variant = "dark";
  ASSERT_TRUE(r.save());
  EXPECT_EQ(parsed(folder.read("config.json")),
            json::parse(R"({"lang":"es-MX","por_ahi":1,"theme_variant":"dark"})"));
  EXPECT_EQ(parsed(folder.read("credenciales.json")), json::parse(R"({"ai":{"llm":{"api_key":"mia"}}})"));

  r.ai.llm.api_key = "nueva";  // a change of the caller's own is saved
  r.accent = "propio";
  ASSERT_TRUE(r.save());
  EXPECT_EQ(parsed(folder.read("credenciales.json")), json::parse(R"({"ai":{"llm":{"api_key":"nueva"}}})"));
  EXPECT_EQ(parsed(folder.read("config.json"))["accent"], "propio");
}

// A record read from the user file alone never saw the credentials: saving it keeps the file
// byte for byte, and a secret it does hold is added to what the file holds.
TEST(SparseSave, ARecordOfTheUserLayerAloneLeavesTheCredentialsAlone) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"es-MX","ai":{"llm":{"backend":"anthropic"}}})");
  const std::string credentials =
      "{\n  \"ai\": {\"llm\": {\"api_key\": \"sk-mia\"}},\n  \"github\": {\"token\": \"gh\"}\n}";
  folder.write("credenciales.json", credentials);
  auto user = ZuntConfig::load_layer(Layer::User);
  ASSERT_TRUE(user);
  ASSERT_EQ(user->ai.llm.api_key, "");
  user->accent = "propio";
  ASSERT_TRUE(user->save());
  EXPECT_EQ(folder.read("credenciales.json"), credentials);
  EXPECT_EQ(parsed(folder.read("config.json")),
            json::parse(R"({"accent":"propio","lang":"es-MX","ai":{"llm":{"backend":"anthropic"}}})"));
  EXPECT_EQ(ZuntConfig::load().ai.llm.api_key, "sk-mia");

  user->ai.llm.api_key = "sk-nueva";
  ASSERT_TRUE(user->save());
  EXPECT_EQ(parsed(folder.read("credenciales.json")),
            json::parse(R"({"ai":{"llm":{"api_key":"sk-nueva"}},"github":{"token":"gh"}})"));
  EXPECT_EQ(folder.mode("credenciales.json"), 0600u);
  EXPECT_EQ(parsed(folder.read("config.json"))["ai"], json::parse(R"({"llm":{"backend":"anthropic"}})"));

  // Read with every layer, the key cleared is the user's choice: it goes.
  ZuntConfig whole = ZuntConfig::load();
  whole.ai.llm.api_key.clear();
  ASSERT_TRUE(whole.save());
  EXPECT_EQ(parsed(folder.read("credenciales.json")), json::parse(R"({"github":{"token":"gh"}})"));
}

// Another program writes the credentials file between a load() and the save of that record: the
// save removes a key only where the record held it when read and the caller removed it.
TEST(SparseSave, AKeyWrittenSinceTheLoadIsKept) {
  const std::string mia = R"({"ai":{"llm":{"api_key":"mia"}}})";
  const std::string otra = R"({"ai":{"llm":{"api_key":"otra"}}})";
  const std::string nueva = R"({"ai":{"llm":{"api_key":"nueva"}}})";
  struct Case {
    const char* what;
    std::optional<std::string> when_read;      // the credentials file at load(); none: missing
    std::optional<std::string> written_since;  // then; none: deleted
    std::optional<std::string> caller_key;     // the caller's own key; none: left as read
    std::optional<std::string> saved;          // the file after the save; none: missing
  };
  const Case cases[] = {
      {"none when read, one written since", std::nullopt, otra, std::nullopt, otra},
      {"read, rewritten since", mia, otra, std::nullopt, otra},
      {"read, cleared by the caller", mia, mia, "", std::nullopt},
      {"read, cleared by the caller, rewritten since", mia, otra, "", otra},
      {"read, changed by the caller, rewritten since", mia, otra, "nueva", nueva},
      {"none when read, set by the caller, another written since", std::nullopt, otra, "nueva", nueva},
      {"read, deleted since", mia, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ConfigFolder folder;
    folder.write("config.json", R"({"lang":"es-MX"})");
    if (c.when_read) folder.write("credenciales.json", *c.when_read);
    ZuntConfig r = ZuntConfig::load();
    if (c.written_since) {
      folder.write("credenciales.json", *c.written_since);
    } else {
      std::filesystem::remove(folder.file("credenciales.json"));
    }
    r.accent = "propio";
    if (c.caller_key) r.ai.llm.api_key = *c.caller_key;
    ASSERT_TRUE(r.save()) << c.what;
    const auto saved = folder.read("credenciales.json");
    EXPECT_EQ(saved.has_value(), c.saved.has_value()) << c.what;
    if (saved && c.saved) {
      EXPECT_EQ(parsed(saved), json::parse(*c.saved)) << c.what;
    }
    EXPECT_EQ(parsed(folder.read("config.json")), json::parse(R"({"accent":"propio","lang":"es-MX"})"))
        << c.what;
  }
}

// Saved back to its own file, a record of the context layer alone writes what it holds over the
// defaults: the defaults it took for keys the file does not name never cover the user's values.
TEST(SparseSave, ARecordOfTheContextLayerAloneDoesNotCoverTheUserLayer) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"es-MX","accent":"propio"})");
  folder.write("credenciales.json", R"({"ai":{"llm":{"api_key":"sk-mia"}}})");
  folder.write("context.json", R"({"theme_variant":"dark"})");
  auto context = ZuntConfig::load_layer(Layer::Context);
  ASSERT_TRUE(context);
  context->accent = "del-contexto";
  ASSERT_TRUE(context->save_to(Layer::Context));
  EXPECT_EQ(parsed(folder.read("context.json")),
            json::parse(R"({"accent":"del-contexto","theme_variant":"dark"})"));
  const ZuntConfig effective = ZuntConfig::load();
  EXPECT_EQ(effective.lang, "es-MX");
  EXPECT_EQ(effective.ai.llm.api_key, "sk-mia");
}

// config.json kept elsewhere (a dotfiles folder) and linked in: the link stays, its target
// gets the new contents.
TEST(SparseSave, ALinkedFileIsWrittenThroughItsLink) {
  ConfigFolder folder;
  const auto dotfiles = folder.root() / "dotfiles";
  std::filesystem::create_directories(dotfiles);
  std::filesystem::create_directories(folder.dir());
  std::ofstream(dotfiles / "config.json") << R"({"lang":"viejo"})";
  std::filesystem::create_symlink("../../dotfiles/config.json", folder.file("config.json"));
  std::filesystem::create_symlink(dotfiles / "credenciales.json",
                                  folder.file("credenciales.json"));  // dangling
  ZuntConfig r;
  r.lang = "nuevo";
  r.ai.llm.api_key = "k";
  ASSERT_TRUE(r.save()) << zunt_config::to_string(r.save().error());
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("config.json")));
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("credenciales.json")));
  EXPECT_EQ(parsed(folder.read("config.json")), json::parse(R"({"lang":"nuevo"})"));
  std::ifstream secrets(dotfiles / "credenciales.json");
  EXPECT_EQ(json::parse(secrets), json::parse(R"({"ai":{"llm":{"api_key":"k"}}})"));
  EXPECT_EQ(ZuntConfig::load(), r);
}

// The error names the file that failed: here the temporary, which cannot grow past the limit.
TEST(SparseSave, AFailedWriteNamesTheTemporary) {
  ConfigFolder folder;
  folder.write("config.json", "{}");
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tiny = before;
  tiny.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
  ZuntConfig r;
  r.lang = "en-US";
  auto result = r.save();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, old_handler);
  ASSERT_TRUE(holds<ConfigError::Io>(result));
  const std::string text = zunt_config::to_string(result.error());
  EXPECT_TRUE(text.starts_with("io: " + folder.file("config.json.tmp-").string())) << text;
  EXPECT_EQ(folder.read("config.json"), "{}");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.dir()), {}), 1);  // nothing left behind
}

// A file the reader would refuse to load is never written.
TEST(SparseSave, NothingLargerThanTheReaderAcceptsIsWritten) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"es-PE"})");
  ZuntConfig r;
  r.wallpaper_anim_path = std::string((8u << 20) + 16, 'x');
  auto result = r.save();
  ASSERT_TRUE(holds<ConfigError::Io>(result));
  EXPECT_TRUE(zunt_config::to_string(result.error())
                  .starts_with("io: " + folder.file("config.json").string() + ": "));
  EXPECT_EQ(folder.read("config.json"), R"({"lang":"es-PE"})");
}

TEST(SparseSave, SecretsLeftInALayerFileMakeItOwnerOnly) {
  ConfigFolder folder;
  ZuntConfig r;
  r.ai.ias = {{"otra", {"ollama", "", "en-un-array", "", ""}}};  // arrays are not searched
  ASSERT_TRUE(r.save());
  EXPECT_EQ(parsed(folder.read("config.json"))["ai"]["ias"][0]["api_key"], "en-un-array");
  EXPECT_FALSE(folder.exists("credenciales.json"));
  EXPECT_EQ(folder.mode("config.json"), 0600u);

  ZuntConfig context;
  context.ai.llm.api_key = "ctx";
  ASSERT_TRUE(context.save_to(Layer::Context));  // no extraction for the context layer
  EXPECT_EQ(parsed(folder.read("context.json")), json::parse(R"({"ai":{"llm":{"api_key":"ctx"}}})"));
  EXPECT_EQ(folder.mode("context.json"), 0600u);
}

TEST(SparseSave, TheContextLayerHoldsOnlyWhatDiffersFromTheLayersBelow) {
  ConfigFolder folder;
  folder.write("config.json", R"({"lang":"u"})");
  folder.write("context.json", R"({"lang":"u","accent":"viejo"})");
  ZuntConfig r;
  r.lang = "u";
  r.theme_variant = "dark";
  ASSERT_TRUE(r.save_to(Layer::Context));
  EXPECT_EQ(parsed(folder.read("context.json")), json::parse(R"({"theme_variant":"dark"})"));
  EXPECT_EQ(folder.read("config.json"), R"({"lang":"u"})");  // untouched
}

TEST(SparseSave, SavingWithoutAFileIsRefused) {
  ConfigFolder folder;
  EXPECT_TRUE(holds<ConfigError::NoConfigDir>(ZuntConfig{}.save_to(Layer::System)));
  EXPECT_FALSE(std::filesystem::exists(folder.dir()));
  env::ScopedEnv nowhere(env::FakeEnv{});
  auto result = ZuntConfig{}.save();
  ASSERT_TRUE(holds<ConfigError::NoConfigDir>(result));
  EXPECT_EQ(zunt_config::to_string(result.error()), "esta plataforma no tiene carpetas de proyecto por usuario");
}

TEST(SparseSave, AFileInPlaceOfTheFolderIsAnIoError) {
  ConfigFolder folder;
  std::filesystem::create_directories(folder.dir().parent_path());
  std::ofstream(folder.dir()) << "no soy carpeta";
  auto result = ZuntConfig{}.save();
  ASSERT_TRUE(holds<ConfigError::Io>(result));
  EXPECT_TRUE(zunt_config::to_string(result.error()).starts_with("io: "));
}

// Loading fell back to the defaults because of one wrongly typed value; saving that fallback
// must not replace the user's settings nor delete the credentials.
TEST(SparseSave, AFallbackRecordIsNotSavedOverTheFilesItCameFrom) {
  struct Case {
    const char* what;
    const char* file;
    const char* content;
  };
  const Case cases[] = {
      {"wrong kind in the user file", "config.json", R"({"lang":"en","welko_opacidad":300})"},
      {"null in the context file", "context.json", R"({"accent":null})"},
      {"user file not JSON", "config.json", R"({"lang":"en",)"},
      {"credentials not JSON", "credenciales.json", R"({"ai":)"},
  };
  for (const auto& c : cases) {
    ConfigFolder folder;
    folder.write("config.json", R"({"lang":"en"})");
    folder.write("credenciales.json", R"({"ai":{"llm":{"api_key":"k"}}})");
    folder.write(c.file, c.content);
    const auto before = std::make_tuple(folder.read("config.json"), folder.read("credenciales.json"),
                                        folder.read("context.json"));
    auto result = ZuntConfig::load().save();
    ASSERT_TRUE(holds<ConfigError::Unreadable>(result)) << c.what;
    EXPECT_EQ(std::get<ConfigError::Unreadable>(result.error().value).path, folder.file(c.file).string()) << c.what;
    EXPECT_EQ(before, std::make_tuple(folder.read("config.json"), folder.read("credenciales.json"),
                                      folder.read("context.json")))
        << c.what;
  }
}

TEST(SparseSave, KeysTheRecordDoesNotKnowAreKept) {
  ConfigFolder folder;
  folder.write("config.json",
               R"({"lang":"u","otra_herramienta":{"x":[1,2.5]},"cuota":{"futuro":true,"historias":2},)"
               R"("ai":{"llm":{"backend":"b","nuevo":1}},"modules":{"voz":false}})");
  folder.write("credenciales.json", R"({"github":{"token":"gh"},"ai":{"llm":{"api_key":"k"}}})");
  ZuntConfig r = ZuntConfig::load();
  r.lang = "v";
  r.cuota.historias = 0;
  r.ai.llm.api_key.clear();
  ASSERT_TRUE(r.save());
  EXPECT_EQ(parsed(folder.read("config.json")),
            json::parse(R"({"lang":"v","otra_herramienta":{"x":[1,2.5]},"cuota":{"futuro":true},)"
                        R"("ai":{"llm":{"backend":"b","nuevo":1}},"modules":{"voz":false}})"));
  EXPECT_EQ(parsed(folder.read("credenciales.json")), json::parse(R"({"github":{"token":"gh"}})"));
  EXPECT_EQ(folder.mode("credenciales.json"), 0600u);
}

TEST(SparseSave, ATextThatIsNotUtf8IsAJsonError) {
  ConfigFolder folder;
  ZuntConfig r;
  r.lang = "\xff";
  auto result = r.save();
  ASSERT_TRUE(holds<ConfigError::Json>(result));
  EXPECT_FALSE(folder.exists("config.json"));
  EXPECT_FALSE(folder.exists("config.json.tmp"));
}

TEST(DiffSparse, Table) {
  struct Case {
    const char* base;
    const char* full;
    const char* diff;
  };
  const Case cases[] = {
      {R"({"a":1,"b":{"c":1,"d":2}})", R"({"a":1,"b":{"c":1,"d":3}})", R"({"b":{"d":3}})"},
      {R"({"a":6})", R"({"a":6.0})", R"({"a":6.0})"},
      {R"({"a":6.0})", R"({"a":6})", R"({"a":6})"},
      {R"({"a":[1,{"b":2}]})", R"({"a":[1,{"b":2}]})", R"({})"},
      {R"({"a":[1,2]})", R"({"a":[2,1]})", R"({"a":[2,1]})"},
      {R"({"a":{"b":1}})", R"({"a":{}})", R"({})"},  // nothing to say: an empty object is left out
      {R"({})", R"({"a":{}})", R"({"a":{}})"},        // a key the base lacks is kept whole
      {R"({"a":"x"})", R"({"a":null})", R"({"a":null})"},
      {R"({"only":1})", R"({})", R"({})"},
  };
  for (const auto& c : cases) {
    auto diff = zunt_config::diff_sparse(json::parse(c.base), json::parse(c.full));
    EXPECT_EQ(diff.dump(), json::parse(c.diff).dump()) << c.base << " / " << c.full;
  }
  // Signed and unsigned integers of one value are equal.
  EXPECT_EQ(zunt_config::diff_sparse(json{{"a", 6}}, json{{"a", 6u}}), json::object());
}

TEST(ExtraerSecretos, MovesNamedKeysWholeAndLeavesArraysAlone) {
  json value = json::parse(
      R"({"ai":{"llm":{"api_key":"k","backend":"b"},"ias":[{"api_key":"x"}]},)"
      R"("svc":{"secret":{"a":1,"b":[2]}},"vacio":{},"password":"p","Token":"no"})");
  json secrets = zunt_config::extraer_secretos(value);
  EXPECT_EQ(secrets, json::parse(R"({"ai":{"llm":{"api_key":"k"}},"svc":{"secret":{"a":1,"b":[2]}},"password":"p"})"));
  EXPECT_EQ(value, json::parse(R"({"ai":{"llm":{"backend":"b"},"ias":[{"api_key":"x"}]},"Token":"no"})"));
  json scalar = 5;
  EXPECT_EQ(zunt_config::extraer_secretos(scalar), json::object());
}

}  // namespace

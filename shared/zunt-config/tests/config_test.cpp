/*
 * Checks the whole ZuntConfig record: its written form against a golden file, reading from objects
 * and positional arrays, and the small queries on top of it. Most reader behaviour sits in one
 * table that pairs a JSON text with either a predicate on the resulting record or a fragment of
 * the expected error. The round-trip test sends the same records through both the JSON value and
 * the text form, so the two paths have to agree.
 */
#include "zunt_config/config.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "outside_tool/outside_tool.hpp"
#include "zunt_config/json.hpp"

namespace {

using zunt_config::ZuntConfig;
using Check = std::function<bool(const ZuntConfig&)>;

// Binary mode keeps the bytes as they are for the exact comparison. A file that cannot be opened
// yields an empty string, so the failure shows up in the comparison and not here.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// `TEST_SOURCE_DIR` has to be defined as a string by the build, so that the fixture is found
// whatever the working directory is.
const std::string GOLDEN = std::string(TEST_SOURCE_DIR) + "/fixtures/default_config.json";

TEST(ConfigRecord, DefaultRecordIsWrittenAsTheGoldenFile) {
  EXPECT_EQ(ZuntConfig{}.to_json_text(), slurp(GOLDEN));
  auto value = zunt_config::to_json_value(ZuntConfig{});
  // Nineteen top-level fields; a new one changes this count, the golden file and the positional
  // cases below.
  EXPECT_EQ(value.size(), 19u);
  EXPECT_EQ(value["modules"].size(), 6u);
}

// An outside tool confirms the layout and key order, so the golden file is not merely a copy of
// what the writer produces. jq ends its output with a newline and the golden file has none, hence
// the one added here. The test needs jq to be runnable.
TEST(ConfigRecord, GoldenFileIsWhatJqWritesWithSortedKeys) {
  const auto sorted = outside_tool::run_tool({"jq", "-S", ".", GOLDEN});
  ASSERT_EQ(sorted.exit_code, 0) << sorted.error;
  EXPECT_EQ(sorted.out, slurp(GOLDEN) + "\n");
}

// A record with values that are easy to lose on the way: quotes and a non-ASCII letter in one
// text, UINT64_MAX, which a double could not hold exactly, repeated list entries, and padding
// spaces that must not be trimmed. The single-entry module map shows that reading replaces the
// default modules and does not merge into them.
ZuntConfig everything_changed() {
  ZuntConfig r;
  r.theme_variant = "qurt";
  r.accent = "";
  r.lang = "en-GB";
  r.timefmt_24h = false;
  r.confirmar_destructivas = false;
  r.modules = {{"extra", false}};
  r.dientes_outside = true;
  r.sidebar_docked = false;
  r.welko_opacidad = 255;
  r.wallpaper_provider = "ñandú \"citado\"";
  r.wallpaper_interval_hours = 0;
  r.wallpaper_kind = "k";
  r.wallpaper_anim_path = "/a/b";
  r.wallpaper_procedural = "p";
  r.ai.llm = {"anthropic", "m", "k", "e", "a"};
  r.ai.principal_nombre = "Jefa";
  r.ai.ias = {{"otra", {"ollama", "", "", "http://x", ""}}};
  r.ai.por_rol = {{"tejer", "otra"}};
  r.ai.por_app = {{"vormo", "Jefa"}};
  r.ai.semantic = {true, "/run/s", 384};
  r.ai.voz = {"a", "b", "c", true, true};
  r.cuota = {"/bin/c", UINT64_MAX};
  r.entrada = {"natural", " natural "};
  r.lumbra = {false, false};
  r.agente.perfil = "p";
  r.agente.root = true;
  r.agente.network = false;
  r.agente.escritorios = {3, 1, 3};
  r.agente.equipos = {"x", "x"};
  return r;
}

TEST(ConfigRecord, WritingThenReadingGivesTheRecordBack) {
  // The default record is included because values left out when writing must come back as the same
  // defaults.
  for (const ZuntConfig& record : {ZuntConfig{}, everything_changed()}) {
    auto value = zunt_config::from_json_value<ZuntConfig>(zunt_config::to_json_value(record));
    ASSERT_TRUE(value) << value.error().message;
    EXPECT_EQ(*value, record);
    auto text = ZuntConfig::from_json_text(record.to_json_text());
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, record);
  }
}

struct ReadCase {
  const char* what;
  std::string text;
  Check check;             // null: the read must fail
  const char* error = "";  // with a failure: a part of its text
};

// Keys missing from the text keep their defaults, so many rows only compare with a default record
// or look at the one field they set.
TEST(ConfigRecord, ReaderTable) {
  const ZuntConfig d;
  auto is_default = [d](const ZuntConfig& r) { return r == d; };
  // Integer rows sit at the edges of each width: 255 passes and 256 fails for u8, and 4294967296
  // is one past the u32 maximum. `6.0` and `6e0` are refused although their value is whole,
  // because the number is written as floating point. Duplicates are judged per object, so `perfil`
  // may appear at the top, where it is unknown, and again inside `agente`. Only JSON's own white
  // space may follow the value, which excludes a form feed. Deep nesting fails even under a key
  // that would be ignored.
  const ReadCase cases[] = {
      {"empty object", "{}", is_default},
      {"empty array", "[]", is_default},
      {"only lang", R"({"lang":"en-US"})", [](auto& r) { return r.lang == "en-US" && r.accent == "miltor"; }},
      {"unknown key with object", R"({"nuevo":{"a":[1,2]}})", is_default},
      {"unknown key with null", R"({"nuevo":null})", is_default},
      {"unknown key in sections", R"({"cuota":{"x":null},"entrada":{"y":{}},"lumbra":{"z":1}})", is_default},
      {"key case matters", R"({"Theme_variant":"dark"})", is_default},
      {"lumbra empty", R"({"lumbra":{}})", [](auto& r) { return r.lumbra.reactiva && r.lumbra.titila_idle; }},
      {"lumbra one flag", R"({"lumbra":{"reactiva":false}})",
       [](auto& r) { return !r.lumbra.reactiva && r.lumbra.titila_idle; }},
      {"modules empty", R"({"modules":{}})", [](auto& r) { return r.modules.empty(); }},
      {"modules one", R"({"modules":{"voz":false}})",
       [](auto& r) { return r.modules == zunt_config::ModuleMap{{"voz", false}}; }},
      {"u8 low", R"({"welko_opacidad":0})", [](auto& r) { return r.welko_opacidad == 0; }},
      {"u8 high", R"({"welko_opacidad":255})", [](auto& r) { return r.welko_opacidad == 255; }},
      {"u8 past", R"({"welko_opacidad":256})", nullptr, "u8"},
      {"u8 negative", R"({"welko_opacidad":-1})", nullptr, "integer `-1`"},
      {"u8 fraction", R"({"welko_opacidad":92.5})", nullptr, "floating point"},
      {"u32 zero", R"({"wallpaper_interval_hours":0})", [](auto& r) { return r.wallpaper_interval_hours == 0; }},
      {"u32 past", R"({"wallpaper_interval_hours":4294967296})", nullptr, "u32"},
      {"u32 as 6.0", R"({"wallpaper_interval_hours":6.0})", nullptr, "floating point"},
      {"u32 exponent", R"({"wallpaper_interval_hours":6e0})", nullptr, "floating point"},
      {"u64 max", R"({"cuota":{"historias":18446744073709551615}})",
       [](auto& r) { return r.cuota.historias == UINT64_MAX; }},
      {"u64 past", R"({"cuota":{"historias":18446744073709551616}})", nullptr, ""},
      {"null text", R"({"theme_variant":null})", nullptr, "invalid type: null"},
      {"string for boolean", R"({"timefmt_24h":"true"})", nullptr, "a boolean"},
      {"number in modules", R"({"modules":{"voz":1}})", nullptr, "a boolean"},
      {"modules not object", R"({"modules":[]})", nullptr, "a map"},
      {"one-element array", R"(["dark"])", [](auto& r) { return r.theme_variant == "dark" && r.lang == "es-PE"; }},
      {"twenty elements", R"(["a","b","c",true,true,{},false,true,1,"","1","","","",{},{},{},{},{},1])", nullptr,
       "invalid length 20, expected fewer elements in array"},
      {"positional entrada", R"({"entrada":["natural",""]})",
       [](auto& r) { return r.entrada.raton_natural() && !r.entrada.touchpad_natural(); }},
      {"section of wrong kind", R"({"cuota":"x"})", nullptr, "expected struct CuotaSettings"},
      {"top-level string", R"("x")", nullptr, "expected struct ZuntConfig"},
      {"top-level number", "1", nullptr, "expected struct ZuntConfig"},
      {"top-level boolean", "true", nullptr, "expected struct ZuntConfig"},
      {"top-level null", "null", nullptr, "expected struct ZuntConfig"},
      {"duplicate key", R"({"lang":"a","lang":"b"})", nullptr, "duplicate field `lang`"},
      {"same key in two objects", R"({"perfil":"x","agente":{"perfil":"y"}})",
       [](auto& r) { return r.agente.perfil == "y"; }},
      {"trailing white space", "{} \t\r\n", is_default},
      {"trailing form feed", "{}\f", nullptr, "parse error"},
      {"trailing value", "{} {}", nullptr, "parse error"},
      {"comment", "{} // no", nullptr, "parse error"},
      {"malformed", R"({"lang":)", nullptr, "parse error"},
      {"too deep", R"({"nuevo":)" + std::string(200, '[') + std::string(200, ']') + "}", nullptr, "nesting"},
  };
  for (const auto& c : cases) {
    auto record = ZuntConfig::from_json_text(c.text);
    if (c.check) {
      // The fatal check guards the dereference below, since a failed read holds no record. It also
      // ends the table at the first wrong outcome, whereas a failed predicate lets the later rows
      // run.
      ASSERT_TRUE(record) << c.what << ": " << record.error().message;
      EXPECT_TRUE(c.check(*record)) << c.what;
    } else {
      ASSERT_FALSE(record) << c.what;
      EXPECT_NE(record.error().message.find(c.error), std::string::npos) << c.what << ": " << record.error().message;
    }
  }
}

// Values are mostly distinct, so a field read from the wrong place tends to show. Sections nest in
// array form too, and a short one leaves the rest at their defaults: `[false]` sets `reactiva` and
// `titila_idle` stays true.
TEST(ConfigRecord, PositionalFormFillsEveryFieldInOrder) {
  auto r = ZuntConfig::from_json_text(
      R"(["t","a","l",false,false,{"m":true},true,false,7,"wp",8,"wk","wa","wpr",{},["c",9],["natural"],[false],["p"]])");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->theme_variant, "t");
  EXPECT_EQ(r->lang, "l");
  EXPECT_FALSE(r->confirmar_destructivas);
  EXPECT_EQ(r->modules.size(), 1u);
  EXPECT_TRUE(r->dientes_outside);
  EXPECT_EQ(r->welko_opacidad, 7);
  EXPECT_EQ(r->wallpaper_interval_hours, 8u);
  EXPECT_EQ(r->wallpaper_procedural, "wpr");
  EXPECT_EQ(r->cuota.historias, 9u);
  EXPECT_TRUE(r->entrada.raton_natural());
  EXPECT_FALSE(r->lumbra.reactiva);
  EXPECT_TRUE(r->lumbra.titila_idle);
  EXPECT_EQ(r->agente.perfil, "p");
}

TEST(ConfigRecord, NaturalScrollingTable) {
  struct Case {
    std::string word;
    bool natural;
  };
  // White space around the word is dropped by its Unicode meaning, not just for ASCII: the bytes
  // C2 A0 decode to (2 << 6) | 0x20 = 0xA0, a no-break space. The remaining word must match
  // exactly, case included. In the last row the malformed byte FF stops trimming at the front, so
  // the text never equals the word.
  const Case cases[] = {
      {"natural", true},
      {" natural\n", true},
      {"\t\v\f\rnatural ", true},
      {"\xc2\xa0natural\xe3\x80\x80", true},  // U+00A0 and U+3000
      {"\xe2\x80\xa8natural\xc2\x85", true},  // U+2028 and U+0085
      {"Natural", false},
      {"NATURAL", false},
      {"natural scroll", false},
      {"natural\xe2\x80\x8b", false},  // U+200B is not White_Space
      {"invertido", false},
      {"", false},
      {"\xff natural", false},
  };
  for (const auto& c : cases) {
    // Each word goes to one device while the other stays blank, so a mix-up between the two fields
    // would show.
    zunt_config::EntradaConfig mouse{c.word, ""};
    zunt_config::EntradaConfig touchpad{"", c.word};
    EXPECT_EQ(mouse.raton_natural(), c.natural) << c.word;
    EXPECT_FALSE(mouse.touchpad_natural()) << c.word;
    EXPECT_EQ(touchpad.touchpad_natural(), c.natural) << c.word;
  }
  EXPECT_FALSE(ZuntConfig{}.entrada.raton_natural());
  EXPECT_FALSE(ZuntConfig{}.entrada.touchpad_natural());
}

// A module without an entry counts as on, so its first toggle has to store `false`; storing `true`
// would leave it unchanged.
TEST(ConfigRecord, AbsentModuleCountsAsOnAndTogglesOff) {
  ZuntConfig r;
  EXPECT_TRUE(r.module_enabled("desconocido"));
  r.toggle_module("desconocido");
  EXPECT_FALSE(r.module_enabled("desconocido"));
  r.toggle_module("desconocido");
  EXPECT_TRUE(r.module_enabled("desconocido"));
  r.toggle_module("voz");
  EXPECT_FALSE(r.module_enabled("voz"));
}

// Letter case is ignored and the canonical spelling is returned, but the whole name must match: a
// trailing space is not trimmed and an accented letter does not count as its plain form.
TEST(ConfigRecord, CanonicalThemeNames) {
  EXPECT_EQ(zunt_config::canonical_theme_name("dark"), "Dark");
  EXPECT_EQ(zunt_config::canonical_theme_name("DaRK"), "Dark");
  EXPECT_EQ(zunt_config::canonical_theme_name("QURT"), "Qurt");
  EXPECT_EQ(zunt_config::canonical_theme_name("dark "), std::nullopt);
  EXPECT_EQ(zunt_config::canonical_theme_name(""), std::nullopt);
  EXPECT_EQ(zunt_config::canonical_theme_name("dárk"), std::nullopt);
}

}  // namespace

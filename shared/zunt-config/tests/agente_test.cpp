/*
 * Checks how an AgenteSettings section is written to JSON and read back: which keys a default
 * value writes, how optional switches differ from plain fields, and which inputs the reader
 * refuses. Raw text goes in through one small helper, while the writer tests build a value in
 * memory and inspect or re-read the result. The tests share no state.
 */
#include "zunt_config/agente.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "zunt_config/json.hpp"

namespace {

using zunt_config::AgenteSettings;

// A refused input comes back as the error side of the result, so tests that dereference it
// directly rely on the text being accepted.
std::expected<AgenteSettings, zunt_config::ReadError> read(const std::string& text) {
  return zunt_config::from_json_text<AgenteSettings>(text);
}

TEST(AgenteSettings, DefaultWritesTheEightAlwaysWrittenKeys) {
  auto value = zunt_config::to_json_value(AgenteSettings{});
  std::vector<std::string> keys;
  for (const auto& [key, _] : value.items()) keys.push_back(key);
  // Alphabetical, not positional, order: `perfil` is first in the array form but fifth here. A new
  // always-written key belongs at its sorted place.
  EXPECT_EQ(keys, (std::vector<std::string>{"autoridades", "concedido_en", "concesion_path", "exigir_firma", "perfil",
                                            "revocado", "sesion", "vencimiento"}));
  EXPECT_EQ(*read("{}"), AgenteSettings{});
  EXPECT_EQ(*read("[]"), AgenteSettings{});
}

TEST(AgenteSettings, SwitchesHaveThreeStates) {
  // Null and an absent key both mean unset, while `false` is a choice of its own and must survive
  // being written.
  EXPECT_EQ(read(R"({"observe":null})")->observe, std::nullopt);
  EXPECT_EQ(read(R"({})")->observe, std::nullopt);
  auto off = read(R"({"observe":false})");
  EXPECT_EQ(off->observe, false);
  EXPECT_EQ(zunt_config::to_json_value(*off)["observe"], false);

  AgenteSettings s;
  s.root = true;
  auto value = zunt_config::to_json_value(s);
  EXPECT_EQ(value["root"], true);
  EXPECT_FALSE(value.contains("network"));
  EXPECT_FALSE(read(R"({"observe":"si"})"));
}

TEST(AgenteSettings, ReaderTable) {
  struct Case {
    std::string text;
    bool ok;
  };
  // The integer pair straddles 2^64: 18446744073709551615 is the largest accepted value. The last
  // two rows straddle the array form's length, 21 elements against 22.
  const Case cases[] = {
      {R"({"escritorios":[3,1,3]})", true},
      {R"({"escritorios":[-1]})", false},
      {R"({"escritorios":[1.5]})", false},
      {R"({"concedido_en":18446744073709551615})", true},
      {R"({"concedido_en":18446744073709551616})", false},
      {R"({"autoridades":["a",1]})", false},
      {R"({"perfil":null})", false},
      {R"({"revocado":null})", false},
      {R"({"perfil":"a","perfil":"b"})", false},
      {R"("x")", false},
      {R"(["",null,null,null,null,null,null,null,null,"","",0,false,false,[],"",[],[],[],[],[]])", true},
      {R"(["",null,null,null,null,null,null,null,null,"","",0,false,false,[],"",[],[],[],[],[],"x"])", false},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text).has_value(), c.ok) << c.text;

  auto list = read(R"({"escritorios":[3,1,3]})");
  EXPECT_EQ(list->escritorios, (std::vector<std::uint64_t>{3, 1, 3}));
  EXPECT_EQ(zunt_config::to_json_value(*list)["escritorios"], nlohmann::json::parse("[3,1,3]"));
  EXPECT_EQ(read(R"({"concedido_en":18446744073709551615})")->concedido_en, UINT64_MAX);
  auto duplicate = read(R"({"perfil":"a","perfil":"b"})");
  EXPECT_EQ(duplicate.error().message, "duplicate field `perfil`");
  auto too_long = read(R"(["",null,null,null,null,null,null,null,null,"","",0,false,false,[],"",[],[],[],[],[],"x"])");
  EXPECT_EQ(too_long.error().message, "invalid length 22, expected fewer elements in array");
}

TEST(AgenteSettings, PositionalAndUnknownKeys) {
  auto positional = read(R"(["ops"])");
  ASSERT_TRUE(positional);
  AgenteSettings expected;
  expected.perfil = "ops";
  EXPECT_EQ(*positional, expected);
  EXPECT_EQ(read(R"(["",null,true])")->compositor, true);
  // Keys match by exact case, so `Perfil` is an unknown key and is ignored.
  EXPECT_EQ(read(R"({"Perfil":"x"})")->perfil, "");
}

TEST(AgenteSettings, WritingThenReadingGivesTheSectionBack) {
  AgenteSettings s;
  s.perfil = "p";
  s.observe = false;
  s.deploy = true;
  // Text that is no date must come back unchanged, and so must the repeated entry in
  // `autoridades`.
  s.vencimiento = "2027-01-01 no es fecha";
  s.concedido_en = 42;
  s.revocado = true;
  s.autoridades = {"a", "a"};
  s.escritorios = {0, UINT64_MAX};
  s.deploy_destinos = {"d"};
  auto back = zunt_config::from_json_value<AgenteSettings>(zunt_config::to_json_value(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

}  // namespace

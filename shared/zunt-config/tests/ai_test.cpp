/*
 * Exercises the list of AI services around a principal one: naming, copying, removing, renaming,
 * promoting and choosing entries, then their JSON form. The principal's settings live in `llm` and
 * the others in `ias`, while `por_rol` and `por_app` refer to them by name. Because of that, the
 * edits are checked for their effect on those references as well as on the list.
 */
#include "zunt_config/ai.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "zunt_config/json.hpp"

namespace {

using zunt_config::AiConfig;
using zunt_config::LlmSettings;
using Names = std::vector<std::string>;

// The first free name has no number and the next one gets 2. With "IA", "IA 2" and "IA 3" taken, a
// blank request falls back to the same series and gives "IA 4"; a usable request is only trimmed.
TEST(AiConfig, FreeNamesCountFromTwo) {
  AiConfig ai;
  EXPECT_EQ(ai.nombres(), Names{"principal"});
  EXPECT_EQ(ai.agregar_ia(), "IA");
  EXPECT_EQ(ai.agregar_ia(), "IA 2");
  EXPECT_EQ(ai.agregar_ia(), "IA 3");
  EXPECT_EQ(ai.nombre_ia_unico("  "), "IA 4");
  EXPECT_EQ(ai.nombre_ia_unico(" nueva "), "nueva");

  AiConfig named;
  // The principal's own name counts as taken too, so numbering starts at 2 although `ias` is
  // empty.
  named.principal_nombre = "IA";
  EXPECT_EQ(named.agregar_ia(), "IA 2");
}

TEST(AiConfig, DuplicatingThePrincipalCopiesItsSettings) {
  AiConfig ai;
  ai.llm.model = "m";
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia");
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia 2");
  EXPECT_EQ(ai.por_nombre("principal copia")->model, "m");
  EXPECT_EQ(ai.duplicar_ia("nadie"), std::nullopt);
}

// Choices naming the removed entry go with it, while those naming the principal stay. The
// principal itself cannot be removed.
TEST(AiConfig, RemovingAnEntryDropsTheChoicesNamingIt) {
  AiConfig ai;
  ai.ias = {{"otra", {"b", "", "", "", ""}}};
  ai.por_rol = {{"tejer", "otra"}, {"resumir", "principal"}};
  ai.por_app = {{"vormo", "otra"}};
  EXPECT_FALSE(ai.eliminar_ia("principal"));
  EXPECT_FALSE(ai.eliminar_ia("nadie"));
  EXPECT_TRUE(ai.eliminar_ia("otra"));
  EXPECT_TRUE(ai.ias.empty());
  EXPECT_EQ(ai.por_rol, (zunt_config::TextMap{{"resumir", "principal"}}));
  EXPECT_TRUE(ai.por_app.empty());
  // Comparing addresses proves that the fallback is the principal's own object and not an equal
  // copy.
  EXPECT_EQ(&ai.resolve("tejer", "vormo"), &ai.llm);
}

TEST(AiConfig, RenamingRefusesTakenAndBlankNames) {
  AiConfig ai;
  ai.ias = {{"a", {}}, {"b", {}}};
  ai.por_rol = {{"r", "principal"}};
  EXPECT_FALSE(ai.renombrar_ia("a", "  "));
  EXPECT_FALSE(ai.renombrar_ia("a", "principal"));
  EXPECT_FALSE(ai.renombrar_ia("a", "b"));
  EXPECT_FALSE(ai.renombrar_ia("nadie", "c"));
  EXPECT_TRUE(ai.renombrar_ia("a", " a "));  // its own name, trimmed
  EXPECT_EQ(ai.ias[0].nombre, "a");
  // With `principal_nombre` blank the entry still answers to "principal", and the role that used
  // that word must follow the rename.
  EXPECT_TRUE(ai.renombrar_ia("principal", " Jefa "));  // blank principal_nombre
  EXPECT_EQ(ai.principal_nombre, "Jefa");
  EXPECT_EQ(ai.por_rol.at("r"), "Jefa");
}

TEST(AiConfig, SettingAFieldAcceptsOnlyTheFourServiceFields) {
  AiConfig ai;
  ai.ias = {{"otra", {}}};
  EXPECT_TRUE(ai.set_ia_campo("otra", "model", " m "));
  EXPECT_EQ(ai.ias[0].settings.model, " m ");  // stored as given
  EXPECT_TRUE(ai.set_ia_campo("principal", "api_key", "k"));
  EXPECT_EQ(ai.llm.api_key, "k");
  // `alcance` is part of the settings but cannot be set this way, and a name has to go through
  // renaming.
  EXPECT_FALSE(ai.set_ia_campo("otra", "alcance", "x"));
  EXPECT_FALSE(ai.set_ia_campo("otra", "nombre", "x"));
  EXPECT_FALSE(ai.set_ia_campo("nadie", "model", "x"));
}

// Promotion swaps in place: "b" leaves slot 1 of `ias` and the old principal takes that slot, so
// the names read b, a, principal. Promoting "principal" swaps the same slot again, which is why
// the list order is restored exactly.
TEST(AiConfig, PromotingAndPromotingBackRestoresTheList) {
  AiConfig ai;
  ai.llm.backend = "uno";
  ai.ias = {{"a", {"dos", "", "", "", ""}}, {"b", {"tres", "", "", "", ""}}};
  const AiConfig before = ai;
  EXPECT_FALSE(ai.hacer_principal("principal"));
  EXPECT_FALSE(ai.hacer_principal("nadie"));
  ASSERT_TRUE(ai.hacer_principal("b"));
  EXPECT_EQ(ai.principal_nombre, "b");
  EXPECT_EQ(ai.llm.backend, "tres");
  EXPECT_EQ(ai.nombres(), (Names{"b", "a", "principal"}));
  ASSERT_TRUE(ai.hacer_principal("principal"));
  EXPECT_EQ(ai.ias, before.ias);
  EXPECT_EQ(ai.llm, before.llm);
  EXPECT_EQ(ai.principal_nombre, "principal");  // a blank name comes back spelled out
}

// An application's choice beats the role's even when it names a missing entry: "roto" points to
// "falta", so the result is the principal and not the role's "rol". Only an application without a
// choice, such as "otra", lets the role decide.
TEST(AiConfig, ResolvePrefersTheApplicationEvenWhenItNamesNothing) {
  AiConfig ai;
  ai.ias = {{"rol", {"r", "", "", "", ""}}, {"app", {"a", "", "", "", ""}}};
  ai.por_rol = {{"tejer", "rol"}, {"vacio", "  "}};
  ai.por_app = {{"vormo", "app"}, {"roto", "falta"}};
  EXPECT_EQ(ai.resolve("tejer", "vormo").backend, "a");
  EXPECT_EQ(ai.resolve("tejer", std::nullopt).backend, "r");
  EXPECT_EQ(ai.resolve("tejer", "otra").backend, "r");
  EXPECT_EQ(&ai.resolve("tejer", "roto"), &ai.llm);
  EXPECT_EQ(&ai.resolve("vacio", std::nullopt), &ai.llm);
  EXPECT_EQ(&ai.resolve(std::nullopt, std::nullopt), &ai.llm);
}

TEST(AiConfig, SmallHelpers) {
  EXPECT_FALSE((LlmSettings{" \t", "", "", "", ""}.is_set()));
  EXPECT_TRUE((LlmSettings{" x", "", "", "", ""}.is_set()));
  zunt_config::VozSettings voz;
  EXPECT_EQ(voz.effective_llamado(), "welko");
  voz.llamado = " hola ";
  EXPECT_EQ(voz.effective_llamado(), "hola");
}

TEST(AiConfig, EmptyListsAndMapsAreNotWritten) {
  AiConfig ai;
  auto value = zunt_config::to_json_value(ai);
  EXPECT_FALSE(value.contains("ias"));
  EXPECT_FALSE(value.contains("por_rol"));
  EXPECT_FALSE(value.contains("por_app"));
  ai.ias = {{"x", {"b", "", "k", "", ""}}};
  value = zunt_config::to_json_value(ai);
  // The settings sit beside `nombre` in one flat object, and empty strings inside an entry are
  // still written.
  EXPECT_EQ(value["ias"][0], nlohmann::json::parse(
                                 R"({"nombre":"x","backend":"b","model":"","api_key":"k","endpoint":"","alcance":""})"));
}

// Entries of `ias` refuse the array form that the enclosing record and `llm` accept. An unknown
// key inside an entry is ignored.
TEST(AiConfig, EntriesMustBeObjects) {
  auto ok = zunt_config::from_json_text<AiConfig>(R"({"ias":[{"nombre":"x","model":"m","otro":1}]})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(ok->ias[0].settings.model, "m");
  auto bad = zunt_config::from_json_text<AiConfig>(R"({"ias":[["x"]]})");
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("struct NamedLlm"), std::string::npos);
  auto positional = zunt_config::from_json_text<AiConfig>(R"([["b","m"],"Jefa"])");
  ASSERT_TRUE(positional) << positional.error().message;
  EXPECT_EQ(positional->llm.model, "m");
  EXPECT_EQ(positional->principal_nombre, "Jefa");
  EXPECT_FALSE(zunt_config::from_json_text<AiConfig>(R"({"semantic":{"dim":-1}})"));
}

}  // namespace

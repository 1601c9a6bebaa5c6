/*
 * Checks which client a selection ends in and what that client then sends. The table tests install
 * a fake environment, and for del_sistema also a config.json in a scratch folder, then compare the
 * short text that `chosen` makes of the result. The remaining tests go further: they inspect the
 * concrete client, or make a call against a fake HTTP server or a fake program and look at what
 * arrived. The environment has to be in place before the selection, because that is when the
 * variables are read.
 */
#include "dravo_llm/seleccion.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "dravo_llm/observado.hpp"
#include "dravo_llm_openai_compatible/openai_compatible_client.hpp"
#include "env/env.hpp"
#include "fake_http/fake_server.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

namespace fs = std::filesystem;
using dravo_llm::BackendKind;
using dravo_llm::BuildError;
using dravo_llm::LlmConfig;
using dravo_llm::Observado;
using dravo_llm_core::ChatRequest;
using fake_http::FakeServer;
using fake_http::Reply;
using Vars = std::vector<std::pair<std::string, std::string>>;

// What a selection gave: the observed name, the application and the model
// id, or the build error's text.
std::string chosen(const std::expected<dravo_llm::SharedClient, BuildError>& client) {
  if (!client) return to_string(client.error());
  // The cast gives null for a client that was not wrapped, such as one from build_client, and the
  // text returned then matches no expected value.
  const auto* observed = dynamic_cast<const Observado*>(client->get());
  if (observed == nullptr) return "not observed";
  return observed->backend() + " " + observed->app() + " " + std::string(observed->model_id());
}

// Heartbeat files and the configuration go to scratch folders; each case adds
// its own variables to those two.
class SeleccionTest : public ::testing::Test {
 protected:
  outside_tool::ScratchDir scratch{TEST_BINARY_DIR};

  // PELANDOR_APP is why cases that name no application expect "notas". Pointing XDG_CONFIG_HOME at
  // the scratch folder keeps the configuration of whoever runs the tests out of the results.
  env::FakeEnv environment(const Vars& vars) const {
    env::FakeEnv fake{{"XDG_RUNTIME_DIR", (scratch.path() / "run").string()},
                      {"XDG_CONFIG_HOME", (scratch.path() / "config").string()},
                      {"PELANDOR_APP", "notas"}};
    for (const auto& [name, value] : vars) fake.set(name, value);
    return fake;
  }
  void configure(const std::string& json) const {
    fs::create_directories(scratch.path() / "config" / "zunt");
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything loads it. Opening it truncates, so a second call replaces the earlier
    // configuration.
    std::ofstream(scratch.path() / "config" / "zunt" / "config.json") << json;
  }
};

TEST(BackendKind, NamesAfterFullLowerCasing) {
  struct Case {
    const char* name;
    std::optional<BackendKind> kind;
  };
  // Besides the spellings, the table fixes what must not match: surrounding white space is not
  // trimmed, and "claude" shows that a mere prefix of a name is not enough.
  const Case cases[] = {
      {"anthropic", BackendKind::Anthropic},
      {"GOOGLE", BackendKind::Gemini},
      {"Gemini", BackendKind::Gemini},
      {"DeepSeek", BackendKind::DeepSeek},
      {"cohere", BackendKind::Cohere},
      {"OLLAMA", BackendKind::Ollama},
      {"Claude-Code", BackendKind::ClaudeCli},
      {"claudecli", BackendKind::ClaudeCli},
      {"CLAUDECODE", BackendKind::ClaudeCli},
      {"mock", BackendKind::Mock},
      {" mock", std::nullopt},
      {"mock\n", std::nullopt},
      {"claude", std::nullopt},
      {"", std::nullopt},
      {"ANTHROPİC", std::nullopt},  // İ lower-cases to i and a dot
  };
  for (const Case& c : cases) EXPECT_EQ(dravo_llm::parse_backend_kind(c.name), c.kind) << c.name;
}

TEST(LlmConfig, FromSettingsTrimsAndDefaultsToTheMock) {
  zunt_config::LlmSettings settings;
  // Covers the three outcomes of trimming: blanks around a word are removed, while a blank text
  // and an empty one both become nullopt.
  settings.backend = "  Cohere\t";
  settings.model = " command-r ";
  settings.api_key = "   ";
  settings.endpoint = "";
  // LlmConfig has no field for this, so setting it must make no difference to the comparison.
  settings.alcance = "taller";
  EXPECT_EQ(LlmConfig::from(settings),
            (LlmConfig{BackendKind::Cohere, "command-r", std::nullopt, std::nullopt}));
  settings.backend = "otra cosa";
  EXPECT_EQ(LlmConfig::from(settings).backend, BackendKind::Mock);
}

TEST_F(SeleccionTest, FromTheEnvironment) {
  struct Case {
    const char* name;
    Vars vars;
    std::string want;
  };
  // `want` reads as observed name, application and model id, or is the error's text. In the empty
  // model case the id is empty, which leaves "anthropic notas " with its final blank. Where two
  // variables are set, the case shows which one wins: the empty ANTHROPIC_API_KEY comes before
  // GEMINI_API_KEY because only its presence is asked.
  const Case cases[] = {
      {"nothing set", {}, "mock notas dravo-llm-mock"},
      {"backend in mixed case", {{"DRAVO_LLM_BACKEND", "Claude-Code"}}, "claude-cli notas claude-cli"},
      {"a blank before the name falls to the keys",
       {{"DRAVO_LLM_BACKEND", " mock"}, {"COHERE_API_KEY", "c"}},
       "cohere notas command-a-03-2025"},
      {"a backend that is not Unicode is ignored",
       {{"DRAVO_LLM_BACKEND", "\xff"}},
       "mock notas dravo-llm-mock"},
      {"an empty key still chooses",
       {{"ANTHROPIC_API_KEY", ""}, {"GEMINI_API_KEY", "g"}},
       "anthropic notas claude-sonnet-4-6"},
      {"the Google key alone", {{"GOOGLE_API_KEY", "g"}}, "gemini notas gemini-2.5-flash"},
      {"DeepSeek",
       {{"DEEPSEEK_API_KEY", "d"}, {"DRAVO_LLM_MODEL", "deepseek-reasoner"}},
       "deepseek notas deepseek-reasoner"},
      {"an empty model replaces the default",
       {{"ANTHROPIC_API_KEY", "k"}, {"DRAVO_LLM_MODEL", ""}},
       "anthropic notas "},
      {"Ollama with a model",
       {{"DRAVO_LLM_BACKEND", "ollama"}, {"DRAVO_LLM_MODEL", "llama3.1"}},
       "ollama notas llama3.1"},
      {"Ollama without a model",
       {{"DRAVO_LLM_BACKEND", "ollama"}},
       "config incompleta: Ollama exige `model` explícito (p.ej. \"llama3.1\", \"qwen2.5\") — sin default "
       "seguro"},
      {"a named backend without its key",
       {{"DRAVO_LLM_BACKEND", "deepseek"}},
       "inicialización del backend falló: falta credencial del backend: DEEPSEEK_API_KEY"},
      {"Gemini without either key",
       {{"DRAVO_LLM_BACKEND", "google"}},
       "inicialización del backend falló: falta credencial del backend: GEMINI_API_KEY (o GOOGLE_API_KEY)"},
      {"the claude model",
       {{"DRAVO_LLM_BACKEND", "claude-cli"}, {"DRAVO_LLM_MODEL", "opus"}},
       "claude-cli notas claude-cli:opus"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop, so one case's variables do not reach the next.
    env::ScopedEnv scope(environment(c.vars));
    EXPECT_EQ(chosen(dravo_llm::from_env()), c.want);
  }
  env::ScopedEnv scope(environment({}));
  // A name passed in takes precedence over PELANDOR_APP, which is still "notas" here.
  EXPECT_EQ(chosen(dravo_llm::from_env_para("tejedor")), "mock tejedor dravo-llm-mock");
  // Failures are not observed: no heartbeat file for a client that was never built.
  env::ScopedEnv failing(environment({{"DRAVO_LLM_BACKEND", "ollama"}}));
  ASSERT_FALSE(dravo_llm::from_env());
  // This covers the whole test: the cases above select clients but never call them, and an
  // announcement is made only by a call.
  EXPECT_FALSE(fs::exists(scratch.path() / "run" / "pelandor-ia"));
}

TEST_F(SeleccionTest, TheEndpointReachesTheProvider) {
  FakeServer server;
  server.set_default(Reply::json(200, R"({"choices":[{"message":{"content":"desde ollama"}}]})"));
  // The server has to be running first, since its URL goes into the variables.
  env::ScopedEnv scope(environment({{"DRAVO_LLM_BACKEND", "ollama"},
                                    {"DRAVO_LLM_MODEL", "qwen2.5"},
                                    {"DRAVO_LLM_ENDPOINT", server.url("/v1/chat/completions")}}));
  auto client = dravo_llm::from_env();
  ASSERT_TRUE(client) << to_string(client.error());
  auto answer = (*client)->complete(ChatRequest::una_vuelta("hola", 16));
  ASSERT_TRUE(answer) << to_string(answer.error());
  EXPECT_EQ(answer->text, "desde ollama");
  const auto got = server.requests().at(0);
  EXPECT_EQ(got.target, "/v1/chat/completions");
  // No key goes to an Ollama client, so the request must carry no authorization header at all.
  EXPECT_EQ(got.header("authorization"), std::nullopt);
  EXPECT_TRUE(fs::exists(scratch.path() / "run" / "pelandor-ia"));  // the call was observed
}

TEST_F(SeleccionTest, OllamaDefaultsToTheLoopbackPort) {
  env::ScopedEnv scope(environment({{"DRAVO_LLM_BACKEND", "ollama"}, {"DRAVO_LLM_MODEL", "llama3.1"}}));
  // build_client is used because it returns the provider itself. Through from_env the client would
  // be wrapped, and the cast below would give null. The key is filled in although the ollama road
  // does not use it.
  auto client =
      dravo_llm::build_client(LlmConfig{BackendKind::Ollama, "llama3.1", "no se usa", std::nullopt});
  ASSERT_TRUE(client);
  const auto* ollama =
      dynamic_cast<const dravo_llm_openai_compatible::OpenAiCompatibleClient*>(client->get());
  ASSERT_NE(ollama, nullptr);
  EXPECT_EQ(ollama->endpoint(), "http://127.0.0.1:11434/v1/chat/completions");
}

TEST_F(SeleccionTest, TheClaudeEndpointIsTheProgramToRun) {
  const fs::path program = scratch.path() / "mi-claude";
  // The link gives the fake program a path inside the scratch folder. Its canned reply and the
  // record of its run are found at that same path with ".stdout" and ".run-1" added.
  fs::create_symlink(FAKE_CLAUDE, program);
  std::ofstream(program.string() + ".stdout") << R"({"result":"hecho"})";
  env::ScopedEnv scope(environment({{"DRAVO_LLM_BACKEND", "claudecode"},
                                    {"DRAVO_LLM_MODEL", "sonnet"},
                                    {"DRAVO_LLM_ENDPOINT", program.string()},
                                    {"TMPDIR", scratch.path().string()}}));
  auto client = dravo_llm::from_env();
  ASSERT_TRUE(client) << to_string(client.error());
  auto answer = (*client)->complete(ChatRequest::una_vuelta("hola", 16));
  ASSERT_TRUE(answer) << to_string(answer.error());
  EXPECT_EQ(answer->text, "hecho");
  std::ifstream record(program.string() + ".run-1", std::ios::binary);
  std::stringstream bytes;
  bytes << record.rdbuf();
  // Arguments in the record are separated by a NUL byte, so this matches only when "sonnet"
  // directly follows "--model". The NUL is added as a char, because inside a C string literal it
  // would cut the text short.
  EXPECT_NE(bytes.str().find(std::string("arg\t--model") + '\0' + "arg\tsonnet"), std::string::npos);
}

TEST_F(SeleccionTest, FromTheConfiguration) {
  // "tejedor" has no entry in por_app and gets the principal settings, whose " cohere " is
  // trimmed. "notas" leads to "rapida" and so to the mock. "otra" leads to "rara", whose backend
  // does not parse.
  configure(R"({"ai":{"llm":{"backend":" cohere ","api_key":"de-config"},
                      "ias":[{"nombre":"rapida","backend":"mock"},{"nombre":"rara","backend":"no existe"}],
                      "por_app":{"notas":"rapida","otra":"rara"}}})");
  struct Case {
    const char* name;
    Vars vars;
    std::optional<std::string> app;
    std::string want;
  };
  // The ignore variable is tried from both sides: "0" and a blank leave the configuration in play
  // and give cohere, while "False" and "1" skip it and, with no key set, give the mock. In the
  // last case the backend word is present though unknown, so the result is the mock and
  // ANTHROPIC_API_KEY is not consulted.
  const Case cases[] = {
      {"the principal settings", {}, "tejedor", "cohere tejedor command-a-03-2025"},
      {"\"0\" still consults it",
       {{"DRAVO_LLM_IGNORE_SYSTEM", "0"}},
       "tejedor",
       "cohere tejedor command-a-03-2025"},
      {"\"false\" and blanks too",
       {{"DRAVO_LLM_IGNORE_SYSTEM", " "}},
       "tejedor",
       "cohere tejedor command-a-03-2025"},
      {"\"False\" skips it",
       {{"DRAVO_LLM_IGNORE_SYSTEM", "False"}},
       "tejedor",
       "mock tejedor dravo-llm-mock"},
      {"\"1\" skips it", {{"DRAVO_LLM_IGNORE_SYSTEM", "1"}}, "tejedor", "mock tejedor dravo-llm-mock"},
      {"an application's own choice", {}, "notas", "mock notas dravo-llm-mock"},
      {"a word that names no backend", {{"ANTHROPIC_API_KEY", "k"}}, "otra", "mock otra dravo-llm-mock"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env::ScopedEnv scope(environment(c.vars));
    EXPECT_EQ(chosen(dravo_llm::del_sistema(std::nullopt, c.app)), c.want);
  }
}

TEST_F(SeleccionTest, TheConfigurationFallsBackToTheEnvironmentAndItsKeys) {
  FakeServer server;
  server.set_default(Reply::json(200, R"({"content":[{"type":"text","text":"ok"}]})"));
  struct Case {
    const char* name;
    std::string config;
    Vars vars;
    std::string want;
  };
  // In the first case the blank backend sends the choice to the environment, and the configured
  // model "x" is dropped with it: the expected model is Gemini's default. In the last, neither the
  // configuration nor the environment has a key, so the error comes from the provider's own
  // constructor.
  const Case cases[] = {
      {"no backend configured",
       R"({"ai":{"llm":{"backend":"  ","model":"x"}}})",
       {{"GOOGLE_API_KEY", "g"}},
       "gemini notas gemini-2.5-flash"},
      {"the kind's key variable",
       R"({"ai":{"llm":{"backend":"anthropic","endpoint":")" + server.url("/v1") + R"("}}})",
       {{"ANTHROPIC_API_KEY", " clave "}},
       "anthropic notas claude-sonnet-4-6"},
      // Blank, the Gemini key is not the configuration's; Gemini itself reads it.
      {"a blank GEMINI_API_KEY still chooses Gemini",
       R"({"ai":{"llm":{"backend":"gemini"}}})",
       {{"GEMINI_API_KEY", "  "}, {"GOOGLE_API_KEY", "g"}},
       "gemini notas gemini-2.5-flash"},
      {"no key anywhere",
       R"({"ai":{"llm":{"backend":"cohere"}}})",
       {},
       "inicialización del backend falló: falta credencial del backend: COHERE_API_KEY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written before the selection in each pass, since del_sistema loads the file anew every time.
    configure(c.config);
    env::ScopedEnv scope(environment(c.vars));
    EXPECT_EQ(chosen(dravo_llm::del_sistema(std::nullopt, std::nullopt)), c.want);
  }
  // Without GEMINI_API_KEY, Gemini's own reading finds the Google key and sends it.
  {
    // Gemini gets a server of its own because its reply has another shape than the one `server` is
    // set to give.
    FakeServer gemini;
    gemini.set_default(Reply::json(200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"));
    configure(R"({"ai":{"llm":{"backend":"gemini","endpoint":")" + gemini.url("/v1beta/models") + R"("}}})");
    env::ScopedEnv scope(environment({{"GOOGLE_API_KEY", "g"}}));
    // With no key in the configuration and GEMINI_API_KEY absent, the client comes from its own
    // from_env, and the configured endpoint is applied afterwards. That is how the call reaches
    // the fake server with the Google key.
    auto client = dravo_llm::del_sistema(std::nullopt, std::nullopt);
    ASSERT_TRUE(client);
    ASSERT_TRUE((*client)->complete(ChatRequest::una_vuelta("x", 1)));
    // Checked first because back() on an empty list is undefined.
    ASSERT_FALSE(gemini.requests().empty());
    EXPECT_EQ(gemini.requests().back().header("x-goog-api-key"), "g");
  }
  // The key read for the configured kind is sent as it is, untrimmed.
  configure(R"({"ai":{"llm":{"backend":"anthropic","endpoint":")" + server.url("/v1") + R"("}}})");
  env::ScopedEnv scope(environment({{"ANTHROPIC_API_KEY", "clave\t"}}));
  auto client = dravo_llm::del_sistema(std::nullopt, std::nullopt);
  ASSERT_TRUE(client);
  ASSERT_TRUE((*client)->complete(ChatRequest::una_vuelta("x", 1)));
  // The loop above only selected clients, so the request seen here comes from the call just made.
  // The tab must still be there: del_sistema trims the value only to see whether it is blank.
  EXPECT_EQ(server.requests().back().header("x-api-key"), "clave\t");
}

}  // namespace

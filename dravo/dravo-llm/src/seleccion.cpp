/*
 * Turns a choice of backend into a ready chat client. Both from_env_para and del_sistema first
 * fill an LlmConfig, then pass it to build_client_para, which builds the provider and wraps it for
 * observation only when that worked. Failures travel back as BuildError values, either a
 * provider's own error or a setting that is lacking. del_sistema hands over to the environment
 * road before it builds anything, so a single call never mixes the two sources except for the API
 * key.
 */
#include "dravo_llm/seleccion.hpp"

#include "dravo_llm/observado.hpp"
#include "dravo_llm_anthropic/anthropic_client.hpp"
#include "dravo_llm_claude_cli/claude_cli_client.hpp"
#include "dravo_llm_cohere/cohere_client.hpp"
#include "dravo_llm_gemini/gemini_client.hpp"
#include "dravo_llm_mock/mock_chat_client.hpp"
#include "dravo_llm_openai_compatible/openai_compatible_client.hpp"
#include "env/env.hpp"
#include "overloaded/overloaded.hpp"
#include "unicode/unicode.hpp"
#include "zunt_config/config.hpp"

namespace dravo_llm {

using dravo_llm_core::ChatError;

namespace {

constexpr const char* OLLAMA_ENDPOINT = "http://127.0.0.1:11434/v1/chat/completions";

// Blank text counts as not set: " command-r " gives "command-r", while "   " gives nullopt and so
// leaves the provider's default in force.
std::optional<std::string> non_empty_trimmed(const std::string& text) {
  const std::string_view trimmed = unicode::trim_white_space(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

using dravo_llm_openai_compatible::OpenAiCompatibleClient;

// A built client as the shared object; a constructor's failure as Init.
template <typename Client>
std::expected<SharedClient, BuildError> shared(std::expected<Client, ChatError> built) {
  if (!built) return std::unexpected(BuildError{BuildError::Init{std::move(built.error())}});
  return std::make_shared<const Client>(std::move(*built));
}

// Applies the configured model and endpoint to an HTTP client as it comes out of its constructor.
template <typename Client>
std::expected<SharedClient, BuildError> finish_http(std::expected<Client, ChatError> built,
                                                    const LlmConfig& config) {
  // Each step first checks that `built` holds a client, so a constructor's error passes through to
  // shared() unchanged. Presence is what counts, not content: an empty model string is applied and
  // replaces the default.
  if (built && config.model) built = std::move(*built).with_model(*config.model);
  if (built && config.endpoint) built = std::move(*built).with_endpoint(*config.endpoint);
  return shared(std::move(built));
}

// The provider's constructor with the configured key, else its own reading of the environment.
template <typename Client>
std::expected<SharedClient, BuildError> keyed_http(const LlmConfig& config) {
  // Only the chosen constructor runs, so a configured key keeps the provider from reading its own
  // variable. Without one, a missing credential comes back as that constructor's ChatError and
  // ends up as Init.
  return finish_http(config.api_key ? Client::with_api_key(*config.api_key) : Client::from_env(), config);
}

std::expected<SharedClient, BuildError> deepseek(const LlmConfig& config) {
  // Without a key the finished client has model and endpoint laid over it. With one, custom()
  // takes all three values at once, so the DeepSeek defaults have to be filled in here.
  if (!config.api_key) return finish_http(OpenAiCompatibleClient::deepseek_from_env(), config);
  return shared(OpenAiCompatibleClient::custom(
      config.endpoint.value_or(dravo_llm_openai_compatible::DEEPSEEK_ENDPOINT), *config.api_key,
      config.model.value_or(dravo_llm_openai_compatible::DEEPSEEK_MODEL)));
}

std::expected<SharedClient, BuildError> ollama(const LlmConfig& config) {
  // There is no model to fall back on, so the lack of one is reported as Config before a client is
  // built.
  if (!config.model) {
    return std::unexpected(BuildError{BuildError::Config{
        "Ollama exige `model` explícito (p.ej. \"llama3.1\", \"qwen2.5\") — sin default seguro"}});
  }
  // A local server: no key goes with it, whatever the configuration holds.
  return shared(
      OpenAiCompatibleClient::custom(config.endpoint.value_or(OLLAMA_ENDPOINT), std::nullopt, *config.model));
}

// Has no failure to report, so it returns the bare pointer and build_client's return type wraps it
// as a success.
SharedClient claude_cli(const LlmConfig& config) {
  dravo_llm_claude_cli::ClaudeCliClient client;
  if (config.model) client = client.with_model(*config.model);
  if (config.endpoint) client = client.with_bin(*config.endpoint);
  return std::make_shared<const dravo_llm_claude_cli::ClaudeCliClient>(std::move(client));
}

// The kind the environment names: the backend variable when it parses, else
// the first key variable set (whatever its value), else the mock.
BackendKind kind_from_env() {
  // A name that does not parse falls through to the keys instead of failing. " mock" keeps its
  // blank and does not parse, so with COHERE_API_KEY set the result is Cohere.
  if (auto named = env::get("DRAVO_LLM_BACKEND")) {
    if (auto kind = parse_backend_kind(*named)) return *kind;
  }
  // The order is the priority: with both ANTHROPIC_API_KEY and GEMINI_API_KEY set, Anthropic is
  // chosen. Ollama and ClaudeCli have no entry, so the environment reaches them only by name.
  const std::pair<const char*, BackendKind> keys[] = {
      {"ANTHROPIC_API_KEY", BackendKind::Anthropic}, {"GEMINI_API_KEY", BackendKind::Gemini},
      {"GOOGLE_API_KEY", BackendKind::Gemini},       {"DEEPSEEK_API_KEY", BackendKind::DeepSeek},
      {"COHERE_API_KEY", BackendKind::Cohere},
  };
  for (const auto& [name, kind] : keys) {
    if (env::get(name)) return kind;
  }
  return BackendKind::Mock;
}

// Tells del_sistema where to look when the configuration holds no key. GOOGLE_API_KEY is left out:
// with GEMINI_API_KEY absent, api_key stays empty and the Gemini client's own from_env finds the
// other variable.
std::optional<const char*> key_variable(BackendKind kind) {
  switch (kind) {
    case BackendKind::Anthropic:
      return "ANTHROPIC_API_KEY";
    case BackendKind::Gemini:
      return "GEMINI_API_KEY";
    case BackendKind::DeepSeek:
      return "DEEPSEEK_API_KEY";
    case BackendKind::Cohere:
      return "COHERE_API_KEY";
    default:
      return std::nullopt;
  }
}

// Only exactly "false" or "0", or a blank value, leave the configuration in play.
bool configuration_ignored() {
  // The comparison is exact, so "False", "1" and " 0" all count as a request to skip the
  // configuration.
  const auto value = env::get("DRAVO_LLM_IGNORE_SYSTEM");
  if (!value || *value == "false" || *value == "0") return false;
  return !unicode::trim_white_space(*value).empty();
}

}  // namespace

// Trimming is up to the caller. LlmConfig::from does it and kind_from_env does not, so " cohere "
// works in the configuration but not in DRAVO_LLM_BACKEND.
std::optional<BackendKind> parse_backend_kind(std::string_view name) {
  const std::string lowered = unicode::to_lower(name);
  if (lowered == "anthropic") return BackendKind::Anthropic;
  if (lowered == "gemini" || lowered == "google") return BackendKind::Gemini;
  if (lowered == "deepseek") return BackendKind::DeepSeek;
  if (lowered == "cohere") return BackendKind::Cohere;
  if (lowered == "ollama") return BackendKind::Ollama;
  if (lowered == "claude-cli" || lowered == "claudecli" || lowered == "claude-code" ||
      lowered == "claudecode") {
    return BackendKind::ClaudeCli;
  }
  if (lowered == "mock") return BackendKind::Mock;
  return std::nullopt;
}

// Each name returned here parses back to the same kind, so keep the two functions in step when a
// kind is added.
std::string_view observed_name(BackendKind kind) {
  switch (kind) {
    case BackendKind::Anthropic:
      return "anthropic";
    case BackendKind::Gemini:
      return "gemini";
    case BackendKind::DeepSeek:
      return "deepseek";
    case BackendKind::Cohere:
      return "cohere";
    case BackendKind::Ollama:
      return "ollama";
    case BackendKind::ClaudeCli:
      return "claude-cli";
    case BackendKind::Mock:
      return "mock";
  }
  return "mock";
}

LlmConfig LlmConfig::from(const zunt_config::LlmSettings& settings) {
  return LlmConfig{
      parse_backend_kind(unicode::trim_white_space(settings.backend)).value_or(BackendKind::Mock),
      non_empty_trimmed(settings.model),
      non_empty_trimmed(settings.api_key),
      non_empty_trimmed(settings.endpoint),
  };
}

std::string to_string(const BuildError& error) {
  // std::visit needs a lambda for every alternative, so a new kind of error does not compile until
  // it has a text here.
  return std::visit(
      overloaded::Overloaded{
          [](const BuildError::Init& e) { return "inicialización del backend falló: " + to_string(e.error); },
          [](const BuildError::Config& e) { return "config incompleta: " + e.message; },
      },
      error.kind);
}

std::expected<SharedClient, BuildError> build_client(const LlmConfig& config) {
  switch (config.backend) {
    case BackendKind::Anthropic:
      return keyed_http<dravo_llm_anthropic::AnthropicClient>(config);
    case BackendKind::Gemini:
      return keyed_http<dravo_llm_gemini::GeminiClient>(config);
    case BackendKind::Cohere:
      return keyed_http<dravo_llm_cohere::CohereClient>(config);
    case BackendKind::DeepSeek:
      return deepseek(config);
    case BackendKind::Ollama:
      return ollama(config);
    case BackendKind::ClaudeCli:
      return claude_cli(config);
    case BackendKind::Mock:
      break;
  }
  // The mock takes nothing from `config`: model, key and endpoint are ignored.
  return std::make_shared<const dravo_llm_mock::MockChatClient>();
}

std::expected<SharedClient, BuildError> build_client_para(const LlmConfig& config,
                                                          std::optional<std::string> app) {
  auto client = build_client(config);
  // Errors leave before observar, which needs a real client to wrap.
  if (!client) return client;
  return observar(std::move(*client), std::string(observed_name(config.backend)), std::move(app));
}

std::expected<SharedClient, BuildError> from_env() {
  return from_env_para(std::nullopt);
}

std::expected<SharedClient, BuildError> from_env_para(std::optional<std::string> app) {
  // api_key stays empty on purpose of the flow: keyed_http and deepseek then use the constructors
  // that read the provider's own variable. Model and endpoint go in untrimmed.
  const LlmConfig config{kind_from_env(), env::get("DRAVO_LLM_MODEL"), std::nullopt,
                         env::get("DRAVO_LLM_ENDPOINT")};
  return build_client_para(config, std::move(app));
}

std::expected<SharedClient, BuildError> del_sistema(std::optional<std::string> rol,
                                                    std::optional<std::string> app) {
  if (configuration_ignored()) return from_env_para(std::move(app));
  // Kept in a named local because `settings` may refer into it; LlmConfig::from copies the texts
  // out.
  const zunt_config::ZuntConfig loaded = zunt_config::ZuntConfig::load();
  const zunt_config::LlmSettings& settings = loaded.ai.resolve(rol, app);
  // Without a backend the other settings are dropped too: a blank backend with model "x" gives the
  // environment's choice with its own model.
  if (!settings.is_set()) return from_env_para(std::move(app));
  LlmConfig config = LlmConfig::from(settings);
  if (!config.api_key) {
    if (const auto variable = key_variable(config.backend)) {
      const auto value = env::get(*variable);
      // Trimming only decides whether the value counts; the key is stored as found, so "clave\t"
      // keeps its tab. A blank value leaves api_key empty and the provider's from_env has the last
      // word.
      if (value && !unicode::trim_white_space(*value).empty()) config.api_key = value;
    }
  }
  return build_client_para(config, std::move(app));
}

}  // namespace dravo_llm

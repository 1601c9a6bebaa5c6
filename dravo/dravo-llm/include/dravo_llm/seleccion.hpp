#pragma once
// Backend selection: which chat backend serves a caller, chosen from the
// environment (`from_env`, the application's road) or from the `ai` section
// of the layered configuration (`del_sistema`), built and handed out observed,
// so every call writes the usage heartbeat files. Nothing is cached: every
// call reads the environment (and the configuration) afresh.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "dravo_llm_core/chat_client.hpp"
#include "zunt_config/ai.hpp"

namespace dravo_llm {

enum class BackendKind : std::uint8_t { Anthropic, Gemini, DeepSeek, Cohere, Ollama, ClaudeCli, Mock };

// The kind a backend name gives after full Unicode lower-casing (white space
// is not trimmed): "anthropic", "gemini"/"google", "deepseek", "cohere",
// "ollama", "claude-cli"/"claudecli"/"claude-code"/"claudecode", "mock".
std::optional<BackendKind> parse_backend_kind(std::string_view name);

// The name the kind's calls are observed under ("anthropic", ..., "claude-cli", "mock").
std::string_view observed_name(BackendKind kind);

struct LlmConfig {
  BackendKind backend = BackendKind::Mock;
  std::optional<std::string> model;     // none: the provider's default
  std::optional<std::string> api_key;   // none: the provider reads its own variable
  std::optional<std::string> endpoint;  // the URL to post to, or for ClaudeCli the program to run

  // The settings' texts trimmed (empty ones give none); a backend word that
  // does not parse gives Mock.
  static LlmConfig from(const zunt_config::LlmSettings& settings);
  friend bool operator==(const LlmConfig&, const LlmConfig&) = default;
};

struct BuildError {
  // A provider's constructor failed.
  struct Init {
    dravo_llm_core::ChatError error;
    friend bool operator==(const Init&, const Init&) = default;
  };
  // The configuration lacks something the backend needs.
  struct Config {
    std::string message;
    friend bool operator==(const Config&, const Config&) = default;
  };
  std::variant<Init, Config> kind;
  friend bool operator==(const BuildError&, const BuildError&) = default;
};

// "inicialización del backend falló: ..." or "config incompleta: ...".
std::string to_string(const BuildError& error);

using SharedClient = std::shared_ptr<const dravo_llm_core::ChatClient>;

// The observed client the environment chooses: DRAVO_LLM_BACKEND when it
// parses, else the first provider key variable set, else the mock; model and
// endpoint from DRAVO_LLM_MODEL and DRAVO_LLM_ENDPOINT. Observed under `app`,
// or app_por_defecto() without one.
std::expected<SharedClient, BuildError> from_env();
std::expected<SharedClient, BuildError> from_env_para(std::optional<std::string> app);

// The client for `config`, unobserved.
std::expected<SharedClient, BuildError> build_client(const LlmConfig& config);
// The same, observed under the backend's name for `app`.
std::expected<SharedClient, BuildError> build_client_para(const LlmConfig& config,
                                                          std::optional<std::string> app);

// The observed client the configuration chooses for `rol` and `app`, falling
// back to the environment when DRAVO_LLM_IGNORE_SYSTEM asks so or the
// configuration names no backend.
std::expected<SharedClient, BuildError> del_sistema(std::optional<std::string> rol,
                                                    std::optional<std::string> app);

}  // namespace dravo_llm

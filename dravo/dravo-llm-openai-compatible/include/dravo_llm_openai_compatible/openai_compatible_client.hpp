#pragma once
// The chat client of services that speak the OpenAI chat-completions dialect
// (DeepSeek, a local Ollama server, ...).

#include <chrono>
#include <expected>
#include <optional>
#include <string>

#include "dravo_llm_anthropic/http_chat_client.hpp"

namespace dravo_llm_openai_compatible {

// DeepSeek's public chat-completions operation and its default model.
inline constexpr const char* DEEPSEEK_ENDPOINT = "https://api.deepseek.com/chat/completions";
inline constexpr const char* DEEPSEEK_MODEL = "deepseek-chat";

// with_model, with_endpoint, model_id and endpoint come from HttpChatClient.
class OpenAiCompatibleClient final
    : public dravo_llm_anthropic::frame::HttpChatClient<OpenAiCompatibleClient> {
 public:
  // `endpoint` is the full URL of the operation; without `api_key` no
  // credential is sent. Fails with Network when the HTTP client cannot be built.
  static std::expected<OpenAiCompatibleClient, dravo_llm_core::ChatError> custom(
      std::string endpoint, std::optional<std::string> api_key, std::string model);
  // DeepSeek's public endpoint, the model "deepseek-chat" and the key from
  // DEEPSEEK_API_KEY (an empty value is a key); MissingCredential when unset.
  static std::expected<OpenAiCompatibleClient, dravo_llm_core::ChatError> deepseek_from_env();

  // A new HTTP client with `limit` per request; the old one goes when no call uses it.
  std::expected<OpenAiCompatibleClient, dravo_llm_core::ChatError> with_timeout(
      std::chrono::milliseconds limit) const;

  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;

 private:
  OpenAiCompatibleClient(std::string endpoint, std::optional<std::string> api_key, std::string model,
                         http::Client http)
      : HttpChatClient(std::move(endpoint), std::move(model), std::move(http)),
        api_key_(std::move(api_key)) {}

  std::optional<std::string> api_key_;
};

}  // namespace dravo_llm_openai_compatible

#pragma once
// The chat client of Anthropic's messages service.

#include <expected>
#include <string>

#include "dravo_llm_anthropic/http_chat_client.hpp"

namespace dravo_llm_anthropic {

// with_model, with_endpoint, model_id and endpoint come from HttpChatClient.
class AnthropicClient final : public dravo_llm_anthropic::frame::HttpChatClient<AnthropicClient> {
 public:
  // The key from ANTHROPIC_API_KEY (an empty value is a key); MissingCredential
  // "ANTHROPIC_API_KEY" when it is unset.
  static std::expected<AnthropicClient, dravo_llm_core::ChatError> from_env();
  // The public endpoint and the model "claude-sonnet-4-6".
  static std::expected<AnthropicClient, dravo_llm_core::ChatError> with_api_key(std::string key);

  // One POST; blocks until the answer or the 60 s limit.
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;

 private:
  AnthropicClient(std::string endpoint, std::string api_key, std::string model, http::Client http)
      : HttpChatClient(std::move(endpoint), std::move(model), std::move(http)),
        api_key_(std::move(api_key)) {}

  std::string api_key_;
};

}  // namespace dravo_llm_anthropic

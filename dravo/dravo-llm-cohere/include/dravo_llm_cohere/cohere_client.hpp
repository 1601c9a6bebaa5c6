#pragma once
// The chat client of Cohere's chat service.

#include <expected>
#include <string>

#include "dravo_llm_anthropic/http_chat_client.hpp"

namespace dravo_llm_cohere {

// with_model, with_endpoint, model_id and endpoint come from HttpChatClient.
class CohereClient final : public dravo_llm_anthropic::frame::HttpChatClient<CohereClient> {
 public:
  // The key from COHERE_API_KEY (an empty value is a key); MissingCredential
  // "COHERE_API_KEY" when it is unset.
  static std::expected<CohereClient, dravo_llm_core::ChatError> from_env();
  // The public chat endpoint and the model "command-a-03-2025".
  static std::expected<CohereClient, dravo_llm_core::ChatError> with_api_key(std::string key);

  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;

 private:
  CohereClient(std::string endpoint, std::string api_key, std::string model, http::Client http)
      : HttpChatClient(std::move(endpoint), std::move(model), std::move(http)),
        api_key_(std::move(api_key)) {}

  std::string api_key_;
};

}  // namespace dravo_llm_cohere

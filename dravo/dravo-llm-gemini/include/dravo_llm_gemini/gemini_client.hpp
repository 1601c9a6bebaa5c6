#pragma once
// The chat client of Google's Gemini content-generation service.

#include <expected>
#include <string>

#include "dravo_llm_anthropic/http_chat_client.hpp"

namespace dravo_llm_gemini {

// with_model, with_endpoint, model_id and endpoint come from HttpChatClient; the
// endpoint is the base URL of the model collection, not the operation's URL.
class GeminiClient final : public dravo_llm_anthropic::frame::HttpChatClient<GeminiClient> {
 public:
  // The key from GEMINI_API_KEY, else GOOGLE_API_KEY (an empty value is a key);
  // MissingCredential naming both when neither is set.
  static std::expected<GeminiClient, dravo_llm_core::ChatError> from_env();
  // The public model collection and the model "gemini-2.5-flash".
  static std::expected<GeminiClient, dravo_llm_core::ChatError> with_api_key(std::string key);

  // POSTs to "<endpoint>/<model>:generateContent".
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;

 private:
  GeminiClient(std::string endpoint, std::string api_key, std::string model, http::Client http)
      : HttpChatClient(std::move(endpoint), std::move(model), std::move(http)),
        api_key_(std::move(api_key)) {}

  std::string api_key_;
};

}  // namespace dravo_llm_gemini

/*
 * Sends a chat request to Cohere's v2 chat service and turns the JSON reply into a ChatResponse.
 * complete builds the post from the endpoint, key and model held by the client; a body that comes
 * back goes to read_answer_body, which runs answer_from inside the shared reader. A failed post is
 * returned as it is, and nothing is parsed for it.
 */
#include "dravo_llm_cohere/cohere_client.hpp"

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "dravo_llm_anthropic/frame.hpp"
#include "dravo_llm_anthropic/frame_json.hpp"
#include "env/env.hpp"

namespace dravo_llm_cohere {

namespace frame = dravo_llm_anthropic::frame;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::StopReason;
using nlohmann::json;

namespace {

constexpr const char* DEFAULT_ENDPOINT = "https://api.cohere.com/v2/chat";
constexpr const char* DEFAULT_MODEL = "command-a-03-2025";

ChatResponse answer_from(const json& document) {
  frame::as_object(document, "the answer");
  ChatResponse response;
  const json& message = frame::as_object(frame::required_field(document, "message"), "`message`");
  if (const json* content = frame::optional_array(message, "content")) {
    // Texts are joined with nothing between them, so "ho" and "la" give "hola". A block with
    // another tag, such as `tool_call`, fails the whole answer instead of being skipped.
    for (const json& block : *content) {
      frame::expect_tag(block, "text");
      response.text += frame::read_string(frame::required_field(block, "text"), "`text`");
    }
  }
  if (auto finish = frame::optional_string(document, "finish_reason"))
    response.stop_reason = StopReason{*finish};
  if (const json* usage = frame::optional_field(document, "usage")) {
    frame::as_object(*usage, "`usage`");
    // Without `tokens` the usage stays absent, even if `billed_units` is there, so "not reported"
    // stays distinct from zero counts.
    if (const json* tokens = frame::optional_field(*usage, "tokens")) {
      frame::as_object(*tokens, "`tokens`");
      // One missing count reads as 0: {"input_tokens":3} gives ChatUsage{3, 0, 0, 0}. The two
      // cache counts are fixed at 0.
      response.usage = ChatUsage{frame::optional_count(*tokens, "input_tokens").value_or(0),
                                 frame::optional_count(*tokens, "output_tokens").value_or(0), 0, 0};
    }
  }
  return response;
}

// The whole body is the error record: {"message": ...}.
std::optional<std::string> error_message(std::string_view body) {
  // A record without `message` yields an empty text, and the failure then ends right after "HTTP
  // 400 Bad Request: ".
  return frame::read_error_message(body, [](const json& document) {
    return frame::optional_string(frame::as_object(document, "the error"), "message").value_or("");
  });
}

}  // namespace

std::expected<ChatResponse, ChatError> detail::read_answer_body(std::string_view body) {
  return frame::read_answer(body, answer_from);
}

std::expected<CohereClient, ChatError> CohereClient::from_env() {
  auto key = env::get("COHERE_API_KEY");
  if (!key) return std::unexpected(ChatError{ChatError::MissingCredential{"COHERE_API_KEY"}});
  return with_api_key(std::move(*key));
}

std::expected<CohereClient, ChatError> CohereClient::with_api_key(std::string key) {
  auto http = frame::build_http_client();
  if (!http) return std::unexpected(std::move(http.error()));
  return CohereClient(DEFAULT_ENDPOINT, std::move(key), DEFAULT_MODEL, std::move(*http));
}

std::expected<ChatResponse, ChatError> CohereClient::complete(const ChatRequest& request) const {
  const frame::FramePost post{
      "v2/chat",
      endpoint_,
      {{"content-type", "application/json"},
       {"authorization", "Bearer " + api_key_, frame::HeaderKind::Credential}},
      frame::chat_messages_body(request, model_),
  };
  auto body = frame::post_json(http_, post, &error_message);
  if (!body) return std::unexpected(std::move(body.error()));
  return detail::read_answer_body(*body);
}

}  // namespace dravo_llm_cohere

/*
 * Sends a chat request to the Gemini content-generation service and turns the JSON reply into a
 * ChatResponse. complete writes the conversation with request_body, posts it to a URL that
 * contains the model name, and gives a returned body to read_answer_body. There answer_from walks
 * the candidates, and an answer without any becomes a Backend failure. The key travels in a
 * header, not in the URL.
 */
#include "dravo_llm_gemini/gemini_client.hpp"

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "dravo_llm_anthropic/frame.hpp"
#include "dravo_llm_anthropic/frame_json.hpp"
#include "env/env.hpp"

namespace dravo_llm_gemini {

namespace frame = dravo_llm_anthropic::frame;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_core::StopReason;
using nlohmann::json;

namespace {

constexpr const char* DEFAULT_ENDPOINT = "https://generativelanguage.googleapis.com/v1beta/models";
constexpr const char* DEFAULT_MODEL = "gemini-2.5-flash";

// The text part first, then one inline-data part per image.
json content_json(const dravo_llm_core::ChatMessage& message) {
  // The text part is written even when the content is empty, so `parts` has at least one entry.
  json parts = json::array({{{"text", message.content}}});
  for (const auto& image : message.images) {
    parts.push_back({{"inlineData", {{"mimeType", image.mime_type}, {"data", image.data}}}});
  }
  // An assistant turn goes out under the role "model".
  return {{"role", message.role == Role::User ? "user" : "model"}, {"parts", std::move(parts)}};
}

std::string request_body(const ChatRequest& request) {
  json contents = json::array();
  for (const auto& message : request.messages) contents.push_back(content_json(message));
  json body{{"contents", std::move(contents)},
            {"generationConfig",
             {{"maxOutputTokens", request.max_tokens},
              {"temperature", frame::temperature_json(request.temperature)}}}};
  // The system prompt has its own top-level field instead of a place in `contents`, and the field
  // is left out when there is no prompt.
  if (request.system) body["systemInstruction"] = {{"parts", json::array({{{"text", *request.system}}})}};
  return frame::write_json(body);
}

// The text of every part that has one, in order.
std::string candidate_text(const json& candidate) {
  std::string text;
  // A candidate without `content` is accepted and reads as an empty text, as does one without
  // `parts`.
  const json* content = frame::optional_field(candidate, "content");
  if (content == nullptr) return text;
  frame::as_object(*content, "`content`");
  if (const json* parts = frame::optional_array(*content, "parts")) {
    for (const json& part : *parts) {
      // A part without `text` is skipped, not refused: the texts "ho" and "la" with such a part
      // between them give "hola".
      if (auto piece = frame::optional_string(frame::as_object(part, "part"), "text")) text += *piece;
    }
  }
  return text;
}

// None when there is no candidate. Every candidate must read, though only the first is used.
std::optional<ChatResponse> answer_from(const json& document) {
  frame::as_object(document, "the answer");
  std::optional<ChatResponse> first;
  if (const json* candidates = frame::optional_array(document, "candidates")) {
    for (const json& candidate : *candidates) {
      frame::as_object(candidate, "candidate");
      auto text = candidate_text(candidate);
      auto finish = frame::optional_string(candidate, "finishReason");
      // The skip has to come after the reads above. If it came first, a malformed second candidate
      // would no longer fail the answer.
      if (first) continue;
      first = ChatResponse{std::move(text), std::nullopt, std::nullopt};
      if (finish) first->stop_reason = StopReason{std::move(*finish)};
    }
  }
  // Usage belongs to the whole document, not to a candidate, so it is read apart and attached at
  // the end. It is read even when there is no candidate, so malformed metadata is reported as a
  // read failure first.
  std::optional<ChatUsage> usage;
  if (const json* metadata = frame::optional_field(document, "usageMetadata")) {
    frame::as_object(*metadata, "`usageMetadata`");
    // Missing counts read as 0: a lone promptTokenCount of 5 gives ChatUsage{5, 0, 0, 0}. The last
    // field, cache creation, is fixed at 0.
    usage = ChatUsage{frame::optional_count(*metadata, "promptTokenCount").value_or(0),
                      frame::optional_count(*metadata, "candidatesTokenCount").value_or(0),
                      frame::optional_count(*metadata, "cachedContentTokenCount").value_or(0), 0};
  }
  // Without a candidate there is nothing to attach the usage to, and it is dropped.
  if (first) first->usage = usage;
  return first;
}

}  // namespace

std::expected<ChatResponse, ChatError> detail::read_answer_body(std::string_view body) {
  // The result has two layers: the outer one holds a read failure, the inner optional is empty
  // when the body read well but had no candidate. Both must be checked before the double
  // dereference below.
  auto answer = frame::read_answer(body, answer_from);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!*answer) return std::unexpected(ChatError{ChatError::Backend{"response sin candidates"}});
  return std::move(**answer);
}

std::expected<GeminiClient, ChatError> GeminiClient::from_env() {
  auto key = env::get("GEMINI_API_KEY");
  // The second variable is asked for only when the first is unset. An empty GEMINI_API_KEY is
  // still a value and wins over a filled GOOGLE_API_KEY.
  if (!key) key = env::get("GOOGLE_API_KEY");
  if (!key)
    return std::unexpected(ChatError{ChatError::MissingCredential{"GEMINI_API_KEY (o GOOGLE_API_KEY)"}});
  return with_api_key(std::move(*key));
}

std::expected<GeminiClient, ChatError> GeminiClient::with_api_key(std::string key) {
  auto http = frame::build_http_client();
  // A failure to set up HTTP is passed on here, so a GeminiClient always starts out with a built
  // HTTP client.
  if (!http) return std::unexpected(std::move(http.error()));
  return GeminiClient(DEFAULT_ENDPOINT, std::move(key), DEFAULT_MODEL, std::move(*http));
}

std::expected<ChatResponse, ChatError> GeminiClient::complete(const ChatRequest& request) const {
  // The first field is the operation's short name, the second the full URL. With the default
  // endpoint and model the URL ends in "/v1beta/models/gemini-2.5-flash:generateContent", so an
  // endpoint set by a caller should have no trailing slash.
  const frame::FramePost post{
      "generateContent",
      endpoint_ + "/" + model_ + ":generateContent",
      {{"content-type", "application/json"}, {"x-goog-api-key", api_key_, frame::HeaderKind::Credential}},
      request_body(request),
  };
  auto body = frame::post_json(http_, post, &frame::enveloped_error_message);
  if (!body) return std::unexpected(std::move(body.error()));
  return detail::read_answer_body(*body);
}

}  // namespace dravo_llm_gemini

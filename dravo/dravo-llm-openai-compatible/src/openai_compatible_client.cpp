/*
 * Posts a chat request as JSON and turns the answer body into a ChatResponse. complete builds the
 * request, adds the bearer key when there is one, and passes the returned body to
 * detail::read_answer_body, which reads the choices and the usage. deepseek_from_env builds its
 * client through custom, while with_timeout swaps the HTTP client in a copy. Failures travel back
 * as ChatError values.
 */
#include "dravo_llm_openai_compatible/openai_compatible_client.hpp"

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "dravo_llm_anthropic/frame.hpp"
#include "dravo_llm_anthropic/frame_json.hpp"
#include "env/env.hpp"

namespace dravo_llm_openai_compatible {

namespace frame = dravo_llm_anthropic::frame;
using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::StopReason;
using nlohmann::json;

namespace {

// Cached tokens come as "prompt_cache_hit_tokens" (DeepSeek) or inside "prompt_tokens_details".
ChatUsage usage_from(const json& usage) {
  // Called for its check alone; the returned reference is not used.
  frame::as_object(usage, "`usage`");
  // Absent counts become 0, so an empty usage object gives four zeros and not a missing usage. The
  // last field, cache writes, stays 0 because nothing here fills it.
  ChatUsage out{frame::optional_count(usage, "prompt_tokens").value_or(0),
                frame::optional_count(usage, "completion_tokens").value_or(0), 0, 0};
  std::optional<std::uint32_t> details_cached;
  if (const json* details = frame::optional_field(usage, "prompt_tokens_details")) {
    details_cached =
        frame::optional_count(frame::as_object(*details, "`prompt_tokens_details`"), "cached_tokens");
  }
  const auto hit = frame::optional_count(usage, "prompt_cache_hit_tokens");
  // A hit count that is present wins even when it is 0. With a hit count of 5 and 7 in the details
  // the result is 5; with the details alone it is 7.
  out.cache_read_input_tokens = hit ? *hit : details_cached.value_or(0);
  return out;
}

// None when "choices" is empty. Every choice must read, though only the first is used.
std::optional<ChatResponse> answer_from(const json& document) {
  frame::as_object(document, "the answer");
  std::optional<ChatResponse> first;
  for (const json& choice : frame::required_array(document, "choices")) {
    frame::as_object(choice, "choice");
    const json& message = frame::as_object(frame::required_field(choice, "message"), "`message`");
    auto text = frame::optional_string(message, "content").value_or("");
    auto finish = frame::optional_string(choice, "finish_reason");
    // Has to stay below the reads above, or a malformed later choice would go unnoticed.
    if (first) continue;
    first = ChatResponse{std::move(text), std::nullopt, std::nullopt};
    if (finish) first->stop_reason = StopReason{std::move(*finish)};
  }
  std::optional<ChatUsage> usage;
  if (const json* field = frame::optional_field(document, "usage")) usage = usage_from(*field);
  if (first) first->usage = usage;
  return first;
}

}  // namespace

// Two layers come back from the frame: the outer one fails when the body does not read, the inner
// one is empty when it reads but holds no choices. Each becomes its own error.
std::expected<ChatResponse, ChatError> detail::read_answer_body(std::string_view body) {
  auto answer = frame::read_answer(body, answer_from);
  if (!answer) return std::unexpected(std::move(answer.error()));
  if (!*answer) return std::unexpected(ChatError{ChatError::Backend{"response sin choices"}});
  return std::move(**answer);
}

std::expected<OpenAiCompatibleClient, ChatError> OpenAiCompatibleClient::custom(
    std::string endpoint, std::optional<std::string> api_key, std::string model) {
  auto http = frame::build_http_client();
  if (!http) return std::unexpected(std::move(http.error()));
  return OpenAiCompatibleClient(std::move(endpoint), std::move(api_key), std::move(model), std::move(*http));
}

std::expected<OpenAiCompatibleClient, ChatError> OpenAiCompatibleClient::deepseek_from_env() {
  auto key = env::get("DEEPSEEK_API_KEY");
  if (!key) return std::unexpected(ChatError{ChatError::MissingCredential{"DEEPSEEK_API_KEY"}});
  return custom(DEEPSEEK_ENDPOINT, std::move(*key), DEEPSEEK_MODEL);
}

std::expected<OpenAiCompatibleClient, ChatError> OpenAiCompatibleClient::with_timeout(
    std::chrono::milliseconds limit) const {
  auto http = frame::build_http_client(limit);
  if (!http) return std::unexpected(std::move(http.error()));
  // Copied only after the new HTTP client exists, so a failed build changes nothing. The copy
  // keeps the endpoint, model and key, and this client keeps its old limit.
  OpenAiCompatibleClient changed(*this);
  changed.http_ = std::move(*http);
  return changed;
}

std::expected<ChatResponse, ChatError> OpenAiCompatibleClient::complete(const ChatRequest& request) const {
  // The first field is a label for messages, not the address: a dropped connection reads "error de
  // red: POST chat/completions: ...".
  frame::FramePost post{"chat/completions",
                        endpoint_,
                        {{"content-type", "application/json"}},
                        frame::chat_messages_body(request, model_)};
  // Tests for presence, not content, so an empty key still sends the header. Appending keeps it
  // after content-type.
  if (api_key_)
    post.headers.push_back({"authorization", "Bearer " + *api_key_, frame::HeaderKind::Credential});
  auto body = frame::post_json(http_, post, &frame::enveloped_error_message);
  if (!body) return std::unexpected(std::move(body.error()));
  return detail::read_answer_body(*body);
}

}  // namespace dravo_llm_openai_compatible

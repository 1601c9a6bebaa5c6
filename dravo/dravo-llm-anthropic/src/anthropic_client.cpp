/*
 * Sends one chat request to the Anthropic Messages API and reads the answer back. `complete`
 * builds the JSON body, posts it with the key through the frame helpers and hands a 2xx body to
 * `read_answer_body`; the first failure on that path ends the call and is returned as a ChatError.
 * The functions that read the answer throw `Unreadable`, so they must run inside
 * `frame::read_answer`, which turns it into a Backend error.
 */
#include "dravo_llm_anthropic/anthropic_client.hpp"

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "dravo_llm_anthropic/frame.hpp"
#include "dravo_llm_anthropic/frame_json.hpp"
#include "env/env.hpp"

namespace dravo_llm_anthropic {

using dravo_llm_core::ChatError;
using dravo_llm_core::ChatRequest;
using dravo_llm_core::ChatResponse;
using dravo_llm_core::ChatUsage;
using dravo_llm_core::Role;
using dravo_llm_core::StopReason;
using nlohmann::json;

namespace {

constexpr const char* DEFAULT_ENDPOINT = "https://api.anthropic.com/v1/messages";
constexpr const char* DEFAULT_MODEL = "claude-sonnet-4-6";

json text_block(const std::string& text) {
  return {{"type", "text"}, {"text", text}};
}

// A turn without images sends its text as a plain string. With images, "content" is an array: the
// images in their given order, then the text block, which is added even when the text is empty.
json message_json(const dravo_llm_core::ChatMessage& message) {
  json out{{"role", message.role == Role::User ? "user" : "assistant"}};
  if (message.images.empty()) {
    out["content"] = message.content;
    return out;
  }
  json blocks = json::array();
  for (const auto& image : message.images) {
    blocks.push_back(
        {{"type", "image"},
         {"source", {{"type", "base64"}, {"media_type", image.mime_type}, {"data", image.data}}}});
  }
  blocks.push_back(text_block(message.content));
  out["content"] = std::move(blocks);
  return out;
}

std::string request_body(const ChatRequest& request, const std::string& model) {
  json messages = json::array();
  for (const auto& message : request.messages) messages.push_back(message_json(message));
  json body{{"model", model},
            {"max_tokens", request.max_tokens},
            {"temperature", frame::temperature_json(request.temperature)},
            {"messages", std::move(messages)}};
  // Only an absent prompt leaves "system" out; an empty one still sends a block. The prompt goes
  // as a block, not a string, because "cache_control" is attached to a block.
  if (request.system) {
    json block = text_block(*request.system);
    block["cache_control"] = {{"type", "ephemeral"}};
    body["system"] = json::array({std::move(block)});
  }
  return frame::write_json(body);
}

// Input and output counts are required, so null there is a type error; a cache count that is
// absent or null reads as 0.
ChatUsage usage_from(const json& usage) {
  frame::as_object(usage, "`usage`");
  return ChatUsage{frame::read_count(frame::required_field(usage, "input_tokens"), "`input_tokens`"),
                   frame::read_count(frame::required_field(usage, "output_tokens"), "`output_tokens`"),
                   frame::optional_count(usage, "cache_read_input_tokens").value_or(0),
                   frame::optional_count(usage, "cache_creation_input_tokens").value_or(0)};
}

// Texts are joined with no separator, so "ho" and "la" give "hola", and an empty array gives an
// empty text. One block of another type fails the whole answer.
ChatResponse answer_from(const json& document) {
  frame::as_object(document, "the answer");
  ChatResponse response;
  for (const json& block : frame::required_array(document, "content")) {
    frame::expect_tag(block, "text");
    response.text += frame::read_string(frame::required_field(block, "text"), "`text`");
  }
  if (auto stop = frame::optional_string(document, "stop_reason")) response.stop_reason = StopReason{*stop};
  if (const json* usage = frame::optional_field(document, "usage")) response.usage = usage_from(*usage);
  return response;
}

}  // namespace

std::expected<ChatResponse, ChatError> detail::read_answer_body(std::string_view body) {
  return frame::read_answer(body, answer_from);
}

std::expected<AnthropicClient, ChatError> AnthropicClient::from_env() {
  auto key = env::get("ANTHROPIC_API_KEY");
  if (!key) return std::unexpected(ChatError{ChatError::MissingCredential{"ANTHROPIC_API_KEY"}});
  return with_api_key(std::move(*key));
}

std::expected<AnthropicClient, ChatError> AnthropicClient::with_api_key(std::string key) {
  auto http = frame::build_http_client();
  if (!http) return std::unexpected(std::move(http.error()));
  return AnthropicClient(DEFAULT_ENDPOINT, std::move(key), DEFAULT_MODEL, std::move(*http));
}

std::expected<ChatResponse, ChatError> AnthropicClient::complete(const ChatRequest& request) const {
  // The label "messages" shows up in network errors as "POST messages: ...". The Credential mark
  // makes `post_json` check the key's bytes and refuse plain http to another host.
  const frame::FramePost post{
      "messages",
      endpoint_,
      {{"x-api-key", api_key_, frame::HeaderKind::Credential},
       {"anthropic-version", "2023-06-01"},
       {"content-type", "application/json"}},
      request_body(request, model_),
  };
  auto body = frame::post_json(http_, post, &frame::enveloped_error_message);
  if (!body) return std::unexpected(std::move(body.error()));
  return detail::read_answer_body(*body);
}

}  // namespace dravo_llm_anthropic

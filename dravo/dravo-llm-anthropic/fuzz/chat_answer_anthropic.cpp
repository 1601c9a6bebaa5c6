// Answers of the messages service, and error envelopes, from any body: an
// answer that reads, written back in the service's own shape, reads back
// equal; a body that does not read is a Backend failure.

#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "dravo_llm_anthropic/frame_json.hpp"
#include "fuzzing/target.hpp"

namespace {

using dravo_llm_core::ChatResponse;
using nlohmann::json;

std::string messages_body(const ChatResponse& response) {
  json body = {{"content", json::array({{{"type", "text"}, {"text", response.text}}})}};
  if (response.stop_reason) body["stop_reason"] = response.stop_reason->text;
  if (response.usage) {
    body["usage"] = {{"input_tokens", response.usage->input_tokens},
                     {"output_tokens", response.usage->output_tokens},
                     {"cache_read_input_tokens", response.usage->cache_read_input_tokens},
                     {"cache_creation_input_tokens", response.usage->cache_creation_input_tokens}};
  }
  return body.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

FUZZ_TARGET(chat_answer_anthropic) {
  using fuzzing::check;
  const auto body = fuzzing::as_text(data, size);
  (void)dravo_llm_anthropic::frame::enveloped_error_message(body);
  const auto answer = dravo_llm_anthropic::detail::read_answer_body(body);
  if (!answer) {
    check(std::holds_alternative<dravo_llm_core::ChatError::Backend>(answer.error().kind),
          "an unreadable answer is a Backend failure");
    return 0;
  }
  check(dravo_llm_anthropic::detail::read_answer_body(messages_body(*answer)) == answer,
        "an answer written back reads back equal");
  return 0;
}

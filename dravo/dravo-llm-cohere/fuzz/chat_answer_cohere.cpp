// Answers of the v2 chat service from any body: an answer that reads,
// written back in the service's shape, reads back equal; a body that does not
// read is a Backend failure.

#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "fuzzing/target.hpp"

namespace {

using dravo_llm_core::ChatResponse;
using nlohmann::json;

std::string chat_body(const ChatResponse& response) {
  json body = {
      {"message", {{"role", "assistant"}, {"content", json::array({{{"type", "text"}, {"text", response.text}}})}}}};
  if (response.stop_reason) body["finish_reason"] = response.stop_reason->text;
  if (response.usage) {
    body["usage"] = {{"tokens",
                      {{"input_tokens", response.usage->input_tokens},
                       {"output_tokens", response.usage->output_tokens}}}};
  }
  return body.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

FUZZ_TARGET(chat_answer_cohere) {
  using fuzzing::check;
  const auto answer = dravo_llm_cohere::detail::read_answer_body(fuzzing::as_text(data, size));
  if (!answer) {
    check(std::holds_alternative<dravo_llm_core::ChatError::Backend>(answer.error().kind),
          "an unreadable answer is a Backend failure");
    return 0;
  }
  check(dravo_llm_cohere::detail::read_answer_body(chat_body(*answer)) == answer,
        "an answer written back reads back equal");
  return 0;
}

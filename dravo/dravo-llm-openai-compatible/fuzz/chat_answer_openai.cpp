// Answers in the chat-completions dialect from any body: an answer that
// reads, written back in the dialect's shape, reads back equal; a body that
// does not read is a Backend failure.

#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "fuzzing/target.hpp"

namespace {

using dravo_llm_core::ChatResponse;
using nlohmann::json;

std::string completions_body(const ChatResponse& response) {
  json choice = {{"message", {{"role", "assistant"}, {"content", response.text}}}};
  if (response.stop_reason) choice["finish_reason"] = response.stop_reason->text;
  json body = {{"choices", json::array({choice})}};
  if (response.usage) {
    body["usage"] = {{"prompt_tokens", response.usage->input_tokens},
                     {"completion_tokens", response.usage->output_tokens},
                     {"prompt_cache_hit_tokens", response.usage->cache_read_input_tokens}};
  }
  return body.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

FUZZ_TARGET(chat_answer_openai) {
  using fuzzing::check;
  const auto answer = dravo_llm_openai_compatible::detail::read_answer_body(fuzzing::as_text(data, size));
  if (!answer) {
    check(std::holds_alternative<dravo_llm_core::ChatError::Backend>(answer.error().kind),
          "an unreadable answer is a Backend failure");
    return 0;
  }
  check(answer->usage.value_or(dravo_llm_core::ChatUsage{}).cache_creation_input_tokens == 0,
        "the dialect reports no cache writes");
  check(dravo_llm_openai_compatible::detail::read_answer_body(completions_body(*answer)) == answer,
        "an answer written back reads back equal");
  return 0;
}

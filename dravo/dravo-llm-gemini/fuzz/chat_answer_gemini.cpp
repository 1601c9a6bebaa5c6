// Answers of the content-generation service from any body: an answer that
// reads, written back in the service's shape, reads back equal; a body that
// does not read is a Backend failure.

#include <cstdint>
#include <variant>

#include <nlohmann/json.hpp>

#include "answer.hpp"
#include "fuzzing/target.hpp"

namespace {

using dravo_llm_core::ChatResponse;
using nlohmann::json;

std::string generate_body(const ChatResponse& response) {
  json candidate = {{"content", {{"role", "model"}, {"parts", json::array({{{"text", response.text}}})}}}};
  if (response.stop_reason) candidate["finishReason"] = response.stop_reason->text;
  json body = {{"candidates", json::array({candidate})}};
  if (response.usage) {
    body["usageMetadata"] = {{"promptTokenCount", response.usage->input_tokens},
                             {"candidatesTokenCount", response.usage->output_tokens},
                             {"cachedContentTokenCount", response.usage->cache_read_input_tokens}};
  }
  return body.dump(-1, ' ', false, json::error_handler_t::strict);
}

}  // namespace

FUZZ_TARGET(chat_answer_gemini) {
  using fuzzing::check;
  const auto answer = dravo_llm_gemini::detail::read_answer_body(fuzzing::as_text(data, size));
  if (!answer) {
    check(std::holds_alternative<dravo_llm_core::ChatError::Backend>(answer.error().kind),
          "an unreadable answer is a Backend failure");
    return 0;
  }
  check(dravo_llm_gemini::detail::read_answer_body(generate_body(*answer)) == answer,
        "an answer written back reads back equal");
  return 0;
}

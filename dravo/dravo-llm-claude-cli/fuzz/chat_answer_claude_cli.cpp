// What the chat tool prints, from any bytes: as one JSON result an answer
// that reads, written back as a result, reads back equal; as stream-json
// lines the fragments handed out are the text gathered, and a final result
// event written back alone reads back the same.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "fuzzing/target.hpp"
#include "output.hpp"

namespace {

using dravo_llm_core::ChatUsage;
using fuzzing::check;
using nlohmann::json;

json usage_json(const ChatUsage& usage) {
  return {{"input_tokens", usage.input_tokens},
          {"output_tokens", usage.output_tokens},
          {"cache_read_input_tokens", usage.cache_read_input_tokens},
          {"cache_creation_input_tokens", usage.cache_creation_input_tokens}};
}

void check_result(const std::string& out) {
  namespace detail = dravo_llm_claude_cli::detail;
  const auto answer = detail::read_result(out);
  if (!answer) return;
  json result = {{"type", "result"}, {"is_error", false}, {"result", answer->text}};
  if (answer->usage) result["usage"] = usage_json(*answer->usage);
  check(detail::read_result(result.dump(-1, ' ', false, json::error_handler_t::strict)) == answer,
        "a result written back reads back equal");
}

void check_stream(std::string_view out) {
  namespace detail = dravo_llm_claude_cli::detail;
  detail::StreamState state;
  std::string handed;
  const auto gather = [&](std::string_view fragment) { handed += fragment; };
  for (std::size_t start = 0; start <= out.size();) {
    const std::size_t end = std::min(out.find('\n', start), out.size());
    detail::read_event(out.substr(start, end - start), state, gather);
    start = end + 1;
  }
  check(handed == state.accumulated, "the fragments handed out are the text gathered");
  if (!state.final_text) return;
  json result = {{"type", "result"}, {"is_error", state.error.has_value()}, {"result", *state.final_text}};
  if (state.usage) result["usage"] = usage_json(*state.usage);
  detail::StreamState alone;
  detail::read_event(result.dump(-1, ' ', false, json::error_handler_t::strict), alone, gather);
  check(alone.final_text == state.final_text && alone.usage == state.usage &&
            alone.error.has_value() == state.error.has_value(),
        "a final result written back reads back the same");
}

}  // namespace

FUZZ_TARGET(chat_answer_claude_cli) {
  const auto text = fuzzing::as_text(data, size);
  check_result(std::string(text));
  check_stream(text);
  return 0;
}

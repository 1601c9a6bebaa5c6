#pragma once
// The JSON conventions the HTTP chat providers share. Bodies are written
// compactly with every object's keys in ascending order. Answers are read
// leniently: unknown keys are skipped, an optional field may be absent or
// null, token counts are unsigned 32-bit integers (a negative, fractional or
// larger count makes the answer unreadable).
//
// Record readers throw `Unreadable`; `read_answer` and `read_error_message`
// catch it at the edge.

#include <cstdint>
#include <expected>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "dravo_llm_core/chat.hpp"

namespace dravo_llm_anthropic::frame {

// Compact, invalid UTF-8 replaced by U+FFFD.
std::string write_json(const nlohmann::json& value);
// The body of the OpenAI chat dialect, which Cohere shares: "model", "max_tokens",
// "temperature" and "messages", the system prompt (when there is one) the first
// message with role "system", then every turn's text; images are not sent.
std::string chat_messages_body(const dravo_llm_core::ChatRequest& request, const std::string& model);
// The 32-bit temperature widened to 64 bits (0.2f is 0.20000000298023224); NaN and infinities as null.
nlohmann::json temperature_json(float temperature);

struct Unreadable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Parses `body` (nesting bounded) and hands the document to `read`; a syntax
// error or an `Unreadable` record is the Backend failure "parseo response: ...".
std::expected<void, dravo_llm_core::ChatError> read_document(
    std::string_view body, const std::function<void(const nlohmann::json&)>& read);

template <typename Read>
auto read_answer(std::string_view body, Read read)
    -> std::expected<std::invoke_result_t<Read, const nlohmann::json&>, dravo_llm_core::ChatError> {
  std::optional<std::invoke_result_t<Read, const nlohmann::json&>> answer;
  auto done = read_document(body, [&](const nlohmann::json& document) { answer.emplace(read(document)); });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*answer);
}

// The message `read` takes from an error record, or none when `body` is not that record.
std::optional<std::string> read_error_message(std::string_view body,
                                              const std::function<std::string(const nlohmann::json&)>& read);

// The message of the error envelope most services send, {"error": {"message": ...}}
// (empty when the message is absent); none when `body` is not such an envelope.
std::optional<std::string> enveloped_error_message(std::string_view body);

// Field readers; `object` must be a JSON object, else Unreadable.
const nlohmann::json& as_object(const nlohmann::json& value, std::string_view what);
// The value under `key`, or null when the key is absent or its value is null.
const nlohmann::json* optional_field(const nlohmann::json& object, std::string_view key);
const nlohmann::json& required_field(const nlohmann::json& object, std::string_view key);
std::string read_string(const nlohmann::json& value, std::string_view what);
std::uint32_t read_count(const nlohmann::json& value, std::string_view what);
std::optional<std::string> optional_string(const nlohmann::json& object, std::string_view key);
std::optional<std::uint32_t> optional_count(const nlohmann::json& object, std::string_view key);
// The array under `key`, checked; `required_array` fails when it is absent.
const nlohmann::json& required_array(const nlohmann::json& object, std::string_view key);
// The array under `key`, or none when absent or null.
const nlohmann::json* optional_array(const nlohmann::json& object, std::string_view key);
// The "type" tag of a tagged union, which must be `only` (the single kind the reader knows).
void expect_tag(const nlohmann::json& block, std::string_view only);

}  // namespace dravo_llm_anthropic::frame

/*
 * Writes request bodies as JSON and reads answers with errors that name the field at fault.
 * `read_document` and `read_error_message` both parse the whole body first and then run the
 * caller's reader on it, catching `Unreadable`; one reports the failure, the other returns none.
 * The field readers return references and pointers into the parsed document, which dies when those
 * functions return, so a reader must copy out what it keeps.
 */
#include "dravo_llm_anthropic/frame_json.hpp"

#include <cmath>
#include <nlohmann/json.hpp>

namespace dravo_llm_anthropic::frame {

using dravo_llm_core::ChatError;
using nlohmann::json;

namespace {

// Deep enough for any answer; deeper documents are refused before they are built.
constexpr int MAX_DEPTH = 128;
// Derives from no exception class, so the handler for JSON errors in `parse` does not take it and
// the depth limit gets its own message.
struct TooDeep {};

std::string field_name(std::string_view key) {
  return "`" + std::string(key) + "`";
}

// Numbers are quoted with their value, as in "integer `-1`", while strings, arrays and objects
// show only their kind, which keeps their content out of error texts.
std::string kind_of(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case json::value_t::string:
      return "string";
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// Being `[[noreturn]]` lets `read_count` end with this call and no return value.
[[noreturn]] void wrong_type(const json& value, std::string_view what, std::string_view expected) {
  throw Unreadable("invalid type for " + std::string(what) + ": " + kind_of(value) + ", expected " +
                   std::string(expected));
}

std::expected<json, std::string> parse(std::string_view body) {
  // `depth` counts the containers already open, so the outermost has 0. 128 nested levels (0 to
  // 127) are accepted and the 129th throws before its contents are read.
  json::parser_callback_t bounded = [](int depth, json::parse_event_t event, json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= MAX_DEPTH) {
      throw TooDeep{};
    }
    return true;
  };
  try {
    return json::parse(body.begin(), body.end(), bounded);
  } catch (const json::exception& e) {
    return std::unexpected(std::string(e.what()));
  } catch (const TooDeep&) {
    return std::unexpected("nesting deeper than " + std::to_string(MAX_DEPTH) + " levels");
  }
}

}  // namespace

// -1 means no line breaks or spaces, and `false` keeps non-ASCII text as UTF-8. Without `replace`,
// `dump` would throw on invalid UTF-8.
std::string write_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string chat_messages_body(const dravo_llm_core::ChatRequest& request, const std::string& model) {
  json messages = json::array();
  if (request.system) messages.push_back({{"role", "system"}, {"content", *request.system}});
  for (const auto& message : request.messages) {
    messages.push_back({{"role", message.role == dravo_llm_core::Role::User ? "user" : "assistant"},
                        {"content", message.content}});
  }
  // The order written here does not reach the output: the library sorts object keys, giving
  // "max_tokens", "messages", "model", "temperature".
  return write_json({{"model", model},
                     {"messages", std::move(messages)},
                     {"max_tokens", request.max_tokens},
                     {"temperature", temperature_json(request.temperature)}});
}

json temperature_json(float temperature) {
  const double widened = static_cast<double>(temperature);
  if (!std::isfinite(widened)) return nullptr;
  return widened;
}

std::expected<void, ChatError> read_document(std::string_view body,
                                             const std::function<void(const json&)>& read) {
  auto document = parse(body);
  if (!document)
    return std::unexpected(ChatError{ChatError::Backend{"parseo response: " + document.error()}});
  // Only `Unreadable` becomes a ChatError; another exception thrown by `read` passes through to
  // the caller.
  try {
    read(*document);
  } catch (const Unreadable& e) {
    return std::unexpected(ChatError{ChatError::Backend{"parseo response: " + std::string(e.what())}});
  }
  return {};
}

// A syntax error and a record of another shape both give none, so the caller can fall back to the
// raw body.
std::optional<std::string> read_error_message(std::string_view body,
                                              const std::function<std::string(const json&)>& read) {
  auto document = parse(body);
  if (!document) return std::nullopt;
  try {
    return read(*document);
  } catch (const Unreadable&) {
    return std::nullopt;
  }
}

// A null message also reads as empty. {"error":"texto"} gives none, because the error is not an
// object, and so does a message that is not a string.
std::optional<std::string> enveloped_error_message(std::string_view body) {
  return read_error_message(body, [](const json& document) {
    const json& error = as_object(required_field(as_object(document, "the error"), "error"), "`error`");
    return optional_string(error, "message").value_or("");
  });
}

const json& as_object(const json& value, std::string_view what) {
  if (!value.is_object()) wrong_type(value, what, "a map");
  return value;
}

// `find` on a value that is not an object finds nothing, so the key would seem absent; call
// `as_object` first to get a type error.
const json* optional_field(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// A null value is returned, not reported as missing: {"content":null} then fails the array check
// as "invalid type for `content`: null".
const json& required_field(const json& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end()) throw Unreadable("missing field " + field_name(key));
  return *found;
}

std::string read_string(const json& value, std::string_view what) {
  if (!value.is_string()) wrong_type(value, what, "a string");
  return value.get<std::string>();
}

std::uint32_t read_count(const json& value, std::string_view what) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
  }
  // Parsed non-negative integers are stored unsigned and settled above; this branch accepts those
  // stored as signed. An unsigned value past the limit gets here too and fails again: 4294967296
  // is too large, and one above the signed 64-bit range turns negative.
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0 &&
      value.get<std::int64_t>() <= UINT32_MAX) {
    return static_cast<std::uint32_t>(value.get<std::int64_t>());
  }
  wrong_type(value, what, "u32");
}

std::optional<std::string> optional_string(const json& object, std::string_view key) {
  const json* value = optional_field(object, key);
  if (value == nullptr) return std::nullopt;
  return read_string(*value, field_name(key));
}

std::optional<std::uint32_t> optional_count(const json& object, std::string_view key) {
  const json* value = optional_field(object, key);
  if (value == nullptr) return std::nullopt;
  return read_count(*value, field_name(key));
}

const json& required_array(const json& object, std::string_view key) {
  const json& value = required_field(object, key);
  if (!value.is_array()) wrong_type(value, field_name(key), "a sequence");
  return value;
}

// Null stands for both absent and null, but a present value of another type throws.
const json* optional_array(const json& object, std::string_view key) {
  const json* value = optional_field(object, key);
  if (value != nullptr && !value->is_array()) wrong_type(*value, field_name(key), "a sequence");
  return value;
}

// The comparison is exact, and a block that is not an object or has no "type" throws as well.
void expect_tag(const json& block, std::string_view only) {
  as_object(block, "content block");
  const std::string tag = read_string(required_field(block, "type"), "`type`");
  if (tag != only) throw Unreadable("unknown variant `" + tag + "`, expected `" + std::string(only) + "`");
}

}  // namespace dravo_llm_anthropic::frame

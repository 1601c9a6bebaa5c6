#pragma once
// Internal: reading the body of a 2xx answer, apart from sending the request.

#include <expected>
#include <string_view>

#include "dravo_llm_core/chat.hpp"

namespace dravo_llm_cohere::detail {

// The answer of a v2 chat body; a body that does not read is the Backend failure "parseo response: ...".
std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> read_answer_body(std::string_view body);

}  // namespace dravo_llm_cohere::detail

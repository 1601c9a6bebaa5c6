/*
 * Picks the last user message and the system prompt out of the request, tries the rules on them in
 * order, and falls back to the prefix plus the user text. Nothing is stored between calls, so
 * equal requests get equal answers.
 */
#include "dravo_llm_mock/mock_chat_client.hpp"

#include <algorithm>

namespace dravo_llm_mock {

using dravo_llm_core::ChatResponse;
using dravo_llm_core::Role;

namespace {

// The view points into the request's own message and is valid only while the request lives.
// Without a user message it is empty.
std::string_view last_user_text(const dravo_llm_core::ChatRequest& request) {
  const auto& m = request.messages;
  const auto it = std::find_if(m.rbegin(), m.rend(), [](const auto& msg) { return msg.role == Role::User; });
  return it == m.rend() ? std::string_view{} : std::string_view{it->content};
}

}  // namespace

std::expected<ChatResponse, dravo_llm_core::ChatError> MockChatClient::complete(
    const dravo_llm_core::ChatRequest& request) const {
  const std::string_view user = last_user_text(request);
  // An absent prompt is searched as empty text, so a system rule with a non-empty pattern cannot
  // match it.
  const std::string_view system = request.system ? std::string_view{*request.system} : std::string_view{};

  ChatResponse answer{.text = {},
                      .stop_reason = dravo_llm_core::StopReason{"mock_end"},
                      .usage = dravo_llm_core::ChatUsage{}};
  const auto rule = std::find_if(reglas_.begin(), reglas_.end(), [&](const Regla& r) {
    const std::string_view searched = r.donde == Donde::Usuario ? user : system;
    return searched.find(r.patron) != std::string_view::npos;  // the empty pattern is found at 0
  });
  if (rule != reglas_.end()) {
    answer.text = rule->respuesta;
  } else {
    answer.text = prefijo_;
    answer.text += user;
  }
  return answer;
}

}  // namespace dravo_llm_mock

/*
 * Builds chat requests step by step and renders chat failures as Spanish text. una_vuelta makes
 * the starting request, and the con_ methods each set one field and return the request for
 * chaining.
 */
#include "dravo_llm_core/chat.hpp"

#include <cmath>

#include "overloaded/overloaded.hpp"

namespace dravo_llm_core {

using overloaded::Overloaded;

ChatRequest ChatRequest::una_vuelta(std::string content, std::uint32_t max_tokens) {
  ChatRequest request;
  request.messages.push_back(ChatMessage{Role::User, std::move(content), {}});
  request.max_tokens = max_tokens;
  request.temperature = 0.2f;
  return request;
}

ChatRequest ChatRequest::con_sistema(std::string text) && {
  system = std::move(text);
  return std::move(*this);
}

ChatRequest ChatRequest::con_sistema(std::string text) const& {
  // The copy is a temporary, so this call picks the && overload, which changes and moves out the
  // copy; *this stays untouched.
  return ChatRequest(*this).con_sistema(std::move(text));
}

ChatRequest ChatRequest::con_temperatura(float t) && {
  // -0.5 is stored as 0 and 1.7 as 1; NaN skips the clamp.
  if (!std::isnan(t)) t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  temperature = t;
  return std::move(*this);
}

ChatRequest ChatRequest::con_temperatura(float t) const& {
  return ChatRequest(*this).con_temperatura(t);
}

std::string to_string(const ChatError& error) {
  // Every kind needs its own lambda here, or the visit does not compile. All must return
  // std::string, which is why the fixed texts are wrapped.
  return std::visit(
      Overloaded{
          [](const ChatError::MissingCredential& e) { return "falta credencial del backend: " + e.what; },
          [](const ChatError::InvalidCredential&) { return std::string("credencial inválida"); },
          [](const ChatError::RateLimited&) { return std::string("rate limited por el backend"); },
          [](const ChatError::Network& e) { return "error de red: " + e.description; },
          [](const ChatError::Backend& e) { return "error del backend: " + e.description; },
          [](const ChatError::Cancelled&) { return std::string("cancelado"); },
      },
      error.kind);
}

}  // namespace dravo_llm_core

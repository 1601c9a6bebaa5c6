#pragma once
// The offline chat client: no credential, no network, answers at once from
// canned rules, else echoes the last user message behind a prefix.

#include <string>
#include <vector>

#include "dravo_llm_core/chat_client.hpp"

namespace dravo_llm_mock {

// Where a rule looks: the last user message, or the system prompt.
enum class Donde : std::uint8_t { Usuario, Sistema };

struct Regla {
  Donde donde = Donde::Usuario;
  std::string patron;     // an empty pattern matches every request
  std::string respuesta;  // the answer text when the rule matches
};

class MockChatClient final : public dravo_llm_core::ChatClient {
 public:
  // No rules, the prefix "mock:: " and the model id "dravo-llm-mock".
  MockChatClient() = default;
  // The first rule that matches answers; the order is kept.
  explicit MockChatClient(std::vector<Regla> reglas) : reglas_(std::move(reglas)) {}

  std::string_view model_id() const override { return model_id_; }
  // Never fails; the answer stops with "mock_end" and reports zero usage.
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;

 private:
  std::vector<Regla> reglas_;
  std::string prefijo_ = "mock:: ";
  std::string model_id_ = "dravo-llm-mock";
};

}  // namespace dravo_llm_mock

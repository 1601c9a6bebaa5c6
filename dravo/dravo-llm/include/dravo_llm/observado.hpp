#pragma once
// The observed client: wraps any chat client so that every call writes the
// usage heartbeat files (an in-use file while it runs, the application's
// last-call line when it ends).

#include <memory>
#include <optional>
#include <string>

#include "dravo_llm_core/chat_client.hpp"

namespace dravo_llm {

class Observado final : public dravo_llm_core::ChatClient {
 public:
  // `backend` is the name calls are recorded under ("mock", "claude-cli", ...).
  Observado(std::shared_ptr<const dravo_llm_core::ChatClient> inner, std::string backend, std::string app);

  std::string_view model_id() const override { return inner_->model_id(); }
  // The wrapped client's result, unchanged.
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> complete(
      const dravo_llm_core::ChatRequest& request) const override;
  std::expected<dravo_llm_core::ChatResponse, dravo_llm_core::ChatError> stream(
      const dravo_llm_core::ChatRequest& request, const OnChunk& on_chunk) const override;

  const std::string& backend() const { return backend_; }
  const std::string& app() const { return app_; }

 private:
  std::shared_ptr<const dravo_llm_core::ChatClient> inner_;
  std::string backend_;
  std::string app_;
};

// `client` observed under `backend`, for `app` or, when absent, the name
// app_por_defecto gives.
std::shared_ptr<const dravo_llm_core::ChatClient> observar(
    std::shared_ptr<const dravo_llm_core::ChatClient> client, std::string backend,
    std::optional<std::string> app = std::nullopt);

}  // namespace dravo_llm

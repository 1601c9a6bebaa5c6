/*
 * Wraps a chat client so that whole and streamed calls pass through one template, which announces
 * the call to ia_latido, runs it and records success or failure before the result goes back to the
 * caller. The factory settles the application name and hands the wrapper out as an ordinary shared
 * client.
 */
#include "dravo_llm/observado.hpp"

#include <cstdio>
#include <cstdlib>

#include "ia_latido/latido.hpp"

namespace dravo_llm {

using dravo_llm_core::ChatError;
using dravo_llm_core::ChatResponse;

namespace {

// Announces the call, runs it and records its outcome. Should `call` throw,
// the guard is dropped: the in-use file goes and no outcome is written.
template <typename Call>
std::expected<ChatResponse, ChatError> observed(const dravo_llm_core::ChatClient& inner,
                                                const std::string& backend, const std::string& app,
                                                Call&& call) {
  // The model id is read before the call runs, so the in-use entry can name the model while the
  // request is in flight.
  auto latido = ia_latido::anunciar(app, backend, inner.model_id());
  auto result = call();
  if (result) {
    std::move(latido).ok();
  } else {
    std::move(latido).fallo(to_string(result.error()));
  }
  return result;
}

}  // namespace

Observado::Observado(std::shared_ptr<const dravo_llm_core::ChatClient> inner, std::string backend,
                     std::string app)
    : inner_(std::move(inner)), backend_(std::move(backend)), app_(std::move(app)) {
  // Aborting here lets complete and stream dereference inner_ without a check of their own.
  if (!inner_) {
    std::fputs("dravo_llm::Observado: no client to observe\n", stderr);
    std::abort();
  }
}

std::expected<ChatResponse, ChatError> Observado::complete(const dravo_llm_core::ChatRequest& request) const {
  return observed(*inner_, backend_, app_, [&] { return inner_->complete(request); });
}

std::expected<ChatResponse, ChatError> Observado::stream(const dravo_llm_core::ChatRequest& request,
                                                         const OnChunk& on_chunk) const {
  return observed(*inner_, backend_, app_, [&] { return inner_->stream(request, on_chunk); });
}

std::shared_ptr<const dravo_llm_core::ChatClient> observar(
    std::shared_ptr<const dravo_llm_core::ChatClient> client, std::string backend,
    std::optional<std::string> app) {
  // Only an absent name asks for the default; a present one is kept, even when empty.
  return std::make_shared<Observado>(std::move(client), std::move(backend),
                                     app ? std::move(*app) : ia_latido::app_por_defecto());
}

}  // namespace dravo_llm

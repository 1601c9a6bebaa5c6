/*
 * Turns text into vectors through a daemon when one can be reached and through a local routine
 * otherwise. `connect_ahead` starts the connection on another thread; `take_connection` collects
 * it from the mutex-guarded future, or connects on the spot when none was started. The alternative
 * held in `kind` then decides how text is embedded and which label is reported.
 */
#include "vormo_app/embedder.hpp"

#include <future>
#include <mutex>

#include "hoska_sorel/sorel.hpp"
#include "hoska_sorel_core/provider.hpp"
#include "vormo_gravity/local_embed.hpp"

namespace vormo_app::modelo {

Embedder Embedder::connect() {
  auto client = hoska_sorel::conectar();
  if (!client) return local();
  return daemon(std::make_shared<const hoska_sorel_daemon::client::DaemonClient>(std::move(*client)));
}

namespace {

std::mutex AHEAD_MUTEX;
std::future<Embedder> AHEAD;  // the connection `connect_ahead` started, until taken

}  // namespace

void Embedder::connect_ahead() {
  std::lock_guard lock(AHEAD_MUTEX);
  if (!AHEAD.valid()) AHEAD = std::async(std::launch::async, &Embedder::connect);
}

Embedder Embedder::take_connection() {
  std::future<Embedder> ahead;
  {
    std::lock_guard lock(AHEAD_MUTEX);
    // Moving empties AHEAD, so a later `connect_ahead` can start afresh. The wait in `get()` comes
    // after the lock is released.
    ahead = std::move(AHEAD);
  }
  return ahead.valid() ? ahead.get() : connect();
}

Embedder Embedder::daemon(std::shared_ptr<const hoska_sorel_core::Provider> provider) {
  const auto& model = provider->model_id();
  return Embedder{Daemon{hoska_sorel_core::to_string(model), std::move(provider), model.dim}};
}

std::vector<float> Embedder::embed_blocking(std::string_view text) const {
  if (const auto* d = std::get_if<Daemon>(&kind)) {
    auto vector = d->provider->embed(text);
    if (!vector) return {};
    return std::move(vector->values);
  }
  return vormo_gravity::local_embed(text, LOCAL_DIM);
}

std::string Embedder::label() const {
  if (const auto* d = std::get_if<Daemon>(&kind)) return d->label;
  return "vormo-trigram-" + std::to_string(LOCAL_DIM) + "d";
}

}  // namespace vormo_app::modelo

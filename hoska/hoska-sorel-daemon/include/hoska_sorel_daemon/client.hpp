#pragma once
// The notebook's client of the local embeddings daemon.
//
// One TCP connection per request: connect, send one frame, read one frame,
// close. A request that fails in a way a restarting daemon explains (no
// sidecar, refused, reset, closed early) is tried once more 100 ms later.
//
// Every wait is bounded (Limits): connecting 1 s, sending a request 5 s, the
// reply to the model handshake 2 s, the reply to an embedding 30 s. A daemon
// that accepts and never answers costs at most those; a timeout is final (no
// retry), so the notebook's start waits about 3 s at worst before it falls back.
//
// Before any text is sent the client checks that the listener on the port is
// its own user's (loopback TCP carries no peer credentials).
//
// The calls block the calling thread; the client holds no connection and is
// immutable, so one instance serves any number of threads at once.

#include <chrono>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "hoska_sorel_core/embed_error.hpp"
#include "hoska_sorel_core/provider.hpp"
#include "hoska_sorel_daemon/wire.hpp"

namespace hoska_sorel_daemon::client {

using hoska_sorel_core::EmbedError;
using socket_local::IoError;

struct Limits {
  std::chrono::milliseconds connect{1000};
  std::chrono::milliseconds send{5000};
  std::chrono::milliseconds handshake_reply{2000};
  std::chrono::milliseconds embed_reply{30000};
};

// The pause before the one retry.
inline constexpr std::chrono::milliseconds RETRY_DELAY{100};

class DaemonClient final : public hoska_sorel_core::Provider {
 public:
  // Asks the daemon at `socket_path` for its model (with the retry rule). A
  // model of no dimension, or of more values than a frame can carry, is refused.
  static std::expected<DaemonClient, EmbedError> connect(std::filesystem::path socket_path,
                                                         Limits limits = {});

  // The model the daemon announced at connection.
  const hoska_sorel_core::ModelId& model_id() const override { return model_; }
  // A vector of another model or length than the announced one is refused
  // (ModelMismatch, DimensionMismatch).
  std::expected<hoska_sorel_core::EmbeddingVector, EmbedError> embed(std::string_view text) const override;
  // As embed, for each vector; a reply with another count than `texts` is refused.
  std::expected<std::vector<hoska_sorel_core::EmbeddingVector>, EmbedError> embed_batch(
      std::span<const std::string> texts) const override;

  const std::filesystem::path& path() const { return path_; }

 private:
  DaemonClient(std::filesystem::path path, hoska_sorel_core::ModelId model, Limits limits)
      : path_(std::move(path)), model_(std::move(model)), limits_(limits) {}

  std::expected<hoska_sorel_core::EmbeddingVector, EmbedError> checked(
      hoska_sorel_core::EmbeddingVector vector) const;

  std::filesystem::path path_;
  hoska_sorel_core::ModelId model_;
  Limits limits_;
};

// A failure after which one retry is allowed.
struct Transient {
  IoError error;
};

// What one attempt gave: the reply, a transient failure or a final error.
using Attempt = std::variant<wire::Response, Transient, EmbedError>;

// One connection, one request, one reply, waiting at most `reply_limit` for it.
Attempt intentar(const std::filesystem::path& socket_path, const wire::Request& request, const Limits& limits,
                 std::chrono::milliseconds reply_limit);

// One request with the retry rule: never more than two attempts; two transient
// failures give "el daemon sorel no respondió tras un reintento (¿caído?)".
std::expected<wire::Response, EmbedError> round_trip(const std::filesystem::path& socket_path,
                                                     const wire::Request& request, const Limits& limits,
                                                     std::chrono::milliseconds reply_limit);

// Not found, refused, reset, aborted, broken pipe and an early end: the kinds a
// daemon that is (re)starting or gone explains.
bool es_transitorio(const IoError& error);

// A reply of the wrong kind as an error: Error m gives m, anything else
// "respuesta del daemon sorel inesperada".
EmbedError unexpected(const wire::Response& response);

}  // namespace hoska_sorel_daemon::client

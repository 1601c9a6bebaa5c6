/*
 * Sends each request to the daemon on a connection of its own and checks the reply before a caller
 * sees it. Calls go through round_trip, which runs intentar at most twice; intentar finds the
 * port, connects, checks who listens, sends and reads, and sorts the outcome into a reply, a
 * transient failure or a final error. DaemonClient::connect asks for the model first, and the
 * vectors of later calls are held against that model. No stream is kept between calls, so a daemon
 * restarted on another port is found by the next attempt, which reads the sidecar again.
 */
#include "hoska_sorel_daemon/client.hpp"

#include <unistd.h>

#include <thread>

#include "hoska_sorel_daemon/endpoint.hpp"
#include "listener_owner.hpp"

namespace hoska_sorel_daemon::client {

using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;
using socket_local::ErrorKind;
using wire::Request;
using wire::Response;

namespace {

EmbedError backend(std::string message) {
  return EmbedError{EmbedError::Backend{std::move(message)}};
}

// A failure of one step: transient, or final with the step's words before it.
Attempt failed(const IoError& error, std::string_view step) {
  if (es_transitorio(error)) return Transient{error};
  return backend(std::string(step) + ": " + error.mensaje);
}

constexpr std::string_view CONNECTING = "conexión al daemon sorel";
constexpr std::string_view SENDING = "envío al daemon sorel";
constexpr std::string_view READING = "lectura del daemon sorel";

// The most values one reply frame can carry, four bytes each.
constexpr std::uint64_t MAX_DIM = wire::MAX_BODY / 4;

}  // namespace

// The transient kinds fit a daemon that is absent, restarting or gone in mid-exchange. TimedOut is
// not among them, so a slow daemon is not asked again, and PermissionDenied and InvalidData are
// final too.
bool es_transitorio(const IoError& error) {
  switch (error.kind) {
    case ErrorKind::NotFound:
    case ErrorKind::ConnectionRefused:
    case ErrorKind::ConnectionReset:
    case ErrorKind::ConnectionAborted:
    case ErrorKind::BrokenPipe:
    case ErrorKind::UnexpectedEof:
      return true;
    default:
      return false;
  }
}

// Called once the wanted alternative was not found in the reply. An Error passes on the daemon's
// own words; any other alternative gets the fixed text.
EmbedError unexpected(const Response& response) {
  if (const auto* error = std::get_if<Response::Error>(&response.kind)) return backend(error->message);
  return backend("respuesta del daemon sorel inesperada");
}

Attempt intentar(const std::filesystem::path& socket_path, const Request& request, const Limits& limits,
                 std::chrono::milliseconds reply_limit) {
  const uid_t user = ::getuid();
  const auto port = transport::read_port(socket_path, user);
  if (!port) return failed(port.error(), CONNECTING);
  auto stream = transport::TcpStream::connect_loopback(*port, transport::deadline_in(limits.connect));
  if (!stream) return failed(stream.error(), CONNECTING);
  // Only once connected is the listener surely there to be checked.
  if (auto own = transport::check_listener_owner(*port, user); !own) return failed(own.error(), CONNECTING);

  // The request is written only after the owner check, so its text does not reach another user's
  // listener. Each step has its own allowance: the reply's time starts after the send, so a slow
  // send takes nothing from it.
  stream->set_deadline(transport::deadline_in(limits.send));
  if (auto sent = wire::write_frame(*stream, request); !sent) return failed(sent.error(), SENDING);
  stream->set_deadline(transport::deadline_in(reply_limit));
  auto reply = wire::read_frame<Response>(*stream);
  if (!reply) return failed(reply.error(), READING);
  return std::move(*reply);
}

std::expected<Response, EmbedError> round_trip(const std::filesystem::path& socket_path,
                                               const Request& request, const Limits& limits,
                                               std::chrono::milliseconds reply_limit) {
  // A stale sidecar shows why the second pass starts from the file: the first attempt gets
  // ConnectionRefused, and after RETRY_DELAY the second may read a new port. A stream that ends
  // while the reply is read is also transient, so the daemon may handle the same request twice.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(RETRY_DELAY);
    Attempt outcome = intentar(socket_path, request, limits, reply_limit);
    if (auto* response = std::get_if<Response>(&outcome)) return std::move(*response);
    if (auto* error = std::get_if<EmbedError>(&outcome)) return std::unexpected(std::move(*error));
  }
  return std::unexpected(backend("el daemon sorel no respondió tras un reintento (¿caído?)"));
}

std::expected<DaemonClient, EmbedError> DaemonClient::connect(std::filesystem::path socket_path,
                                                              Limits limits) {
  auto reply = round_trip(socket_path, Request{Request::ModelInfo{}}, limits, limits.handshake_reply);
  if (!reply) return std::unexpected(reply.error());
  auto* info = std::get_if<Response::ModelInfo>(&reply->kind);
  if (!info) return std::unexpected(unexpected(*reply));
  // The notebook sizes a fallback vector by this; a frame could never carry more.
  if (info->model.dim == 0 || info->model.dim > MAX_DIM) {
    return std::unexpected(backend("modelo del daemon sorel inválido: " + to_string(info->model)));
  }
  return DaemonClient(std::move(socket_path), std::move(info->model), limits);
}

// The model named in the vector is only what the reply says of itself, so the number of values
// actually received is compared as well.
std::expected<EmbeddingVector, EmbedError> DaemonClient::checked(EmbeddingVector vector) const {
  if (vector.model != model_)
    return std::unexpected(EmbedError{EmbedError::ModelMismatch{model_, vector.model}});
  if (vector.values.size() != model_.dim) {
    return std::unexpected(EmbedError{EmbedError::DimensionMismatch{model_.dim, vector.values.size()}});
  }
  return vector;
}

std::expected<EmbeddingVector, EmbedError> DaemonClient::embed(std::string_view text) const {
  auto reply = round_trip(path_, Request{Request::Embed{std::string(text)}}, limits_, limits_.embed_reply);
  if (!reply) return std::unexpected(reply.error());
  auto* embedding = std::get_if<Response::Embedding>(&reply->kind);
  if (!embedding) return std::unexpected(unexpected(*reply));
  return checked(std::move(embedding->vector));
}

std::expected<std::vector<EmbeddingVector>, EmbedError> DaemonClient::embed_batch(
    std::span<const std::string> texts) const {
  Request request{Request::EmbedBatch{std::vector<std::string>(texts.begin(), texts.end())}};
  auto reply = round_trip(path_, request, limits_, limits_.embed_reply);
  if (!reply) return std::unexpected(reply.error());
  auto* embeddings = std::get_if<Response::Embeddings>(&reply->kind);
  if (!embeddings) return std::unexpected(unexpected(*reply));
  // Vectors belong to texts by position, so a different count would leave the pairing unknown. An
  // empty span is still sent and needs an empty list back.
  if (embeddings->vectors.size() != texts.size()) {
    return std::unexpected(backend("el daemon sorel devolvió " + std::to_string(embeddings->vectors.size()) +
                                   " vectores para " + std::to_string(texts.size()) + " textos"));
  }
  std::vector<EmbeddingVector> out;
  out.reserve(texts.size());
  for (auto& vector : embeddings->vectors) {
    auto ok = checked(std::move(vector));
    // One vector that fails its check fails the whole batch; no partial result is returned.
    if (!ok) return std::unexpected(ok.error());
    out.push_back(std::move(*ok));
  }
  return out;
}

}  // namespace hoska_sorel_daemon::client

// A stand-in for the embeddings daemon, for tests and for trying the notebook
// without a model: it serves one model whose vectors are the text's byte
// trigrams hashed into buckets and normalised, so equal texts give equal
// vectors and texts sharing words lie close.
//
//   sorel-test-daemon [--name NAME] [--dim N] [SOCKET_PATH]
//
// Without a path it serves the notebook's default one. It runs until SIGTERM or
// SIGINT and then removes its sidecar.

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hoska_sorel/sorel.hpp"
#include "hoska_sorel_daemon/listener.hpp"

namespace {

using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;
using hoska_sorel_daemon::wire::Request;
using hoska_sorel_daemon::wire::Response;

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) {
  stop_requested = 1;
}

std::vector<float> trigram_vector(std::string_view text, std::uint64_t dim) {
  std::vector<float> values(dim, 0.0f);
  const std::string padded = "  " + std::string(text) + "  ";
  for (std::size_t i = 0; i + 3 <= padded.size(); ++i) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    for (std::size_t k = i; k < i + 3; ++k) {
      hash ^= static_cast<unsigned char>(padded[k]);
      hash *= 1099511628211ull;
    }
    values[hash % dim] += 1.0f;
  }
  float squares = 0.0f;
  for (const float v : values) squares += v * v;
  if (squares > 0.0f) {
    const float norm = std::sqrt(squares);
    for (float& v : values) v /= norm;
  }
  return values;
}

struct Answer {
  ModelId model;

  EmbeddingVector vector_of(std::string_view text) const { return {model, trigram_vector(text, model.dim)}; }

  Response operator()(const Request& request) const {
    if (std::holds_alternative<Request::ModelInfo>(request.kind)) return {Response::ModelInfo{model}};
    if (const auto* embed = std::get_if<Request::Embed>(&request.kind)) {
      return {Response::Embedding{vector_of(embed->text)}};
    }
    if (const auto* batch = std::get_if<Request::EmbedBatch>(&request.kind)) {
      Response::Embeddings out;
      for (const auto& text : batch->texts) out.vectors.push_back(vector_of(text));
      return {std::move(out)};
    }
    return {Response::Error{"petición no admitida"}};
  }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "sorel-test-daemon: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  ModelId model{"sorel-prueba", 32, std::nullopt};
  std::optional<std::filesystem::path> path;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--name" && i + 1 < argc) {
      model.name = argv[++i];
    } else if (arg == "--dim" && i + 1 < argc) {
      model.dim = std::strtoull(argv[++i], nullptr, 10);
      if (model.dim == 0 || model.dim > 4096) return fail("--dim va de 1 a 4096");
    } else if (!arg.starts_with("--") && !path) {
      path = arg;
    } else {
      return fail("uso: sorel-test-daemon [--name NOMBRE] [--dim N] [RUTA_DEL_SOCKET]");
    }
  }
  if (!path) {
    auto fallback = hoska_sorel::socket_por_defecto();
    if (!fallback) return fail(fallback.error().mensaje);
    path = *fallback;
  }

  auto listener = hoska_sorel_daemon::transport::Listener::bind(*path);
  if (!listener) return fail(listener.error().mensaje);
  std::signal(SIGTERM, request_stop);
  std::signal(SIGINT, request_stop);
  std::printf("sorel-test-daemon: %s en el puerto %u\n", to_string(model).c_str(), listener->port());
  std::fflush(stdout);

  hoska_sorel_daemon::transport::Daemon daemon(std::move(*listener), Answer{model});
  while (!stop_requested) {
    if (auto served = daemon.serve_one(std::chrono::milliseconds{50}); !served)
      return fail(served.error().mensaje);
  }
  return 0;
}

#pragma once
// The embeddings daemon's messages and frames, the same in both directions:
// a 4-byte little-endian body length, then one message in the compact encoding.

#include <cstdint>
#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "hoska_sorel_core/embedding_vector.hpp"
#include "hoska_sorel_core/model_id.hpp"
#include "hoska_sorel_daemon/tcp_stream.hpp"

namespace hoska_sorel_daemon::wire {

using socket_local::IoError;

// The largest body either side sends or reads: 8 MiB.
inline constexpr std::uint32_t MAX_BODY = 8u << 20;

// Client to daemon, encoded as the variant index, then its fields.
struct Request {
  // Asks for the daemon's model.
  struct ModelInfo {};
  // Index 1: no client of this family sends it.
  struct Reserved {};
  struct Embed {
    std::string text;
    COMPACT_FIELDS(text)
  };
  struct EmbedBatch {
    std::vector<std::string> texts;
    COMPACT_FIELDS(texts)
  };

  std::variant<ModelInfo, Reserved, Embed, EmbedBatch> kind;
  COMPACT_FIELDS(kind)
};

// Daemon to client, encoded the same way.
struct Response {
  struct ModelInfo {
    hoska_sorel_core::ModelId model;
    COMPACT_FIELDS(model)
  };
  // Index 1: never expected by a client of this family.
  struct Reserved {};
  struct Embedding {
    hoska_sorel_core::EmbeddingVector vector;
    COMPACT_FIELDS(vector)
  };
  struct Embeddings {
    std::vector<hoska_sorel_core::EmbeddingVector> vectors;
    COMPACT_FIELDS(vectors)
  };
  struct Error {
    std::string message;
    COMPACT_FIELDS(message)
  };

  std::variant<ModelInfo, Reserved, Embedding, Embeddings, Error> kind;
  COMPACT_FIELDS(kind)
};

// The whole frame of a message; a body over MAX_BODY is InvalidData
// "frame demasiado grande".
std::expected<compact::Bytes, IoError> encode_frame(const Request& message);
std::expected<compact::Bytes, IoError> encode_frame(const Response& message);

// Encodes and writes one frame; a body over MAX_BODY writes nothing.
std::expected<void, IoError> write_frame(transport::TcpStream& stream, const Request& message);
std::expected<void, IoError> write_frame(transport::TcpStream& stream, const Response& message);

// Reads one frame and decodes its message (Request or Response). A length over
// MAX_BODY fails before the body is read; an early end is UnexpectedEof; a body
// that does not decode is InvalidData with the decoder's text. Bytes after the
// message are ignored.
template <class Message>
std::expected<Message, IoError> read_frame(transport::TcpStream& stream);

extern template std::expected<Request, IoError> read_frame<Request>(transport::TcpStream&);
extern template std::expected<Response, IoError> read_frame<Response>(transport::TcpStream&);

}  // namespace hoska_sorel_daemon::wire

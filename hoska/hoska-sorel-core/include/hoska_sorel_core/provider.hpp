#pragma once
// An embedding source (the embeddings daemon client, or a test double).

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hoska_sorel_core/embed_error.hpp"
#include "hoska_sorel_core/embedding_vector.hpp"
#include "hoska_sorel_core/model_id.hpp"

namespace hoska_sorel_core {

// Shared between threads (std::shared_ptr<const Provider>): implementations
// synchronise their own state. `embed` and `embed_batch` block the calling
// thread, so callers run them on worker threads, never the UI thread; a source
// that cannot reach its backend answers Backend with its own message.
class Provider {
 public:
  virtual ~Provider() = default;

  // The model every returned vector carries.
  virtual const ModelId& model_id() const = 0;
  virtual std::expected<EmbeddingVector, EmbedError> embed(std::string_view text) const = 0;
  // One vector per text, in the order of the texts.
  virtual std::expected<std::vector<EmbeddingVector>, EmbedError> embed_batch(
      std::span<const std::string> texts) const = 0;
};

}  // namespace hoska_sorel_core

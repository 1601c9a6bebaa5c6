#pragma once
// Failure of a vector-index operation.

#include <string>
#include <system_error>
#include <variant>

#include "compact/error.hpp"
#include "hoska_sorel_core/embed_error.hpp"
#include "hoska_sorel_core/model_id.hpp"

namespace hoska_sorel_index {

struct IndexError {
  // A vector of the index's model whose length is not the model's dim.
  struct Embed {
    hoska_sorel_core::EmbedError error;
    friend bool operator==(const Embed&, const Embed&) = default;
  };
  struct Io {
    std::error_code code;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // The display text of a compact decoding error.
  struct Codec {
    std::string text;
    friend bool operator==(const Codec&, const Codec&) = default;
  };
  // The index's model, then the offending vector's.
  struct ModelMismatch {
    hoska_sorel_core::ModelId index;
    hoska_sorel_core::ModelId vector;
    friend bool operator==(const ModelMismatch&, const ModelMismatch&) = default;
  };

  std::variant<Embed, Io, Codec, ModelMismatch> kind;
  friend bool operator==(const IndexError&, const IndexError&) = default;

  // Codec carrying the error's display text.
  static IndexError from(compact::CompactError error);
};

// "embeddings: …", "io: …", "códec compact: …", "modelo del índice (…) ≠ modelo del vector (…)".
std::string to_string(const IndexError& error);

}  // namespace hoska_sorel_index

#pragma once
// Failure of building, comparing or obtaining embedding vectors.

#include <cstdint>
#include <string>
#include <variant>

#include "hoska_sorel_core/model_id.hpp"

namespace hoska_sorel_core {

struct EmbedError {
  // Two vectors of different models: the receiver's model, then the other's.
  struct ModelMismatch {
    ModelId ours;
    ModelId theirs;
    friend bool operator==(const ModelMismatch&, const ModelMismatch&) = default;
  };
  // `expected` is the model's dim, `got` the number of values supplied.
  struct DimensionMismatch {
    std::uint64_t expected = 0;
    std::uint64_t got = 0;
    friend bool operator==(const DimensionMismatch&, const DimensionMismatch&) = default;
  };
  // The embedding source failed; the message is its own.
  struct Backend {
    std::string message;
    friend bool operator==(const Backend&, const Backend&) = default;
  };

  std::variant<ModelMismatch, DimensionMismatch, Backend> kind;
  friend bool operator==(const EmbedError&, const EmbedError&) = default;
};

// The Spanish display text, e.g. "dimensión inválida: esperaba 3, vino 4".
std::string to_string(const EmbedError& error);

}  // namespace hoska_sorel_core

#pragma once
// One embedding, tagged with the model that produced it.

#include <expected>
#include <vector>

#include "compact/compact.hpp"
#include "hoska_sorel_core/embed_error.hpp"
#include "hoska_sorel_core/model_id.hpp"

namespace hoska_sorel_core {

struct EmbeddingVector {
  ModelId model;
  // A vector built by `create` has exactly model.dim values; a decoded one is
  // not checked, so every reader of `values` checks its length first.
  std::vector<float> values;

  COMPACT_FIELDS(model, values)

  // Fails with DimensionMismatch unless values.size() == model.dim.
  static std::expected<EmbeddingVector, EmbedError> create(ModelId model, std::vector<float> values);

  // Euclidean norm, summed in f32 in index order; 0 for no values.
  float norm() const;

  // Cosine similarity in [-1, 1] (NaN for NaN or infinite components), 0 when
  // either side is a zero vector. Fails with ModelMismatch for another model,
  // and with DimensionMismatch when either side's length is not its model's dim.
  std::expected<float, EmbedError> cosine(const EmbeddingVector& other) const;
};

}  // namespace hoska_sorel_core

/*
 * Builds vectors whose length matches their model and compares them, leaving the arithmetic to the
 * shared similarity functions.
 */
#include "hoska_sorel_core/embedding_vector.hpp"

#include <cmath>

#include "hoska_sorel_core/similarity.hpp"

namespace hoska_sorel_core {

namespace {
std::expected<void, EmbedError> check_length(const EmbeddingVector& v) {
  if (v.values.size() != v.model.dim) {
    return std::unexpected(EmbedError{EmbedError::DimensionMismatch{v.model.dim, v.values.size()}});
  }
  return {};
}
}  // namespace

std::expected<EmbeddingVector, EmbedError> EmbeddingVector::create(ModelId model, std::vector<float> values) {
  // The size is checked before either argument is moved from, since the error needs both counts.
  if (values.size() != model.dim) {
    return std::unexpected(EmbedError{EmbedError::DimensionMismatch{model.dim, values.size()}});
  }
  return EmbeddingVector{std::move(model), std::move(values)};
}

float EmbeddingVector::norm() const { return std::sqrt(sum_of_squares(values)); }

std::expected<float, EmbedError> EmbeddingVector::cosine(const EmbeddingVector& other) const {
  // Models go first: once they are equal, so are their dims, and the two length checks below then
  // prove both lists equally long. The dot product, which stops at the shorter list, therefore
  // covers all components.
  if (model != other.model) return std::unexpected(EmbedError{EmbedError::ModelMismatch{model, other.model}});
  // A decoded vector may hold another count than its model says; refuse it
  // rather than compare vectors of different shapes.
  if (auto ok = check_length(*this); !ok) return std::unexpected(ok.error());
  if (auto ok = check_length(other); !ok) return std::unexpected(ok.error());
  return hoska_sorel_core::cosine(values, other.values);
}

}  // namespace hoska_sorel_core

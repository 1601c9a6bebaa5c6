/*
 * Computes dot products and cosines with plain in-order f32 loops.
 */
#include "hoska_sorel_core/similarity.hpp"

#include <algorithm>
#include <cmath>

namespace hoska_sorel_core {

float sum_of_squares(std::span<const float> values) {
  float sum = 0.0f;
  for (float v : values) sum += v * v;
  return sum;
}

float dot(std::span<const float> a, std::span<const float> b) {
  const std::size_t n = std::min(a.size(), b.size());
  float sum = 0.0f;
  for (std::size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

float cosine_from_parts(float dot, float query_norm, float stored_squares) {
  // Must precede the division: a zero norm would otherwise give 0/0, a NaN.
  if (query_norm == 0.0f || stored_squares == 0.0f) return 0.0f;
  const float denominator = query_norm * std::sqrt(stored_squares);
  return clamp_unit(dot / denominator);
}

float cosine(std::span<const float> a, std::span<const float> b) {
  // Only a's root is taken here; b's is taken in cosine_from_parts. For (1,2,3) and (1,2) this
  // gives 5 / (√14·√5), about 0.598.
  return cosine_from_parts(dot(a, b), std::sqrt(sum_of_squares(a)), sum_of_squares(b));
}

}  // namespace hoska_sorel_core

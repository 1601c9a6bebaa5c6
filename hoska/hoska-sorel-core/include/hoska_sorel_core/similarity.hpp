#pragma once
// The one definition of similarity shared by vectors, the index and the
// semantic field: f32 arithmetic, sums in index order from +0, no fused
// multiply-add, so every path gives the same bits.

#include <span>

namespace hoska_sorel_core {

// Σ v[i]² in index order.
float sum_of_squares(std::span<const float> values);

// Σ a[i]·b[i] over the first min(|a|, |b|) components, in index order.
float dot(std::span<const float> a, std::span<const float> b);

// max(-1, x) then min(1, ·); a NaN passes unchanged.
inline float clamp_unit(float x) {
  if (x < -1.0f) x = -1.0f;
  if (x > 1.0f) x = 1.0f;
  return x;
}

// The score of a stored vector whose in-order sum of squares is `stored_squares`,
// against a query of norm `query_norm`, given their dot product:
// 0 when either is zero, else clamp_unit(dot / (query_norm × √stored_squares)).
float cosine_from_parts(float dot, float query_norm, float stored_squares);

// The cosine of two value lists (dot over the shorter, each norm over its own).
float cosine(std::span<const float> a, std::span<const float> b);

}  // namespace hoska_sorel_core

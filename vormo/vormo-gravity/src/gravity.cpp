#include "vormo_gravity/gravity.hpp"

#include <cmath>

namespace vormo_gravity {

namespace {
// −ln 2, rounded to f32.
constexpr float MINUS_LN2 = -0.6931472f;
}  // namespace

float Gravity::decay(float value, float elapsed) const {
  float result = value;
  // Written as negations so that a NaN elapsed or half-life goes on to the product.
  if (!(elapsed <= 0.0f) && !(half_life <= 0.0f)) result = value * std::exp(elapsed * (MINUS_LN2 / half_life));
  return result > 0.0f ? result : 0.0f;
}

float masa_cuerda(std::size_t n) { return std::log(static_cast<float>(n) + 1.0f); }

float frescura(std::uint64_t then, std::uint64_t now, float half_life) {
  if (now <= then || half_life <= 0.0f) return 1.0f;
  const auto age = static_cast<float>(now - then);
  const float x = (MINUS_LN2 / half_life) * age;
  float f = std::exp(x);
  // A NaN (from a NaN half-life) passes both bounds.
  if (f < 0.0f) f = 0.0f;
  if (f > 1.0f) f = 1.0f;
  return f;
}

}  // namespace vormo_gravity

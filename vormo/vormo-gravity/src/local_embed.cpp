/*
 * Turns text into a fixed-length vector without a model: lowercases it, hashes overlapping byte
 * windows into signed buckets, then scales the sums to unit length.
 */
#include "vormo_gravity/local_embed.hpp"

#include <cmath>
#include <cstdint>

#include "hoska_sorel_core/similarity.hpp"
#include "unicode/unicode.hpp"

namespace vormo_gravity {

namespace {
std::uint64_t fnv1a(const unsigned char* bytes, std::size_t n) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < n; ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ULL;
  }
  return h;
}
}  // namespace

std::vector<float> local_embed(std::string_view text, std::size_t dim) {
  std::vector<float> values(dim, 0.0f);
  if (dim == 0) return values;  // no bucket to hash into
  const std::string lower = unicode::to_lower(text);
  const auto* bytes = reinterpret_cast<const unsigned char*>(lower.data());
  const std::size_t n = lower.size();
  if (n >= 3) {
    for (std::size_t i = 0; i + 3 <= n; ++i) {
      const std::uint64_t h = fnv1a(bytes + i, 3);
      // One hash gives both bucket and sign. For an even dim the two are tied: of 16 buckets, even
      // ones only gain +1 and odd ones only −1.
      values[h % dim] += (h % 2 == 0) ? 1.0f : -1.0f;
    }
  } else if (n >= 1) {
    values[0] += static_cast<float>(bytes[0]) / 255.0f;
    // With dim 1 both bytes add up in the single value.
    if (n == 2) values[dim > 1 ? 1 : 0] += static_cast<float>(bytes[1]) / 255.0f;
  }
  const float squares = hoska_sorel_core::sum_of_squares(values);
  // Opposite signs can cancel out when dim is odd; the zero vector then stays as it is instead of
  // being divided by 0.
  if (squares > 0.0f) {
    const float length = std::sqrt(squares);
    for (float& v : values) v /= length;
  }
  return values;
}

}  // namespace vormo_gravity

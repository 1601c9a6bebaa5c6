/*
 * Holds the style of a stroke as one plain value; each with_ method changes a copy and returns it,
 * so calls can be chained and the original stays as it was.
 */
#pragma once
// Stroke style: width, joins, caps and dashes.

#include <cstdint>
#include <vector>

namespace geometry {

enum class Join : std::uint8_t { Bevel, Miter, Round };
enum class Cap : std::uint8_t { Butt, Square, Round };

struct Stroke {
  double width = 1.0;
  Join join = Join::Round;
  double miter_limit = 4.0;
  Cap start_cap = Cap::Round;
  Cap end_cap = Cap::Round;
  std::vector<double> dash_pattern;  // alternating on/off lengths; empty: solid
  double dash_offset = 0.0;

  Stroke() = default;
  explicit Stroke(double w) : width(w) {}

  [[nodiscard]] Stroke with_join(Join j) const {
    Stroke s = *this;
    s.join = j;
    return s;
  }
  // Sets both ends alike; for different ends, assign start_cap and end_cap directly.
  [[nodiscard]] Stroke with_caps(Cap c) const {
    Stroke s = *this;
    s.start_cap = s.end_cap = c;
    return s;
  }
  [[nodiscard]] Stroke with_miter_limit(double m) const {
    Stroke s = *this;
    s.miter_limit = m;
    return s;
  }
  // Replaces offset and pattern together, and an empty pattern makes the copy solid again.
  [[nodiscard]] Stroke with_dashes(double offset, std::vector<double> pattern) const {
    Stroke s = *this;
    s.dash_offset = offset;
    s.dash_pattern = std::move(pattern);
    return s;
  }
  bool operator==(const Stroke&) const = default;
};

}  // namespace geometry

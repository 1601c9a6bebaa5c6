#pragma once
// Records and scalar functions of the gravity layout and the cords canvas.

#include <cstddef>
#include <cstdint>

#include "compact/compact.hpp"

namespace vormo_gravity {

// Parameters of the force-directed layout.
struct Params {
  std::size_t iterations = 0;
  float attraction = 0.0f;  // pull between similar notes
  float repulsion = 0.0f;   // push between all notes
  float radius = 0.0f;      // of the circle the notes start on
  float step = 0.0f;        // factor on each note's summed force per iteration
  COMPACT_FIELDS(iterations, attraction, repulsion, radius, step)
  friend bool operator==(const Params&, const Params&) = default;
};

// A placed note, in layout units.
struct NotePlacement {
  std::uint64_t id = 0;
  float x = 0.0f;
  float y = 0.0f;
  COMPACT_FIELDS(id, x, y)
  friend bool operator==(const NotePlacement&, const NotePlacement&) = default;
};

struct Position {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Position&, const Position&) = default;
};

// Exponential decay with a half-life in the unit of the elapsed times given.
struct Gravity {
  float half_life = 0.0f;
  COMPACT_FIELDS(half_life)
  friend bool operator==(const Gravity&, const Gravity&) = default;

  // value · 2^(−elapsed / half_life); unchanged for elapsed ≤ 0 or half_life ≤ 0;
  // never negative (a negative or NaN result gives 0).
  float decay(float value, float elapsed) const;
};

// The component's named configuration: the layout and the decay together.
struct GravityConfig {
  Params layout;
  Gravity gravity;
  COMPACT_FIELDS(layout, gravity)
  friend bool operator==(const GravityConfig&, const GravityConfig&) = default;
};

// The mass of a cord of n notes: ln(n + 1) in f32.
float masa_cuerda(std::size_t n);

// The freshness of `then` seen at `now` (Unix seconds): 1 now, halving every
// `half_life` seconds, in [0, 1]; 1 when now ≤ then or half_life ≤ 0.
float frescura(std::uint64_t then, std::uint64_t now, float half_life);

}  // namespace vormo_gravity

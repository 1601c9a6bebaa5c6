#pragma once
// The cords canvas's geometry: every cord as a column hanging from the rule,
// its notes as knots threaded on it from the top, and what lies under a point.
// Laid out afresh from the model on every call; the canvas view keeps the
// result while nothing it was made from changed (view_tables.hpp).
//
// Coordinates are canvas-local logical pixels, y growing downwards.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "env/env.hpp"
#include "scene/color.hpp"
#include "vormo_app/model.hpp"

namespace vormo_app::cuerdas {

inline constexpr float FIRST_COLUMN_X = 90.0f;
inline constexpr float COLUMN_PITCH = 150.0f;
inline constexpr float RULE_Y = 34.0f;
inline constexpr float FIRST_KNOT_Y = 84.0f;
inline constexpr float BOTTOM_MARGIN = 30.0f;
inline constexpr float MIN_KNOT_SPACING = 14.0f;
inline constexpr float MAX_KNOT_SPACING = 40.0f;
inline constexpr float KNOT_HIT_RADIUS = 14.0f;
// A column's header is hit strictly between these heights...
inline constexpr float HEADER_TOP = 22.0f;
inline constexpr float HEADER_BOTTOM = FIRST_KNOT_Y;
// ...and closer than this to its centre line.
inline constexpr float HEADER_HALF_WIDTH = 67.5f;
inline constexpr std::size_t LABEL_CHARS = 26;
inline constexpr float FRESHNESS_HALF_LIFE = 2'592'000.0f;  // 30 days
inline constexpr float HUE_STEP = 0.381966f;                // of a turn, per unit of cord id

struct NudoVis {
  std::string etiqueta;
  std::uint64_t id = 0;
  float y = 0.0f;
  bool tejido = false;    // the cord's woven note
  bool dibujado = false;  // carries a drawing
  std::uint8_t estado = 0;
  bool operator==(const NudoVis&) const = default;
};

struct CuerdaVis {
  std::string nombre;
  std::vector<NudoVis> nudos;  // top to bottom
  std::uint64_t id = 0;
  scene::Color color;
  float x = 0.0f;       // the column's centre line
  float grosor = 0.0f;  // stroke width of the cord's line
  float alfa = 1.0f;    // 0.45 (long idle) to 1 (fresh)
  std::uint64_t actividad = 0;  // its newest note's capture, else its making: it fades from there
  bool operator==(const CuerdaVis&) const = default;
};

namespace canvas_hit {
struct Nudo {
  std::uint64_t nota = 0;
  std::uint64_t cuerda = 0;
  bool operator==(const Nudo&) const = default;
};
struct Cuerda {
  std::uint64_t cuerda = 0;
  bool operator==(const Cuerda&) const = default;
};
}  // namespace canvas_hit

using CanvasHit = std::variant<canvas_hit::Nudo, canvas_hit::Cuerda>;

// The columns for a canvas `height` tall at `now` (Unix seconds), heaviest
// cord first (equal weights by id), shifted by the canvas scroll.
std::vector<CuerdaVis> layout_cuerdas(const modelo::Model& model, float height, std::uint64_t now);

// The shade of a cord last active at `actividad` seen at `now` (Unix seconds):
// 1 when fresh, halfway to 0.45 after FRESHNESS_HALF_LIFE.
float alfa_at(std::uint64_t actividad, std::uint64_t now);

// The knot under (x, y), else the column whose header is there, else none.
std::optional<CanvasHit> pick(const modelo::Model& model, float x, float y, float height,
                              const env::Clock& clock = env::system_clock());

// A note title as a knot label: at most LABEL_CHARS characters, then "…";
// "(sin título)" for a blank one.
std::string short_label(std::string_view text);

// `color` with its hue turned by `turn` of a full circle (saturation, value and alpha kept).
scene::Color rotate_hue(scene::Color color, float turn);

}  // namespace vormo_app::cuerdas

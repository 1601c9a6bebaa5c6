#pragma once
// The screen mapping and colours shared by the painters and the canvas view.

#include <optional>

#include "geometry/geometry.hpp"
#include "geometry/path.hpp"
#include "scene/color.hpp"
#include "scene/scene.hpp"
#include "tolmena_core/elemento.hpp"
#include "tolmena_quorbel/vista.hpp"

namespace tolmena_quorbel::detail {

// An element's colour as bytes / 255, or `fallback` when it has none.
inline scene::Color color_or(const tolmena_core::Color& color, scene::Color fallback) {
  if (!color) return fallback;
  return scene::Color::from_rgba8(color->r, color->g, color->b, color->a);
}

// o + traslado + zoom × p, in 32-bit floats as the board computes it.
inline tolmena_core::Punto to_screen(tolmena_core::Punto o, const Vista& v, tolmena_core::Punto p) {
  return {o.x + v.traslado.x + v.zoom * p.x, o.y + v.traslado.y + v.zoom * p.y};
}

inline geometry::Point widen(tolmena_core::Punto p) {
  return {p.x, p.y};
}

// Screen-space strokes and fills, with no transform.
inline void stroke(scene::Scene& s, const geometry::Shape& shape, scene::Color color, float width) {
  s.stroke(geometry::Stroke(width), geometry::Affine::identity(), color, std::nullopt, shape);
}

inline void fill(scene::Scene& s, const geometry::Shape& shape, scene::Color color) {
  s.fill(scene::Fill::NonZero, geometry::Affine::identity(), color, std::nullopt, shape);
}

}  // namespace tolmena_quorbel::detail

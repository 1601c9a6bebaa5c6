#pragma once
// A node's rounded rectangle, shared by painting (background, border, image clip)
// and the ripples, so that effects see the same shape as the node.

#include <optional>

#include "geometry/geometry.hpp"
#include "quorbel_compositor/view_values.hpp"

namespace quorbel_compositor::render::geometria {

// The box (x0, y0)–(x1, y1) shrunk by `inset` on every side and normalised, with the
// per-corner radii (or `radius` for all four) reduced by `inset`, never below 0 and
// at most half the box's smaller side. Window pixels.
geometry::RoundedRect node_rrect(double x0, double y0, double x1, double y1, double radius,
                                 const std::optional<CornerRadii>& radii, double inset);

}  // namespace quorbel_compositor::render::geometria

#pragma once
// Turning text layouts into glyph draws and decoration fills of a vector scene.

#include "geometry/geometry.hpp"
#include "quorbel_text/layout.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"

namespace quorbel_text {

// Every glyph run, underline and strikethrough of the layout with one brush, under
// `transform` (layout coordinates to scene coordinates).
void draw_layout_brush_xf(scene::Scene& scene, const Layout& layout, const scene::Brush& brush,
                          const geometry::Affine& transform);
void draw_layout_xf(scene::Scene& scene, const Layout& layout, const scene::Color& colour,
                    const geometry::Affine& transform);
void draw_layout(scene::Scene& scene, const Layout& layout, const scene::Color& colour, double x, double y);
// Each run in its own colour (black for a run without one).
void draw_layout_runs_xf(scene::Scene& scene, const Layout& layout, const geometry::Affine& transform);
void draw_layout_runs(scene::Scene& scene, const Layout& layout, double x, double y);
// Lays the block out and draws it at its position.
void draw_block(scene::Scene& scene, Typesetter& ts, const TextBlock& block);

}  // namespace quorbel_text

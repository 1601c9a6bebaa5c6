/*
 * Draws a panel as one gradient-filled rounded rectangle and, if asked for and wide enough, a thin
 * line over its top edge. The painter holds its own copy of the style and hands each rectangle to
 * paint_panel.
 */
#include "quorbel_widget_panel/panel.hpp"

#include <algorithm>
#include <cmath>

#include "quorbel_layout/rect.hpp"
#include "scene/scene.hpp"

namespace quorbel_widget_panel {

namespace {

scene::Color shifted(scene::Color c, float by) {
  return {std::clamp(c.r + by, 0.0f, 1.0f), std::clamp(c.g + by, 0.0f, 1.0f),
          std::clamp(c.b + by, 0.0f, 1.0f), c.a};
}

void paint_panel(const PanelStyle& style, scene::Scene& scene, const quorbel_layout::Rect& r) {
  // Written as negated comparisons so that a NaN size is turned away too.
  if (!(r.w > 0) || !(r.h > 0)) return;
  const double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  // The radius is capped at half the shorter side: 30 on a 100 by 40 panel becomes 20.
  const double radius = std::min(std::abs(style.radius), std::min<double>(r.w, r.h) / 2);
  const scene::Gradient ramp = scene::Gradient::linear({x0, y0}, {x0, y1})
                                   .with_stops({{0.0f, style.bg_top()}, {1.0f, style.bg_bot()}});
  scene.fill(scene::Fill::NonZero, geometry::Affine::identity(), ramp, std::nullopt,
             geometry::RoundedRect::from_rect({x0, y0, x1, y1}, radius));
  // The accent line stays clear of the corners, measured with the unclamped radius.
  if (style.accent_strength > 0 && r.w > 2 * style.radius + 4) {
    // With a radius of 10 the width must exceed 24; at 24.5 the line runs from 10 to 14.5.
    scene.fill(scene::Fill::NonZero, geometry::Affine::identity(),
               style.accent.multiplied_alpha(style.accent_strength), std::nullopt,
               geometry::Rect{x0 + style.radius, y0, x1 - style.radius, y0 + 1});
  }
}

}  // namespace

scene::Color PanelStyle::bg_top() const {
  return shifted(background, shade);
}
scene::Color PanelStyle::bg_bot() const {
  return shifted(background, -shade);
}

quorbel_compositor::Painter panel_signature_painter(PanelStyle style) {
  return quorbel_compositor::Painter(
      [style](scene::Scene& scene, quorbel_text::Typesetter&, const quorbel_layout::Rect& rect) {
        paint_panel(style, scene, rect);
      });
}

}  // namespace quorbel_widget_panel

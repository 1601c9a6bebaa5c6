/*
 * Builds the node of a styled button and the painter that lights its face. The style's background
 * gives a luminance, which decides the edge colour and the strength of the gloss; the hover colour
 * affects neither. button_node fills in the node at once, while the gloss is drawn later, when the
 * painter is called with the node's final rectangle.
 */
#include <algorithm>
#include <cmath>

#include "gloss.hpp"
#include "quorbel_layout/rect.hpp"
#include "scene/scene.hpp"

namespace quorbel_widget_button {

namespace {

constexpr scene::Color WHITE = scene::palette::WHITE;

using Node = quorbel_widget_erasure::UntypedView;

void paint_gloss(double radius, float face_luminance, scene::Scene& scene, const quorbel_layout::Rect& r) {
  // Written as negations so that a NaN size is turned away as well.
  if (!(r.w > 0) || !(r.h > 0)) return;
  const double x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
  const float dark = 1.0f - face_luminance;
  // A negative radius counts by its size, and half the shorter side is the limit: radius 100 on 80
  // x 24 gives 12.
  const double corner = std::min(std::abs(radius), std::min<double>(r.w, r.h) / 2);
  // White fades out by the middle, then black grows towards the bottom. The top alpha is 0.22 on a
  // black face and 0.10 on a white one.
  const scene::Gradient ramp =
      scene::Gradient::linear({x0, y0}, {x0, y1})
          .with_stops({{0.0f, WHITE.with_alpha(std::min(0.12f * dark + 0.10f, 0.22f))},
                       {0.5f, WHITE.with_alpha(0.0f)},
                       {1.0f, scene::palette::BLACK.with_alpha(26.0f / 255.0f)}});
  scene.fill(scene::Fill::NonZero, geometry::Affine::identity(), ramp, std::nullopt,
             geometry::RoundedRect::from_rect({x0, y0, x1, y1}, corner));

  // Keeps the highlight off the rounded ends: radius 5 insets it by 1 on each side.
  const double inset = std::clamp(radius, 0.5, 1.0);
  const geometry::Rect strip{x0 + inset, y0 + 0.6, x1 - inset, y0 + 1.8};
  if (!(strip.width() > 0)) return;  // a button narrower than its insets
  // The strip is 1.2 high, so its corners stop at 0.6.
  const double strip_corner = std::min(std::abs(radius * 0.5), std::min(strip.width(), strip.height()) / 2);
  scene.fill(scene::Fill::NonZero, geometry::Affine::identity(),
             WHITE.with_alpha(std::min(0.2f * dark + 0.22f, 0.5f)), std::nullopt,
             geometry::RoundedRect::from_rect(strip, strip_corner));
}

}  // namespace

float luminance(const scene::Color& c) {
  return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
}

scene::Color edge_colour(const scene::Color& face) {
  const bool dark = luminance(face) < 0.5f;
  const float target = dark ? 1.0f : 0.0f, k = dark ? 0.16f : 0.14f;
  // Moves a component part of the way to the target: black gives 0.16, white 1 - 0.14 = 0.86.
  auto toward = [&](float c) { return c + (target - c) * k; };
  return {toward(face.r), toward(face.g), toward(face.b), face.a};
}

quorbel_compositor::Painter gloss_painter(const ButtonStyle& style) {
  // Radius and luminance are captured by value, so the painter does not depend on the style
  // staying alive.
  return quorbel_compositor::Painter(
      [radius = style.radius, l = luminance(style.background)](scene::Scene& scene, quorbel_text::Typesetter&,
                                                               const quorbel_layout::Rect& rect) {
        paint_gloss(radius, l, scene, rect);
      });
}

namespace detail {

quorbel_compositor::ViewNode button_node(std::string label, layout::Style layout,
                                         quorbel_compositor::TextAlign align, const ButtonStyle& style,
                                         quorbel_compositor::ErasedMsg msg) {
  // Copied before the label is moved into the text below; the accessible name needs it too.
  std::string name = label;
  quorbel_compositor::ViewNode node =
      Node()
          .style(std::move(layout))
          .background(style.background)
          .hover_background(style.hover_bg)
          .corner_radius(style.radius)
          .shadow({scene::palette::BLACK.with_alpha(38.0f / 255.0f), 5.0, 0.0, 1.5, -1.0})
          .border(1.0, edge_colour(style.background))
          .text_aligned(std::move(label), 13.0f, style.text, align)
          .role(quorbel_compositor::Role::Button)
          .aria_label(std::move(name))
          .cursor(quorbel_compositor::CursorKind::Pointer)
          .into_node();
  node.paint_with = gloss_painter(style);
  node.on_click = std::move(msg);
  return node;
}

}  // namespace detail

}  // namespace quorbel_widget_button

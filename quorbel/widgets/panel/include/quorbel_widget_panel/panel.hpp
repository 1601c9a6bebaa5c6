#pragma once
// The panel painter: a rounded rectangle filled with a gentle top-to-bottom gradient
// derived from one base colour, with an optional one-pixel accent line along the top
// edge. Every shade comes from the style, so it follows any theme.
//
//     View<Msg>().paint_with(panel_signature_painter(style))

#include "quorbel_compositor/view_node.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_panel {

struct PanelStyle {
  scene::Color background;       // base colour of the panel
  scene::Color accent;           // colour of the top accent line
  double radius = 0.0;           // corner radius
  float accent_strength = 0.0f;  // opacity factor of the accent line; 0 or less draws none
  float shade = 0.0f;            // how far the gradient's ends depart from the base colour

  // The base colour with `shade` added to (top) or taken from (bottom) each of red,
  // green and blue, cut to 0..1; alpha unchanged.
  scene::Color bg_top() const;
  scene::Color bg_bot() const;
};

// Paints the panel into the node's laid-out rectangle; an empty rectangle paints nothing.
quorbel_compositor::Painter panel_signature_painter(PanelStyle style);

}  // namespace quorbel_widget_panel

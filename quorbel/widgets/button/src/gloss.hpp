#pragma once
// How a button face is lit: the shades derived from its colour.

#include "quorbel_compositor/view_node.hpp"
#include "quorbel_widget_button/button.hpp"
#include "scene/color.hpp"

namespace quorbel_widget_button {

// 0.2126 R + 0.7152 G + 0.0722 B on the stored components (no gamma conversion).
float luminance(const scene::Color& c);

// The face moved 0.16 of the way to white when dark (luminance below 0.5), else 0.14 of
// the way to black; alpha kept.
scene::Color edge_colour(const scene::Color& face);

// Paints the gloss ramp and the top highlight strip over the node's rectangle.
quorbel_compositor::Painter gloss_painter(const ButtonStyle& style);

}  // namespace quorbel_widget_button

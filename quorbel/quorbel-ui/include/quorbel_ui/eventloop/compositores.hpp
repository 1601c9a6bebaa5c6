#pragma once
// The main window's three compositing passes (backdrop blur, colour filters, the
// overlay and over-layer quad), made with its GPU stack at resume and again after a
// GPU rebuild.

#include <expected>
#include <string>

#include "quorbel_hal/compositores.hpp"

namespace quorbel_hal {
class Hal;
}

namespace quorbel_ui::eventloop {

struct Compositores {
  quorbel_hal::OverlayCompositor overlay;
  quorbel_hal::BlurCompositor blur;
  quorbel_hal::ColorFilterCompositor color_filter;

  // In this order: overlay (which reads QUORBEL_OVERLAY_BLEND), blur, colour filter.
  static std::expected<Compositores, std::string> create(const quorbel_hal::Hal& hal);
};

}  // namespace quorbel_ui::eventloop

// The post-render passes of a full frame, on the GPU.

#include "gpu_passes.hpp"

#include <fmt/format.h>

#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_hal/fuera_de_pantalla.hpp"
#include "quorbel_hal/gpu_paint.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui::eventloop {

std::expected<Compositores, std::string> Compositores::create(const quorbel_hal::Hal& hal) {
  auto overlay = quorbel_hal::OverlayCompositor::create(hal);
  if (!overlay) return std::unexpected(overlay.error());
  auto blur = quorbel_hal::BlurCompositor::create(hal);
  if (!blur) return std::unexpected(blur.error());
  auto color_filter = quorbel_hal::ColorFilterCompositor::create(hal);
  if (!color_filter) return std::unexpected(color_filter.error());
  return Compositores{std::move(*overlay), std::move(*blur), std::move(*color_filter)};
}

namespace redraw {
namespace {

namespace capas = quorbel_compositor::render::capas;

quorbel_hal::RectPx rect_of(const quorbel_layout::Rect& r) {
  return {r.x, r.y, r.w, r.h};
}

// The rasteriser's straight alpha as the premultiplied alpha the overlay blends by
// default.
void premultiply(scene::RgbaImage& img) {
  std::uint8_t* p = img.pixels.data();
  const std::size_t n = img.pixels.size() / 4 * 4;
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    // Over layers are mostly clear: a transparent pixel premultiplies to nothing.
    if (a == 0) {
      p[i] = p[i + 1] = p[i + 2] = 0;
      continue;
    }
    for (std::size_t c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
}

// True when the pass recorded work; an error is a warning.
bool recorded(const std::expected<bool, std::string>& r, std::string_view what) {
  if (!r) aviso_error(fmt::format("render {} error: {}", what, r.error()));
  return r && *r;
}

// The alpha the overlay compositor blends by.
enum class BlendAlpha : std::uint8_t { Straight, Premultiplied };

void upload_overlay(FrameState& f, quorbel_hal::Frame& frame, BlendAlpha alpha) {
  scene::RgbaImage& o = f.overlay_raster;
  if (o.width != frame.width || o.height != frame.height) return;
  // Without its texture (the diagnostic line says why) the overlay is not drawn.
  const std::shared_ptr<const quorbel_hal::Textura>& texture = frame.overlay_view();
  if (!texture) return;
  if (alpha == BlendAlpha::Premultiplied) premultiply(o);
  if (auto r = frame.subir_rgba8(*texture, o.pixels, o.width * 4); !r) {
    aviso_error(fmt::format("render overlay error: {}", r.error()));
  }
}

// The over layers' pixels into their texture (unless it holds them already), then
// over the frame at the region.
std::expected<void, std::string> composite_over(RuntimeState& s, quorbel_hal::Frame& frame,
                                                quorbel_hal::OverlayCompositor& overlay,
                                                const detail::OverRegion& region) {
  OverScratch& scratch = *s.frame.over_scratch;
  scene::RgbaImage& img = scratch.pixels;
  if (!scratch.texture || scratch.texture->ancho() != img.width || scratch.texture->alto() != img.height) {
    auto t = quorbel_hal::crear_textura(s.hal, img.width, img.height);
    if (!t) return std::unexpected(t.error());
    scratch.texture = std::move(*t);
    scratch.uploaded = false;
  }
  if (!scratch.uploaded) {
    if (!overlay.recta()) premultiply(img);
    if (auto r = frame.subir_rgba8(*scratch.texture, img.pixels, img.width * 4); !r) return r;
    scratch.uploaded = true;
  }
  return overlay.composite_rect(frame, *frame.intermediate_view, *scratch.texture,
                                {region.x, region.y, region.w, region.h}, frame.width, frame.height);
}

}  // namespace

Composited passes_after_raster(RuntimeState& s, quorbel_hal::Frame& frame, const FramePasses& p) {
  Composited c;
  if (!s.compositores) return c;
  Compositores& k = *s.compositores;
  const std::uint32_t width = frame.width, height = frame.height;
  const quorbel_hal::Textura& target = *frame.intermediate_view;
  if (p.overlay_apart) {
    upload_overlay(s.frame, frame, k.overlay.recta() ? BlendAlpha::Straight : BlendAlpha::Premultiplied);
  }

  // A blurred node's subtree is not blurred again.
  for (const auto& [r, sigma] : detail::backdrop_blurs(p.mounted, p.layout)) {
    c.blurs |= recorded(k.blur.blur(frame, target, width, height, rect_of(r), sigma), "blur");
  }
  for (const detail::GpuEffect& e : detail::gpu_effects(p.mounted, p.layout)) {
    if (const auto* b = std::get_if<quorbel_compositor::Blur>(&e.effect)) {
      c.blurs |= recorded(k.blur.blur(frame, target, width, height, rect_of(e.rect), b->sigma), "blur");
    } else if (const auto* m = std::get_if<quorbel_compositor::ColorMatrix>(&e.effect)) {
      c.filters |=
          recorded(k.color_filter.apply(frame, target, width, height, rect_of(e.rect), m->m), "color filter");
    }
  }

  const quorbel_hal::GpuPaintTarget main_target{&s.hal, &frame, &target};
  c.painters = capas::paint_gpu(p.mounted, p.layout, main_target, width, height);
  // The overlay's painters draw into its own texture when it is rendered apart.
  const quorbel_hal::Textura* overlay_texture = p.overlay_apart ? frame.overlay_view().get() : &target;
  if (p.overlay && overlay_texture != nullptr) {
    quorbel_hal::GpuPaintTarget overlay_target = main_target;
    overlay_target.target = overlay_texture;
    c.painters |=
        capas::paint_gpu(p.overlay->mounted.nodes, p.overlay->layout, overlay_target, width, height);
  }

  if (p.over_ready) {
    auto r = composite_over(s, frame, k.overlay, p.region);
    if (!r) aviso_error(fmt::format("render over-layer error: {}", r.error()));
    c.over = r.has_value();
  }
  if (p.overlay_apart && overlay_texture != nullptr) {
    auto r = k.overlay.composite(frame, target, *overlay_texture);
    if (!r) aviso_error(fmt::format("render overlay error: {}", r.error()));
    c.overlay = r.has_value();
  }
  return c;
}

}  // namespace redraw
}  // namespace quorbel_ui::eventloop

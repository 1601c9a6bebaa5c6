// The post-render passes of a full frame, on the GPU.

#include "pasos_gpu.hpp"

#include <fmt/format.h>

#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_hal/fuera_de_pantalla.hpp"
#include "quorbel_hal/gpu_paint.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/runtime.hpp"

namespace quorbel_ui::eventloop {

// Builds the three compositors in turn and stops at the first failure, returning that error and
// dropping those already built. A caller therefore gets all three or none, which lets the passes
// use each one without checking it.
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

quorbel_hal::RectPx rect_de(const quorbel_layout::Rect& r) {
  return {r.x, r.y, r.w, r.h};
}

// The rasteriser's straight alpha as the premultiplied alpha the overlay blends by
// default.
void premultiplicar(scene::RgbaImage& img) {
  std::uint8_t* p = img.pixels.data();
  // Rounds down to whole four-byte pixels, so stray trailing bytes are left alone and an empty
  // image skips the loop.
  const std::size_t n = img.pixels.size() / 4 * 4;
  for (std::size_t i = 0; i < n; i += 4) {
    const unsigned a = p[i + 3];
    if (a == 255) continue;
    // Over layers are mostly clear: a transparent pixel premultiplies to nothing.
    if (a == 0) {
      p[i] = p[i + 1] = p[i + 2] = 0;
      continue;
    }
    // Adding 127 before the division rounds to the nearest value instead of down: 201 at alpha 128
    // gives 25855 / 255 = 101, where plain truncation gives 100.
    for (std::size_t c = 0; c < 3; ++c) p[i + c] = static_cast<std::uint8_t>((p[i + c] * a + 127) / 255);
  }
}

// True when the pass recorded work; an error is a warning.
bool registrado(const std::expected<bool, std::string>& r, std::string_view que) {
  // False covers both an error and a pass that had nothing to record; only the error is logged,
  // and the remaining passes still run.
  if (!r) aviso_error(fmt::format("render {} error: {}", que, r.error()));
  return r && *r;
}

void subir_overlay(FrameState& f, quorbel_hal::Frame& frame, bool recta) {
  scene::RgbaImage& o = f.overlay_raster;
  // The raster must match the frame's size exactly; otherwise nothing is uploaded or converted.
  if (o.width != frame.width || o.height != frame.height) return;
  // Without its texture (the diagnostic line says why) the overlay is not drawn.
  const std::shared_ptr<const quorbel_hal::Textura>& textura = frame.overlay_view();
  if (!textura) return;
  // Converts in place, so the raster stops holding straight alpha here. Running it twice on the
  // same pixels would darken them: 200 at alpha 128 becomes 100, then 50.
  if (!recta) premultiplicar(o);
  if (auto r = frame.subir_rgba8(*textura, o.pixels, o.width * 4); !r) {
    aviso_error(fmt::format("render overlay error: {}", r.error()));
  }
}

// The over layers' pixels into their texture (unless it holds them already), then
// over the frame at the region.
std::expected<void, std::string> componer_over(RuntimeState& s, quorbel_hal::Frame& frame,
                                               quorbel_hal::OverlayCompositor& overlay,
                                               const detail::RegionOver& region) {
  OverScratch& scratch = *s.frame.over_scratch;
  scene::RgbaImage& img = scratch.pixels;
  // The texture is kept between calls while its size matches the image. A new one holds none of
  // these pixels, so the upload flag is cleared with it.
  if (!scratch.textura || scratch.textura->ancho() != img.width || scratch.textura->alto() != img.height) {
    auto t = quorbel_hal::crear_textura(s.hal, img.width, img.height);
    if (!t) return std::unexpected(t.error());
    scratch.textura = std::move(*t);
    scratch.subida = false;
  }
  // Whoever rewrites the pixels at the same size must clear this flag, or the earlier upload is
  // drawn again.
  if (!scratch.subida) {
    if (!overlay.recta()) premultiplicar(img);
    if (auto r = frame.subir_rgba8(*scratch.textura, img.pixels, img.width * 4); !r) return r;
    scratch.subida = true;
  }
  return overlay.composite_rect(frame, *frame.intermediate_view, *scratch.textura,
                                {region.x, region.y, region.w, region.h}, frame.width, frame.height);
}

}  // namespace

Compuesto pasos_tras_render(RuntimeState& s, quorbel_hal::Frame& frame, const PasosDelCuadro& p) {
  Compuesto c;
  // Without compositors no pass runs, GPU painters included, and the result stays as constructed.
  if (!s.compositores) return c;
  Compositores& k = *s.compositores;
  const std::uint32_t width = frame.width, height = frame.height;
  const quorbel_hal::Textura& destino = *frame.intermediate_view;
  if (p.overlay_aparte) subir_overlay(s.frame, frame, k.overlay.recta());

  // A blurred node's subtree is not blurred again.
  for (const auto& [r, sigma] : detail::backdrop_blurs(p.mounted, p.layout)) {
    // The call sits on the right of |=, so every blur is recorded even after one has set the flag;
    // a short-circuiting || would skip the later ones.
    c.desenfoques |= registrado(k.blur.blur(frame, destino, width, height, rect_de(r), sigma), "blur");
  }
  for (const detail::PasoGpu& e : detail::efectos_gpu(p.mounted, p.layout)) {
    if (const auto* b = std::get_if<quorbel_compositor::Blur>(&e.paso)) {
      c.desenfoques |=
          registrado(k.blur.blur(frame, destino, width, height, rect_de(e.rect), b->sigma), "blur");
    } else if (const auto* m = std::get_if<quorbel_compositor::ColorMatrix>(&e.paso)) {
      c.filtros |= registrado(k.color_filter.apply(frame, destino, width, height, rect_de(e.rect), m->m),
                              "color filter");
    }
  }

  const quorbel_hal::GpuPaintTarget principal{&s.hal, &frame, &destino};
  // Painters run after the blurs and filters, so what they draw is not altered by those passes.
  c.pintores = capas::paint_gpu(p.mounted, p.layout, principal, width, height);
  // The overlay's painters draw into its own texture when it is rendered apart.
  const quorbel_hal::Textura* textura_overlay = p.overlay_aparte ? frame.overlay_view().get() : &destino;
  // A null pointer here means the separate overlay has no texture; its painters and its final
  // composition are both skipped.
  if (p.overlay && textura_overlay != nullptr) {
    quorbel_hal::GpuPaintTarget del_overlay = principal;
    del_overlay.target = textura_overlay;
    c.pintores |= capas::paint_gpu(p.overlay->mounted.nodes, p.overlay->layout, del_overlay, width, height);
  }

  // Over layers cover the frame and its painters but stay beneath an overlay rendered apart. A
  // failure is logged, leaves the flag false and does not stop the overlay.
  if (p.over_listo) {
    auto r = componer_over(s, frame, k.overlay, p.region);
    if (!r) aviso_error(fmt::format("render over-layer error: {}", r.error()));
    c.over = r.has_value();
  }
  // Comes last so that the texture already includes what the overlay's painters drew into it
  // above.
  if (p.overlay_aparte && textura_overlay != nullptr) {
    auto r = k.overlay.composite(frame, destino, *textura_overlay);
    if (!r) aviso_error(fmt::format("render overlay error: {}", r.error()));
    c.overlay = r.has_value();
  }
  return c;
}

}  // namespace redraw
}  // namespace quorbel_ui::eventloop

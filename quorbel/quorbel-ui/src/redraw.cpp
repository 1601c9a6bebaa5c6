// The frame pipeline of the main window.
//
// Sections: the frame state and the render cache; presenting; rasterising and the
// upload; the over layers; the retained re-present; the acquire-failure policy; the
// full frame's data (each stage's result); the full frame's stages, each taking the
// results it reads and returning its own, and the frame as the list of them.

#include "quorbel_ui/eventloop/redraw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <utility>

#include "gpu_passes.hpp"
#include "quorbel_compositor/render/capas.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_hal/depurar.hpp"
#include "quorbel_hal/gpu_paint.hpp"
#include "quorbel_raster/huella.hpp"
#include "quorbel_raster/renderer.hpp"
#include "quorbel_text/typesetter.hpp"
#include "quorbel_ui/alloc.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"
#include "quorbel_ui/eventloop/a11y_rt.hpp"
#include "quorbel_ui/eventloop/helpers.hpp"
#include "quorbel_ui/eventloop/helpers_entrada.hpp"
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/input.hpp"
#include "quorbel_ui/eventloop/perf.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/eventloop/vigia.hpp"
#include "quorbel_ui/runtime.hpp"
#include "redraw_detail.hpp"

namespace quorbel_ui {

// ---- the frame state and the render cache ---------------------------------------

FrameState::FrameState() = default;
FrameState::~FrameState() = default;
FrameState::FrameState(FrameState&&) noexcept = default;
FrameState& FrameState::operator=(FrameState&&) noexcept = default;

quorbel_text::Typesetter& FrameState::typesetter() {
  if (!typesetter_ && typesetter_pending_.valid()) typesetter_ = typesetter_pending_.get();
  if (!typesetter_) typesetter_ = std::make_unique<quorbel_text::Typesetter>();
  return *typesetter_;
}

namespace {

// Read by the caller: a caller's font source is its thread's to choose.
std::future<std::unique_ptr<quorbel_text::Typesetter>> typesetter_beside() {
  return std::async(std::launch::async, [fonts = quorbel_text::SystemFonts::current()] {
    return std::make_unique<quorbel_text::Typesetter>(fonts);
  });
}

thread_local std::future<std::unique_ptr<quorbel_text::Typesetter>> TYPESETTER_AHEAD;

}  // namespace

void start_typesetter_ahead() {
  if (!TYPESETTER_AHEAD.valid()) TYPESETTER_AHEAD = typesetter_beside();
}

void FrameState::prepare_typesetter() {
  if (typesetter_ || typesetter_pending_.valid()) return;
  typesetter_pending_ = TYPESETTER_AHEAD.valid() ? std::move(TYPESETTER_AHEAD) : typesetter_beside();
}

void invalidar_render(FrameState& f) {
  f.ahead.reset();
  if (!f.render_cache) return;
  RenderCache cache = std::move(*f.render_cache);
  f.render_cache.reset();
  f.mount_recycle = std::move(cache.mounted);
  f.layout_recycle = std::move(cache.layout);
}

void after_gpu_rebuild(FrameState& f) {
  invalidar_render(f);
  f.last_frame.gpu_passes.reset();
  // Made for the lost device's frames; the next frame that needs one makes it anew.
  f.over_scratch.reset();
  f.over_fingerprint.reset();
  f.texture_holds.reset();
}

namespace eventloop::redraw {
namespace {

namespace capas = quorbel_compositor::render::capas;
namespace hit = quorbel_compositor::render::hit;
namespace memo = quorbel_compositor::render::memo;
using Instant = std::chrono::steady_clock::time_point;
using quorbel_compositor::MountedNode;

constexpr scene::Color MAIN_BASE{0, 0, 0, 1};
constexpr scene::Color CLEAR_BASE{0, 0, 0, 0};

// Microseconds from `a` to `b`, 0 when either was not taken.
double micros(std::optional<Instant> a, std::optional<Instant> b) {
  if (!a || !b) return 0.0;
  const auto d = *b - *a;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return (static_cast<double>(s.count()) + static_cast<double>(ns.count()) / 1e9) * 1e6;
}

struct Allocations {
  std::uint64_t n = 0;
  std::uint64_t bytes = 0;
  static Allocations now() { return {alloc::ASIGNACIONES.load(), alloc::BYTES.load()}; }
};
std::uint64_t delta(std::uint64_t a, std::uint64_t b) {
  return b > a ? b - a : 0;
}

// Whether the performance report samples this frame.
enum class Sampling : std::uint8_t { Off, On };

// The clock and what it read, only while the performance report samples frames.
class Stopwatch {
 public:
  Stopwatch(const env::Clock& clock, Sampling sampling) : clock_(clock), sampling_(sampling) {}
  bool on() const { return sampling_ == Sampling::On; }
  std::optional<Instant> mark() const {
    if (!on()) return std::nullopt;
    return clock_.steady();
  }
  std::optional<Allocations> allocations() const {
    if (!on()) return std::nullopt;
    return Allocations::now();
  }

 private:
  const env::Clock& clock_;
  Sampling sampling_;
};

bool dragging(const RuntimeState& s) {
  return s.drag.has_value();
}

// ---- presenting -----------------------------------------------------------------

void present_frame(RuntimeState& s, ActiveLoop& loop, quorbel_hal::Frame frame) {
  if (frame_callback_activo()) s.window->pre_present_notify();
  s.surface->present(std::move(frame), s.hal);
  // Once the present has returned: start-up is measured to this line.
  timing_primer_present(loop.clock());
  if (s.a11y_adapter) s.a11y_adapter->window_presented();
  if (modo_vsync_activo() && !s.model) quorbel_hal::aviso::detener("model");
}

// ---- rasterising and the upload ---------------------------------------------------

// Rasterises the scene into `f.raster`, unless it already holds that scene's pixels; only
// the rows whose draws changed since the last raster are drawn again. `changed` receives
// the box of pixels that changed.
std::expected<void, std::string> rasterise_main(FrameState& f, quorbel_raster::Renderer& r,
                                                const scene::Scene& drawn,
                                                const SceneFingerprint& fingerprint,
                                                scene::PixelRect& changed) {
  changed = {};
  if (f.raster_fingerprint == fingerprint) return {};
  f.raster_fingerprint.reset();
  const scene::Redraw redraw = handle_redraw::raster_full() ? scene::Redraw::Full : scene::Redraw::Changed;
  auto rendered =
      r.render_to_view(drawn, f.raster, fingerprint.width, fingerprint.height, MAIN_BASE, &changed, redraw);
  if (!rendered) return std::unexpected(quorbel_raster::to_string(rendered.error()));
  f.raster_fingerprint = fingerprint;
  return {};
}

std::expected<void, std::string> upload_whole(quorbel_hal::Frame& frame, const scene::RgbaImage& img) {
  if (img.width != frame.width || img.height != frame.height) {
    return std::unexpected(fmt::format("imagen de {}x{} para un frame de {}x{}", img.width, img.height,
                                       frame.width, frame.height));
  }
  return frame.subir_rgba8(*frame.intermediate_view, img.pixels, img.width * 4);
}

// Whether the over layers may lie composited over the raster a texture holds.
enum class OverLayers : std::uint8_t { Absent, MayBeComposited };

// True while the frame's texture holds the raster of `drawn`, with the over layers
// over it or not as `over` allows.
bool texture_shows(const FrameState& f, const quorbel_hal::Frame& frame,
                   const std::optional<SceneFingerprint>& drawn, OverLayers over) {
  return drawn && f.texture_holds && f.texture_holds->scene == *drawn &&
         (over == OverLayers::MayBeComposited || !f.texture_holds->over) &&
         f.texture_holds->texture.lock() == frame.intermediate_view;
}

// True while the frame's texture holds the raster of `drawn` alone.
bool texture_shows_alone(const FrameState& f, const quorbel_hal::Frame& frame,
                         const std::optional<SceneFingerprint>& drawn) {
  return texture_shows(f, frame, drawn, OverLayers::Absent);
}

// The smallest box holding both; an empty one adds nothing.
scene::PixelRect box_union(const scene::PixelRect& a, const scene::PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const std::uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const std::uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Uploads the main raster: only the box `changed` when the texture holds the raster
// `before`, which the new one was drawn over, and the over layers' last region with it.
// The frame is told the rows it changed.
std::expected<void, std::string> upload_raster(FrameState& f, quorbel_hal::Frame& frame,
                                               const std::optional<SceneFingerprint>& before,
                                               const scene::PixelRect& changed) {
  const bool in_place = f.raster_fingerprint &&
                        texture_shows(f, frame, before, OverLayers::MayBeComposited) &&
                        f.raster.width == frame.width && f.raster.height == frame.height;
  const scene::PixelRect box =
      in_place && f.texture_holds->over ? box_union(changed, *f.texture_holds->over) : changed;
  f.texture_holds.reset();
  std::expected<void, std::string> r;
  if (!in_place) {
    r = upload_whole(frame, f.raster);
    frame.filas_cambiadas(0, frame.height);
  } else if (!box.empty()) {
    const std::size_t offset = (std::size_t{box.y} * f.raster.width + box.x) * 4;
    r = frame.subir_rgba8_en(*frame.intermediate_view, box.x, box.y, box.w, box.h,
                             std::span(f.raster.pixels).subspan(offset), f.raster.width * 4);
    frame.filas_cambiadas(box.y, box.y + box.h);
  } else {
    frame.filas_cambiadas(0, 0);
  }
  if (!r) frame.cambio_desconocido();
  if (r && f.raster_fingerprint)
    f.texture_holds = TextureContents{frame.intermediate_view, *f.raster_fingerprint, std::nullopt};
  return r;
}

// ---- the over layers ------------------------------------------------------------------

struct OverPass {
  bool ready = false;   // the scratch holds the over scene, to composite at the region
  bool cached = false;  // the scratch held it already
  detail::OverRegion region;
  double t_paint = 0.0;
  double t_tex = 0.0;
  double t_raster = 0.0;
};

std::string changed_streams(const std::array<std::pair<std::string_view, std::uint64_t>, 6>& fresh,
                            const std::vector<std::uint64_t>& last) {
  std::string out;
  for (std::size_t k = 0; k < fresh.size(); ++k) {
    if (k < last.size() && last[k] == fresh[k].second) continue;
    if (!out.empty()) out += ',';
    out += fresh[k].first;
  }
  return out.empty() ? "nada" : out;
}

std::string changed_coords(const std::vector<float>& last, const std::vector<float>& fresh) {
  std::string out;
  int n = 0;
  for (std::size_t i = 0; i < std::min(last.size(), fresh.size()) && n < 6; ++i) {
    if (std::bit_cast<std::uint32_t>(last[i]) == std::bit_cast<std::uint32_t>(fresh[i])) continue;
    if (!out.empty()) out += ' ';
    out += fmt::format("[{}] {}→{}", i, last[i], fresh[i]);
    ++n;
  }
  return out;
}

// The pixels the over layers' region covers, rounded outwards and cut to the frame.
scene::PixelRect over_box(const detail::OverRegion& r, std::uint32_t width, std::uint32_t height) {
  const auto edge = [](float v, std::uint32_t max) {
    if (!(v > 0.0f)) return 0u;
    return v >= static_cast<float>(max) ? max : static_cast<std::uint32_t>(v);
  };
  const std::uint32_t x0 = edge(std::floor(r.x), width), y0 = edge(std::floor(r.y), height);
  const std::uint32_t x1 = edge(std::ceil(r.x + r.w), width), y1 = edge(std::ceil(r.y + r.h), height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The box of the pixels whose alpha is not 0.
scene::PixelRect visible_box(const scene::RgbaImage& img) {
  std::uint32_t x0 = img.width, x1 = 0, y0 = img.height, y1 = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* row = img.pixels.data() + std::size_t{y} * img.width * 4;
    std::uint32_t a = 0;
    while (a < img.width && row[std::size_t{a} * 4 + 3] == 0) ++a;
    if (a == img.width) continue;
    std::uint32_t b = img.width;
    while (b > a && row[std::size_t{b - 1} * 4 + 3] == 0) --b;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::uint32_t side_of(float v) {
  const float m = std::max(v, 1.0f);
  if (!(m < 4294967296.0f)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(m);
}

// The pixels of the frame the over layers' composite changed: where the scratch is not
// clear, a clear pixel blending to what lay beneath. The whole region when the scratch
// does not lie pixel for pixel on it.
scene::PixelRect composited_box(const FrameState& f, const detail::OverRegion& region, std::uint32_t width,
                                std::uint32_t height) {
  const OverScratch* s = f.over_scratch ? &*f.over_scratch : nullptr;
  if (!s || static_cast<float>(s->width) != region.w || static_cast<float>(s->height) != region.h ||
      s->pixels.width != s->width || s->pixels.height != s->height) {
    return over_box(region, width, height);
  }
  if (s->visible.empty()) return {};
  const scene::PixelRect& v = s->visible;
  return over_box({region.x + static_cast<float>(v.x), region.y + static_cast<float>(v.y),
                   static_cast<float>(v.w), static_cast<float>(v.h)},
                  width, height);
}

// Where the main tree's over layers and over painters go: into the over pass, above
// the frame, or into the main scene under an overlay painted there (a focused field's
// caret lies under the menus).
enum class MainOver : std::uint8_t { InOverPass, UnderOverlay };

// The over layers' region: the box of the main tree's (unless they lie under the
// overlay) and the overlay's over layers, snapped and cut to the frame.
detail::OverRegion over_region(const quorbel_compositor::Mounted& main_mounted,
                               const quorbel_layout::ComputedLayout& layout, const OverlayCache* overlay,
                               MainOver main_over, std::uint32_t width, std::uint32_t height) {
  std::optional<capas::OverBox> box =
      main_over == MainOver::InOverPass ? capas::over_bbox(main_mounted, layout) : std::nullopt;
  if (overlay) {
    if (auto c = capas::over_bbox(overlay->mounted.nodes, overlay->layout)) {
      box = box ? capas::OverBox{std::min(box->x0, c->x0), std::min(box->y0, c->y0), std::max(box->x1, c->x1),
                                 std::max(box->y1, c->y1)}
                : *c;
    }
  }
  const detail::OverExtent extent =
      handle_redraw::over_fullframe() ? detail::OverExtent::WholeFrame : detail::OverExtent::Box;
  const detail::OverRegion region = detail::snapped_over_region(box, width, height, extent);
  if (handle_redraw::over_debug() && region.snapped) {
    const double p = static_cast<double>(region.w) * region.h / (static_cast<double>(width) * height) * 100.0;
    quorbel_hal::aviso::escribir(fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}",
                                             region.w, region.h, region.x, region.y, p, width, height));
  }
  return region;
}

// Paints the over layers into the over scene at the region's origin; true when
// anything was painted.
bool paint_over_scene(FrameState& f, const quorbel_compositor::Mounted& main_mounted,
                      const quorbel_layout::ComputedLayout& layout, std::optional<std::size_t> hover,
                      std::optional<std::size_t> drop, const OverlayCache* overlay, MainOver main_over,
                      const detail::OverRegion& region) {
  quorbel_text::Typesetter& ts = f.typesetter();
  f.over_scene.reset();
  bool painted = false;
  if (main_over == MainOver::InOverPass) {
    painted |= capas::paint_over_at(f.over_scene, main_mounted, layout, ts, region.x, region.y);
    painted |=
        capas::paint_over_layers_at(f.over_scene, main_mounted, layout, ts, hover, drop, region.x, region.y);
  }
  if (overlay) {
    painted |=
        capas::paint_over_at(f.over_scene, overlay->mounted.nodes, overlay->layout, ts, region.x, region.y);
    painted |= capas::paint_over_layers_at(f.over_scene, overlay->mounted.nodes, overlay->layout, ts,
                                           overlay->hover, std::nullopt, region.x, region.y);
  }
  return painted;
}

// The over scene's fingerprint (none while QUORBEL_OVER_NOCACHE is on), and whether
// the scratch already holds its pixels.
struct OverScratchUse {
  std::optional<std::uint64_t> fingerprint;
  bool holds = false;
};

// A scratch of tw × th for the over scene: last frame's when of that size.
OverScratchUse scratch_for_over(FrameState& f, std::uint32_t tw, std::uint32_t th) {
  std::optional<std::uint64_t> fingerprint;
  if (!handle_redraw::over_nocache()) fingerprint = quorbel_raster::huella::huella_escena(f.over_scene);
  const bool reused = f.over_scratch && f.over_scratch->width == tw && f.over_scratch->height == th;
  if (!reused) {
    f.over_scratch = OverScratch{{}, tw, th, nullptr, false, {}};
    f.over_fingerprint.reset();
  }
  const bool cache = reused && fingerprint && f.over_fingerprint == fingerprint;
  if (handle_redraw::over_debug()) {
    const auto streams = quorbel_raster::huella::huella_por_tramo(f.over_scene);
    std::vector<float> coords = quorbel_raster::huella::coords_de_paths(f.over_scene);
    const std::string changed = changed_streams(streams, f.over_debug.streams);
    const std::string diffs = changed_coords(f.over_debug.coords, coords);
    f.over_debug.streams.clear();
    for (const auto& t : streams) f.over_debug.streams.push_back(t.second);
    f.over_debug.coords = std::move(coords);
    quorbel_hal::aviso::escribir(fmt::format("[over] {} scratch {}x{} reusa={} cambió: {} | {}",
                                             cache ? "ACIERTO" : "falla  ", tw, th, reused ? "true" : "false",
                                             changed, diffs));
  }
  if (!f.over_scratch) quorbel_hal::aviso::detener("scratch recién puesta");
  return {fingerprint, cache};
}

// Renders the over scene, whose fingerprint is `fingerprint`, into the scratch.
void render_over_scratch(FrameState& f, quorbel_raster::Renderer& renderer, std::uint32_t tw,
                         std::uint32_t th, std::optional<std::uint64_t> fingerprint) {
  OverScratch& scratch = *f.over_scratch;
  auto rendered = renderer.render_to_view(f.over_scene, scratch.pixels, tw, th, CLEAR_BASE);
  scratch.uploaded = false;
  scratch.visible = rendered ? visible_box(scratch.pixels) : scene::PixelRect{0, 0, tw, th};
  if (rendered) {
    f.over_fingerprint = fingerprint;
  } else {
    quorbel_hal::aviso::escribir(
        fmt::format("render over-layer error: {}", quorbel_raster::to_string(rendered.error())));
    f.over_fingerprint.reset();
  }
}

// Paints the over layers of the main tree (unless they lie under the overlay) and the
// overlay into the over scene and renders it into the scratch, unless the scratch
// already holds it.
OverPass run_over_pass(FrameState& f, quorbel_raster::Renderer& renderer, const Stopwatch& watch,
                       const quorbel_compositor::Mounted& main_mounted,
                       const quorbel_layout::ComputedLayout& layout, std::optional<std::size_t> hover,
                       std::optional<std::size_t> drop, const OverlayCache* overlay, MainOver main_over,
                       std::uint32_t width, std::uint32_t height) {
  OverPass pass;
  const bool any_over = (main_over == MainOver::InOverPass && capas::has_over_painter(main_mounted)) ||
                        (overlay && capas::has_over_painter(overlay->mounted.nodes));
  if (!any_over || handle_redraw::over_off()) return pass;
  pass.region = over_region(main_mounted, layout, overlay, main_over, width, height);

  const auto t0 = watch.mark();
  const bool painted =
      paint_over_scene(f, main_mounted, layout, hover, drop, overlay, main_over, pass.region);
  const auto t1 = watch.mark();
  pass.t_paint = micros(t0, t1);
  if (!painted) return pass;

  const std::uint32_t tw = side_of(pass.region.w), th = side_of(pass.region.h);
  const OverScratchUse use = scratch_for_over(f, tw, th);
  pass.cached = use.holds;
  const auto t2 = watch.mark();
  pass.t_tex = micros(t1, t2);
  if (!pass.cached) render_over_scratch(f, renderer, tw, th, use.fingerprint);
  pass.t_raster = micros(t2, watch.mark());
  const OverScratch& scratch = *f.over_scratch;
  pass.ready = scratch.pixels.width == tw && scratch.pixels.height == th;
  return pass;
}

// ---- the retained re-present ------------------------------------------------------

bool can_re_present(const RuntimeState& s) {
  const FrameState& f = s.frame;
  if (!f.render_cache || dragging(s) || s.pending_click) return false;
  if (s.text_selection && s.text_selection->extension_pending) return false;
  const LastFrame& u = f.last_frame;
  if (!u.gpu_passes || *u.gpu_passes || u.animating || u.ripples || u.overlay) return false;
  const quorbel_hal::TamanoFisico t = s.surface->tamano();
  return t.ancho == u.width && t.alto == u.height;
}

// True when the redraw is over (presented, or the device is lost).
bool re_present(RuntimeState& s, ActiveLoop& loop, Sampling sampling) {
  FrameState& f = s.frame;
  f.scene_fingerprint.reset();
  perf::contar_retenido();
  auto frame = s.surface->acquire();
  if (!frame) {
    if (frame.error().kind != quorbel_hal::SurfaceError::Kind::DeviceLost) return false;
    s.gpu_rebuild = true;
    return true;
  }
  // The texture still shows the last frame's raster: nothing to draw or upload.
  if (!texture_shows_alone(f, *frame, f.raster_fingerprint)) {
    const std::optional<SceneFingerprint> before = f.raster_fingerprint;
    const SceneFingerprint fingerprint{quorbel_raster::huella::huella_escena(f.main_scene), frame->width,
                                       frame->height};
    scene::PixelRect changed;
    if (!rasterise_main(f, *s.renderer, f.main_scene, fingerprint, changed) ||
        !upload_raster(f, *frame, before, changed)) {
      return false;
    }
  } else {
    frame->filas_cambiadas(0, 0);
  }
  present_frame(s, loop, std::move(*frame));
  if (sampling == Sampling::On) f.last_present = loop.clock().steady();
  return true;
}

// ---- the acquire-failure policy ------------------------------------------------------

// The acquire-failure policy; false when the redraw ends here.
bool acquire_failed(RuntimeState& s, ActiveLoop& loop, const quorbel_hal::SurfaceError& e) {
  switch (e.kind) {
    case quorbel_hal::SurfaceError::Kind::Occluded:
      perf::contar_ocluido();
      return false;
    case quorbel_hal::SurfaceError::Kind::DeviceLost:
      s.gpu_rebuild = true;
      return false;
    default:
      break;
  }
  const std::uint32_t n = ++s.acquire_failures;
  if (n < 4) {
    aviso_error(fmt::format("quorbel-ui: acquire falló ({}), salteo el frame ({}/8)",
                            quorbel_hal::depurar::forma(e), n));
  }
  if (n <= 7) {
    loop.request_redraw(s.window->id());
    return false;
  }
  aviso_error(fmt::format("quorbel-ui: {} acquire fallidos seguidos (último: {}) → rehago el stack GPU", n,
                          quorbel_hal::depurar::forma(e)));
  s.acquire_failures = 0;
  s.gpu_rebuild = true;
  return false;
}

// ---- the full frame's data --------------------------------------------------------

// The frame's size in pixels, the unit of the layout.
struct FrameSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  float w() const { return static_cast<float>(width); }
  float h() const { return static_cast<float>(height); }
};

// The instants one full frame's stages end at, and the allocation counts beside them:
// taken only while the performance report samples frames.
struct FrameTiming {
  explicit FrameTiming(Stopwatch w) : watch(w) {}
  Stopwatch watch;
  std::optional<Instant> start, acquired, view, census, mount, computed, spliced, layout, paint, raster,
      composited, submit, present;
  std::optional<Allocations> at_view, at_census, at_mount, at_layout, at_paint;
};

// View's result: the main view and its walk, the overlay's view, the memo builders
// taken out of the main view, and the frame's one instant for every animation step.
struct Viewed {
  quorbel_compositor::ViewNode view;
  quorbel_compositor::ViewWalk walk;
  std::optional<quorbel_compositor::ViewNode> overlay_view;
  std::vector<memo::MemoBuilder> memos;
  Instant now;
  bool sizes_moving = false;  // a size animation moves
};

// What the report says of the mount: what it recycled and lent.
struct MountReport {
  bool recycled = false;         // last frame's tree
  bool layout_recycled = false;  // last frame's layout
  bool layout_reused = false;    // the shape held: last frame's layout nodes
  bool rows_lent = false;        // last frame's rows, to the splice
};

// Mount's result: the main tree, last frame's layout to recycle and last frame's rows
// lent to the splice.
struct MountedMain {
  quorbel_compositor::Mounted mounted;
  std::optional<quorbel_layout::ComputedLayout> last_layout;
  memo::RowLoan loan;
  MountReport report;
};

// Layout's result: the main tree with its memoised subtrees spliced in, its layout,
// and where the subtrees lie for the next frame.
struct LaidOut {
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
  memo::KeptRows kept;
  bool moving = false;  // a keyed, hero or size animation moves
};

// The overlay's tree and the targets under the pointer.
struct Targets {
  std::optional<OverlayCache> overlay;
  std::optional<std::size_t> hover;
  std::optional<std::size_t> drop;
  bool overlay_apart = false;  // the overlay is rendered apart, over the GPU painters
  // An overlay painted in the main scene covers the main tree's over layers too.
  MainOver main_over() const {
    return overlay && !overlay_apart ? MainOver::UnderOverlay : MainOver::InOverPass;
  }
};

// Paint's result.
struct Painted {
  scene::Scene scene;
  bool ripples = false;  // a ripple is live
};

// Raster's result (its pixels are the frame state's): the raster the new one was
// drawn over, and the box of pixels that changed.
struct Rasterised {
  std::optional<SceneFingerprint> before;
  scene::PixelRect changed;
};

// A frame built up to its raster, as the full frame builds it and as the frame built
// ahead at the resume leaves it: what the upload, the report and the render cache take.
struct BuiltFrame {
  LaidOut laid;
  Targets targets;
  // The text selection as the frame extended it to the pointer; none when it did not.
  std::optional<TextSelection> selection;
  bool ripples = false;
  Rasterised raster;
  MountReport report;
};

// Upload's result: the over pass and what the GPU passes drew.
struct Uploaded {
  OverPass over;
  bool gpu_passes = false;
};

// ---- the full frame's stages --------------------------------------------------------

// Acquire: none when the redraw ends here (the failure policy has run).
std::optional<quorbel_hal::Frame> acquire(RuntimeState& s, ActiveLoop& loop, FrameTiming& t) {
  t.start = t.watch.mark();
  auto acquired = s.surface->acquire();
  t.acquired = t.watch.mark();
  if (!acquired) {
    acquire_failed(s, loop, acquired.error());
    return std::nullopt;
  }
  s.acquire_failures = 0;
  return std::move(*acquired);
}

// View: the application's main view at the frame's size, its overlay, the size
// animations and memo builders, and the node census once per process.
Viewed build_view(Runtime& runtime, ActiveLoop& loop, FrameSize size, FrameTiming& t) {
  RuntimeState& s = *runtime.state();
  // Made once per window state; its font set-up is no part of the first frame's view.
  quorbel_text::Typesetter& ts = s.frame.typesetter();
  if (t.watch.on()) perf::set_tam_view(sizeof(quorbel_compositor::ViewNode));
  t.view = t.watch.mark();
  t.at_view = t.watch.allocations();
  Viewed v;
  // Last frame's spare shape lends its storage.
  if (s.frame.retained) v.walk.structure = std::move(s.frame.retained->spare_structure);
  v.view = helpers::resolve_layout_builders(runtime.app(), *s.model, size.w(), size.h(), ts, v.walk);
  v.now = loop.clock().steady();
  v.overlay_view = vigia::aplicar_view_overlay(runtime.app(), *s.model);
  v.sizes_moving = before_mount(s.registries, v.view, v.walk, v.memos, v.now);
  if (t.watch.on() && perf::tomar_censo()) perf::set_censo(v.walk.nodes, v.walk.rare_count());
  t.census = t.watch.mark();
  t.at_census = t.watch.allocations();
  return v;
}

// Mount: into the main layout tree, recycling the last frame's tree and layout; the
// rows last frame's splice kept are lent to this frame's splice.
MountedMain mount(FrameState& f, const memo::MemoRegistry& memos, quorbel_compositor::ViewNode view,
                  std::vector<std::uint32_t> structure, FrameTiming& t) {
  std::optional<quorbel_compositor::Mounted> last;
  std::optional<quorbel_layout::ComputedLayout> last_layout;
  if (f.mount_recycle) {
    last = std::move(f.mount_recycle);
    f.mount_recycle.reset();
    last_layout = std::move(f.layout_recycle);
  } else if (f.render_cache) {
    last = std::move(f.render_cache->mounted);
    last_layout = std::move(f.render_cache->layout);
    f.render_cache.reset();
  }
  f.layout_recycle.reset();
  MountedMain out;
  out.report.recycled = last.has_value();
  out.report.layout_recycled = last_layout.has_value();
  memo::KeptRows kept = std::exchange(f.kept_rows, {});
  if (last) out.loan = memo::lend_kept_rows(memos, std::move(kept), *last);
  out.report.rows_lent = !out.loan.empty();

  auto made = quorbel_compositor::render::retenido::mount_incremental_reciclando(
      f.main_tree, std::move(view), std::move(structure), std::move(f.retained), std::move(last));
  // What the mount left of the view is freed within its time.
  { const quorbel_compositor::ViewNode spent = std::move(view); }
  f.retained = std::move(made.retained);
  out.report.layout_reused = made.reused;
  out.mounted = std::move(made.mounted);
  out.last_layout = std::move(last_layout);
  t.mount = t.watch.mark();
  t.at_mount = t.watch.allocations();
  return out;
}

// Layout: the main tree's, then the memo splice with last frame's lent rows, then the
// keyed animations.
LaidOut lay_out(FrameState& f, FrameRegistries& r, MountedMain m, const std::vector<memo::MemoBuilder>& memos,
                Instant now, FrameSize size, FrameTiming& t) {
  quorbel_text::Typesetter& ts = f.typesetter();
  quorbel_compositor::render::medicion::TypesetterMeasurer measurer(ts);
  auto computed = f.main_tree.compute_with_measure_reciclando(
      m.mounted.root, size.w(), size.h(),
      quorbel_compositor::render::medicion::MountMeasure(m.mounted, measurer), std::move(m.last_layout));
  if (!computed) quorbel_hal::aviso::detener("layout: " + quorbel_layout::to_string(computed.error()));
  LaidOut out{std::move(m.mounted), std::move(*computed), {}, false};
  t.computed = t.watch.mark();
  out.kept = splice_after_layout(r, out.mounted, out.layout, memos, ts, std::move(m.loan));
  t.spliced = t.watch.mark();
  out.moving = animate_after_layout(r, out.mounted, out.layout, now);
  t.layout = t.watch.mark();
  t.at_layout = t.watch.allocations();
  return out;
}

// The overlay's tree and layout, with its hover target under the pointer at (px, py).
OverlayCache mount_overlay(FrameState& f, quorbel_compositor::ViewNode view, float px, float py, FrameSize size) {
  f.overlay_tree.clear();
  quorbel_compositor::render::medicion::TypesetterMeasurer measurer(f.typesetter());
  OverlayCache o;
  o.mounted = quorbel_compositor::render::montaje::mount(f.overlay_tree, std::move(view));
  auto l = f.overlay_tree.compute_with_measure_reciclando(
      o.mounted.root, size.w(), size.h(),
      quorbel_compositor::render::medicion::MountMeasure(o.mounted, measurer), std::nullopt);
  if (!l) quorbel_hal::aviso::detener("layout overlay: " + quorbel_layout::to_string(l.error()));
  o.layout = std::move(*l);
  o.hover = hit::hit_test_pred(hit::Predicate::HoverBackground, o.mounted.nodes, o.layout, px, py);
  return o;
}

// Whether a drag under way carries a payload, which has a drop target.
enum class DropSearch : std::uint8_t { None, Payload };

// Targets: the overlay's tree, and the hover and drop targets under the pointer.
Targets find_targets(FrameState& f, std::optional<quorbel_compositor::ViewNode> overlay_view,
                     const LaidOut& laid, float px, float py, DropSearch drop, FrameSize size) {
  Targets out;
  if (overlay_view) out.overlay = mount_overlay(f, std::move(*overlay_view), px, py, size);
  // While an overlay is open the main tree has no hover target; a drag with a
  // payload has a drop target in the main tree.
  if (!out.overlay)
    out.hover = hit::hit_test_pred(hit::Predicate::HoverBackground, laid.mounted.nodes, laid.layout, px, py);
  if (drop == DropSearch::Payload)
    out.drop = hit::hit_test_pred(hit::Predicate::Drop, laid.mounted.nodes, laid.layout, px, py);
  out.overlay_apart = out.overlay && capas::has_gpu_painter(laid.mounted);
  return out;
}

// A selection being dragged reaches the pointer with this frame's trees; none when no
// extension is pending.
std::optional<TextSelection> selection_at_pointer(const std::optional<TextSelection>& selection,
                                                  const LaidOut& laid, const Targets& targets, float px,
                                                  float py, quorbel_text::Typesetter& ts) {
  if (!selection || !selection->extension_pending) return std::nullopt;
  return helpers::selection_extended(*selection, laid.mounted, laid.layout,
                                     targets.overlay ? &*targets.overlay : nullptr, px, py, ts);
}

void paint_overlay(scene::Scene& scene, quorbel_text::Typesetter& ts, const OverlayCache& o) {
  quorbel_compositor::render::rango::paint_range(scene, o.mounted.nodes, o.layout, ts, o.hover, std::nullopt, 0,
                                                 o.mounted.nodes.size(), geometry::Affine::identity());
}

// Paint: the main tree through the repaint cache, exit ghosts, the selection, the
// ripples, and the overlay when it is not rendered apart, over the main tree's over
// layers. The scene is last frame's storage, cleared.
Painted paint(FrameState& f, FrameRegistries& r, quorbel_compositor::ripple::RippleRegistry& ripples,
              LaidOut& laid, const Targets& targets, const TextSelection* selection, Instant now,
              FrameSize size, FrameTiming& t) {
  quorbel_text::Typesetter& ts = f.typesetter();
  Painted out{std::move(f.main_scene), false};
  out.scene.reset();
  paint_main(r, out.scene, laid.mounted, laid.layout, ts, targets.hover, targets.drop, now, size.w(),
             size.h());
  if (selection) helpers::paint_selection(out.scene, laid.mounted.nodes, laid.layout, ts, *selection);
  out.ripples = ripples.paint(out.scene, laid.mounted.nodes, laid.layout, now);
  if (targets.main_over() == MainOver::UnderOverlay) {
    capas::paint_over_at(out.scene, laid.mounted.nodes, laid.layout, ts, 0.0f, 0.0f);
    capas::paint_over_layers_at(out.scene, laid.mounted.nodes, laid.layout, ts, targets.hover, targets.drop,
                                0.0f, 0.0f);
    paint_overlay(out.scene, ts, *targets.overlay);
  }
  t.paint = t.watch.mark();
  t.at_paint = t.watch.allocations();
  return out;
}

// Raster: the main scene on the CPU (skipped when the raster already holds it), and
// the overlay apart when it is. The scene stays as the frame's for re-presenting.
Rasterised rasterise(FrameState& f, quorbel_raster::Renderer& renderer, Painted painted, const Targets& targets,
                     FrameSize size, FrameTiming& t) {
  f.main_scene = std::move(painted.scene);
  const SceneFingerprint fingerprint{quorbel_raster::huella::huella_escena(f.main_scene), size.width,
                                     size.height};
  // An unchanged scene skips only its rasterising (below); the frame is presented all the same.
  f.scene_fingerprint = fingerprint;
  Rasterised out{f.raster_fingerprint, {}};
  if (auto r = rasterise_main(f, renderer, f.main_scene, fingerprint, out.changed); !r) {
    aviso_error(fmt::format("render error: {}", r.error()));
    f.scene_fingerprint.reset();
    f.raster.width = size.width;
    f.raster.height = size.height;
    f.raster.pixels.assign(std::size_t{size.width} * size.height * 4, 0);
    f.raster_fingerprint.reset();
  }
  t.raster = t.watch.mark();

  if (targets.overlay_apart) {
    f.main_scene.reset();
    paint_overlay(f.main_scene, f.typesetter(), *targets.overlay);
    auto r = renderer.render_to_view(f.main_scene, f.overlay_raster, size.width, size.height, CLEAR_BASE);
    if (!r) aviso_error(fmt::format("render overlay error: {}", quorbel_raster::to_string(r.error())));
  }
  return out;
}

// The frame's stages from the view to its raster, before anything reaches the GPU.
BuiltFrame build_to_raster(Runtime& runtime, ActiveLoop& loop, FrameSize size, FrameTiming& t) {
  RuntimeState& s = *runtime.state();
  FrameState& f = s.frame;
  const float px = static_cast<float>(s.pointer_x), py = static_cast<float>(s.pointer_y);
  const DropSearch drop = s.drag && s.drag->payload ? DropSearch::Payload : DropSearch::None;

  Viewed viewed = build_view(runtime, loop, size, t);
  MountedMain mounted =
      mount(f, s.registries.memo, std::move(viewed.view), std::move(viewed.walk.structure), t);
  const MountReport report = mounted.report;
  LaidOut laid = lay_out(f, s.registries, std::move(mounted), viewed.memos, viewed.now, size, t);
  laid.moving |= viewed.sizes_moving;
  Targets targets = find_targets(f, std::move(viewed.overlay_view), laid, px, py, drop, size);
  std::optional<TextSelection> selection =
      selection_at_pointer(s.text_selection, laid, targets, px, py, f.typesetter());
  const TextSelection* shown = selection ? &*selection : s.text_selection ? &*s.text_selection : nullptr;
  Painted painted = paint(f, s.registries, s.ripples, laid, targets, shown, viewed.now, size, t);
  const bool ripples = painted.ripples;
  const Rasterised raster = rasterise(f, *s.renderer, std::move(painted), targets, size, t);
  return BuiltFrame{std::move(laid), std::move(targets), std::move(selection), ripples, raster, report};
}

// Upload: the over layers, the raster into the frame's texture, and the GPU passes
// that draw over it.
Uploaded upload_and_composite(RuntimeState& s, quorbel_hal::Frame& frame, const BuiltFrame& b, FrameSize size,
                              FrameTiming& t) {
  FrameState& f = s.frame;
  const OverlayCache* overlay = b.targets.overlay ? &*b.targets.overlay : nullptr;
  Uploaded out;
  out.over = run_over_pass(f, *s.renderer, t.watch, b.laid.mounted, b.laid.layout, b.targets.hover,
                           b.targets.drop, overlay, b.targets.main_over(), size.width, size.height);
  // The raster first; the passes draw over it, and then the texture holds more than it.
  if (auto r = upload_raster(f, frame, b.raster.before, b.raster.changed); !r)
    aviso_error(fmt::format("render error: {}", r.error()));
  const Composited composited = passes_after_raster(
      s, frame,
      {b.laid.mounted, b.laid.layout, overlay, b.targets.overlay_apart, out.over.ready, out.over.region});
  out.gpu_passes = composited.any();
  // The over layers draw inside their region alone: elsewhere the texture still holds
  // the raster, and the next frame's upload restores the region.
  const bool only_over = composited.over && !composited.blurs && !composited.filters &&
                         !composited.painters && !composited.overlay;
  // The copy to the screen takes the rows the upload and the over layers changed;
  // any other pass may have drawn anywhere.
  if (only_over) {
    const scene::PixelRect o = composited_box(f, out.over.region, size.width, size.height);
    if (f.texture_holds) f.texture_holds->over = o;
    if (!o.empty()) frame.filas_cambiadas(o.y, o.y + o.h);
  } else if (out.gpu_passes) {
    f.texture_holds.reset();
    frame.cambio_desconocido();
  }
  t.composited = t.watch.mark();
  return out;
}

// Submit: the copy to the screen and every pass recorded into the frame's commands.
void submit(RuntimeState& s, quorbel_hal::Frame& frame, FrameTiming& t) {
  s.surface->submit(frame);
  t.submit = t.watch.mark();
}

// The report's allocation counts, stage by stage.
void add_allocations(perf::FrameSample& m, const FrameTiming& t) {
  const Allocations end = Allocations::now();
  m.alloc_total = delta(t.at_view->n, end.n);
  m.alloc_view = delta(t.at_view->n, t.at_census->n);
  m.alloc_mount = delta(t.at_census->n, t.at_mount->n);
  m.alloc_layout = delta(t.at_mount->n, t.at_layout->n);
  m.alloc_paint = delta(t.at_layout->n, t.at_paint->n);
  m.bytes_total = delta(t.at_view->bytes, end.bytes);
  m.bytes_view = delta(t.at_view->bytes, t.at_census->bytes);
  m.bytes_mount = delta(t.at_census->bytes, t.at_mount->bytes);
  m.bytes_layout = delta(t.at_mount->bytes, t.at_layout->bytes);
  m.bytes_paint = delta(t.at_layout->bytes, t.at_paint->bytes);
}

// The report's sample of the frame, while it samples frames.
void send_sample(RuntimeState& s, const FrameTiming& t, const BuiltFrame& b, const Uploaded& u) {
  if (!t.watch.on()) return;
  perf::FrameSample m;
  m.between = s.frame.last_present ? micros(s.frame.last_present, t.start) : 0.0;
  m.acquire = micros(t.start, t.acquired);
  m.events = perf::tomar_otros();
  s.frame.last_present = t.present;
  m.view = micros(t.view, t.census);
  m.mount = micros(t.census, t.mount);
  m.layout = micros(t.mount, t.layout);
  m.splice = micros(t.computed, t.spliced);
  m.paint = micros(t.layout, t.paint);
  m.raster = micros(t.paint, t.raster);
  m.gpu = micros(t.raster, t.composited);
  m.submit = micros(t.composited, t.submit);
  m.present = micros(t.submit, t.present);
  m.total = micros(t.view, t.present);
  m.over_paint = u.over.t_paint;
  m.over_tex = u.over.t_tex;
  m.over_raster = u.over.t_raster;
  m.over_cached = u.over.cached;
  m.layout_reused = b.report.layout_reused;
  m.mount_recycled = b.report.recycled;
  m.layout_recycled = b.report.layout_recycled;
  m.rows_lent = b.report.rows_lent;
  m.nodes = b.laid.mounted.nodes.size();
  m.boundary_hits = s.registries.repaint.hits();
  m.boundary_misses = s.registries.repaint.misses();
  add_allocations(m, t);
  perf::submit(m);
}

// The frame's trees as the render cache input reads until the next frame.
RenderCache render_cache_of(BuiltFrame& b) {
  RenderCache cache;
  cache.drop_target = b.targets.drop;
  cache.overlay = std::move(b.targets.overlay);
  cache.mounted = std::move(b.laid.mounted);
  cache.layout = std::move(b.laid.layout);
  return cache;
}

// What the frame leaves: its record, its trees as the render cache, the selection it
// extended and the rows its splice kept; another frame when anything moves.
void leave_frame(RuntimeState& s, ActiveLoop& loop, BuiltFrame built, FrameSize size, const Uploaded& u) {
  FrameState& f = s.frame;
  if (built.laid.moving || built.ripples) loop.request_redraw(s.window->id());
  f.last_frame = LastFrame{size.width,    size.height, built.laid.moving, built.ripples,
                           built.targets.overlay.has_value(), u.gpu_passes};
  if (built.selection) s.text_selection = std::move(built.selection);
  f.kept_rows = std::move(built.laid.kept);
  f.render_cache = render_cache_of(built);
}

// Once the frame is presented and its trees are the render cache: the accessibility
// tree, and the wheel movement deferred while the tree was stale.
void after_frame(Runtime& runtime, ActiveLoop& loop) {
  FrameState& f = runtime.state()->frame;
  a11y_rt::push_a11y_tree(runtime);
  if (f.deferred_wheel) {
    const auto [dx, dy] = *f.deferred_wheel;
    f.deferred_wheel.reset();
    input::process_wheel(runtime, loop, dx, dy);
  }
}

// The frame built ahead at the resume, when it is still what this frame would build:
// its trees (the render cache), targets and raster become this frame's.
std::optional<BuiltFrame> take_built_ahead(RuntimeState& s, FrameSize size, const FrameTiming& t) {
  FrameState& f = s.frame;
  std::optional<FrameAhead> a = std::move(f.ahead);
  f.ahead.reset();
  if (!a || !f.render_cache || t.watch.on()) return std::nullopt;
  if (a->width != size.width || a->height != size.height || a->pointer_x != s.pointer_x ||
      a->pointer_y != s.pointer_y || a->focus != s.focus || s.drag || s.text_selection) {
    return std::nullopt;
  }
  BuiltFrame b;
  b.laid.mounted = std::move(f.render_cache->mounted);
  b.laid.layout = std::move(f.render_cache->layout);
  b.laid.kept = std::exchange(f.kept_rows, {});
  b.targets.overlay = std::move(f.render_cache->overlay);
  b.targets.drop = f.render_cache->drop_target;
  f.render_cache.reset();
  b.targets.hover = a->hover;
  b.targets.overlay_apart = a->overlay_apart;
  b.raster = {a->raster_before, a->changed};
  return b;
}

void full_frame(Runtime& runtime, ActiveLoop& loop, Sampling sampling) {
  RuntimeState& s = *runtime.state();
  if (!s.model) quorbel_hal::aviso::detener("model");
  FrameTiming t(Stopwatch(loop.clock(), sampling));
  std::optional<quorbel_hal::Frame> frame = acquire(s, loop, t);
  if (!frame) return;
  const FrameSize size{frame->width, frame->height};
  std::optional<BuiltFrame> ahead = take_built_ahead(s, size, t);
  BuiltFrame built = ahead ? std::move(*ahead) : build_to_raster(runtime, loop, size, t);
  const Uploaded uploaded = upload_and_composite(s, *frame, built, size, t);
  submit(s, *frame, t);
  present_frame(s, loop, std::move(*frame));
  frame.reset();
  t.present = t.watch.mark();
  send_sample(s, t, built, uploaded);
  leave_frame(s, loop, std::move(built), size, uploaded);
  after_frame(runtime, loop);
}

}  // namespace

void build_frame_ahead(Runtime& runtime, ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  if (!s.model || !s.renderer || perf::interval()) return;
  const quorbel_hal::TamanoFisico inner = s.window->inner_size();
  FrameTiming t(Stopwatch(loop.clock(), Sampling::Off));
  // The size the surface will be configured at (each side at least 1).
  const FrameSize size{std::max(inner.ancho, 1u), std::max(inner.alto, 1u)};
  BuiltFrame built = build_to_raster(runtime, loop, size, t);
  if (built.selection) s.text_selection = std::move(built.selection);
  s.frame.kept_rows = std::move(built.laid.kept);
  const bool moving = built.laid.moving || built.ripples;
  const FrameAhead ahead{size.width,
                         size.height,
                         s.pointer_x,
                         s.pointer_y,
                         s.focus,
                         built.targets.hover,
                         built.targets.overlay_apart,
                         built.raster.before,
                         built.raster.changed};
  s.frame.render_cache = render_cache_of(built);
  // A frame that animates is built again at its own instant.
  if (moving) return;
  s.frame.ahead = ahead;
}

}  // namespace eventloop::redraw

void handle_redraw(Runtime& runtime, eventloop::ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  // No acquisition while a rebuild is pending: the caller retries it right after.
  if (s.gpu_rebuild || !s.surface->tiene_vk_surface()) {
    s.gpu_rebuild = true;
    return;
  }
  using eventloop::redraw::Sampling;
  const Sampling sampling = eventloop::perf::interval() ? Sampling::On : Sampling::Off;
  if (eventloop::redraw::can_re_present(s) && eventloop::redraw::re_present(s, loop, sampling)) return;
  eventloop::redraw::full_frame(runtime, loop, sampling);
}

}  // namespace quorbel_ui

// The frame pipeline of the main window.
//
// Sections: the frame state and the render cache; presenting; rasterising and the
// upload; the over layers; the retained re-present; the full frame.

#include "quorbel_ui/eventloop/redraw.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>

#include "pasos_gpu.hpp"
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
#include "quorbel_ui/eventloop/hitos.hpp"
#include "quorbel_ui/eventloop/input.hpp"
#include "quorbel_ui/eventloop/perf.hpp"
#include "quorbel_ui/eventloop/switches.hpp"
#include "quorbel_ui/eventloop/vigia.hpp"
#include "quorbel_ui/runtime.hpp"
#include "redraw_detalle.hpp"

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

thread_local std::future<std::unique_ptr<quorbel_text::Typesetter>> TYPESETTER_ADELANTADO;

}  // namespace

void adelantar_typesetter() {
  if (!TYPESETTER_ADELANTADO.valid()) TYPESETTER_ADELANTADO = typesetter_beside();
}

void FrameState::preparar_typesetter() {
  if (typesetter_ || typesetter_pending_.valid()) return;
  typesetter_pending_ =
      TYPESETTER_ADELANTADO.valid() ? std::move(TYPESETTER_ADELANTADO) : typesetter_beside();
}

void invalidar_render(FrameState& f) {
  f.adelantado.reset();
  if (!f.render_cache) return;
  RenderCache cache = std::move(*f.render_cache);
  f.render_cache.reset();
  f.mount_recycle = std::move(cache.mounted);
  f.layout_recycle = std::move(cache.layout);
}

void tras_reconstruir(FrameState& f) {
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
using Instante = std::chrono::steady_clock::time_point;
using quorbel_compositor::MountedNode;

constexpr scene::Color BASE_PRINCIPAL{0, 0, 0, 1};
constexpr scene::Color BASE_TRANSPARENTE{0, 0, 0, 0};

// Microseconds from `a` to `b`, 0 when either was not taken.
double micros(std::optional<Instante> a, std::optional<Instante> b) {
  if (!a || !b) return 0.0;
  const auto d = *b - *a;
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d - s);
  return (static_cast<double>(s.count()) + static_cast<double>(ns.count()) / 1e9) * 1e6;
}

struct Asignaciones {
  std::uint64_t n = 0;
  std::uint64_t bytes = 0;
  static Asignaciones ahora() { return {alloc::ASIGNACIONES.load(), alloc::BYTES.load()}; }
};
std::uint64_t delta(std::uint64_t a, std::uint64_t b) {
  return b > a ? b - a : 0;
}

// The clock and what it read, only while the performance report is on.
class Cronometro {
 public:
  Cronometro(const env::Clock& reloj, bool activo) : reloj_(reloj), activo_(activo) {}
  bool activo() const { return activo_; }
  std::optional<Instante> marca() const {
    if (!activo_) return std::nullopt;
    return reloj_.steady();
  }
  std::optional<Asignaciones> memoria() const {
    if (!activo_) return std::nullopt;
    return Asignaciones::ahora();
  }

 private:
  const env::Clock& reloj_;
  bool activo_;
};

bool arrastrando(const RuntimeState& s) {
  return s.drag.has_value();
}

// ---- presenting -----------------------------------------------------------------

void presentar(RuntimeState& s, ActiveLoop& loop, quorbel_hal::Frame frame) {
  if (frame_callback_activo()) s.window->pre_present_notify();
  s.surface->present(std::move(frame), s.hal);
  // Once the present has returned: start-up is measured to this line.
  timing_primer_present(loop.clock());
  if (s.a11y_adapter) s.a11y_adapter->window_presented();
  if (modo_vsync_activo() && !s.model) quorbel_hal::aviso::detener("model");
}

// ---- rasterising and the upload ---------------------------------------------------

// Rasterises the scene into `f.raster`, unless it already holds that scene's pixels; only
// the rows whose draws changed since the last raster are drawn again. `cambio` receives
// the box of pixels that changed.
std::expected<void, std::string> rasterizar(FrameState& f, quorbel_raster::Renderer& r,
                                            const scene::Scene& escena, const SceneFingerprint& huella,
                                            scene::PixelRect& cambio) {
  cambio = {};
  if (f.raster_fingerprint == huella) return {};
  f.raster_fingerprint.reset();
  const scene::Redraw redraw = handle_redraw::raster_full() ? scene::Redraw::Full : scene::Redraw::Changed;
  auto hecho =
      r.render_to_view(escena, f.raster, huella.width, huella.height, BASE_PRINCIPAL, &cambio, redraw);
  if (!hecho) return std::unexpected(quorbel_raster::to_string(hecho.error()));
  f.raster_fingerprint = huella;
  return {};
}

std::expected<void, std::string> subir(quorbel_hal::Frame& frame, const scene::RgbaImage& img) {
  if (img.width != frame.width || img.height != frame.height) {
    return std::unexpected(fmt::format("imagen de {}x{} para un frame de {}x{}", img.width, img.height,
                                       frame.width, frame.height));
  }
  return frame.subir_rgba8(*frame.intermediate_view, img.pixels, img.width * 4);
}

// True while the frame's texture holds the raster of `escena`, with the over layers
// composited over it when `con_over`.
bool textura_con(const FrameState& f, const quorbel_hal::Frame& frame,
                 const std::optional<SceneFingerprint>& escena, bool con_over) {
  return escena && f.texture_holds && f.texture_holds->scene == *escena &&
         (con_over || !f.texture_holds->over) && f.texture_holds->texture.lock() == frame.intermediate_view;
}

// True while the frame's texture holds the raster of `escena` alone.
bool textura_tiene(const FrameState& f, const quorbel_hal::Frame& frame,
                   const std::optional<SceneFingerprint>& escena) {
  return textura_con(f, frame, escena, false);
}

// The smallest box holding both; an empty one adds nothing.
scene::PixelRect unir_cajas(const scene::PixelRect& a, const scene::PixelRect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const std::uint32_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const std::uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Uploads the main raster: only the box `cambio` when the texture holds the raster
// `antes`, which the new one was drawn over, and the over layers' last region with it.
// The frame is told the rows it changed.
std::expected<void, std::string> subir_raster(FrameState& f, quorbel_hal::Frame& frame,
                                              const std::optional<SceneFingerprint>& antes,
                                              const scene::PixelRect& cambio) {
  const bool en_su_lugar = f.raster_fingerprint && textura_con(f, frame, antes, true) &&
                           f.raster.width == frame.width && f.raster.height == frame.height;
  const scene::PixelRect caja =
      en_su_lugar && f.texture_holds->over ? unir_cajas(cambio, *f.texture_holds->over) : cambio;
  f.texture_holds.reset();
  std::expected<void, std::string> r;
  if (!en_su_lugar) {
    r = subir(frame, f.raster);
    frame.filas_cambiadas(0, frame.height);
  } else if (!caja.empty()) {
    const std::size_t desde = (std::size_t{caja.y} * f.raster.width + caja.x) * 4;
    r = frame.subir_rgba8_en(*frame.intermediate_view, caja.x, caja.y, caja.w, caja.h,
                             std::span(f.raster.pixels).subspan(desde), f.raster.width * 4);
    frame.filas_cambiadas(caja.y, caja.y + caja.h);
  } else {
    frame.filas_cambiadas(0, 0);
  }
  if (!r) frame.cambio_desconocido();
  if (r && f.raster_fingerprint)
    f.texture_holds = TextureContents{frame.intermediate_view, *f.raster_fingerprint, std::nullopt};
  return r;
}

// ---- the over layers ------------------------------------------------------------------

struct PasoOver {
  bool listo = false;  // the scratch holds the over scene, to composite at the region
  bool cache = false;
  detail::RegionOver region;
  double t_paint = 0.0;
  double t_tex = 0.0;
  double t_raster = 0.0;
};

std::string tramos_cambiados(const std::array<std::pair<std::string_view, std::uint64_t>, 6>& nuevos,
                             const std::vector<std::uint64_t>& viejos) {
  std::string out;
  for (std::size_t k = 0; k < nuevos.size(); ++k) {
    if (k < viejos.size() && viejos[k] == nuevos[k].second) continue;
    if (!out.empty()) out += ',';
    out += nuevos[k].first;
  }
  return out.empty() ? "nada" : out;
}

std::string coords_cambiadas(const std::vector<float>& viejas, const std::vector<float>& nuevas) {
  std::string out;
  int n = 0;
  for (std::size_t i = 0; i < std::min(viejas.size(), nuevas.size()) && n < 6; ++i) {
    if (std::bit_cast<std::uint32_t>(viejas[i]) == std::bit_cast<std::uint32_t>(nuevas[i])) continue;
    if (!out.empty()) out += ' ';
    out += fmt::format("[{}] {}→{}", i, viejas[i], nuevas[i]);
    ++n;
  }
  return out;
}

// The pixels the over layers' region covers, rounded outwards and cut to the frame.
scene::PixelRect caja_over(const detail::RegionOver& r, std::uint32_t width, std::uint32_t height) {
  const auto borde = [](float v, std::uint32_t max) {
    if (!(v > 0.0f)) return 0u;
    return v >= static_cast<float>(max) ? max : static_cast<std::uint32_t>(v);
  };
  const std::uint32_t x0 = borde(std::floor(r.x), width), y0 = borde(std::floor(r.y), height);
  const std::uint32_t x1 = borde(std::ceil(r.x + r.w), width), y1 = borde(std::ceil(r.y + r.h), height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The box of the pixels whose alpha is not 0.
scene::PixelRect caja_visible(const scene::RgbaImage& img) {
  std::uint32_t x0 = img.width, x1 = 0, y0 = img.height, y1 = 0;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    const std::uint8_t* fila = img.pixels.data() + std::size_t{y} * img.width * 4;
    std::uint32_t a = 0;
    while (a < img.width && fila[std::size_t{a} * 4 + 3] == 0) ++a;
    if (a == img.width) continue;
    std::uint32_t b = img.width;
    while (b > a && fila[std::size_t{b - 1} * 4 + 3] == 0) --b;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

std::uint32_t lado(float v) {
  const float m = std::max(v, 1.0f);
  if (!(m < 4294967296.0f)) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(m);
}

// The pixels of the frame the over layers' composite changed: where the scratch is not
// clear, a clear pixel blending to what lay beneath. The whole region when the scratch
// does not lie pixel for pixel on it.
scene::PixelRect caja_compuesta(const FrameState& f, const detail::RegionOver& region, std::uint32_t width,
                                std::uint32_t height) {
  const OverScratch* s = f.over_scratch ? &*f.over_scratch : nullptr;
  if (!s || static_cast<float>(s->width) != region.w || static_cast<float>(s->height) != region.h ||
      s->pixels.width != s->width || s->pixels.height != s->height) {
    return caja_over(region, width, height);
  }
  if (s->visible.empty()) return {};
  const scene::PixelRect& v = s->visible;
  return caja_over({region.x + static_cast<float>(v.x), region.y + static_cast<float>(v.y),
                    static_cast<float>(v.w), static_cast<float>(v.h)},
                   width, height);
}

// Where the main tree's over layers and over painters go: into the over pass, above
// the frame, or into the main scene under an overlay painted there (a focused field's
// caret lies under the menus).
enum class MainOver : std::uint8_t { InOverPass, UnderOverlay };

// Paints the over layers of the main tree (unless they lie under the overlay) and the
// overlay into the over scene and renders it into the scratch, unless the scratch
// already holds it.
PasoOver pasar_over(FrameState& f, quorbel_raster::Renderer& renderer, const Cronometro& crono,
                    const quorbel_compositor::Mounted& principal,
                    const quorbel_layout::ComputedLayout& layout, std::optional<std::size_t> hover,
                    std::optional<std::size_t> drop, const OverlayCache* overlay, MainOver main_over,
                    std::uint32_t width, std::uint32_t height) {
  PasoOver paso;
  const bool with_main = main_over == MainOver::InOverPass;
  const bool hay = (with_main && capas::has_over_painter(principal)) ||
                   (overlay && capas::has_over_painter(overlay->mounted.nodes));
  if (!hay || handle_redraw::over_off()) return paso;
  const bool depurar = handle_redraw::over_debug();

  std::optional<capas::Caja> caja = with_main ? capas::over_bbox(principal, layout) : std::nullopt;
  if (overlay) {
    if (auto c = capas::over_bbox(overlay->mounted.nodes, overlay->layout)) {
      caja = caja ? capas::Caja{std::min(caja->x0, c->x0), std::min(caja->y0, c->y0),
                                std::max(caja->x1, c->x1), std::max(caja->y1, c->y1)}
                  : *c;
    }
  }
  const detail::RegionOver region = detail::region_over(caja, width, height, handle_redraw::over_fullframe());
  paso.region = region;
  if (depurar && region.recortada) {
    const double p = static_cast<double>(region.w) * region.h / (static_cast<double>(width) * height) * 100.0;
    quorbel_hal::aviso::escribir(fmt::format("[over] recorte {}x{} en ({},{}) — {:.1f}% del frame {}x{}",
                                             region.w, region.h, region.x, region.y, p, width, height));
  }

  const auto t0 = crono.marca();
  quorbel_text::Typesetter& ts = f.typesetter();
  f.over_scene.reset();
  bool pintado = false;
  if (with_main) {
    pintado |= capas::paint_over_at(f.over_scene, principal, layout, ts, region.x, region.y);
    pintado |=
        capas::paint_over_layers_at(f.over_scene, principal, layout, ts, hover, drop, region.x, region.y);
  }
  if (overlay) {
    pintado |=
        capas::paint_over_at(f.over_scene, overlay->mounted.nodes, overlay->layout, ts, region.x, region.y);
    pintado |= capas::paint_over_layers_at(f.over_scene, overlay->mounted.nodes, overlay->layout, ts,
                                           overlay->hover, std::nullopt, region.x, region.y);
  }
  const auto t1 = crono.marca();
  paso.t_paint = micros(t0, t1);
  if (!pintado) return paso;

  const std::uint32_t tw = lado(region.w), th = lado(region.h);
  std::optional<std::uint64_t> huella;
  if (!handle_redraw::over_nocache()) huella = quorbel_raster::huella::huella_escena(f.over_scene);
  const bool reusa = f.over_scratch && f.over_scratch->width == tw && f.over_scratch->height == th;
  if (!reusa) {
    f.over_scratch = OverScratch{{}, tw, th, nullptr, false, {}};
    f.over_fingerprint.reset();
  }
  paso.cache = reusa && huella && f.over_fingerprint == huella;
  if (depurar) {
    const auto tramos = quorbel_raster::huella::huella_por_tramo(f.over_scene);
    std::vector<float> coords = quorbel_raster::huella::coords_de_paths(f.over_scene);
    const std::string cambio = tramos_cambiados(tramos, f.over_debug.tramos);
    const std::string difs = coords_cambiadas(f.over_debug.coords, coords);
    f.over_debug.tramos.clear();
    for (const auto& t : tramos) f.over_debug.tramos.push_back(t.second);
    f.over_debug.coords = std::move(coords);
    quorbel_hal::aviso::escribir(fmt::format("[over] {} scratch {}x{} reusa={} cambió: {} | {}",
                                             paso.cache ? "ACIERTO" : "falla  ", tw, th,
                                             reusa ? "true" : "false", cambio, difs));
  }
  if (!f.over_scratch) quorbel_hal::aviso::detener("scratch recién puesta");
  const auto t2 = crono.marca();
  paso.t_tex = micros(t1, t2);

  OverScratch& scratch = *f.over_scratch;
  if (!paso.cache) {
    auto hecho = renderer.render_to_view(f.over_scene, scratch.pixels, tw, th, BASE_TRANSPARENTE);
    scratch.subida = false;
    scratch.visible = hecho ? caja_visible(scratch.pixels) : scene::PixelRect{0, 0, tw, th};
    if (hecho) {
      f.over_fingerprint = huella;
    } else {
      quorbel_hal::aviso::escribir(
          fmt::format("render over-layer error: {}", quorbel_raster::to_string(hecho.error())));
      f.over_fingerprint.reset();
    }
  }
  paso.t_raster = micros(t2, crono.marca());
  paso.listo = scratch.pixels.width == tw && scratch.pixels.height == th;
  return paso;
}

// ---- the retained re-present ------------------------------------------------------

bool puede_retener(const RuntimeState& s) {
  const FrameState& f = s.frame;
  if (!f.render_cache || arrastrando(s) || s.pending_click) return false;
  if (s.text_selection && s.text_selection->extension_pending) return false;
  const LastFrame& u = f.last_frame;
  if (!u.gpu_passes || *u.gpu_passes || u.animating || u.ripples || u.overlay) return false;
  const quorbel_hal::TamanoFisico t = s.surface->tamano();
  return t.ancho == u.width && t.alto == u.height;
}

// True when the redraw is over (presented, or the device is lost).
bool re_presentar(RuntimeState& s, ActiveLoop& loop, bool muestreo) {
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
  if (!textura_tiene(f, *frame, f.raster_fingerprint)) {
    const std::optional<SceneFingerprint> antes = f.raster_fingerprint;
    const SceneFingerprint huella{quorbel_raster::huella::huella_escena(f.main_scene), frame->width,
                                  frame->height};
    scene::PixelRect cambio;
    if (!rasterizar(f, *s.renderer, f.main_scene, huella, cambio) ||
        !subir_raster(f, *frame, antes, cambio)) {
      return false;
    }
  } else {
    frame->filas_cambiadas(0, 0);
  }
  presentar(s, loop, std::move(*frame));
  if (muestreo) f.last_present = loop.clock().steady();
  return true;
}

// ---- the full frame ----------------------------------------------------------------

// The acquire-failure policy; false when the redraw ends here.
bool fallo_de_adquisicion(RuntimeState& s, ActiveLoop& loop, const quorbel_hal::SurfaceError& e) {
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

// What one full frame carries from stage to stage: the acquired frame, the trees it
// builds and the instants (and allocation counts) the performance report reads.
struct Cuadro {
  Cuadro(const env::Clock& reloj, bool muestreo) : crono(reloj, muestreo) {}

  Cronometro crono;
  perf::FrameSample m;
  std::optional<quorbel_hal::Frame> frame;
  std::uint32_t width = 0, height = 0;
  float w = 0.0f, h = 0.0f;
  // One instant for every animation step of the frame.
  Instante ahora;
  bool animando = false;

  std::optional<quorbel_compositor::ViewNode> view;
  quorbel_compositor::ViewWalk walk;  // of `view`, for every step before mounting
  std::optional<quorbel_compositor::ViewNode> overlay_view;
  std::vector<quorbel_compositor::render::memo::MemoBuilder> memos;
  std::optional<quorbel_compositor::Mounted> previo;
  std::optional<quorbel_layout::ComputedLayout> layout_previo;
  quorbel_compositor::Mounted mounted;
  quorbel_layout::ComputedLayout layout;
  std::optional<OverlayCache> overlay;
  std::optional<std::size_t> hover;
  std::optional<std::size_t> drop;
  bool overlay_aparte = false;
  bool ripples = false;

  std::optional<SceneFingerprint> raster_antes;
  scene::PixelRect cambio;
  bool pasos_gpu = false;

  std::optional<Instante> t_inicio, t_view, t_censo, t_mount, t_layout, t_paint, t_raster, t_compuesto,
      t_submit, t_present;
  std::optional<Asignaciones> a_view, a_censo, a_mount, a_layout, a_paint;
};

// An overlay painted in the main scene covers the main tree's over layers too.
MainOver main_over_of(const Cuadro& c) {
  return c.overlay && !c.overlay_aparte ? MainOver::UnderOverlay : MainOver::InOverPass;
}

// Acquire: false when the redraw ends here (the failure policy has run).
bool adquirir(RuntimeState& s, ActiveLoop& loop, Cuadro& c) {
  FrameState& f = s.frame;
  c.t_inicio = c.crono.marca();
  if (c.crono.activo()) c.m.between = f.last_present ? micros(f.last_present, c.t_inicio) : 0.0;
  auto adquirido = s.surface->acquire();
  const auto t_adquirido = c.crono.marca();
  if (!adquirido) {
    fallo_de_adquisicion(s, loop, adquirido.error());
    return false;
  }
  c.frame = std::move(*adquirido);
  s.acquire_failures = 0;
  c.m.acquire = micros(c.t_inicio, t_adquirido);
  c.width = c.frame->width;
  c.height = c.frame->height;
  c.w = static_cast<float>(c.width);
  c.h = static_cast<float>(c.height);
  return true;
}

// View: the application's main view at the frame's size, its overlay, the size
// animations and memo builders, and the node census once per process.
void construir_vista(Runtime& runtime, ActiveLoop& loop, Cuadro& c) {
  RuntimeState& s = *runtime.state();
  // Made once per window state; its font set-up is no part of the first frame's view.
  quorbel_text::Typesetter& ts = s.frame.typesetter();
  if (c.crono.activo()) perf::set_tam_view(sizeof(quorbel_compositor::ViewNode));
  c.t_view = c.crono.marca();
  c.a_view = c.crono.memoria();
  // Last frame's spare shape lends its storage.
  if (s.frame.retained) c.walk.structure = std::move(s.frame.retained->spare_structure);
  c.view = helpers::resolve_layout_builders(runtime.app(), *s.model, c.w, c.h, ts, c.walk);
  c.ahora = loop.clock().steady();
  c.overlay_view = vigia::aplicar_view_overlay(runtime.app(), *s.model);
  c.animando = antes_de_montar(s.registros, *c.view, c.walk, c.memos, c.ahora);
  if (c.crono.activo() && perf::tomar_censo()) perf::set_censo(c.walk.nodes, c.walk.rare_count());
  c.t_censo = c.crono.marca();
  c.a_censo = c.crono.memoria();
}

// Mount: into the main layout tree, recycling the last frame's tree and layout; the
// memoised subtrees spliced into last frame's tree stay where they lie.
void montar(FrameState& f, quorbel_compositor::render::memo::MemoRegistry& memos, Cuadro& c) {
  if (f.mount_recycle) {
    c.previo = std::move(f.mount_recycle);
    f.mount_recycle.reset();
    c.layout_previo = std::move(f.layout_recycle);
  } else if (f.render_cache) {
    c.previo = std::move(f.render_cache->mounted);
    c.layout_previo = std::move(f.render_cache->layout);
    f.render_cache.reset();
  }
  f.layout_recycle.reset();
  c.m.mount_recycled = c.previo.has_value();
  c.m.layout_recycled = c.layout_previo.has_value();
  if (c.previo) quorbel_compositor::render::memo::keep_spliced(memos, *c.previo);

  auto montado = quorbel_compositor::render::retenido::mount_incremental_reciclando(
      f.main_tree, std::move(*c.view), std::move(c.walk.structure), std::move(f.retained), std::move(c.previo));
  c.view.reset();
  c.previo.reset();
  f.retained = std::move(montado.retained);
  c.m.layout_reused = montado.reused;
  c.mounted = std::move(montado.mounted);
  c.t_mount = c.crono.marca();
  c.a_mount = c.crono.memoria();
}

// Layout: the main tree's, with the memo splices and the keyed animations after it.
void disponer(RuntimeState& s, Cuadro& c) {
  FrameState& f = s.frame;
  quorbel_text::Typesetter& ts = f.typesetter();
  quorbel_compositor::render::medicion::TypesetterMeasurer medidor(ts);
  auto calculado = f.main_tree.compute_with_measure_reciclando(
      c.mounted.root, c.w, c.h, quorbel_compositor::render::medicion::MountMeasure(c.mounted, medidor),
      std::move(c.layout_previo));
  c.layout_previo.reset();
  if (!calculado) quorbel_hal::aviso::detener("layout: " + quorbel_layout::to_string(calculado.error()));
  c.layout = std::move(*calculado);
  c.animando |= tras_layout(s.registros, c.mounted, c.layout, c.memos, ts, c.ahora);
  c.t_layout = c.crono.marca();
  c.a_layout = c.crono.memoria();
}

// The overlay's tree and layout, and the hover and drop targets under the pointer.
void montar_overlay_y_objetivos(RuntimeState& s, Cuadro& c) {
  FrameState& f = s.frame;
  const float px = static_cast<float>(s.pointer_x), py = static_cast<float>(s.pointer_y);
  if (c.overlay_view) {
    f.overlay_tree.clear();
    quorbel_compositor::render::medicion::TypesetterMeasurer medidor(f.typesetter());
    OverlayCache o;
    o.mounted = quorbel_compositor::render::montaje::mount(f.overlay_tree, std::move(*c.overlay_view));
    auto l = f.overlay_tree.compute_with_measure_reciclando(
        o.mounted.root, c.w, c.h, quorbel_compositor::render::medicion::MountMeasure(o.mounted, medidor),
        std::nullopt);
    if (!l) quorbel_hal::aviso::detener("layout overlay: " + quorbel_layout::to_string(l.error()));
    o.layout = std::move(*l);
    o.hover = hit::hit_test_pred(hit::Predicado::HoverBackground, o.mounted.nodes, o.layout, px, py);
    c.overlay = std::move(o);
    c.overlay_view.reset();
  }
  // While an overlay is open the main tree has no hover target; a drag with a
  // payload has a drop target in the main tree.
  c.hover = c.overlay ? std::nullopt
                      : hit::hit_test_pred(hit::Predicado::HoverBackground, c.mounted.nodes, c.layout, px, py);
  c.drop = s.drag && s.drag->payload
               ? hit::hit_test_pred(hit::Predicado::Drop, c.mounted.nodes, c.layout, px, py)
               : std::nullopt;
  c.overlay_aparte = c.overlay && capas::has_gpu_painter(c.mounted);
  // A selection being dragged reaches the pointer with this frame's trees.
  input::extender_seleccion(s, c.mounted, c.layout, c.overlay ? &*c.overlay : nullptr);
}

void pintar_overlay(FrameState& f, const OverlayCache& o) {
  quorbel_compositor::render::rango::paint_range(f.main_scene, o.mounted.nodes, o.layout, f.typesetter(),
                                                 o.hover, std::nullopt, 0, o.mounted.nodes.size(),
                                                 geometry::Affine::identity());
}

// Paint: the main tree through the repaint cache, exit ghosts, the selection, the
// ripples, and the overlay when it is not rendered apart, over the main tree's over
// layers.
void pintar(RuntimeState& s, Cuadro& c) {
  FrameState& f = s.frame;
  quorbel_text::Typesetter& ts = f.typesetter();
  f.main_scene.reset();
  pintar_principal(s.registros, f.main_scene, c.mounted, c.layout, ts, c.hover, c.drop, c.ahora, c.w, c.h);
  if (s.text_selection)
    helpers::pintar_seleccion(f.main_scene, c.mounted.nodes, c.layout, ts, *s.text_selection);
  c.ripples = s.ripples.paint(f.main_scene, c.mounted.nodes, c.layout, c.ahora);
  if (main_over_of(c) == MainOver::UnderOverlay) {
    capas::paint_over_at(f.main_scene, c.mounted.nodes, c.layout, ts, 0.0f, 0.0f);
    capas::paint_over_layers_at(f.main_scene, c.mounted.nodes, c.layout, ts, c.hover, c.drop, 0.0f, 0.0f);
    pintar_overlay(f, *c.overlay);
  }
  c.t_paint = c.crono.marca();
  c.a_paint = c.crono.memoria();
}

// Raster: the main scene on the CPU (skipped when the raster already holds it), and
// the overlay apart when it is.
void rasterizar_cuadro(RuntimeState& s, Cuadro& c) {
  FrameState& f = s.frame;
  const SceneFingerprint huella{quorbel_raster::huella::huella_escena(f.main_scene), c.width, c.height};
  // An unchanged scene skips only its rasterising (below); the frame is presented all the same.
  if (handle_redraw::skip_habilitado() && f.scene_fingerprint == huella && !s.model) {
    quorbel_hal::aviso::detener("model");
  }
  f.scene_fingerprint = huella;
  c.raster_antes = f.raster_fingerprint;
  if (auto r = rasterizar(f, *s.renderer, f.main_scene, huella, c.cambio); !r) {
    aviso_error(fmt::format("render error: {}", r.error()));
    f.scene_fingerprint.reset();
    f.raster.width = c.width;
    f.raster.height = c.height;
    f.raster.pixels.assign(std::size_t{c.width} * c.height * 4, 0);
    f.raster_fingerprint.reset();
  }
  c.t_raster = c.crono.marca();

  if (c.overlay_aparte) {
    f.main_scene.reset();
    pintar_overlay(f, *c.overlay);
    auto r = s.renderer->render_to_view(f.main_scene, f.overlay_raster, c.width, c.height, BASE_TRANSPARENTE);
    if (!r) aviso_error(fmt::format("render overlay error: {}", quorbel_raster::to_string(r.error())));
  }
}

// Upload: the over layers, the raster into the frame's texture, and the GPU passes
// that draw over it.
void subir_y_componer(RuntimeState& s, Cuadro& c) {
  FrameState& f = s.frame;
  quorbel_hal::Frame& frame = *c.frame;
  const PasoOver over = pasar_over(f, *s.renderer, c.crono, c.mounted, c.layout, c.hover, c.drop,
                                   c.overlay ? &*c.overlay : nullptr, main_over_of(c), c.width, c.height);
  c.m.over_paint = over.t_paint;
  c.m.over_tex = over.t_tex;
  c.m.over_raster = over.t_raster;
  c.m.over_cached = over.cache;
  // The raster first; the passes draw over it, and then the texture holds more than it.
  if (auto r = subir_raster(f, frame, c.raster_antes, c.cambio); !r)
    aviso_error(fmt::format("render error: {}", r.error()));
  const Compuesto compuesto =
      pasos_tras_render(s, frame, {c.mounted, c.layout, c.overlay ? &*c.overlay : nullptr, c.overlay_aparte,
                                   over.listo, over.region});
  c.pasos_gpu = compuesto.alguno();
  // The over layers draw inside their region alone: elsewhere the texture still holds
  // the raster, and the next frame's upload restores the region.
  const bool solo_over = compuesto.over && !compuesto.desenfoques && !compuesto.filtros &&
                         !compuesto.pintores && !compuesto.overlay;
  // The copy to the screen takes the rows the upload and the over layers changed;
  // any other pass may have drawn anywhere.
  if (solo_over) {
    const scene::PixelRect o = caja_compuesta(f, over.region, c.width, c.height);
    if (f.texture_holds) f.texture_holds->over = o;
    if (!o.empty()) frame.filas_cambiadas(o.y, o.y + o.h);
  } else if (c.pasos_gpu) {
    f.texture_holds.reset();
    frame.cambio_desconocido();
  }
  c.t_compuesto = c.crono.marca();
}

// Submit: the copy to the screen and every pass recorded into the frame's commands.
void enviar(RuntimeState& s, Cuadro& c) {
  s.surface->submit(*c.frame);
  c.t_submit = c.crono.marca();
}

void enviar_muestra(RuntimeState& s, Cuadro& c) {
  if (!c.crono.activo()) return;
  perf::FrameSample& m = c.m;
  m.events = perf::tomar_otros();
  s.frame.last_present = c.t_present;
  m.view = micros(c.t_view, c.t_censo);
  m.mount = micros(c.t_censo, c.t_mount);
  m.layout = micros(c.t_mount, c.t_layout);
  m.paint = micros(c.t_layout, c.t_paint);
  m.raster = micros(c.t_paint, c.t_raster);
  m.gpu = micros(c.t_raster, c.t_compuesto);
  m.submit = micros(c.t_compuesto, c.t_submit);
  m.present = micros(c.t_submit, c.t_present);
  m.total = micros(c.t_view, c.t_present);
  m.nodes = c.mounted.nodes.size();
  m.boundary_hits = s.registros.repaint.hits();
  m.boundary_misses = s.registros.repaint.misses();
  const Asignaciones fin = Asignaciones::ahora();
  m.alloc_total = delta(c.a_view->n, fin.n);
  m.alloc_view = delta(c.a_view->n, c.a_censo->n);
  m.alloc_mount = delta(c.a_censo->n, c.a_mount->n);
  m.alloc_layout = delta(c.a_mount->n, c.a_layout->n);
  m.alloc_paint = delta(c.a_layout->n, c.a_paint->n);
  m.bytes_total = delta(c.a_view->bytes, fin.bytes);
  m.bytes_view = delta(c.a_view->bytes, c.a_censo->bytes);
  m.bytes_mount = delta(c.a_censo->bytes, c.a_mount->bytes);
  m.bytes_layout = delta(c.a_mount->bytes, c.a_layout->bytes);
  m.bytes_paint = delta(c.a_layout->bytes, c.a_paint->bytes);
  perf::submit(m);
}

// The frame's trees become the render cache that input reads until the next frame;
// then the accessibility tree and the wheel movement deferred while it was stale.
void dejar_cache(Runtime& runtime, ActiveLoop& loop, Cuadro& c) {
  RuntimeState& s = *runtime.state();
  FrameState& f = s.frame;
  if (c.animando || c.ripples) loop.request_redraw(s.window->id());
  f.last_frame = LastFrame{c.width, c.height, c.animando, c.ripples, c.overlay.has_value(), c.pasos_gpu};

  RenderCache cache;
  cache.drop_target = c.drop;
  cache.overlay = std::move(c.overlay);
  cache.mounted = std::move(c.mounted);
  cache.layout = std::move(c.layout);
  f.render_cache = std::move(cache);

  a11y_rt::push_a11y_tree(runtime);
  if (f.deferred_wheel) {
    const auto [dx, dy] = *f.deferred_wheel;
    f.deferred_wheel.reset();
    input::process_wheel(runtime, loop, dx, dy);
  }
}

// The frame built ahead at the resume, when it is still what this frame would build:
// its trees, targets and raster become this frame's.
bool tomar_adelantado(RuntimeState& s, Cuadro& c) {
  FrameState& f = s.frame;
  std::optional<CuadroAdelantado> a = std::move(f.adelantado);
  f.adelantado.reset();
  if (!a || !f.render_cache || c.crono.activo()) return false;
  if (a->width != c.width || a->height != c.height || a->pointer_x != s.pointer_x ||
      a->pointer_y != s.pointer_y || a->focus != s.focus || s.drag || s.text_selection) {
    return false;
  }
  c.mounted = std::move(f.render_cache->mounted);
  c.layout = std::move(f.render_cache->layout);
  c.overlay = std::move(f.render_cache->overlay);
  c.drop = f.render_cache->drop_target;
  f.render_cache.reset();
  c.hover = a->hover;
  c.overlay_aparte = a->overlay_aparte;
  c.raster_antes = a->raster_antes;
  c.cambio = a->cambio;
  return true;
}

// The frame's stages from the view to its raster, before anything reaches the GPU.
void construir_hasta_raster(Runtime& runtime, ActiveLoop& loop, Cuadro& c) {
  RuntimeState& s = *runtime.state();
  construir_vista(runtime, loop, c);
  montar(s.frame, s.registros.memo, c);
  disponer(s, c);
  montar_overlay_y_objetivos(s, c);
  pintar(s, c);
  rasterizar_cuadro(s, c);
}

void cuadro_completo(Runtime& runtime, ActiveLoop& loop, bool muestreo) {
  RuntimeState& s = *runtime.state();
  if (!s.model) quorbel_hal::aviso::detener("model");
  Cuadro c(loop.clock(), muestreo);
  if (!adquirir(s, loop, c)) return;
  if (!tomar_adelantado(s, c)) construir_hasta_raster(runtime, loop, c);
  subir_y_componer(s, c);
  enviar(s, c);
  presentar(s, loop, std::move(*c.frame));
  c.frame.reset();
  c.t_present = c.crono.marca();
  enviar_muestra(s, c);
  dejar_cache(runtime, loop, c);
}

}  // namespace

void adelantar_cuadro(Runtime& runtime, ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  if (!s.model || !s.renderer || perf::interval()) return;
  const quorbel_hal::TamanoFisico tam = s.window->inner_size();
  Cuadro c(loop.clock(), false);
  // The size the surface will be configured at (each side at least 1).
  c.width = std::max(tam.ancho, 1u);
  c.height = std::max(tam.alto, 1u);
  c.w = static_cast<float>(c.width);
  c.h = static_cast<float>(c.height);
  construir_hasta_raster(runtime, loop, c);
  RenderCache cache;
  cache.drop_target = c.drop;
  cache.overlay = std::move(c.overlay);
  cache.mounted = std::move(c.mounted);
  cache.layout = std::move(c.layout);
  s.frame.render_cache = std::move(cache);
  // A frame that animates is built again at its own instant.
  if (c.animando || c.ripples) return;
  s.frame.adelantado = CuadroAdelantado{c.width, c.height,         s.pointer_x,    s.pointer_y, s.focus,
                                        c.hover, c.overlay_aparte, c.raster_antes, c.cambio};
}

}  // namespace eventloop::redraw

void handle_redraw(Runtime& runtime, eventloop::ActiveLoop& loop) {
  RuntimeState& s = *runtime.state();
  // No acquisition while a rebuild is pending: the caller retries it right after.
  if (s.gpu_rebuild || !s.surface->tiene_vk_surface()) {
    s.gpu_rebuild = true;
    return;
  }
  const bool muestreo = eventloop::perf::interval().has_value();
  if (eventloop::redraw::puede_retener(s) && eventloop::redraw::re_presentar(s, loop, muestreo)) return;
  eventloop::redraw::cuadro_completo(runtime, loop, muestreo);
}

}  // namespace quorbel_ui

// The range pass: one forward walk over the mounted list, layers closed by index.

#include "quorbel_compositor/render/rango.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/path.hpp"
#include "peticion_texto.hpp"
#include "quorbel_compositor/render/geometria.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/pintado.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_text/draw.hpp"
#include "quorbel_text/typesetter.hpp"

namespace quorbel_compositor::render::rango {
namespace {

using geometry::Affine;

// What a mask layer needs when its subtree ends.
struct MascaraPendiente {
  scene::ImageBrush image;
  std::vector<MaskEntry> masks;
  geometry::Rect rect;
  Affine transform;
  std::optional<MaskPlacement> placement;
};

struct Capa {
  std::size_t end = 0;
  std::optional<MascaraPendiente> mask;
  bool clip = false;
};

struct Guardado {
  std::size_t end = 0;
  Affine transform;
};

// The part of the scene that can still show, narrowed by clips, until `end`.
struct Vista {
  std::size_t end = 0;
  geometry::Rect rect;
};

constexpr double INF = std::numeric_limits<double>::infinity();
// A subtree this large or larger is not looked over as a whole before painting it:
// the look would cost what painting its visible part saves.
constexpr std::size_t NODOS_SUBARBOL_CULL = 32;

// std::fmax and std::fmin (a NaN gives way to the other value), inlined: culling
// takes several per node, and the library calls cost more than the comparisons.
inline double mayor(double a, double b) {
  return (a > b || b != b) ? a : b;
}
inline double menor(double a, double b) {
  return (a < b || b != b) ? a : b;
}
// Anti-aliasing reaches half a pixel past a shape's edge; one pixel more is kept.
constexpr double MARGEN_CULL = 2.0;
// A blurred rectangle's ink ends within this many standard deviations.
constexpr double SIGMAS_SOMBRA = 4.0;

// The box a clip shape cuts everything to, or none when it is not simply bounded.
std::optional<geometry::Rect> caja_de_recorte(const geometry::Shape& forma) {
  if (const auto* r = std::get_if<geometry::Rect>(&forma)) return *r;
  if (const auto* rr = std::get_if<geometry::RoundedRect>(&forma)) return rr->rect;
  if (const auto* e = std::get_if<geometry::Ellipse>(&forma)) {
    double rx = std::abs(e->radii.x), ry = std::abs(e->radii.y);
    if (e->rotation != 0.0) rx = ry = std::fmax(rx, ry);
    return geometry::Rect{e->center.x - rx, e->center.y - ry, e->center.x + rx, e->center.y + ry};
  }
  return std::nullopt;
}

// Where a node's text may draw: from its box's top down (centring only moves it
// down), with a margin of the size for accents above the line; sideways anywhere
// (long words, right-to-left paragraphs, no wrapping). Downwards it may overflow the
// box, but every line holds at least one byte of the text, so there are at most
// as many lines as bytes plus one, each no taller than one and a half sizes (or its
// line height). Spans may mix sizes and are not bounded.
geometry::Rect alcance_texto(const TextSpec& t, double y, double y1) {
  const double tam = mayor(0.0, static_cast<double>(t.size));
  const double margen = tam + MARGEN_CULL;
  geometry::Rect a{-INF, y - margen, INF, INF};
  if (t.spans && !t.spans->empty()) return a;
  double lineas = static_cast<double>(t.text.size()) + 1.0;
  if (t.max_lines) lineas = menor(lineas, static_cast<double>(*t.max_lines));
  const double linea = tam * mayor(1.5, static_cast<double>(t.line_height));
  if (std::isfinite(linea)) a.y1 = mayor(y1, y + lineas * linea) + margen;
  return a;
}

quorbel_text::RunBrush pincel(const scene::Color& c) {
  return {c.r, c.g, c.b, c.a};
}

class Pase {
 public:
  Pase(scene::Scene& scene, std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
       quorbel_text::Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop,
       const Affine& base, bool censo, std::optional<geometry::Rect> visible)
      : scene_(scene),
        nodes_(nodes),
        layout_(layout),
        ts_(ts),
        hovered_(hovered),
        drop_(drop),
        m_(base),
        censo_(censo),
        culling_(visible.has_value()) {
    if (visible) ventana_ = *visible;
  }

  std::size_t pintados() const { return pintados_; }

  // True when nothing of the subtree at `i` can show, seen from where the pass starts.
  bool oculto(std::size_t i) const { return culling_ && i < nodes_.size() && subarbol_fuera(i, nodes_[i]); }

  void correr(std::size_t start, std::size_t end) {
    std::size_t i = start;
    while (i < end) {
      cerrar_hasta(i);
      const MountedNode& n = nodes_[i];
      if (i != start && n.over_layer) {
        i = std::min(std::max(n.subtree_end, i + 1), end);
        continue;
      }
      if (culling_ && !censo_ && subarbol_fuera(i, n)) {
        // Nothing of the subtree can show: it is left as painting it would leave it.
        i = std::min(std::max(n.subtree_end, i + 1), end);
        continue;
      }
      const auto r = layout_.get(n.layout_id);
      if (r) {
        if (pintar(i, n, *r) == Resto::Fuera) {
          // A clipping node wholly out of view: its whole subtree is cut away.
          i = std::min(std::max(n.subtree_end, i + 1), end);
          continue;
        }
        if (censo_) profundidad_ = std::max<std::uint64_t>(profundidad_, capas_.size());
      }
      ++i;
    }
    if (censo_) {
      medicion::reportar_capas(profundidad_, imagenes_, nodos_imagen_, end > start ? end - start : 0);
    }
    while (!capas_.empty()) {
      cerrar(capas_.back());
      capas_.pop_back();
    }
  }

 private:
  void cerrar(Capa& c) {
    if (c.mask) {
      const MascaraPendiente& m = *c.mask;
      pintado::paint_mask_close(scene_, m.image, m.masks, m.rect, m.transform, m.placement);
    }
    scene_.pop_layer();
    if (c.clip && clips_ > 0) --clips_;
  }

  void cerrar_hasta(std::size_t i) {
    while (!capas_.empty() && i >= capas_.back().end) {
      cerrar(capas_.back());
      capas_.pop_back();
    }
    while (!transformes_.empty() && i >= transformes_.back().end) {
      m_ = transformes_.back().transform;
      transformes_.pop_back();
    }
    sticky_.leave(i);
    while (!vistas_.empty() && i >= vistas_.back().end) vistas_.pop_back();
  }

  // What can show where the pass is: the window, narrowed by the open clips.
  const geometry::Rect& vista() const { return vistas_.empty() ? ventana_ : vistas_.back().rect; }

  // True when `caja` (scene coordinates before the current transform) lies wholly
  // outside what can show. Only axis-aligned transforms are followed; under any
  // other, nothing is culled.
  bool fuera(const geometry::Rect& caja) const {
    if (!culling_) return false;
    if (m_.b != 0.0 || m_.c != 0.0 || !(m_.a != 0.0) || !(m_.d != 0.0)) return false;
    const auto mapa = [](double k, double v, double t) { return std::isinf(v) ? (k > 0 ? v : -v) : k * v + t; };
    const double ax = mapa(m_.a, caja.x0, m_.e), bx = mapa(m_.a, caja.x1, m_.e);
    const double ay = mapa(m_.d, caja.y0, m_.f), by = mapa(m_.d, caja.y1, m_.f);
    const geometry::Rect& v = vista();
    return mayor(ax, bx) < v.x0 - MARGEN_CULL || menor(ax, bx) > v.x1 + MARGEN_CULL ||
           mayor(ay, by) < v.y0 - MARGEN_CULL || menor(ay, by) > v.y1 + MARGEN_CULL;
  }

  // True when nothing of a small subtree can show, looked over before anything of it
  // is painted: each node's own drawing lies outside what can show. Only subtrees
  // whose drawing stays where their boxes, shadows and text put it qualify: no
  // painter, underlay, transform, sticky offset, blend or mask, no image that may
  // leave its box or that no clip cuts to it.
  bool subarbol_fuera(std::size_t i, const MountedNode& raiz) const {
    const std::size_t e = std::min(std::max(raiz.subtree_end, i + 1), nodes_.size());
    if (e - i >= NODOS_SUBARBOL_CULL) return false;
    std::size_t recortes = clips_;
    for (std::size_t j = i; j < e; ++j) {
      const MountedNode& n = nodes_[j];
      if (n.paint_with || n.underlay) return false;
      if (n.rare && rare_field::any_set<rare_field::UNCULLED>(*n.rare)) return false;
      const MountedRare& rare = n.rare_fields();
      const auto r = layout_.get(n.layout_id);
      if (!r) continue;
      if (rare.image &&
          (rare.image_fit == ImageFit::Cover || rare.image_fit == ImageFit::Natural || recortes >= MAX_CLIPS))
        return false;
      if (n.clip) ++recortes;
      if (!fuera(decoracion(n, {r->x, r->y, r->x + r->w, r->y + r->h}))) return false;
    }
    return true;
  }

  // Narrows what can show to the clip box until the node's subtree ends.
  void recortar_vista(std::size_t end, const geometry::Rect& caja) {
    if (!culling_) return;
    if (m_.b != 0.0 || m_.c != 0.0) return;
    const double ax = m_.a * caja.x0 + m_.e, bx = m_.a * caja.x1 + m_.e;
    const double ay = m_.d * caja.y0 + m_.f, by = m_.d * caja.y1 + m_.f;
    const geometry::Rect& v = vista();
    vistas_.push_back({end, geometry::Rect{std::fmax(v.x0, std::fmin(ax, bx)), std::fmax(v.y0, std::fmin(ay, by)),
                                           std::fmin(v.x1, std::fmax(ax, bx)), std::fmin(v.y1, std::fmax(ay, by))}});
  }

  void empujar_transform(std::size_t end, const Affine& t) {
    transformes_.push_back({end, m_});
    m_ = m_ * t;
  }

  enum class Resto { Sigue, Fuera };

  Resto pintar(std::size_t i, const MountedNode& n, const quorbel_layout::Rect& r) {
    const MountedRare& rare = n.rare_fields();
    const double x = r.x, y = r.y, w = r.w, h = r.h;
    // Far corner in 32 bits, as the layout gives it, then widened.
    const double x1 = r.x + r.w, y1 = r.y + r.h;
    const geometry::Rect caja{x, y, x1, y1};

    if (n.underlay) scene_.append(*n.underlay, m_);

    const pintado::StickyOffset pegado = sticky_.enter(n, r);
    if (pegado.moves()) empujar_transform(n.subtree_end, Affine::translate(pegado.dx, pegado.dy));

    if (auto t = pintado::resolve_node_transform(rare.transform, rare.translate_fraction,
                                                 rare.transform_origin, r)) {
      empujar_transform(n.subtree_end, *t);
    }

    // A clip that will be applied bounds the whole subtree: out of view, nothing of it
    // shows (the transforms just pushed close at its end as usual).
    std::optional<pintado::ClipShape> recorte;
    if (n.clip && clips_ < MAX_CLIPS) recorte = pintado::clip_shape(n, r);
    std::optional<geometry::Rect> caja_recorte;
    if (recorte) caja_recorte = caja_de_recorte(recorte->shape);
    if (caja_recorte && fuera(*caja_recorte)) return Resto::Fuera;
    if (!fuera(decoracion(n, caja))) ++pintados_;

    if (rare.blend) {
      scene_.push_layer(*rare.blend, 1.0f, m_, caja);
      capas_.push_back({n.subtree_end, std::nullopt, false});
    }
    if (n.alpha) {
      scene_.push_layer(scene::BlendMode{}, std::clamp(*n.alpha, 0.0f, 1.0f), m_, caja);
      capas_.push_back({n.subtree_end, std::nullopt, false});
    }
    if (rare.mask_image) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, m_, caja);
      capas_.push_back(
          {n.subtree_end,
           MascaraPendiente{*rare.mask_image, rare.masks, caja, m_,
                            rare.mask_placement ? std::optional(*rare.mask_placement) : std::nullopt},
           false});
    }

    if (rare.shadow) sombra(*rare.shadow, n, x, y, w, h);
    for (auto e = rare.effects.rbegin(); e != rare.effects.rend(); ++e) {
      if (const Shadow* s = std::get_if<Shadow>(&*e)) sombra(*s, n, x, y, w, h);
    }

    const bool caja_fuera = fuera(caja);
    if (!caja_fuera) fondo(i, n, x, y, x1, y1);

    if (!caja_fuera && rare.border && rare.border->width > 0.0 && h > 0.0 && w > 0.0 &&
        rare.border->colour.a > 0.0f) {
      const geometry::Stroke trazo(rare.border->width);
      scene_.stroke(
          trazo, m_, rare.border->colour, std::nullopt,
          geometria::node_rrect(x, y, x1, y1, n.corner_radius, rare.corner_radii, rare.border->width * 0.5));
    }

    // An image cut to its node's box (fewer than MAX_CLIPS clips open) shows no more
    // than the box; an uncut one may overflow it and is always drawn.
    if (rare.image && !(caja_fuera && clips_ < MAX_CLIPS)) imagen(n, x, y, w, h, x1, y1);

    // Painters draw wherever they like.
    if (n.paint_with) n.paint_with(scene_, ts_, r);

    if (n.text && !fuera(alcance_texto(*n.text, y, y1))) texto(*n.text, x, y, w, h);

    if (recorte) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, m_, recorte->shape, recorte->fill);
      capas_.push_back({n.subtree_end, std::nullopt, true});
      ++clips_;
      if (caja_recorte) recortar_vista(n.subtree_end, *caja_recorte);
    }
    return Resto::Sigue;
  }

  static geometry::Rect caja_sombra(const Shadow& s, double x, double y, double w, double h) {
    const double alcance = mayor(0.0, s.blur) * SIGMAS_SOMBRA;
    return {x + s.dx - s.spread - alcance, y + s.dy - s.spread - alcance, x + w + s.dx + s.spread + alcance,
            y + h + s.dy + s.spread + alcance};
  }

  // Everything a node draws of its own, for the count of painted nodes.
  geometry::Rect decoracion(const MountedNode& n, const geometry::Rect& caja) const {
    const MountedRare& rare = n.rare_fields();
    if (n.paint_with || n.underlay || (rare.image && clips_ >= MAX_CLIPS)) return {-INF, -INF, INF, INF};
    geometry::Rect d = caja;
    const auto unir = [&d](const geometry::Rect& o) {
      d = {menor(d.x0, o.x0), menor(d.y0, o.y0), mayor(d.x1, o.x1), mayor(d.y1, o.y1)};
    };
    const double w = caja.x1 - caja.x0, h = caja.y1 - caja.y0;
    if (rare.shadow) unir(caja_sombra(*rare.shadow, caja.x0, caja.y0, w, h));
    for (const auto& e : rare.effects) {
      if (const Shadow* s = std::get_if<Shadow>(&e)) unir(caja_sombra(*s, caja.x0, caja.y0, w, h));
    }
    if (n.text) unir(alcance_texto(*n.text, caja.y0, caja.y1));
    return d;
  }

  void sombra(const Shadow& s, const MountedNode& n, double x, double y, double w, double h) {
    if (!(s.colour.a > 0.0f) || !(w > 0.0) || !(h > 0.0)) return;
    if (fuera(caja_sombra(s, x, y, w, h))) return;
    const geometry::Rect rect{x + s.dx - s.spread, y + s.dy - s.spread, x + w + s.dx + s.spread,
                              y + h + s.dy + s.spread};
    scene_.draw_blurred_rounded_rect(m_, rect, s.colour, std::fmax(0.0, n.corner_radius + s.spread), s.blur);
  }

  void fondo(std::size_t i, const MountedNode& n, double x, double y, double x1, double y1) {
    const MountedRare& rare = n.rare_fields();
    std::optional<scene::Color> interaccion;
    if (drop_ && *drop_ == i) {
      interaccion = rare.drop_background ? rare.drop_background
                    : n.hover_background ? n.hover_background
                                         : n.background;
    } else if (hovered_ && *hovered_ == i) {
      interaccion = n.hover_background ? n.hover_background : n.background;
    }
    if (!interaccion && !rare.background_brush && !n.background) return;
    const geometry::RoundedRect forma =
        geometria::node_rrect(x, y, x1, y1, n.corner_radius, rare.corner_radii, 0.0);
    if (interaccion) {
      scene_.fill(scene::Fill::NonZero, m_, *interaccion, std::nullopt, forma);
    } else if (rare.background_brush) {
      // The brush's unit square covers the node's box.
      const Affine unidad = m_ * Affine::translate(x, y) * Affine::scale_non_uniform(x1 - x, y1 - y);
      scene_.fill(scene::Fill::NonZero, m_, *rare.background_brush, unidad, forma);
    } else {
      scene_.fill(scene::Fill::NonZero, m_, *n.background, std::nullopt, forma);
    }
  }

  void imagen(const MountedNode& n, double x, double y, double w, double h, double x1, double y1) {
    const MountedRare& rare = n.rare_fields();
    if (censo_) ++nodos_imagen_;
    const scene::ImageBrush& img = *rare.image;
    if (img.image.width == 0 || img.image.height == 0 || !(w > 0.0) || !(h > 0.0)) return;
    const double iw = img.image.width, ih = img.image.height;
    const double sx = w / iw, sy = h / ih;
    double ex = sx, ey = sy;
    double ox = x, oy = y;
    switch (rare.image_fit) {
      case ImageFit::Contain:
      case ImageFit::Auto:
      case ImageFit::Cover: {
        double s;
        if (std::isnan(sx) || std::isnan(sy)) {
          s = sx;
        } else {
          s = rare.image_fit == ImageFit::Cover ? std::max(sx, sy) : std::min(sx, sy);
        }
        ex = ey = s;
        ox = x + (w - s * iw) * 0.5;
        oy = y + (h - s * ih) * 0.5;
        break;
      }
      case ImageFit::Fill:
        break;
      case ImageFit::Natural:
        ex = ey = 1.0;
        ox = x + (w - iw) * 0.5;
        oy = y + (h - ih) * 0.5;
        break;
    }
    if (censo_) {
      ++imagenes_;
      profundidad_ = std::max<std::uint64_t>(profundidad_, capas_.size() + 1);
    }
    const bool recorta = clips_ < MAX_CLIPS;
    if (recorta) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, m_,
                        geometria::node_rrect(x, y, x1, y1, n.corner_radius, rare.corner_radii, 0.0));
    }
    scene_.draw_image(img, m_ * Affine{ex, 0.0, 0.0, ey, ox, oy});
    if (recorta) scene_.pop_layer();
  }

  // Centre-aligned text is also centred vertically, never moved up.
  static double centrado(const TextSpec& t, double y, double h, float alto) {
    if (t.align != TextAlign::Center) return y;
    return y + std::fmax(0.0, (h - alto) * 0.5);
  }

  void texto(const TextSpec& t, double x, double y, double w, double h) {
    const float ancho = static_cast<float>(w) + 1.0f;
    if (t.spans && !t.spans->empty()) {
      const quorbel_text::Layout l = ts_.layout_spans(detail::peticion_spans(t, ancho, pincel(t.colour)));
      quorbel_text::draw_layout_runs_xf(scene_, l, m_ * Affine::translate(x, centrado(t, y, h, l.height())));
    } else if (!t.runs) {
      const auto q = detail::peticion_plana(t, t.no_wrap ? std::nullopt : std::optional<float>(ancho));
      const quorbel_text::Layout l = ts_.layout_clamped(q, t.max_lines, t.ellipsis);
      quorbel_text::draw_layout_xf(scene_, l, t.colour,
                                   m_ * Affine::translate(x, centrado(t, y, h, l.height())));
    } else {
      runs_.clear();
      for (const TextRun& run : *t.runs) runs_.push_back({run.start, run.end, pincel(run.colour)});
      quorbel_text::RunsRequest q;
      q.text = t.text;
      q.size = t.size;
      q.colour = pincel(t.colour);
      q.runs = runs_;
      q.align = static_cast<quorbel_text::TextAlign>(t.align);
      q.line_height = t.line_height;
      q.weight = t.weight;
      q.underline = t.underline;
      q.strikethrough = t.strikethrough;
      q.family = detail::familia_de(t);
      const quorbel_text::Layout l = ts_.layout_runs(q);
      quorbel_text::draw_layout_runs_xf(scene_, l, m_ * Affine::translate(x, y));
    }
  }

  scene::Scene& scene_;
  std::span<const MountedNode> nodes_;
  const quorbel_layout::ComputedLayout& layout_;
  quorbel_text::Typesetter& ts_;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> drop_;
  Affine m_;
  bool censo_;
  bool culling_;
  geometry::Rect ventana_;     // what shows of the scene
  std::vector<Vista> vistas_;  // narrowed by the clips open around the node
  std::size_t pintados_ = 0;
  std::vector<Capa> capas_;
  std::vector<Guardado> transformes_;
  pintado::StickyContainers sticky_;
  std::vector<quorbel_text::ColourRun> runs_;
  std::size_t clips_ = 0;
  std::uint64_t profundidad_ = 0;
  std::uint64_t imagenes_ = 0;
  std::uint64_t nodos_imagen_ = 0;
};

}  // namespace

std::size_t paint_range(scene::Scene& scene, std::span<const MountedNode> nodes,
                        const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                        std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                        std::size_t start, std::size_t end, const geometry::Affine& base,
                        std::optional<geometry::Rect> visible) {
  if (start < end && end > nodes.size())
    quorbel_hal::aviso::detener("paint_range: el rango pasa del final de la lista");
  Pase pase(scene, nodes, layout, typesetter, hovered, drop_target, base, medicion::sonda_capas_activa(),
            visible);
  pase.correr(start, end);
  return pase.pintados();
}

bool subtree_hidden(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                    quorbel_text::Typesetter& typesetter, std::size_t start, const geometry::Rect& visible) {
  // The layer probe counts every node painted: it sees the whole tree.
  if (medicion::sonda_capas_activa()) return false;
  scene::Scene sin_uso;
  const Pase pase(sin_uso, nodes, layout, typesetter, std::nullopt, std::nullopt,
                  geometry::Affine::identity(), false, visible);
  return pase.oculto(start);
}

}  // namespace quorbel_compositor::render::rango

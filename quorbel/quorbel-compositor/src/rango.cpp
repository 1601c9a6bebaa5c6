// The range pass: one forward walk over the mounted list, layers closed by index.
//
// Sections: the pass's stacks and culling's limits; where a clip and a text can draw;
// the pass (closing what a subtree opened, culling, painting one node: its transform,
// clip, layers, shadows, background, border, image, painter and text); the entry points.

#include "quorbel_compositor/render/rango.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "geometry/path.hpp"
#include "quorbel_compositor/render/geometria.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/pintado.hpp"
#include "quorbel_hal/aviso.hpp"
#include "quorbel_text/draw.hpp"
#include "quorbel_text/typesetter.hpp"
#include "text_request.hpp"

namespace quorbel_compositor::render::rango {
namespace {

using geometry::Affine;

// What a mask layer needs when its subtree ends.
struct PendingMask {
  scene::ImageBrush image;
  std::vector<MaskEntry> masks;
  geometry::Rect rect;
  Affine transform;
  std::optional<MaskPlacement> placement;
};

struct Layer {
  std::size_t end = 0;
  std::optional<PendingMask> mask;
  bool clip = false;
};

struct SavedTransform {
  std::size_t end = 0;
  Affine transform;
};

// The part of the scene that can still show, narrowed by clips, until `end`.
struct ShownPart {
  std::size_t end = 0;
  geometry::Rect rect;
};

constexpr double INF = std::numeric_limits<double>::infinity();
// A subtree this large or larger is not looked over as a whole before painting it:
// the look would cost what painting its visible part saves.
constexpr std::size_t CULL_SUBTREE_NODES = 32;

// std::fmax and std::fmin (a NaN gives way to the other value), inlined: culling
// takes several per node, and the library calls cost more than the comparisons.
inline double larger(double a, double b) {
  return (a > b || b != b) ? a : b;
}
inline double smaller(double a, double b) {
  return (a < b || b != b) ? a : b;
}
// Anti-aliasing reaches half a pixel past a shape's edge; one pixel more is kept.
constexpr double CULL_MARGIN = 2.0;
// A blurred rectangle's ink ends within this many standard deviations.
constexpr double SHADOW_SIGMAS = 4.0;

// The box a clip shape cuts everything to, or none when it is not simply bounded.
std::optional<geometry::Rect> clip_bounds(const geometry::Shape& shape) {
  if (const auto* r = std::get_if<geometry::Rect>(&shape)) return *r;
  if (const auto* rr = std::get_if<geometry::RoundedRect>(&shape)) return rr->rect;
  if (const auto* e = std::get_if<geometry::Ellipse>(&shape)) {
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
geometry::Rect text_reach(const TextSpec& t, double y, double y1) {
  const double size = larger(0.0, static_cast<double>(t.size));
  const double margin = size + CULL_MARGIN;
  geometry::Rect a{-INF, y - margin, INF, INF};
  if (t.spans && !t.spans->empty()) return a;
  double lines = static_cast<double>(t.text.size()) + 1.0;
  if (t.max_lines) lines = smaller(lines, static_cast<double>(*t.max_lines));
  const double line_height = size * larger(1.5, static_cast<double>(t.line_height));
  if (std::isfinite(line_height)) a.y1 = larger(y1, y + lines * line_height) + margin;
  return a;
}

quorbel_text::RunBrush run_brush(const scene::Color& c) {
  return {c.r, c.g, c.b, c.a};
}

// Whether a pass counts its layers, images and depth for the layer census.
enum class LayerCensus : std::uint8_t { Off, On };

LayerCensus layer_census() {
  return medicion::sonda_capas_activa() ? LayerCensus::On : LayerCensus::Off;
}

// One range pass: the walk over the range with its stacks of open layers, transforms,
// sticky containers and the part of the scene that can still show.
class RangePass {
 public:
  RangePass(scene::Scene& scene, std::span<const MountedNode> nodes,
            const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& ts,
            std::optional<std::size_t> hovered, std::optional<std::size_t> drop, const Affine& base,
            LayerCensus census, std::optional<geometry::Rect> visible)
      : scene_(scene),
        nodes_(nodes),
        layout_(layout),
        ts_(ts),
        hovered_(hovered),
        drop_(drop),
        m_(base),
        layer_census_(census == LayerCensus::On),
        culling_(visible.has_value()) {
    if (visible) window_ = *visible;
  }

  std::size_t painted() const { return painted_; }

  // True when nothing of the subtree at `i` can show, seen from where the pass starts.
  bool hidden(std::size_t i) const { return culling_ && i < nodes_.size() && subtree_outside(i, nodes_[i]); }

  void run(std::size_t start, std::size_t end) {
    std::size_t i = start;
    while (i < end) {
      close_until(i);
      const MountedNode& n = nodes_[i];
      if (i != start && n.over_layer) {
        i = std::min(std::max(n.subtree_end, i + 1), end);
        continue;
      }
      if (culling_ && !layer_census_ && subtree_outside(i, n)) {
        // Nothing of the subtree can show: it is left as painting it would leave it.
        i = std::min(std::max(n.subtree_end, i + 1), end);
        continue;
      }
      const auto r = layout_.get(n.layout_id);
      if (r) {
        if (paint_node(i, n, *r) == Subtree::CutAway) {
          // A clipping node wholly out of view: its whole subtree is cut away.
          i = std::min(std::max(n.subtree_end, i + 1), end);
          continue;
        }
        if (layer_census_) depth_ = std::max<std::uint64_t>(depth_, layers_.size());
      }
      ++i;
    }
    if (layer_census_) {
      medicion::reportar_capas(depth_, images_, image_nodes_, end > start ? end - start : 0);
    }
    while (!layers_.empty()) {
      close(layers_.back());
      layers_.pop_back();
    }
  }

 private:
  void close(Layer& c) {
    if (c.mask) {
      const PendingMask& m = *c.mask;
      pintado::paint_mask_close(scene_, m.image, m.masks, m.rect, m.transform, m.placement);
    }
    scene_.pop_layer();
    if (c.clip && clips_ > 0) --clips_;
  }

  void close_until(std::size_t i) {
    while (!layers_.empty() && i >= layers_.back().end) {
      close(layers_.back());
      layers_.pop_back();
    }
    while (!transforms_.empty() && i >= transforms_.back().end) {
      m_ = transforms_.back().transform;
      transforms_.pop_back();
    }
    sticky_.leave(i);
    while (!shown_stack_.empty() && i >= shown_stack_.back().end) shown_stack_.pop_back();
  }

  // What can show where the pass is: the window, narrowed by the open clips.
  const geometry::Rect& shown() const { return shown_stack_.empty() ? window_ : shown_stack_.back().rect; }

  // True when `box` (scene coordinates before the current transform) lies wholly
  // outside what can show. Only axis-aligned transforms are followed; under any
  // other, nothing is culled.
  bool outside(const geometry::Rect& box) const {
    if (!culling_) return false;
    if (m_.b != 0.0 || m_.c != 0.0 || !(m_.a != 0.0) || !(m_.d != 0.0)) return false;
    const auto map = [](double k, double v, double t) {
      return std::isinf(v) ? (k > 0 ? v : -v) : k * v + t;
    };
    const double ax = map(m_.a, box.x0, m_.e), bx = map(m_.a, box.x1, m_.e);
    const double ay = map(m_.d, box.y0, m_.f), by = map(m_.d, box.y1, m_.f);
    const geometry::Rect& v = shown();
    return larger(ax, bx) < v.x0 - CULL_MARGIN || smaller(ax, bx) > v.x1 + CULL_MARGIN ||
           larger(ay, by) < v.y0 - CULL_MARGIN || smaller(ay, by) > v.y1 + CULL_MARGIN;
  }

  // True when nothing of a small subtree can show, looked over before anything of it
  // is painted: each node's own drawing lies outside what can show. Only subtrees
  // whose drawing stays where their boxes, shadows and text put it qualify: no
  // painter, underlay or rare field listed as unculled (a transform, sticky offset,
  // blend or mask), no image that may leave its box or that no clip cuts to it.
  bool subtree_outside(std::size_t i, const MountedNode& root) const {
    const std::size_t e = std::min(std::max(root.subtree_end, i + 1), nodes_.size());
    if (e - i >= CULL_SUBTREE_NODES) return false;
    std::size_t open_clips = clips_;
    for (std::size_t j = i; j < e; ++j) {
      const MountedNode& n = nodes_[j];
      if (n.paint_with || n.underlay) return false;
      if (n.rare && rare_field::any_set<rare_field::UNCULLED>(*n.rare)) return false;
      const MountedRare& rare = n.rare_fields();
      const auto r = layout_.get(n.layout_id);
      if (!r) continue;
      if (rare.image && (rare.image_fit == ImageFit::Cover || rare.image_fit == ImageFit::Natural ||
                         open_clips >= MAX_CLIPS))
        return false;
      if (n.clip) ++open_clips;
      if (!outside(decoration(n, {r->x, r->y, r->x + r->w, r->y + r->h}))) return false;
    }
    return true;
  }

  // Narrows what can show to the clip box until the node's subtree ends.
  void narrow_shown(std::size_t end, const geometry::Rect& box) {
    if (!culling_) return;
    if (m_.b != 0.0 || m_.c != 0.0) return;
    const double ax = m_.a * box.x0 + m_.e, bx = m_.a * box.x1 + m_.e;
    const double ay = m_.d * box.y0 + m_.f, by = m_.d * box.y1 + m_.f;
    const geometry::Rect& v = shown();
    shown_stack_.push_back(
        {end, geometry::Rect{std::fmax(v.x0, std::fmin(ax, bx)), std::fmax(v.y0, std::fmin(ay, by)),
                             std::fmin(v.x1, std::fmax(ax, bx)), std::fmin(v.y1, std::fmax(ay, by))}});
  }

  void push_transform(std::size_t end, const Affine& t) {
    transforms_.push_back({end, m_});
    m_ = m_ * t;
  }

  enum class Subtree { Continues, CutAway };

  Subtree paint_node(std::size_t i, const MountedNode& n, const quorbel_layout::Rect& r) {
    const MountedRare& rare = n.rare_fields();
    const double x = r.x, y = r.y, w = r.w, h = r.h;
    // Far corner in 32 bits, as the layout gives it, then widened.
    const double x1 = r.x + r.w, y1 = r.y + r.h;
    const geometry::Rect box{x, y, x1, y1};

    if (n.underlay) scene_.append(*n.underlay, m_);

    const pintado::StickyOffset stuck = sticky_.enter(n, r);
    if (stuck.moves()) push_transform(n.subtree_end, Affine::translate(stuck.dx, stuck.dy));

    if (auto t = pintado::resolve_node_transform(rare.transform, rare.translate_fraction,
                                                 rare.transform_origin, r)) {
      push_transform(n.subtree_end, *t);
    }

    // A clip that will be applied bounds the whole subtree: out of view, nothing of it
    // shows (the transforms just pushed close at its end as usual).
    std::optional<pintado::ClipShape> clip;
    if (n.clip && clips_ < MAX_CLIPS) clip = pintado::clip_shape(n, r);
    std::optional<geometry::Rect> clip_box;
    if (clip) clip_box = clip_bounds(clip->shape);
    if (clip_box && outside(*clip_box)) return Subtree::CutAway;
    if (!outside(decoration(n, box))) ++painted_;

    if (rare.blend) {
      scene_.push_layer(*rare.blend, 1.0f, m_, box);
      layers_.push_back({n.subtree_end, std::nullopt, false});
    }
    if (n.alpha) {
      scene_.push_layer(scene::BlendMode{}, std::clamp(*n.alpha, 0.0f, 1.0f), m_, box);
      layers_.push_back({n.subtree_end, std::nullopt, false});
    }
    if (rare.mask_image) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, m_, box);
      layers_.push_back(
          {n.subtree_end,
           PendingMask{*rare.mask_image, rare.masks, box, m_,
                       rare.mask_placement ? std::optional(*rare.mask_placement) : std::nullopt},
           false});
    }

    if (rare.shadow) shadow(*rare.shadow, n, x, y, w, h);
    for (auto e = rare.effects.rbegin(); e != rare.effects.rend(); ++e) {
      if (const Shadow* s = std::get_if<Shadow>(&*e)) shadow(*s, n, x, y, w, h);
    }

    const bool box_outside = outside(box);
    if (!box_outside) background(i, n, x, y, x1, y1);

    if (!box_outside && rare.border && rare.border->width > 0.0 && h > 0.0 && w > 0.0 &&
        rare.border->colour.a > 0.0f) {
      const geometry::Stroke stroke(rare.border->width);
      scene_.stroke(
          stroke, m_, rare.border->colour, std::nullopt,
          geometria::node_rrect(x, y, x1, y1, n.corner_radius, rare.corner_radii, rare.border->width * 0.5));
    }

    // An image cut to its node's box (fewer than MAX_CLIPS clips open) shows no more
    // than the box; an uncut one may overflow it and is always drawn.
    if (rare.image && !(box_outside && clips_ < MAX_CLIPS)) image(n, x, y, w, h, x1, y1);

    // Painters draw wherever they like.
    if (n.paint_with) n.paint_with(scene_, ts_, r);

    if (n.text && !outside(text_reach(*n.text, y, y1))) text(*n.text, x, y, w, h);

    if (clip) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, m_, clip->shape, clip->fill);
      layers_.push_back({n.subtree_end, std::nullopt, true});
      ++clips_;
      if (clip_box) narrow_shown(n.subtree_end, *clip_box);
    }
    return Subtree::Continues;
  }

  static geometry::Rect shadow_box(const Shadow& s, double x, double y, double w, double h) {
    const double reach = larger(0.0, s.blur) * SHADOW_SIGMAS;
    return {x + s.dx - s.spread - reach, y + s.dy - s.spread - reach, x + w + s.dx + s.spread + reach,
            y + h + s.dy + s.spread + reach};
  }

  // Everything a node draws of its own, for the count of painted nodes.
  geometry::Rect decoration(const MountedNode& n, const geometry::Rect& box) const {
    const MountedRare& rare = n.rare_fields();
    if (n.paint_with || n.underlay || (rare.image && clips_ >= MAX_CLIPS)) return {-INF, -INF, INF, INF};
    geometry::Rect d = box;
    const auto join = [&d](const geometry::Rect& o) {
      d = {smaller(d.x0, o.x0), smaller(d.y0, o.y0), larger(d.x1, o.x1), larger(d.y1, o.y1)};
    };
    const double w = box.x1 - box.x0, h = box.y1 - box.y0;
    if (rare.shadow) join(shadow_box(*rare.shadow, box.x0, box.y0, w, h));
    for (const auto& e : rare.effects) {
      if (const Shadow* s = std::get_if<Shadow>(&e)) join(shadow_box(*s, box.x0, box.y0, w, h));
    }
    if (n.text) join(text_reach(*n.text, box.y0, box.y1));
    return d;
  }

  void shadow(const Shadow& s, const MountedNode& n, double x, double y, double w, double h) {
    if (!(s.colour.a > 0.0f) || !(w > 0.0) || !(h > 0.0)) return;
    if (outside(shadow_box(s, x, y, w, h))) return;
    const geometry::Rect rect{x + s.dx - s.spread, y + s.dy - s.spread, x + w + s.dx + s.spread,
                              y + h + s.dy + s.spread};
    scene_.draw_blurred_rounded_rect(m_, rect, s.colour, std::fmax(0.0, n.corner_radius + s.spread), s.blur);
  }

  void background(std::size_t i, const MountedNode& n, double x, double y, double x1, double y1) {
    const MountedRare& rare = n.rare_fields();
    std::optional<scene::Color> interaction;
    if (drop_ && *drop_ == i) {
      interaction = rare.drop_background ? rare.drop_background
                    : n.hover_background ? n.hover_background
                                         : n.background;
    } else if (hovered_ && *hovered_ == i) {
      interaction = n.hover_background ? n.hover_background : n.background;
    }
    if (!interaction && !rare.background_brush && !n.background) return;
    const geometry::RoundedRect shape =
        geometria::node_rrect(x, y, x1, y1, n.corner_radius, rare.corner_radii, 0.0);
    if (interaction) {
      scene_.fill(scene::Fill::NonZero, m_, *interaction, std::nullopt, shape);
    } else if (rare.background_brush) {
      // The brush's unit square covers the node's box.
      const Affine unit_square = m_ * Affine::translate(x, y) * Affine::scale_non_uniform(x1 - x, y1 - y);
      scene_.fill(scene::Fill::NonZero, m_, *rare.background_brush, unit_square, shape);
    } else {
      scene_.fill(scene::Fill::NonZero, m_, *n.background, std::nullopt, shape);
    }
  }

  void image(const MountedNode& n, double x, double y, double w, double h, double x1, double y1) {
    const MountedRare& rare = n.rare_fields();
    if (layer_census_) ++image_nodes_;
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
    if (layer_census_) {
      ++images_;
      depth_ = std::max<std::uint64_t>(depth_, layers_.size() + 1);
    }
    const bool clips_image = clips_ < MAX_CLIPS;
    if (clips_image) {
      scene_.push_layer(scene::BlendMode{}, 1.0f, m_,
                        geometria::node_rrect(x, y, x1, y1, n.corner_radius, rare.corner_radii, 0.0));
    }
    scene_.draw_image(img, m_ * Affine{ex, 0.0, 0.0, ey, ox, oy});
    if (clips_image) scene_.pop_layer();
  }

  // Centre-aligned text is also centred vertically, never moved up.
  static double centred_y(const TextSpec& t, double y, double h, float height) {
    if (t.align != TextAlign::Center) return y;
    return y + std::fmax(0.0, (h - height) * 0.5);
  }

  void text(const TextSpec& t, double x, double y, double w, double h) {
    const float width = static_cast<float>(w) + 1.0f;
    if (t.spans && !t.spans->empty()) {
      const quorbel_text::Layout l = ts_.layout_spans(detail::span_request(t, width, run_brush(t.colour)));
      quorbel_text::draw_layout_runs_xf(scene_, l, m_ * Affine::translate(x, centred_y(t, y, h, l.height())));
    } else if (!t.runs) {
      const auto q = detail::plain_request(t, t.no_wrap ? std::nullopt : std::optional<float>(width));
      const quorbel_text::Layout l = ts_.layout_clamped(q, t.max_lines, t.ellipsis);
      quorbel_text::draw_layout_xf(scene_, l, t.colour,
                                   m_ * Affine::translate(x, centred_y(t, y, h, l.height())));
    } else {
      runs_.clear();
      for (const TextRun& run : *t.runs) runs_.push_back({run.start, run.end, run_brush(run.colour)});
      quorbel_text::RunsRequest q;
      q.text = t.text;
      q.size = t.size;
      q.colour = run_brush(t.colour);
      q.runs = runs_;
      q.align = static_cast<quorbel_text::TextAlign>(t.align);
      q.line_height = t.line_height;
      q.weight = t.weight;
      q.underline = t.underline;
      q.strikethrough = t.strikethrough;
      q.family = detail::family_of(t);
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
  bool layer_census_;  // counting for the layer census
  bool culling_;
  geometry::Rect window_;               // what shows of the scene
  std::vector<ShownPart> shown_stack_;  // narrowed by the clips open around the node
  std::size_t painted_ = 0;
  std::vector<Layer> layers_;
  std::vector<SavedTransform> transforms_;
  pintado::StickyContainers sticky_;
  std::vector<quorbel_text::ColourRun> runs_;
  std::size_t clips_ = 0;
  std::uint64_t depth_ = 0;
  std::uint64_t images_ = 0;
  std::uint64_t image_nodes_ = 0;
};

}  // namespace

std::size_t paint_range(scene::Scene& scene, std::span<const MountedNode> nodes,
                        const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                        std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                        std::size_t start, std::size_t end, const geometry::Affine& base,
                        std::optional<geometry::Rect> visible) {
  if (start < end && end > nodes.size())
    quorbel_hal::aviso::detener("paint_range: el rango pasa del final de la lista");
  RangePass pass(scene, nodes, layout, typesetter, hovered, drop_target, base, layer_census(), visible);
  pass.run(start, end);
  return pass.painted();
}

bool subtree_hidden(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                    quorbel_text::Typesetter& typesetter, std::size_t start, const geometry::Rect& visible) {
  // The layer probe counts every node painted: it sees the whole tree.
  if (medicion::sonda_capas_activa()) return false;
  scene::Scene unused;
  const RangePass pass(unused, nodes, layout, typesetter, std::nullopt, std::nullopt,
                       geometry::Affine::identity(), LayerCensus::Off, visible);
  return pass.hidden(start);
}

}  // namespace quorbel_compositor::render::rango

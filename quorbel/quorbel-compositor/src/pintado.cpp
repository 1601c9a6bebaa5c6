// The node's own transform, sticky offsets and mask layers.

#include "quorbel_compositor/render/pintado.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <variant>

#include "geometry/path.hpp"
#include "tiles.hpp"

namespace quorbel_compositor::render::pintado {

using geometry::Affine;

// Gives the node's matrix about its pivot, or nothing when there is neither a transform nor a
// fractional shift; an origin alone yields none. The pivot is in the same coordinates as `r`. With
// a = 2, c = 0, no shift and the pivot at x = 60, the new e is 60 − 120 = −60, so x = 60 maps to
// itself.
std::optional<Affine> resolve_node_transform(const std::optional<Affine>& transform,
                                             const std::optional<geometry::Vec2>& translate_fraction,
                                             const std::optional<TransformOrigin>& transform_origin,
                                             const quorbel_layout::Rect& r) {
  if (!transform && !translate_fraction) return std::nullopt;
  Affine t = transform.value_or(Affine::identity());
  const double w = r.w, h = r.h;
  if (translate_fraction) {
    // Added to the translation column, so the matrix's own scale or rotation doesn't alter the
    // shift: a fraction of 0.5 on a width of 200 moves the node by 100 at whatever scale.
    t.e += translate_fraction->x * w;
    t.f += translate_fraction->y * h;
  }
  const TransformOrigin o = transform_origin.value_or(TransformOrigin{});
  const double px = r.x + o.offset.x + o.fraction.x * w;
  const double py = r.y + o.offset.y + o.fraction.y * h;
  // translate(P) × t × translate(−P): the linear part stays, the pivot stays put.
  return Affine{t.a, t.b, t.c, t.d, t.e + px - t.a * px - t.c * py, t.f + py - t.b * px - t.d * py};
}

namespace {

// A polygon point or ellipse centre in a clip box of size (W, H).
geometry::Point in_box(const PolygonPoint& p, double W, double H) {
  // Pixels and percent add up: 10 px and 50% in a box 200 wide give 110. The result is relative to
  // the box's corner, so callers add the origin.
  return {static_cast<double>(p.x_px) + static_cast<double>(p.x_pct) / 100.0 * W,
          static_cast<double>(p.y_px) + static_cast<double>(p.y_pct) / 100.0 * H};
}

// One radius of a clip ellipse; `own_a` and `own_b` are the distances to the sides on its
// own axis, `other_a` and `other_b` those on the other.
double ellipse_radius(const EllipseRadius& r, double W, double H, double own_a, double own_b, double other_a,
                      double other_b) {
  // The selector is a float: NaN counts as 0 and fractions are dropped, so 1.9 acts as 1. Values
  // other than 0 to 3 end at the last return, the farther side on the radius's own axis.
  const float side = std::isnan(r.side) ? 0.0f : std::trunc(r.side);
  const double nearest = std::min({own_a, own_b, other_a, other_b});
  const double farthest = std::max({own_a, own_b, other_a, other_b});
  if (side == 0.0f) {
    // Dividing by √2 makes the diagonal of a square equal to its side: 100 × 100 gives 100, while
    // 300 × 400 gives about 353.6.
    const double diagonal = std::sqrt(W * W + H * H) / 1.4142135623730951;
    return static_cast<double>(r.px) + static_cast<double>(r.pct_w) / 100.0 * W +
           static_cast<double>(r.pct_h) / 100.0 * H + static_cast<double>(r.pct_diagonal) / 100.0 * diagonal;
  }
  if (side == 1.0f) return nearest;
  if (side == 2.0f) return farthest;
  if (side == 3.0f) return std::min(own_a, own_b);
  return std::max(own_a, own_b);
}

}  // namespace

// The first shape present wins: path data, then polygon, then ellipse, then the inset rectangle,
// which is the whole clip box when no inset is set. Nothing is returned only when the path data
// doesn't parse, which differs from a shape that is empty.
std::optional<ClipShape> clip_shape(const MountedNode& n, const quorbel_layout::Rect& r) {
  const MountedRare& rare = n.rare_fields();
  double ox = r.x, oy = r.y;
  double W = r.w, H = r.h;
  if (rare.clip_box_insets) {
    const Insets& k = *rare.clip_box_insets;
    ox = static_cast<double>(r.x + k.left);
    oy = static_cast<double>(r.y + k.top);
    // Insets wider than the node leave a size of zero, not a negative one: 60 + 60 on a width of
    // 100 gives 0. The origin still moves by the full left and top insets.
    W = std::max(0.0f, r.w - k.left - k.right);
    H = std::max(0.0f, r.h - k.top - k.bottom);
  }
  const geometry::Vec2 o{ox, oy};
  if (rare.clip_svg_path) {
    const std::optional<geometry::BezPath>& parsed = parsed_svg(rare.clip_svg_path->path);
    if (!parsed) return std::nullopt;
    // The path keeps its own units: it is moved to the box's corner, never scaled to the box. The
    // shifted copy also leaves the cached path unchanged for its next user.
    return ClipShape{parsed->transformed(Affine::translate(o)), rare.clip_svg_path->fill};
  }
  if (rare.clip_polygon) {
    geometry::BezPath path;
    const auto& points = rare.clip_polygon->points;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const geometry::Point p = in_box(points[i], W, H) + o;
      if (i == 0) {
        path.move_to(p);
      } else {
        path.line_to(p);
      }
    }
    if (!points.empty()) path.close_path();
    return ClipShape{std::move(path), rare.clip_polygon->fill};
  }
  if (rare.clip_ellipse) {
    const ClipEllipse& e = *rare.clip_ellipse;
    const geometry::Point c = in_box(e.center, W, H);
    // A centre outside the box makes a distance negative: c.x = −20 in a width of 100 gives left =
    // −20 and right = 120. The radii are therefore taken as absolute values below.
    const double left = c.x, right = W - c.x, top = c.y, bottom = H - c.y;
    const double rx = ellipse_radius(e.rx, W, H, left, right, top, bottom);
    const double ry = ellipse_radius(e.ry, W, H, top, bottom, left, right);
    return ClipShape{geometry::Ellipse{c + o, {std::abs(rx), std::abs(ry)}, 0.0}, scene::Fill::NonZero};
  }
  const Insets k = rare.clip_inset.value_or(Insets{});
  // These insets count from the clip box, so they add to the box insets: 10 there and 5 here put
  // the left edge at r.x + 15.
  return ClipShape{geometry::Rect{ox + k.left, oy + k.top, ox + W - k.right, oy + H - k.bottom},
                   scene::Fill::NonZero};
}

namespace {

// A crossing count over the flattened path, every subpath closed as filling closes it.
class Winding final : public geometry::FlattenSink {
 public:
  explicit Winding(geometry::Point p) : p_(p) {}
  void move(geometry::Point q) override {
    close_contour();
    start_ = current_ = q;
    open_ = true;
  }
  void line(geometry::Point q) override {
    if (!open_) move(geometry::Point{0, 0});
    line_segment(current_, q);
    current_ = q;
  }
  void close() override { close_contour(); }
  // Closes the last subpath and gives the winding number.
  int finish() {
    close_contour();
    return count_;
  }

 private:
  // Adds the missing edge back to the start, unless the path is already there. Clearing `open_`
  // keeps a closed subpath from being closed twice when move() or finish() follows close().
  void close_contour() {
    if (open_ && !(current_ == start_)) line_segment(current_, start_);
    current_ = start_;
    open_ = false;
  }
  // Counts edges crossing the point's height on its larger-x side, +1 towards larger y and −1 the
  // other way. The half-open test counts a vertex shared by two edges once and skips horizontal
  // edges. For (1, 1) in the square (0,0), (2,0), (2,2), (0,2), the edge at x = 2 adds 1 and the
  // one at x = 0 adds nothing.
  void line_segment(geometry::Point a, geometry::Point b) {
    const double cross = (b.x - a.x) * (p_.y - a.y) - (p_.x - a.x) * (b.y - a.y);
    if (a.y <= p_.y && p_.y < b.y && cross > 0) ++count_;
    if (b.y <= p_.y && p_.y < a.y && cross < 0) --count_;
  }
  geometry::Point p_;
  geometry::Point start_{}, current_{};
  bool open_ = false;
  int count_ = 0;
};

// Parsed path data by its text, in two generations: a path unused for a whole
// generation is parsed again when it comes back.
struct SvgCache {
  // Each generation holds at most this many paths, so a thread keeps no more than twice as many.
  static constexpr std::size_t GENERATION = 64;
  std::unordered_map<std::string, std::optional<geometry::BezPath>> current, previous;
  std::uint64_t parses = 0;
};
// One cache per thread needs no lock; svg_parses() accordingly counts the calling thread's parses
// alone.
thread_local SvgCache svg_cache;

}  // namespace

// Rectangles include their low edges and exclude their high ones, so of two that share an edge
// only one holds a point on it. Other shapes are flattened and their winding number is read by the
// fill rule.
bool contains(const ClipShape& shape, geometry::Point p) {
  if (const auto* r = std::get_if<geometry::Rect>(&shape.shape)) {
    return r->x0 <= p.x && p.x < r->x1 && r->y0 <= p.y && p.y < r->y1;
  }
  Winding d(p);
  geometry::flatten(geometry::to_path(shape.shape), geometry::DEFAULT_TOLERANCE, d);
  const int n = d.finish();
  // Compared with zero, not one, because a negative odd count leaves −1.
  return shape.fill == scene::Fill::EvenOdd ? (n % 2) != 0 : n != 0;
}

// Failed parses are stored too, as an empty optional, so bad data isn't parsed again while it
// stays cached. The reference points into this thread's cache and lasts until its entry's
// generation is dropped, so it shouldn't be kept across later calls.
const std::optional<geometry::BezPath>& parsed_svg(const std::string& data) {
  SvgCache& c = svg_cache;
  if (auto it = c.current.find(data); it != c.current.end()) return it->second;
  if (c.current.size() >= SvgCache::GENERATION) {
    c.previous = std::move(c.current);
    c.current.clear();
  }
  if (auto it = c.previous.find(data); it != c.previous.end()) {
    // Moving the map's own node keeps the path without copying or parsing it, and references to it
    // stay valid.
    auto node = c.previous.extract(it);
    return c.current.insert(std::move(node)).position->second;
  }
  ++c.parses;
  std::optional<geometry::BezPath> path;
  if (auto parsed = geometry::parse_svg(data)) path = std::move(*parsed);
  return c.current.emplace(data, std::move(path)).first->second;
}

std::uint64_t svg_parses() {
  return svg_cache.parses;
}

// Top wins over bottom and left over right: the far side is tried only when the near one caused no
// shift. With the container at y = 0, top = 10 and the node at −30, dy is 40. With height 600 and
// bottom = 20, a node spanning 590 to 630 passes the limit of 580 and gets −50.
StickyOffset sticky_offset(const Sticky& s, const quorbel_layout::Rect& r, const quorbel_layout::Rect& c) {
  StickyOffset o;
  if (s.top && c.y + *s.top > r.y) o.dy = c.y + *s.top - r.y;
  if (o.dy == 0.0f && s.bottom) {
    const float limit = c.y + c.h - *s.bottom;
    if (r.y + r.h > limit) o.dy = limit - (r.y + r.h);
  }
  if (s.left && c.x + *s.left > r.x) o.dx = c.x + *s.left - r.x;
  if (o.dx == 0.0f && s.right) {
    const float limit = c.x + c.w - *s.right;
    if (r.x + r.w > limit) o.dx = limit - (r.x + r.w);
  }
  return o;
}

// Drops the containers whose subtree ends at or before node `i`. It has to run before enter() for
// that node, in pre-order, or the top of the stack may not be an ancestor.
void StickyContainers::leave(std::size_t i) {
  while (!open_.empty() && i >= open_.back().end) open_.pop_back();
}

// Measures against the nearest open clipping ancestor, the last one pushed.
StickyOffset StickyContainers::enter(const MountedNode& node, const quorbel_layout::Rect& rect) {
  StickyOffset o;
  if (node.rare && node.rare->sticky)
    o = sticky_offset(*node.rare->sticky, rect, open_.empty() ? STICKY_NO_CONTAINER : open_.back().rect);
  // The node's own offset was taken against its ancestors' container.
  if (node.clip) open_.push_back({node.subtree_end, rect});
  return o;
}

namespace detail {

// Repeated tiles need a positive `tile`; draw_mask_layer returns before this for sizes of 0.5 or
// less. Offset 30, tile 20 and extent 50 give −10, 10 and 30.
void tile_positions(double offset, double tile, double extent, Tiling tiling, std::vector<double>& out) {
  out.clear();
  if (tiling == Tiling::Once) {
    out.push_back(offset);
    return;
  }
  double start = offset;
  if (start > 0.0) {
    // Back by whole tiles in one exact step, however far the offset is.
    start = std::fmod(start, tile);
    // An exact multiple leaves 0 and needs no step back, since a tile already begins at the edge.
    if (start > 0.0) start -= tile;
  }
  for (double p = start; p < extent && out.size() < MAX_TILE_POSITIONS; p += tile) out.push_back(p);
}

}  // namespace detail

namespace {

struct Sides {
  double w = 0.0, h = 0.0;
};

// (w, h) of a tile for the placement's size, over (rw, rh) with an image of (iw, ih) ≥ 1.
Sides tile_size(const MaskSize& size, double rw, double rh, double iw, double ih) {
  struct TileOf {
    double rw, rh, iw, ih;
    Sides operator()(const mask_size::Natural&) const { return {iw, ih}; }
    Sides operator()(const mask_size::Cover&) const {
      const double a = rw / iw, b = rh / ih;
      // With a NaN, std::max would depend on argument order, so `a` is taken. If `a` itself is
      // NaN, the size is too and draw_mask_layer draws nothing. A 50 × 50 image over 200 × 100 has
      // ratios 4 and 2: covering gives 200 × 200, containing 100 × 100.
      const double s = std::isnan(a) || std::isnan(b) ? a : std::max(a, b);
      return {iw * s, ih * s};
    }
    Sides operator()(const mask_size::Contain&) const {
      const double a = rw / iw, b = rh / ih;
      const double s = std::isnan(a) || std::isnan(b) ? a : std::min(a, b);
      return {iw * s, ih * s};
    }
    Sides operator()(const mask_size::Explicit& e) const {
      auto side = [](const MaskLength& l, double base) -> std::optional<double> {
        switch (l.kind) {
          case MaskLength::Kind::Px:
            return l.value;
          case MaskLength::Kind::Percent:
            return l.value / 100.0 * base;
          case MaskLength::Kind::Auto:
            break;
        }
        return std::nullopt;
      };
      const auto w = side(e.width, rw);
      const auto h = side(e.height, rh);
      if (w && h) return {*w, *h};
      // The missing side follows the image's proportions: width 100 for a 50 × 25 image gives
      // height 50.
      if (w) return {*w, *w * ih / iw};
      if (h) return {*h * iw / ih, *h};
      return {iw, ih};
    }
  };
  return std::visit(TileOf{rw, rh, iw, ih}, size);
}

// `room` is the area less the tile, so 100% lines up the far edges. It is negative for a larger
// tile: 50% of 100 − 200 is −50, which centres it.
double mask_offset(const MaskOffset& o, double room) {
  switch (o.kind) {
    case MaskOffset::Kind::Px:
      return o.value;
    case MaskOffset::Kind::Percent:
      return o.value / 100.0 * room;
    case MaskOffset::Kind::Start:
      break;
  }
  return 0.0;
}

// `r` narrowed by the insets; it never turns inside out.
geometry::Rect inset_by(const geometry::Rect& r, const std::optional<Insets>& insets) {
  if (!insets) return r;
  const double x0 = r.x0 + insets->left, y0 = r.y0 + insets->top;
  // The far edge stops at the near one: 0 to 100 with insets of 70 and 60 becomes 70 to 70.
  return {x0, y0, std::max(r.x1 - insets->right, x0), std::max(r.y1 - insets->bottom, y0)};
}

}  // namespace

void draw_mask_layer(scene::Scene& scene, const scene::ImageBrush& image, const geometry::Rect& rect,
                     const Affine& transform, const std::optional<MaskPlacement>& placement) {
  // At least 1, because the tile scale and proportions divide by the image's sides.
  const double iw = std::max<double>(image.image.width, 1.0);
  const double ih = std::max<double>(image.image.height, 1.0);
  const double rw = rect.width(), rh = rect.height();
  auto draw_tile = [&](double tw, double th, double px, double py) {
    scene.draw_image(image, transform * Affine{tw / iw, 0.0, 0.0, th / ih, rect.x0 + px, rect.y0 + py});
  };
  if (!placement) {
    draw_tile(rw, rh, 0.0, 0.0);
    return;
  }
  const Sides t = tile_size(placement->size, rw, rh, iw, ih);
  // Written as a negated comparison so that NaN sizes return here as well.
  if (!(t.w > 0.5) || !(t.h > 0.5)) return;
  std::vector<double> columns, rows;
  auto tiling = [](bool repeat) { return repeat ? detail::Tiling::Repeated : detail::Tiling::Once; };
  detail::tile_positions(mask_offset(placement->x, rw - t.w), t.w, rw, tiling(placement->repeat_x), columns);
  detail::tile_positions(mask_offset(placement->y, rh - t.h), t.h, rh, tiling(placement->repeat_y), rows);
  for (double px : columns) {
    for (double py : rows) draw_tile(t.w, t.h, px, py);
  }
}

// Masks what the enclosing layer already holds, so the content must be drawn first. The masks are
// combined in order inside one group, which acts on the content when it is popped. Pushes and pops
// balance, leaving the caller's layers as they were.
void paint_mask_close(scene::Scene& scene, const scene::ImageBrush& image, std::span<const MaskEntry> masks,
                      const geometry::Rect& rect, const Affine& transform,
                      const std::optional<MaskPlacement>& placement) {
  // The window bounds the layers, while the image rectangle sizes and places the tiles; their
  // insets are independent.
  const geometry::Rect window = inset_by(rect, placement ? placement->window_insets : std::nullopt);
  const geometry::Rect image_rect = inset_by(rect, placement ? placement->image_insets : std::nullopt);
  if (placement && placement->alpha_mask) {
    scene.push_layer(scene::BlendMode(scene::Mix::Normal, scene::Compose::DestIn), 1.0f, transform, window);
  } else {
    scene.push_luminance_mask_layer(1.0f, transform, window);
  }
  draw_mask_layer(scene, image, image_rect, transform, placement);
  for (const MaskEntry& m : masks) {
    scene::Compose c = scene::Compose::SrcOver;
    switch (m.compose) {
      case MaskCompose::Add:
        // Plain drawing over the group already adds, so no layer of its own is needed.
        draw_mask_layer(scene, m.image, image_rect, transform, placement);
        continue;
      case MaskCompose::Subtract:
        // Keeps the new mask where the earlier ones are absent, not the other way round.
        c = scene::Compose::SrcOut;
        break;
      case MaskCompose::Intersect:
        c = scene::Compose::SrcIn;
        break;
      case MaskCompose::Exclude:
        c = scene::Compose::Xor;
        break;
    }
    // The mask's tiles are gathered in a layer so that they combine with the earlier masks once,
    // as a whole. Composed one at a time, an intersecting tile could erase what the previous one
    // kept.
    scene.push_layer(scene::BlendMode(scene::Mix::Normal, c), 1.0f, transform, window);
    draw_mask_layer(scene, m.image, image_rect, transform, placement);
    scene.pop_layer();
  }
  scene.pop_layer();
}

}  // namespace quorbel_compositor::render::pintado

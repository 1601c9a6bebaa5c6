// The repaint cache.

#include "quorbel_compositor/render/cache.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <variant>

#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_raster/huella.hpp"
#include "quorbel_text/typesetter.hpp"

namespace quorbel_compositor::render::cache {

namespace {

// Gathers the small writes of a hash pass and hands them to the digest in large
// blocks: a digest update per field would cost more than the fields.
class Hasher {
 public:
  void write(const void* data, std::size_t len) {
    // Compares with the room left instead of adding to `used_`, so a huge length cannot overflow
    // the sum. With 1000 bytes held, 100 more cause a flush and then go into the empty buffer; a
    // block larger than the buffer goes straight to the digest, after what was held, so the order
    // stays.
    if (len > sizeof buffer_ - used_) {
      flush();
      if (len > sizeof buffer_) {
        digest_.write(data, len);
        return;
      }
    }
    std::memcpy(buffer_ + used_, data, len);
    used_ += len;
  }
  void write_u64(std::uint64_t v) { write(&v, sizeof v); }
  std::uint64_t finish() {
    // The digest has not yet seen the bytes still in the buffer; without this flush the last
    // fields would not count.
    flush();
    return digest_.finish();
  }

 private:
  void flush() {
    if (used_ > 0) digest_.write(buffer_, used_);
    used_ = 0;
  }
  quorbel_raster::huella::Hasher digest_;
  unsigned char buffer_[1024];
  std::size_t used_ = 0;
};

// Colour channels go in as four plain floats, so nothing else the struct may hold or pad reaches
// the hash.
void color(Hasher& h, const scene::Color& c) {
  const float v[4] = {c.r, c.g, c.b, c.a};
  h.write(v, sizeof v);
}

void u8(Hasher& h, std::uint8_t v) {
  h.write(&v, 1);
}
void u32(Hasher& h, std::uint32_t v) {
  h.write(&v, sizeof v);
}
// Floats are hashed by their bits, so 0.0 and -0.0 count as different although they compare equal.
// The cost of such a difference is one extra repaint.
void f32(Hasher& h, float v) {
  u32(h, std::bit_cast<std::uint32_t>(v));
}
void f64(Hasher& h, double v) {
  h.write_u64(std::bit_cast<std::uint64_t>(v));
}
void flag(Hasher& h, bool v) {
  u8(h, v ? 1 : 0);
}
// The length goes first so that neighbouring strings cannot run together: "ab" followed by "c"
// would otherwise write the same bytes as "a" followed by "bc".
void bytes(Hasher& h, std::string_view s) {
  h.write_u64(s.size());
  h.write(s.data(), s.size());
}
// `v` is a std::optional or a HeapOptional.
template <class T, class F>
void optional(Hasher& h, const T& v, F&& hash) {
  // The flag separates an absent value from a present one and marks whether value bytes follow.
  flag(h, v.has_value());
  if (v) hash(*v);
}
void value(Hasher& h, const geometry::Affine& a) {
  for (double c : {a.a, a.b, a.c, a.d, a.e, a.f}) f64(h, c);
}
void value(Hasher& h, const Insets& k) {
  for (float v : {k.top, k.right, k.bottom, k.left}) f32(h, v);
}
void point(Hasher& h, const PolygonPoint& p) {
  for (float v : {p.x_px, p.x_pct, p.y_px, p.y_pct}) f32(h, v);
}
void radius(Hasher& h, const EllipseRadius& r) {
  for (float v : {r.px, r.pct_w, r.pct_h, r.pct_diagonal, r.side}) f32(h, v);
}
void value(Hasher& h, const Shadow& s) {
  color(h, s.colour);
  for (double v : {s.blur, s.spread, s.dx, s.dy}) f64(h, v);
}

// Pixels enter by the id of their data and not by their bytes, so hashing a large image costs no
// more than a small one. Equal pixels under another id count as a change.
void value(Hasher& h, const scene::ImageBrush& b) {
  h.write_u64(b.image.data.id());
  u32(h, b.image.width);
  u32(h, b.image.height);
  u8(h, static_cast<std::uint8_t>(b.image.format));
  u8(h, static_cast<std::uint8_t>(b.image.alpha_type));
  u8(h, static_cast<std::uint8_t>(b.sampler.x_extend));
  u8(h, static_cast<std::uint8_t>(b.sampler.y_extend));
  u8(h, static_cast<std::uint8_t>(b.sampler.quality));
  f32(h, b.sampler.alpha);
}

void gradient(Hasher& h, const scene::Gradient& g) {
  // The kind goes first, so two gradients of different kinds with the same numbers write different
  // bytes.
  u8(h, static_cast<std::uint8_t>(g.kind.index()));
  std::visit(
      [&](const auto& k) {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, scene::LinearGradient>) {
          for (double v : {k.start.x, k.start.y, k.end.x, k.end.y}) f64(h, v);
        } else if constexpr (std::is_same_v<K, scene::RadialGradient>) {
          for (double v : {k.start_center.x, k.start_center.y, k.end_center.x, k.end_center.y}) f64(h, v);
          f32(h, k.start_radius);
          f32(h, k.end_radius);
        } else {
          // Takes the kinds not named above, which must have a centre and two angles. A new kind
          // without these members fails to compile here.
          f64(h, k.center.x);
          f64(h, k.center.y);
          f32(h, k.start_angle);
          f32(h, k.end_angle);
        }
      },
      g.kind);
  u8(h, static_cast<std::uint8_t>(g.extend));
  h.write_u64(g.stops.size());
  for (const scene::ColorStop& s : g.stops) {
    f32(h, s.offset);
    color(h, s.color);
  }
}

void value(Hasher& h, const scene::Brush& b) {
  // Each alternative needs its own line below. One added to the brush without it would enter by
  // its index alone, and changes to its content would not cause a repaint.
  u8(h, static_cast<std::uint8_t>(b.index()));
  if (const auto* c = std::get_if<scene::Color>(&b)) color(h, *c);
  if (const auto* g = std::get_if<scene::Gradient>(&b)) gradient(h, *g);
  if (const auto* i = std::get_if<scene::ImageBrush>(&b)) value(h, *i);
}

void run_brush(Hasher& h, const quorbel_text::RunBrush& c) {
  for (float v : {c.r, c.g, c.b, c.a}) f32(h, v);
}

// Everything of a text that drawing it reads.
void text(Hasher& h, const TextSpec& t) {
  bytes(h, t.text);
  f32(h, t.size);
  color(h, t.colour);
  f32(h, t.weight);
  f32(h, t.line_height);
  flag(h, t.italic);
  u8(h, static_cast<std::uint8_t>(t.align));
  optional(h, t.family, [&](const std::string& f) { bytes(h, f); });
  optional(h, t.runs, [&](const std::vector<TextRun>& runs) {
    h.write_u64(runs.size());
    for (const TextRun& r : runs) {
      h.write_u64(r.start);
      h.write_u64(r.end);
      color(h, r.colour);
    }
  });
  // The spans' content is hashed and not their address, so a list rebuilt with equal spans still
  // matches the recorded scene.
  flag(h, t.spans != nullptr);
  if (t.spans) {
    h.write_u64(t.spans->size());
    for (const quorbel_text::TextSpan& s : *t.spans) {
      optional(h, s.family, [&](const std::string& f) { bytes(h, f); });
      optional(h, s.size, [&](float v) { f32(h, v); });
      optional(h, s.weight, [&](float v) { f32(h, v); });
      optional(h, s.colour, [&](const quorbel_text::RunBrush& c) { run_brush(h, c); });
      optional(h, s.italic, [&](bool v) { flag(h, v); });
      optional(h, s.underline, [&](bool v) { flag(h, v); });
      optional(h, s.strikethrough, [&](bool v) { flag(h, v); });
      h.write_u64(s.start);
      h.write_u64(s.end);
    }
  }
  bytes(h, t.font_features);
  bytes(h, t.font_variations);
  optional(h, t.max_lines, [&](std::size_t n) { h.write_u64(n); });
  f32(h, t.letter_spacing);
  f32(h, t.word_spacing);
  f32(h, t.stretch);
  flag(h, t.ellipsis);
  flag(h, t.underline);
  flag(h, t.strikethrough);
  flag(h, t.no_wrap);
  flag(h, t.break_anywhere);
}

// The other rare fields the range pass draws.
void value(Hasher& h, const CornerRadii& c) {
  for (double v : {c.top_left, c.top_right, c.bottom_right, c.bottom_left}) f64(h, v);
}
void value(Hasher& h, const Border& b) {
  f64(h, b.width);
  color(h, b.colour);
}
// Painting draws the drop shadows among the effects; the others are GPU passes.
void value(Hasher& h, const std::vector<Effect>& effects) {
  // Entries other than shadows write nothing, not even a count, so changing them leaves the
  // recorded scene valid.
  for (const Effect& e : effects) {
    if (const Shadow* s = std::get_if<Shadow>(&e)) value(h, *s);
  }
}
void value(Hasher& h, const geometry::Vec2& v) {
  f64(h, v.x);
  f64(h, v.y);
}
void value(Hasher& h, ImageFit fit) {
  u8(h, static_cast<std::uint8_t>(fit));
}
void value(Hasher& h, const scene::BlendMode& b) {
  u8(h, static_cast<std::uint8_t>(b.mix));
  u8(h, static_cast<std::uint8_t>(b.compose));
}
void value(Hasher& h, const ClipEllipse& e) {
  point(h, e.center);
  radius(h, e.rx);
  radius(h, e.ry);
}
void value(Hasher& h, const ClipPolygon& p) {
  u8(h, static_cast<std::uint8_t>(p.fill));
  h.write_u64(p.points.size());
  for (const PolygonPoint& q : p.points) point(h, q);
}
void value(Hasher& h, const ClipSvgPath& p) {
  u8(h, static_cast<std::uint8_t>(p.fill));
  bytes(h, p.path);
}
void value(Hasher& h, const Sticky& s) {
  // Each side carries its own presence flag, so a top of 10 and a bottom of 10 write different
  // bytes.
  for (const auto& v : {s.top, s.right, s.bottom, s.left}) optional(h, v, [&](float x) { f32(h, x); });
}
void value(Hasher& h, const TransformOrigin& o) {
  for (double v : {o.offset.x, o.offset.y, o.fraction.x, o.fraction.y}) f64(h, v);
}
// These two overloads let the field visitor in `node` call `value` alike on plain and optional
// fields. The inner call picks the overload of the type held.
template <class T>
void value(Hasher& h, const std::optional<T>& v) {
  optional(h, v, [&](const T& x) { value(h, x); });
}
template <class T>
void value(Hasher& h, const HeapOptional<T>& v) {
  optional(h, v, [&](const T& x) { value(h, x); });
}

void node(Hasher& h, const MountedNode& n, const std::optional<quorbel_layout::Rect>& r, float ox, float oy) {
  // Positions are taken relative to the boundary's origin, so moving it as a whole keeps its hash:
  // a child at 130 in a boundary at 100 writes 30, and still does once they are at 110 and 80.
  if (r) {
    for (float v : {r->x - ox, r->y - oy, r->w, r->h}) f32(h, v);
  } else {
    // Read as a float, this marker is a NaN, so a node without a box differs from one with
    // ordinary coordinates, including an empty box at the origin.
    u32(h, 0xffffffffu);
  }
  optional(h, n.background, [&](const scene::Color& c) { color(h, c); });
  f64(h, n.corner_radius);
  optional(h, n.alpha, [&](float a) { f32(h, a); });
  flag(h, n.clip);
  flag(h, n.over_layer);
  optional(h, n.text, [&](const TextSpec& t) { text(h, t); });
  // A rare field that changes what is painted needs the HASHED tag and a `value` overload. Without
  // the tag a change to it would replay the old scene; untagged fields need no overload.
  rare_field::for_each(n.rare_fields(), [&h](std::string_view, const auto& field, auto uses) {
    if constexpr (decltype(uses)::has(rare_field::HASHED)) value(h, field);
  });
  // An underlay is drawn under the node; its content enters as the scene's fingerprint.
  flag(h, n.underlay.has_value());
  if (n.underlay) h.write_u64(quorbel_raster::huella::huella_escena(*n.underlay));
}

}  // namespace

// Tells the paint pass which subtrees to step over when it collects boundaries, so a property that
// affects how a node's descendants are drawn as a group belongs here.
bool has_context_property(const MountedNode& n) {
  return n.clip || n.alpha || n.over_layer || (n.rare && rare_field::any_set<rare_field::CONTEXT>(*n.rare));
}

// `paint_with` and `anim` do not enter boundary_hash, so an equal hash would prove nothing about a
// node that has them. Its whole boundary is painted afresh instead.
bool has_live_property(const MountedNode& n) {
  return n.paint_with || n.anim || (n.rare && rare_field::any_set<rare_field::LIVE>(*n.rare));
}

std::uint64_t boundary_hash(std::span<const MountedNode> nodes, const quorbel_layout::ComputedLayout& layout,
                            std::size_t start, std::size_t end, float ox, float oy) {
  Hasher h;
  // The count covers the range as asked for, with 0 for a reversed one, while the loop also stops
  // at the end of the list.
  h.write_u64(end > start ? end - start : 0);
  for (std::size_t i = start; i < end && i < nodes.size(); ++i) {
    node(h, nodes[i], layout.get(nodes[i].layout_id), ox, oy);
  }
  return h.finish();
}

// A recorded scene is painted with no hovered node and no drop target, so a boundary that holds
// either cannot use one. The range is half-open: `end` itself lies outside.
bool boundary_cacheable(std::span<const MountedNode> nodes, std::size_t start, std::size_t end,
                        std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target) {
  auto inside = [&](std::optional<std::size_t> i) { return i && *i >= start && *i < end; };
  if (inside(hovered) || inside(drop_target)) return false;
  for (std::size_t i = start; i < end && i < nodes.size(); ++i) {
    if (has_live_property(nodes[i])) return false;
  }
  return true;
}

// Raising the frame number outdates the marks of the previous frame without visiting the entries.
void RepaintCache::begin_frame() {
  ++frame_;
  seen_ = 0;
}

// Counts an entry once a frame even if two boundaries share its key. gc relies on this when it
// compares `seen_` with the number of entries.
void RepaintCache::mark_seen(CachedBoundary& entry) {
  if (entry.seen == frame_) return;
  entry.seen = frame_;
  ++seen_;
}

// Saves an entry from gc without checking its hash, which is compared when the boundary next
// shows. An unknown key is ignored.
void RepaintCache::keep(std::uint64_t key) {
  if (auto it = entries_.find(key); it != entries_.end()) mark_seen(it->second);
}

void RepaintCache::gc() {
  // Equal counts mean that every entry was marked in this frame, so there is nothing to erase and
  // the walk is spared.
  if (seen_ == entries_.size()) return;
  std::erase_if(entries_, [&](const auto& e) { return e.second.seen != frame_; });
}

void RepaintCache::clear() {
  entries_.clear();
  // The count of marked entries has to return to zero along with the entries, or gc would compare
  // against entries that are gone.
  begin_frame();
}

std::size_t RepaintCache::paint(scene::Scene& target, std::span<const MountedNode> nodes,
                                const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& ts,
                                std::optional<std::size_t> hovered, std::optional<std::size_t> drop,
                                std::optional<geometry::Rect> visible) {
  const std::size_t n = nodes.size();
  const geometry::Affine identity = geometry::Affine::identity();
  begin_frame();

  // The boundaries no context-property subtree encloses, in node order. Nothing
  // inside such a subtree can be one, so the walk steps over it.
  boundaries_.clear();
  for (std::size_t i = 0; i < n;) {
    const MountedNode& node = nodes[i];
    // Listed before the context test, so a node that is a boundary and also has a context property
    // still counts; only what it encloses is stepped over.
    if (node.repaint_boundary) boundaries_.push_back({i, node.subtree_end, *node.repaint_boundary});
    // The max guarantees progress even if subtree_end does not lie past the node. Plain nodes
    // advance by one, so nested boundaries are collected as well.
    i = has_context_property(node) ? std::max(node.subtree_end, i + 1) : i + 1;
  }
  if (boundaries_.empty()) {
    // Entries from earlier frames still have to go when the tree no longer has a boundary.
    gc();
    return rango::paint_range(target, nodes, layout, ts, hovered, drop, 0, n, identity, visible);
  }

  // Ranges painted straight into the target leave out what does not show; a
  // boundary's recorded scene is kept whole, since it is replayed wherever the
  // boundary later moves. A boundary wholly out of view is neither hashed, painted
  // nor replayed; its entry is kept for when it comes back into view.
  std::size_t pintados = 0;
  std::size_t p = 0;  // everything before p is painted
  for (const Boundary& b : boundaries_) {
    // In node order an enclosing boundary comes first: after one from 10 to 20 has been handled, p
    // is 20 and a nested one at 12 is skipped.
    if (b.start < p) continue;  // inside one already handled
    // Nodes between boundaries go in before the next boundary, so the target keeps the node order
    // in which things overlap.
    if (p < b.start)
      pintados += rango::paint_range(target, nodes, layout, ts, hovered, drop, p, b.start, identity, visible);
    // Set before the visibility test, so the nodes of a hidden boundary are not picked up by the
    // next plain range either.
    p = b.end;
    if (visible && rango::subtree_hidden(nodes, layout, ts, b.start, *visible)) {
      keep(b.key);
      continue;
    }
    float ox = 0.0f, oy = 0.0f;
    if (auto r = layout.get(nodes[b.start].layout_id)) {
      ox = r->x;
      oy = r->y;
    }
    // This path does not mark the entry, so gc drops it at the end of the frame and the boundary
    // is recorded anew once it can be cached again.
    if (!boundary_cacheable(nodes, b.start, b.end, hovered, drop)) {
      pintados += rango::paint_range(target, nodes, layout, ts, hovered, drop, b.start, b.end, identity, visible);
    } else {
      const std::uint64_t h = boundary_hash(nodes, layout, b.start, b.end, ox, oy);
      auto it = entries_.find(b.key);
      if (it != entries_.end() && it->second.hash == h) {
        ++hits_;
      } else {
        ++misses_;
        if (it == entries_.end()) it = entries_.try_emplace(b.key).first;
        // The scene is emptied before recording, or the new content would be added after the old.
        it->second.scene.reset();
        it->second.hash = h;
        // Recorded with the boundary's corner at the origin, matching the relative positions in
        // the hash. The append below puts it at its current place, for a hit and a miss alike.
        pintados +=
            rango::paint_range(it->second.scene, nodes, layout, ts, std::nullopt, std::nullopt, b.start, b.end,
                               geometry::Affine::translate(-static_cast<double>(ox), -static_cast<double>(oy)));
      }
      mark_seen(it->second);
      target.append(it->second.scene, geometry::Affine::translate(ox, oy));
    }
  }
  if (p < n) pintados += rango::paint_range(target, nodes, layout, ts, hovered, drop, p, n, identity, visible);
  gc();
  // Sums what paint_range reported; a replayed scene adds nothing to it.
  return pintados;
}

std::size_t paint_cached(scene::Scene& target, std::span<const MountedNode> nodes,
                         const quorbel_layout::ComputedLayout& layout, quorbel_text::Typesetter& typesetter,
                         std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                         RepaintCache& cache, std::optional<geometry::Rect> visible) {
  return cache.paint(target, nodes, layout, typesetter, hovered, drop_target, visible);
}

}  // namespace quorbel_compositor::render::cache

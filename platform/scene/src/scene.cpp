/*
 * Turns drawing calls into flat streams that a reader replays in order: path tags with their
 * coordinates, transforms and styles, and draw tags with their data words. A fill, stroke or layer
 * encodes its transform, style and shape first and its draw tag and words after, so that the
 * reader can take one path per such draw. Gradients, images and glyph runs put an index into
 * shared resource lists in their draw data. The last transform and style are remembered so that a
 * repeat adds nothing, and appending a scene shifts its indices by the current list sizes.
 */
#include "scene/scene.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "overloaded/overloaded.hpp"

namespace scene {
namespace {

std::uint32_t bits(float f) {
  return std::bit_cast<std::uint32_t>(f);
}
// Narrows to float first, so that a coordinate fills one 32-bit word: 1.0 becomes 0x3f800000.
std::uint32_t bits(double d) {
  return std::bit_cast<std::uint32_t>(static_cast<float>(d));
}

Style fill_style(Fill rule) {
  return {rule == Fill::EvenOdd ? 1u : 0u, 0};
}

Style stroke_style(const Stroke& s) {
  // A NaN or infinite limit falls back to 4, not to the top of the range; converting a NaN to an
  // integer below would be undefined.
  const double miter = std::isfinite(s.miter_limit) ? std::clamp(s.miter_limit, 0.0, 255.99) : 4.0;
  // Fixed point with 8 fraction bits: 4.0 becomes 1024, and the cap of 255.99 gives 65533, which
  // still fits in 16 bits.
  const auto fixed = static_cast<std::uint32_t>(miter * 256.0) & 0xffffu;
  // The join starts at bit 0, the start cap at bit 2, the end cap at bit 4 and the miter limit at
  // bit 8, so the join and the start cap have two bits each before they would run into the next
  // field.
  std::uint32_t w = Style::STROKE | static_cast<std::uint32_t>(s.join) |
                    static_cast<std::uint32_t>(s.start_cap) << 2 |
                    static_cast<std::uint32_t>(s.end_cap) << 4 | fixed << 8;
  return {w, bits(s.width)};
}

// Writes six words even when there is no transform, using a default Affine, so that the length of
// a draw's data depends on its tag alone. Readers step from draw to draw by that length.
void push_affine(std::vector<std::uint32_t>& out, const std::optional<Affine>& a) {
  const Transform t = Transform::from_affine(a.value_or(Affine{}));
  for (float v : t.m) out.push_back(bits(v));
}

}  // namespace

// Narrowing happens before transforms are compared, so two that differ only beyond float precision
// count as the same.
Transform Transform::from_affine(const geometry::Affine& a) {
  return {{static_cast<float>(a.a), static_cast<float>(a.b), static_cast<float>(a.c), static_cast<float>(a.d),
           static_cast<float>(a.e), static_cast<float>(a.f)}};
}

// Widening is exact, but precision lost in from_affine does not come back.
geometry::Affine Transform::to_affine() const {
  return {m[0], m[1], m[2], m[3], m[4], m[5]};
}

void Resources::clear() {
  patches.clear();
  color_stops.clear();
  glyphs.clear();
  glyph_runs.clear();
  normalized_coords.clear();
}

void Encoding::clear() {
  path_tags.clear();
  path_data.clear();
  draw_tags.clear();
  draw_data.clear();
  transforms.clear();
  styles.clear();
  resources.clear();
  counters = {};
}

// Clearing the two flags is enough to forget the remembered state: the stale last values are not
// compared until a new one has been encoded. Without this, the first draw after a reset could skip
// a transform or style that the emptied streams no longer hold.
void Scene::reset() {
  enc_.clear();
  have_transform_ = false;
  have_style_ = false;
}

// The tag and the transform go in together, since a reader takes the next entry of the transform
// list each time it meets the tag. Must run before the shape it applies to, because the tag takes
// effect from its place in the path tags.
void Scene::encode_transform(const Affine& a) {
  const Transform t = Transform::from_affine(a);
  if (have_transform_ && t == last_transform_) return;
  enc_.path_tags.push_back(static_cast<std::uint8_t>(PathTag::Transform));
  enc_.transforms.push_back(t);
  last_transform_ = t;
  have_transform_ = true;
}

// Works as encode_transform does, on the style list. Two fills in a row with the same rule share
// one entry; a stroke between them makes the second fill encode its style again.
void Scene::encode_style(const Style& s) {
  if (have_style_ && s == last_style_) return;
  enc_.path_tags.push_back(static_cast<std::uint8_t>(PathTag::Style));
  enc_.styles.push_back(s);
  last_style_ = s;
  have_style_ = true;
}

// A square given as a move, three lines and a close adds five tags, eight coordinate words and
// four segments, then the PathEnd.
void Scene::encode_shape(const Shape& shape) {
  auto& tags = enc_.path_tags;
  auto& data = enc_.path_data;
  auto pt = [&](geometry::Point p) {
    data.push_back(bits(p.x));
    data.push_back(bits(p.y));
  };
  auto el = [&](const geometry::PathEl& e) {
    std::visit(overloaded::Overloaded{[&](const geometry::MoveTo& m) {
                                        tags.push_back(static_cast<std::uint8_t>(PathTag::MoveTo));
                                        pt(m.p);
                                      },
                                      [&](const geometry::LineTo& l) {
                                        tags.push_back(static_cast<std::uint8_t>(PathTag::LineTo));
                                        pt(l.p);
                                        ++enc_.counters.path_segments;
                                      },
                                      [&](const geometry::QuadTo& q) {
                                        tags.push_back(static_cast<std::uint8_t>(PathTag::QuadTo));
                                        pt(q.p1);
                                        pt(q.p2);
                                        ++enc_.counters.path_segments;
                                      },
                                      [&](const geometry::CurveTo& c) {
                                        tags.push_back(static_cast<std::uint8_t>(PathTag::CubicTo));
                                        pt(c.p1);
                                        pt(c.p2);
                                        pt(c.p3);
                                        ++enc_.counters.path_segments;
                                      },
                                      [&](const geometry::ClosePath&) {
                                        tags.push_back(static_cast<std::uint8_t>(PathTag::Close));
                                        // A close carries no coordinates but counts as a segment,
                                        // while a MoveTo has coordinates and is not counted.
                                        ++enc_.counters.path_segments;
                                      }},
               e);
  };
  if (const auto* p = std::get_if<geometry::BezPath>(&shape)) {
    for (const auto& e : p->elements()) el(e);
  } else {
    // Simple shapes are small; build them once into a scratch path.
    geometry::BezPath tmp;
    geometry::append_path(tmp, shape, geometry::DEFAULT_TOLERANCE);
    for (const auto& e : tmp.elements()) el(e);
  }
  // Written even for a shape without elements: the reader stops at this tag, so leaving it out
  // would make the draw take the next draw's path as its own.
  tags.push_back(static_cast<std::uint8_t>(PathTag::PathEnd));
  ++enc_.counters.paths;
}

// Appends one draw tag and its words. `alpha` multiplies the brush's own opacity; fills and
// strokes pass 1, glyph runs their brush alpha. The words pushed for a tag must add up to what
// draw_data_words gives for it, or every later draw is read from the wrong place.
void Scene::encode_brush(const Brush& brush, const std::optional<Affine>& brush_transform, float alpha) {
  auto& dd = enc_.draw_data;
  auto offset = [&] { return static_cast<std::uint32_t>(dd.size()); };
  auto ramp = [&](const Gradient& g) {
    const auto begin = static_cast<std::uint32_t>(enc_.resources.color_stops.size());
    // Each stop is copied, so the alpha is applied to the encoded stop and the caller's gradient
    // stays unchanged.
    for (ColorStop s : g.stops) {
      s.color.a *= alpha;
      enc_.resources.color_stops.push_back(s);
    }
    const auto end = static_cast<std::uint32_t>(enc_.resources.color_stops.size());
    const auto patch = static_cast<std::uint32_t>(enc_.resources.patches.size());
    // The offset is taken before the push below, so it names the very word that holds the patch
    // index. The stops are the half-open range from `begin` to `end`; with 5 stops already stored,
    // a gradient of 3 gets 5 to 8.
    enc_.resources.patches.push_back(RampPatch{offset(), begin, end, g.extend});
    dd.push_back(patch);
  };
  std::visit(
      overloaded::Overloaded{
          [&](const Color& c) {
            enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::Color));
            dd.insert(dd.end(), {bits(c.r), bits(c.g), bits(c.b), bits(c.a * alpha)});
          },
          [&](const Gradient& g) {
            std::visit(
                overloaded::Overloaded{
                    [&](const LinearGradient& l) {
                      enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::LinearGradient));
                      // Must come before the coordinates: append_draws expects the patch index in
                      // the first word of the draw.
                      ramp(g);
                      dd.insert(dd.end(), {bits(l.start.x), bits(l.start.y), bits(l.end.x), bits(l.end.y)});
                    },
                    [&](const RadialGradient& r) {
                      enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::RadialGradient));
                      ramp(g);
                      dd.insert(dd.end(),
                                {bits(r.start_center.x), bits(r.start_center.y), bits(r.start_radius),
                                 bits(r.end_center.x), bits(r.end_center.y), bits(r.end_radius)});
                    },
                    [&](const SweepGradient& s) {
                      enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::SweepGradient));
                      ramp(g);
                      dd.insert(dd.end(),
                                {bits(s.center.x), bits(s.center.y), bits(s.start_angle), bits(s.end_angle)});
                    }},
                g.kind);
            push_affine(dd, brush_transform);
          },
          [&](const ImageBrush& ib) {
            enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::Image));
            const auto patch = static_cast<std::uint32_t>(enc_.resources.patches.size());
            // As with a gradient, the patch records the position of the word pushed next, which is
            // the draw's first.
            enc_.resources.patches.push_back(ImagePatch{offset(), ib.image});
            dd.push_back(patch);
            // Packs the sampler into one word, with two bits for each extend mode and the quality
            // from bit 4 up.
            dd.push_back(static_cast<std::uint32_t>(ib.sampler.x_extend) |
                         static_cast<std::uint32_t>(ib.sampler.y_extend) << 2 |
                         static_cast<std::uint32_t>(ib.sampler.quality) << 4);
            dd.push_back(bits(ib.sampler.alpha * alpha));
            push_affine(dd, brush_transform);
          }},
      brush);
}

// Opens a layer whose clip is an ordinary filled path. What is drawn until the matching pop_layer
// belongs to it.
void Scene::push_layer(BlendMode blend, float alpha, const Affine& transform, const Shape& clip,
                       Fill clip_rule) {
  encode_transform(transform);
  encode_style(fill_style(clip_rule));
  encode_shape(clip);
  enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::BeginClip));
  // Three words: the mix mode above bit 8 with the compose mode below it, the opacity held to 0 to
  // 1, and a kind, which is 0 here and 1 for a luminance mask.
  enc_.draw_data.insert(enc_.draw_data.end(), {static_cast<std::uint32_t>(blend.mix) << 8 |
                                                   static_cast<std::uint32_t>(blend.compose),
                                               bits(std::clamp(alpha, 0.0f, 1.0f)), 0u});
  ++enc_.counters.clips;
  ++enc_.counters.open_clips;
}

// Differs from push_layer in its fixed blend and fill rule, in the kind word of 1, which
// isolated_layers looks for, and in the flag it sets for the whole encoding.
void Scene::push_luminance_mask_layer(float alpha, const Affine& transform, const Shape& clip) {
  encode_transform(transform);
  encode_style(fill_style(Fill::NonZero));
  encode_shape(clip);
  enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::BeginClip));
  enc_.draw_data.insert(enc_.draw_data.end(), {static_cast<std::uint32_t>(Mix::Normal) << 8 |
                                                   static_cast<std::uint32_t>(Compose::SrcOver),
                                               bits(std::clamp(alpha, 0.0f, 1.0f)), 1u});
  ++enc_.counters.clips;
  ++enc_.counters.open_clips;
  enc_.counters.flags |= Counters::FLAG_LUMINANCE_MASK;
}

// A pop without an open layer is ignored, so EndClip tags never outnumber the BeginClip tags.
// EndClip takes no path and no words, and `clips` keeps its value because it counts layers opened.
void Scene::pop_layer() {
  if (enc_.counters.open_clips == 0) return;
  enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::EndClip));
  --enc_.counters.open_clips;
}

void Scene::fill(Fill rule, const Affine& transform, const Brush& brush,
                 const std::optional<Affine>& brush_transform, const Shape& shape) {
  encode_transform(transform);
  encode_style(fill_style(rule));
  encode_shape(shape);
  encode_brush(brush, brush_transform, 1.0f);
}

void Scene::stroke(const Stroke& style, const Affine& transform, const Brush& brush,
                   const std::optional<Affine>& brush_transform, const Shape& shape) {
  // The negated comparison also rejects a NaN width. Returning before anything is encoded matters,
  // since a path without its draw would shift the paths of all later draws.
  if (!(style.width > 0.0) || !std::isfinite(style.width)) return;
  encode_transform(transform);
  encode_style(stroke_style(style));
  if (style.dash_pattern.empty()) {
    encode_shape(shape);
  } else {
    // Dashes are cut here and encoded as plain geometry, since the style words have no room for a
    // pattern.
    encode_shape(geometry::dash(geometry::to_path(shape), style.dash_offset, style.dash_pattern));
  }
  encode_brush(brush, brush_transform, 1.0f);
}

void Scene::draw_blurred_rounded_rect(const Affine& transform, const Rect& rect, const Color& color,
                                      double radius, double std_dev) {
  // A NaN or infinite deviation counts as 0, which leaves the bounds equal to the rectangle.
  const double sd = std::isfinite(std_dev) ? std::max(0.0, std_dev) : 0.0;
  // Three standard deviations hold all but a fraction of a percent of the blur.
  const Rect bounds = rect.inflated(3.0 * sd, 3.0 * sd);
  encode_transform(transform);
  encode_style(fill_style(Fill::NonZero));
  encode_shape(bounds);
  enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::BlurRect));
  // The path holds the inflated bounds, the words the original rectangle. With a deviation of 2
  // and x from 10 to 20, the path spans 4 to 26 while the words keep 10 and 20. A NaN radius
  // becomes 0, because std::max returns its first argument when the comparison fails.
  enc_.draw_data.insert(enc_.draw_data.end(),
                        {bits(color.r), bits(color.g), bits(color.b), bits(color.a), bits(rect.x0),
                         bits(rect.y0), bits(rect.x1), bits(rect.y1), bits(std::max(0.0, radius)), bits(sd)});
  enc_.counters.flags |= Counters::FLAG_BLUR;
}

// Fills a rectangle as large as the image in pixels with its corner at the origin; placing and
// scaling are left to `transform`.
void Scene::draw_image(const ImageBrush& image, const Affine& transform) {
  fill(Fill::NonZero, transform, image, std::nullopt,
       Rect{0, 0, static_cast<double>(image.image.width), static_cast<double>(image.image.height)});
}

void Scene::draw_glyphs(const GlyphRun& run, std::span<const Glyph> glyphs) {
  // Without glyphs neither the run nor its brush is encoded, so no GlyphRun tag is left without
  // the brush tag that must follow it.
  if (glyphs.empty()) return;
  auto& res = enc_.resources;
  GlyphRunRecord rec;
  rec.font = run.font;
  // The transform is kept in the record because a glyph run takes no path and so never reads the
  // transform stream. The remembered transform and style stay as they were.
  rec.transform = Transform::from_affine(run.transform);
  rec.has_glyph_transform = run.glyph_transform.has_value();
  if (run.glyph_transform) rec.glyph_transform = Transform::from_affine(*run.glyph_transform);
  rec.font_size = run.font_size;
  rec.hint = run.hint;
  std::visit(overloaded::Overloaded{[&](Fill f) { rec.style = fill_style(f); },
                                    [&](const Stroke& s) {
                                      rec.style = stroke_style(s);
                                      // The dash pattern is stored for later instead of being
                                      // applied as in stroke(), as there are no outlines here to
                                      // cut.
                                      for (double d : s.dash_pattern)
                                        rec.dash_pattern.push_back(static_cast<float>(d));
                                      rec.dash_offset = static_cast<float>(s.dash_offset);
                                    }},
             run.style);
  // Glyphs and coordinates of all runs share two lists, and the record keeps half-open ranges into
  // them. With 10 glyphs stored, a run of 3 gets 10 to 13.
  rec.glyphs_begin = static_cast<std::uint32_t>(res.glyphs.size());
  res.glyphs.insert(res.glyphs.end(), glyphs.begin(), glyphs.end());
  rec.glyphs_end = static_cast<std::uint32_t>(res.glyphs.size());
  rec.coords_begin = static_cast<std::uint32_t>(res.normalized_coords.size());
  res.normalized_coords.insert(res.normalized_coords.end(), run.normalized_coords.begin(),
                               run.normalized_coords.end());
  rec.coords_end = static_cast<std::uint32_t>(res.normalized_coords.size());
  // Taken before the push, so it is the position the record is about to get.
  const auto index = static_cast<std::uint32_t>(res.glyph_runs.size());
  res.glyph_runs.push_back(std::move(rec));
  res.patches.push_back(GlyphRunPatch{index});
  enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::GlyphRun));
  enc_.draw_data.push_back(index);
  // The brush becomes a second draw tag right behind the GlyphRun one; Walk reads the two as a
  // single draw, so nothing may be encoded between them.
  encode_brush(run.brush, std::nullopt, std::clamp(run.brush_alpha, 0.0f, 1.0f));
}

namespace {

// Where the appended streams start in the scene they are appended to.
struct AppendAt {
  std::uint32_t data, patches, stops, glyphs, runs, coords;
};

// Has to be called before anything is appended, since the sizes serve as the offsets added to the
// other scene's indices.
AppendAt append_at(const Encoding& e) {
  const auto at = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
  return {at(e.draw_data.size()),
          at(e.resources.patches.size()),
          at(e.resources.color_stops.size()),
          at(e.resources.glyphs.size()),
          at(e.resources.glyph_runs.size()),
          at(e.resources.normalized_coords.size())};
}

// The draws; draw data words that index resources move with them.
void append_draws(Encoding& to, const Encoding& o, const AppendAt& at) {
  std::size_t d = 0;
  for (std::uint32_t tag : o.draw_tags) {
    to.draw_tags.push_back(tag);
    const auto start = d;
    // Steps over this draw's words, so that `start` is the first word of each draw in turn. A
    // glyph run's brush has its own tag and is handled in the next round.
    d += draw_data_words(static_cast<DrawTag>(tag));
    to.draw_data.insert(to.draw_data.end(), o.draw_data.begin() + static_cast<std::ptrdiff_t>(start),
                        o.draw_data.begin() + static_cast<std::ptrdiff_t>(std::min(d, o.draw_data.size())));
    const auto tg = static_cast<DrawTag>(tag);
    if (tg == DrawTag::LinearGradient || tg == DrawTag::RadialGradient || tg == DrawTag::SweepGradient ||
        tg == DrawTag::Image) {
      // If the scene already had 7 words and 2 patches, a gradient whose words start at 4 in the
      // other scene has its index at word 11, and patch 0 becomes 2.
      to.draw_data[at.data + start] += at.patches;
    } else if (tg == DrawTag::GlyphRun) {
      to.draw_data[at.data + start] += at.runs;
    }
  }
}

// The patches, stops, glyphs and glyph runs, their indices moved past the scene's own.
void append_resources(Encoding& to, const Encoding& o, const AppendAt& at,
                      const std::optional<Affine>& transform) {
  Resources& res = to.resources;
  // Patches are copied by value, so that shifting them leaves the other scene untouched.
  for (Patch p : o.resources.patches) {
    std::visit(overloaded::Overloaded{[&](RampPatch& r) {
                                        r.draw_data_offset += at.data;
                                        r.stops_begin += at.stops;
                                        r.stops_end += at.stops;
                                      },
                                      [&](GlyphRunPatch& g) { g.index += at.runs; },
                                      [&](ImagePatch& i) { i.draw_data_offset += at.data; }},
               p);
    res.patches.push_back(std::move(p));
  }
  res.color_stops.insert(res.color_stops.end(), o.resources.color_stops.begin(),
                         o.resources.color_stops.end());
  res.glyphs.insert(res.glyphs.end(), o.resources.glyphs.begin(), o.resources.glyphs.end());
  res.normalized_coords.insert(res.normalized_coords.end(), o.resources.normalized_coords.begin(),
                               o.resources.normalized_coords.end());
  for (GlyphRunRecord r : o.resources.glyph_runs) {
    // Runs are not reached by the transform stream that append() rewrites, so the extra transform
    // is applied to their records here. The separate glyph transform is copied as it is.
    if (transform) r.transform = Transform::from_affine(*transform * r.transform.to_affine());
    r.glyphs_begin += at.glyphs;
    r.glyphs_end += at.glyphs;
    r.coords_begin += at.coords;
    r.coords_end += at.coords;
    res.glyph_runs.push_back(std::move(r));
  }
}

}  // namespace

void Scene::append(const Scene& other, const std::optional<Affine>& transform) {
  const Encoding& o = other.enc_;
  // Measured first, because each step below makes the lists longer.
  const AppendAt at = append_at(enc_);

  // The transform and style the other scene opens with are left out when they are
  // the ones in force, so that appending a scene encodes what drawing it here would.
  std::size_t ti = 0, si = 0;
  // True until the first tag that is not a transform or style. Only up to there can an entry
  // repeat what this scene has in force; later ones follow the other scene's own state and are
  // kept.
  bool leading = true;
  for (std::uint8_t tag : o.path_tags) {
    const auto pt = static_cast<PathTag>(tag);
    if (pt == PathTag::Transform && ti < o.transforms.size()) {
      const Transform& t = o.transforms[ti++];
      // The combined transform is narrowed before the comparison, to match how the remembered one
      // was stored.
      const Transform moved = transform ? Transform::from_affine(*transform * t.to_affine()) : t;
      const bool in_force = leading && have_transform_ && moved == last_transform_;
      last_transform_ = moved;
      // Skips the tag along with the entry; keeping one without the other would pair later tags
      // with the wrong transforms.
      if (in_force) continue;
      enc_.transforms.push_back(moved);
    } else if (pt == PathTag::Style && si < o.styles.size()) {
      const Style& st = o.styles[si++];
      const bool in_force = leading && have_style_ && st == last_style_;
      last_style_ = st;
      if (in_force) continue;
      enc_.styles.push_back(st);
    } else {
      leading = false;
    }
    enc_.path_tags.push_back(tag);
  }
  // Coordinates hold no indices and are copied unchanged; the transforms above do the moving.
  enc_.path_data.insert(enc_.path_data.end(), o.path_data.begin(), o.path_data.end());
  const bool had_transform = ti > 0, had_style = si > 0;

  append_draws(enc_, o, at);
  append_resources(enc_, o, at, transform);

  enc_.counters.paths += o.counters.paths;
  enc_.counters.path_segments += o.counters.path_segments;
  enc_.counters.clips += o.counters.clips;
  enc_.counters.flags |= o.counters.flags;
  // Layers the other scene left open are closed here so that they cannot swallow what follows.
  for (std::uint32_t i = 0; i < o.counters.open_clips; ++i) {
    // One EndClip for each layer left open: a scene that pushed three layers and popped one gets
    // two. This scene's own `open_clips` is not changed, so its layers stay open and can still be
    // popped.
    enc_.draw_tags.push_back(static_cast<std::uint32_t>(DrawTag::EndClip));
  }
  // The appended streams end with their own last transform and style in force.
  have_transform_ = have_transform_ || had_transform;
  // Set only if the other scene brought an entry; otherwise the earlier state still holds.
  have_style_ = have_style_ || had_style;
}

}  // namespace scene

// Damage between two scenes. The scan visits the draws of the walk the rasteriser draws
// from (walk.hpp): where a draw draws nothing, it touches no row.
//
// Sections: keys and rows; the scanner (paths, brushes, blurs, layers, glyph runs); the
// in-order diff; the bands.

#include "damage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "geometry/geometry.hpp"
#include "walk.hpp"

namespace scene::damage {

namespace {

// An empty interval is stored inverted, from plus to minus infinity: the first min and max with a
// real point replace both ends, and a test of y0 < y1 fails until then.
constexpr float NONE_LO = std::numeric_limits<float>::infinity();
constexpr float NONE_HI = -std::numeric_limits<float>::infinity();

// An order-dependent 64-bit mix of the words fed to it. The diff compares only these keys, so
// whatever can change a draw's pixels has to be added here or the old pixels stay on screen.
struct KeyHasher {
  std::uint64_t h = 0x9e3779b97f4a7c15ull;
  void add(std::uint64_t v) {
    h ^= v * 0xbf58476d1ce4e5b9ull;
    h = std::rotl(h, 27) * 0x94d049bb133111ebull;
  }
  // Hashes the bit pattern, so 0.0 and -0.0 give different keys while a NaN equals itself bit for
  // bit.
  void add_float(float v) { add(std::bit_cast<std::uint32_t>(v)); }
  void add_transform(const Transform& t) {
    for (float v : t.m) add_float(v);
  }
  void add_style(const Style& s) {
    add(s.flags_and_miter);
    add(s.line_width);
  }
};

// How far a stroke reaches past its path, in the path's own units.
double stroke_reach(const Style& s) {
  // A width that is not finite or not positive counts as 1, the same fallback Decoder::apply_style
  // uses when it strokes.
  const float w = walk::word_float(s.line_width);
  const double half = (std::isfinite(w) && w > 0 ? w : 1.0) / 2.0;
  const bool miter = (s.flags_and_miter & 3) == 1;
  // The miter limit is 8.8 fixed point in bits 8 to 23: a field of 1024 is a limit of 4. With a
  // width of 4 the half width is 2, so a miter stroke reaches 8 units and the other joins 3. The
  // factor 1.5 covers the corner of a square cap, about 1.414 half widths away.
  const double miter_limit = std::max(1.0, ((s.flags_and_miter >> 8) & 0xffff) / 256.0);
  return half * (miter ? std::max(miter_limit, 1.5) : 1.5);
}

// Starts empty. Intersecting disjoint ranges leaves y0 above y1, which later tests also read as
// empty.
struct Rows {
  float y0 = NONE_LO, y1 = NONE_HI;
  Rows within(const Rows& o) const { return {std::max(y0, o.y0), std::min(y1, o.y1)}; }
};

// Only the vertical extent is kept, because bands always span the full width of the window.
Rows device_rows(const geometry::Affine& xf, const geometry::Rect& local) {
  const geometry::Rect r = xf.transform_rect_bbox(local);
  return {static_cast<float>(r.y0), static_cast<float>(r.y1)};
}

// One open layer: the hash of all layers down to it, the key of its begin item, and its rows
// already cut to those of the layers around it.
struct ClipFrame {
  std::uint64_t chain = 0;
  std::uint64_t begin_key = 0;
  Rows rows;
};

// A path as the walk reads it: its words, its transform and style, and the box of its
// points (which holds its curves) in its own space.
struct PathScan {
  bool drawn = false;
  std::uint64_t hash = 0;
  // Stays inverted when the path has no finite point; path_rows reads that as nothing to draw.
  geometry::Rect local{NONE_LO, NONE_LO, NONE_HI, NONE_HI};
  geometry::Affine xf;
};

struct PathKeyer {
  KeyHasher h;
  PathScan out;

  void begin(const walk::PathStart& start) {
    out.xf = start.transform;
    if (!start.empty) h.add_transform(start.encoded);
  }
  void segment(const walk::Segment& s) {
    // The tag is hashed before the words, so a segment without coordinates still changes the key.
    h.add(static_cast<std::uint64_t>(s.tag) << 32);
    const bool line = s.tag == PathTag::LineTo || s.tag == PathTag::QuadTo || s.tag == PathTag::CubicTo;
    if (line && !s.has_current_point) point(0, 0);  // the segment starts at the origin
    // Each word pair enters the key, but only finite points widen the box, since one infinite
    // coordinate would make it useless. Control points count too: a Bézier curve lies inside their
    // hull.
    for (std::size_t k = 0; k + 1 < s.words.size(); k += 2) {
      h.add(s.words[k]);
      h.add(s.words[k + 1]);
      const float x = walk::word_float(s.words[k]), y = walk::word_float(s.words[k + 1]);
      if (std::isfinite(x) && std::isfinite(y)) point(x, y);
    }
  }
  void point(double x, double y) {
    out.local.x0 = std::min(out.local.x0, x);
    out.local.y0 = std::min(out.local.y0, y);
    out.local.x1 = std::max(out.local.x1, x);
    out.local.y1 = std::max(out.local.y1, y);
  }
};

// Keys each draw the walk visits, and the rows it can touch.
// Whether a path is filled, or stroked with its style's reach past it.
enum class Outline : std::uint8_t { Fill, Stroke };

// The visitor that the walk calls back for each draw. Every visit pushes exactly one item, even
// for a draw that shows nothing, because the decoder later looks items up by the walk's draw
// index.
class Scanner {
 public:
  Scanner(const Encoding& enc, const FontBox& font_box) : enc_(enc), font_box_(font_box) {}

  std::vector<Item> run() {
    items_.reserve(enc_.draw_tags.size());
    walk::Walk(enc_).run(*this);
    // Moves the items out, so a scanner serves for one run.
    return std::move(items_);
  }

  void brush(walk::Walk& w, DrawTag tag) {
    const PathScan path = read_path(w);
    KeyHasher h;
    h.add(path.hash);
    hash_brush(w, tag, h);
    // The stroke flag lives in the same style word the decoder tests, so both agree on whether the
    // line width adds to the rows.
    const Outline outline =
        (w.style().flags_and_miter & Style::STROKE) != 0 ? Outline::Stroke : Outline::Fill;
    push_item(h.h, path_rows(path, w.style(), outline));
  }

  void blur(walk::Walk& w) {
    const PathScan path = read_path(w);
    KeyHasher h;
    h.add(path.hash);
    h.add(static_cast<std::uint64_t>(DrawTag::BlurRect));
    for (std::size_t k = 0; k < draw_data_words(DrawTag::BlurRect); ++k) h.add(w.word(k));
    // Words 4 to 7 are the rectangle and word 9 the deviation. The rows come from these and not
    // from the path, of which only the transform matters here.
    const geometry::Rect rect{w.fword(4), w.fword(5), w.fword(6), w.fword(7)};
    const double pad = 3.0 * w.fword(9);
    Rows rows;
    // A deviation of 4 gives a pad of 12 and a reach of 13 units; a NaN or infinite one leaves the
    // rows empty.
    if (path.drawn && std::isfinite(pad) && !rect.is_empty()) {
      // The blurred mask spans the rectangle and three deviations past it.
      const double reach = std::max(pad, 0.0) + 1.0;
      rows = device_rows(path.xf, rect.inflated(reach, reach));
    }
    push_item(h.h, rows);
  }

  void begin_clip(walk::Walk& w, walk::Grouping grouping) {
    const PathScan path = read_path(w);
    KeyHasher h;
    h.add(path.hash);
    h.add(static_cast<std::uint64_t>(DrawTag::BeginClip));
    for (std::size_t k = 0; k < draw_data_words(DrawTag::BeginClip); ++k) h.add(w.word(k));
    // The same clip drawn as an isolated group and as a plain one must not share a key.
    h.add(grouping == walk::Grouping::Isolated ? 1 : 2);
    // A layer reaches every pixel inside its clip (a blend or composition may change what
    // its content leaves clear); a clip that cannot be built clips everything away.
    const Rows rows = path_rows(path, w.style(), Outline::Fill).within(clip_rows());
    // Pushed before the frame is opened, so the layer's own item is keyed and cut by the layers
    // outside it. The frame below then reads the key back from this item.
    push_item(h.h, rows);
    // Folds this layer into the chain that every item inside it is keyed with, so a change to a
    // clip, blend or alpha changes the keys of its whole content.
    KeyHasher c;
    c.add(chain());
    c.add(h.h);
    clips_.push_back({c.h, items_.back().key, rows});
  }

  void end_clip(walk::Walk&) {
    // Needs an open frame. It is popped before the item is pushed, so the end item is chained to
    // the outer layers; begin_key ties it to its own layer, and both items cover the same rows.
    const ClipFrame frame = clips_.back();
    clips_.pop_back();
    KeyHasher h;
    h.add(frame.begin_key);
    h.add(static_cast<std::uint64_t>(DrawTag::EndClip));
    push_item(h.h, frame.rows);
  }

  void glyph_run(walk::Walk& w, std::uint32_t index, DrawTag brush_tag) {
    const auto& res = enc_.resources;
    KeyHasher h;
    h.add(static_cast<std::uint64_t>(DrawTag::GlyphRun));
    hash_brush(w, brush_tag, h);
    // An index past the records still yields an item, with empty rows, to keep the numbering in
    // step with the walk.
    if (index >= res.glyph_runs.size()) {
      push_item(h.h, {});
      return;
    }
    const GlyphRunRecord& run = res.glyph_runs[index];
    h.add(run.font.data.id());
    h.add(run.font.index);
    h.add_transform(run.transform);
    h.add(run.has_glyph_transform);
    if (run.has_glyph_transform) h.add_transform(run.glyph_transform);
    h.add_float(run.font_size);
    h.add(run.hint);
    h.add_style(run.style);
    for (float d : run.dash_pattern) h.add_float(d);
    h.add_float(run.dash_offset);
    // Clamps the range to the glyph array and its end to at least its beginning: 5 to 3 becomes
    // the empty range 5 to 5. The decoder clamps in the same way.
    const auto gb = std::min<std::size_t>(run.glyphs_begin, res.glyphs.size());
    const auto ge = std::min<std::size_t>(std::max<std::size_t>(run.glyphs_end, gb), res.glyphs.size());
    const auto cb = std::min<std::size_t>(run.coords_begin, res.normalized_coords.size());
    const auto ce =
        std::min<std::size_t>(std::max<std::size_t>(run.coords_end, cb), res.normalized_coords.size());
    for (std::size_t k = cb; k < ce; ++k) h.add(static_cast<std::uint16_t>(res.normalized_coords[k]));
    geometry::Rect local{NONE_LO, NONE_LO, NONE_HI, NONE_HI};
    // Must build the same font matrix as Decoder::draw_glyph_run, size first and then the glyph
    // transform, with a singular glyph transform ignored. Otherwise the rows would not cover what
    // is drawn.
    geometry::Affine fm = geometry::Affine::scale(run.font_size);
    if (run.has_glyph_transform) {
      const auto g = run.glyph_transform.to_affine();
      if (walk::invertible(g)) fm = g * fm;
    }
    const std::array<float, 4> em = font_box_(run.font);
    // Each glyph is given the box of the whole font, which is wider than needed but spares loading
    // glyph outlines during the scan.
    geometry::Rect glyph_box = fm.transform_rect_bbox({em[0], em[1], em[2], em[3]});
    if ((run.style.flags_and_miter & Style::STROKE) != 0) {
      // Added after the font matrix, because the stroke width is in the run's units and not in
      // ems.
      const double reach = stroke_reach(run.style);
      glyph_box = glyph_box.inflated(reach, reach);
    }
    for (std::size_t k = gb; k < ge; ++k) {
      const Glyph& g = res.glyphs[k];
      h.add(g.id);
      h.add_float(g.x);
      h.add_float(g.y);
      // Such a glyph changes the key but adds no rows; the decoder leaves it out as well.
      if (!std::isfinite(g.x) || !std::isfinite(g.y)) continue;
      local.x0 = std::min(local.x0, g.x + glyph_box.x0);
      local.y0 = std::min(local.y0, g.y + glyph_box.y0);
      local.x1 = std::max(local.x1, g.x + glyph_box.x1);
      local.y1 = std::max(local.y1, g.y + glyph_box.y1);
    }
    const auto xf = run.transform.to_affine();
    Rows rows;
    // These are the decoder's own conditions for drawing a run, plus a box that is still inverted
    // when no glyph had a finite position.
    if (local.x0 <= local.x1 && walk::invertible(xf) && run.font_size > 0.0f && std::isfinite(run.font_size))
      rows = device_rows(xf, local);
    push_item(h.h, rows);
  }

 private:
  std::uint64_t chain() const { return clips_.empty() ? 0x51ed270b2a3c4d5eull : clips_.back().chain; }
  Rows clip_rows() const {
    // Outside every layer the limits are the whole float range, so the intersection leaves a
    // draw's rows as they are.
    return clips_.empty() ? Rows{-std::numeric_limits<float>::max(), std::numeric_limits<float>::max()}
                          : clips_.back().rows;
  }

  // The final key joins the draw's content with its layer chain, so an identical draw moved into
  // another layer counts as changed.
  void push_item(std::uint64_t own, Rows rows) {
    KeyHasher k;
    k.add(own);
    k.add(chain());
    rows = rows.within(clip_rows());
    items_.push_back({k.h, rows.y0, rows.y1});
  }

  static PathScan read_path(walk::Walk& w) {
    PathKeyer keyer;
    const walk::PathRead read = w.path(keyer);
    if (read.ended) keyer.h.add_style(w.style());
    keyer.out.hash = keyer.h.h;
    keyer.out.drawn = read.drawable;
    return keyer.out;
  }

  static Rows path_rows(const PathScan& p, const Style& style, Outline outline) {
    // A path that cannot be drawn or has no finite point returns the default, empty rows.
    if (!p.drawn || p.local.x0 > p.local.x1) return {};
    const double reach = outline == Outline::Stroke ? stroke_reach(style) : 0.0;
    return device_rows(p.xf, p.local.inflated(reach, reach));
  }

  // Hashes the draw's brush words (patch contents, not their indices, so that a draw
  // added before it does not change its key).
  void hash_brush(const walk::Walk& w, DrawTag tag, KeyHasher& h) const {
    const std::size_t n = draw_data_words(tag);
    h.add(static_cast<std::uint64_t>(tag));
    const bool patched = tag != DrawTag::Color;
    for (std::size_t k = patched ? 1 : 0; k < n; ++k) h.add(w.word(k));
    if (patched) hash_patch(w.word(0), h);
  }

  void hash_patch(std::uint32_t index, KeyHasher& h) const {
    const auto& res = enc_.resources;
    // A marker stands in for the contents when the index is past the patches.
    if (index >= res.patches.size()) {
      h.add(0xdead);
      return;
    }
    const Patch& p = res.patches[index];
    if (const auto* ramp = std::get_if<RampPatch>(&p)) {
      h.add(static_cast<std::uint64_t>(ramp->extend));
      // The end is clamped first and the beginning to that end, so a reversed range hashes no
      // stops.
      const auto end = std::min<std::size_t>(ramp->stops_end, res.color_stops.size());
      for (std::size_t k = std::min<std::size_t>(ramp->stops_begin, end); k < end; ++k) {
        const ColorStop& s = res.color_stops[k];
        h.add_float(s.offset);
        h.add_float(s.color.r);
        h.add_float(s.color.g);
        h.add_float(s.color.b);
        h.add_float(s.color.a);
      }
    } else if (const auto* img = std::get_if<ImagePatch>(&p)) {
      // The pixels are represented by the blob's id and size alone, which is why
      // Rasterizer::invalidate_image drops the kept raster.
      h.add(img->image.data.id());
      h.add(img->image.data.size());
      h.add(static_cast<std::uint64_t>(img->image.format) << 8 |
            static_cast<std::uint64_t>(img->image.alpha_type));
      h.add(std::uint64_t{img->image.width} << 32 | img->image.height);
    } else {
      h.add(0x6c);
    }
  }

  const Encoding& enc_;
  const FontBox& font_box_;
  std::vector<Item> items_;
  std::vector<ClipFrame> clips_;
};

// Marks the items of `a` and `b` that no in-order matching pairs up (Myers' O(ND) diff);
// false when more than `max_edits` are needed.
bool mark_unmatched(const Item* a, int n, const Item* b, int m, int max_edits, std::vector<bool>& a_out,
                    std::vector<bool>& b_out) {
  // Everything starts as unmatched; walking back along the found path clears the pairs. For keys A
  // B C against A C one edit is enough, and only B stays marked.
  a_out.assign(static_cast<std::size_t>(n), true);
  b_out.assign(static_cast<std::size_t>(m), true);
  // n + m edits always suffice, by dropping all of a and adding all of b, so a smaller max_edits
  // is the only cause of failure.
  const int limit = std::min(n + m, max_edits);
  // Diagonals run from -limit to limit and look at a neighbour on either side. With a limit of 2
  // the offset is 3, and diagonals -3 to 3 fall on the 7 slots 0 to 6.
  const int offset = limit + 1;
  std::vector<int> v(static_cast<std::size_t>(2 * limit + 3), 0);
  std::vector<std::vector<int>> trace;
  int found = -1;
  for (int d = 0; d <= limit && found < 0; ++d) {
    for (int k = -d; k <= d; k += 2) {
      // v holds the furthest x reached on each diagonal k = x - y. Coming from k + 1 consumes an
      // item of b, coming from k - 1 one of a; the neighbour that got further wins.
      int x = (k == -d || (k != d && v[k - 1 + offset] < v[k + 1 + offset])) ? v[k + 1 + offset]
                                                                             : v[k - 1 + offset] + 1;
      int y = x - k;
      while (x < n && y < m && a[x].key == b[y].key) ++x, ++y;
      v[k + offset] = x;
      if (x >= n && y >= m) {
        found = d;
        break;
      }
    }
    // Keeps a copy per step for the way back. At a limit of 512 that is at most 513 copies of 1027
    // ints, about 2 MB.
    trace.push_back(v);
  }
  if (found < 0) return false;
  int x = n, y = m;
  for (int d = found; d > 0; --d) {
    const std::vector<int>& prev = trace[static_cast<std::size_t>(d - 1)];
    const int k = x - y;
    // Repeats the forward choice on the state before step d, which is what makes the walk back
    // retrace the same path.
    const int prev_k = (k == -d || (k != d && prev[k - 1 + offset] < prev[k + 1 + offset])) ? k + 1 : k - 1;
    const int prev_x = prev[prev_k + offset];
    const int prev_y = prev_x - prev_k;
    // Undoes the run of equal keys that followed the edit; these are the matched pairs. The edit
    // itself then leaves its item marked.
    while (x > prev_x && y > prev_y) {
      --x, --y;
      a_out[x] = false;
      b_out[y] = false;
    }
    x = prev_x;
    y = prev_y;
  }
  // What is left is the run of equal keys before the first edit.
  while (x > 0 && y > 0) {
    --x, --y;
    a_out[x] = false;
    b_out[y] = false;
  }
  return true;
}

}  // namespace

bool touches(const Item& item, const std::vector<Band>& bands) {
  // Written as a negation so that NaN rows also count as empty.
  if (!(item.y0 < item.y1)) return false;
  // Widens as bands() does. Rows 10.2 to 11.7 become 8 to 14, which meets a band starting at 13
  // but not one starting at 14, since both ranges exclude their end.
  const double y0 = std::floor(static_cast<double>(item.y0)) - MARGIN_ROWS;
  const double y1 = std::ceil(static_cast<double>(item.y1)) + MARGIN_ROWS;
  for (const Band& b : bands)
    if (y0 < b.y1 && y1 > b.y0) return true;
  return false;
}

std::vector<Item> scan(const Encoding& enc, const FontBox& font_box) {
  return Scanner(enc, font_box).run();
}

std::optional<std::vector<Band>> bands(const std::vector<Item>& before, const std::vector<Item>& now,
                                       std::uint32_t height) {
  // Past this many changed draws the diff costs more than it saves.
  constexpr int MAX_EDITS = 512;
  // Bands closer than this are drawn as one.
  constexpr std::uint32_t JOIN_GAP = 16;

  // Equal draws at both ends are skipped first, so the diff and its edit limit see only the
  // changed middle.
  std::size_t head = 0;
  while (head < before.size() && head < now.size() && before[head].key == now[head].key) ++head;
  std::size_t tail = 0;
  // The tail stops where the head ended, so no item is counted twice: A A against A gives a head
  // of 1, a tail of 0 and one item to diff.
  while (tail < before.size() - head && tail < now.size() - head &&
         before[before.size() - 1 - tail].key == now[now.size() - 1 - tail].key)
    ++tail;
  const int n = static_cast<int>(before.size() - head - tail);
  const int m = static_cast<int>(now.size() - head - tail);
  std::vector<bool> gone, fresh;
  if (!mark_unmatched(before.data() + head, n, now.data() + head, m, MAX_EDITS, gone, fresh))
    return std::nullopt;

  std::vector<Band> out;
  auto add = [&](const Item& it) {
    if (!(it.y0 < it.y1)) return;
    // Clamped while still a double, because converting a negative or too large value to an
    // unsigned integer is undefined. Rows -5.5 to 3.2 become the band from 0 to 6.
    const double lo = std::clamp(std::floor(static_cast<double>(it.y0)) - MARGIN_ROWS, 0.0, double(height));
    const double hi = std::clamp(std::ceil(static_cast<double>(it.y1)) + MARGIN_ROWS, 0.0, double(height));
    if (hi > lo) out.push_back({static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi)});
  };
  // A vanished draw damages the rows it used to cover and a new one the rows it now covers; a
  // moved draw does both.
  for (int i = 0; i < n; ++i)
    if (gone[static_cast<std::size_t>(i)]) add(before[head + static_cast<std::size_t>(i)]);
  for (int i = 0; i < m; ++i)
    if (fresh[static_cast<std::size_t>(i)]) add(now[head + static_cast<std::size_t>(i)]);
  // Joining looks only at the last band, so the bands must come in order of their first row.
  std::sort(out.begin(), out.end(), [](const Band& l, const Band& r) { return l.y0 < r.y0; });
  std::vector<Band> joined;
  std::uint64_t rows = 0;
  for (const Band& b : out) {
    // A band ending at row 10 takes in one that starts at 26, but one that starts at 27 stays
    // separate.
    if (!joined.empty() && b.y0 <= joined.back().y1 + JOIN_GAP) {
      joined.back().y1 = std::max(joined.back().y1, b.y1);
    } else {
      joined.push_back(b);
    }
  }
  for (const Band& b : joined) rows += b.y1 - b.y0;
  // Most of the window changed: one full pass is cheaper than clipping.
  if (rows * 4 > std::uint64_t{height} * 3) return std::nullopt;
  // An empty list means that nothing changed, which is not the same as nullopt.
  return joined;
}

}  // namespace scene::damage

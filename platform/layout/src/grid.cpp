// CSS grid layout.
//
//   1. explicit tracks from the templates (with repeat and auto-fill/auto-fit)
//   2. item placement: definite lines and spans, then auto-placement (sparse or dense)
//   3. the track sizing algorithm, columns then rows:
//      initialise, intrinsic sizes by span, maximise, flexible tracks, stretch auto tracks
//   4. content alignment of the tracks, self alignment of every item, final layout
//   5. absolutely positioned children against their grid area or the padding box

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "engine.hpp"

namespace layout::detail {
namespace {

// Placements and repetitions beyond this are cut: a grid never gets more tracks per axis.
constexpr int MAX_TRACKS = 10000;

// The values index the two-element arrays kept for both axes, so `1 - axis` names the other axis
// and the numbers must stay 0 and 1.
enum Axis { COLUMNS = 0, ROWS = 1 };

// `sizing` and `collapsed` are set once by build_tracks(). `base` and `growth` are reset at the
// start of every size_tracks() run, and `offset` is filled by position_tracks() from the final
// bases. After sizing, `base` is the track's actual size.
struct Track {
  TrackSize sizing;
  float base = 0;
  float growth = 0;  // INF while unset
  bool growable = false;  // "infinitely growable" for the next distribution step
  bool collapsed = false;  // an empty auto-fit track
  float offset = 0;        // start of the track from the content box's edge

  // Decided by the maximum alone, so minmax(100px, 1fr) is flexible and still has a fixed minimum
  // that becomes its starting base.
  bool flexible() const { return sizing.max.kind == MaxTrackSizing::Kind::Fraction; }
  bool intrinsic_min() const {
    using K = MinTrackSizing::Kind;
    return sizing.min.kind == K::MinContent || sizing.min.kind == K::MaxContent || sizing.min.kind == K::Auto;
  }
  bool intrinsic_max() const {
    using K = MaxTrackSizing::Kind;
    const K k = sizing.max.kind;
    return k == K::MinContent || k == K::MaxContent || k == K::Auto || k == K::FitContentLength ||
           k == K::FitContentPercent;
  }
  bool max_content_max() const {
    using K = MaxTrackSizing::Kind;
    const K k = sizing.max.kind;
    return k == K::MaxContent || k == K::Auto || k == K::FitContentLength || k == K::FitContentPercent;
  }
  // An unset growth limit counts as the base size. This keeps the sums in distribute() finite and
  // matches the way that function turns an unset limit into `base` plus the planned increase.
  float size_for_sum() const { return growth == INF ? base : growth; }
};

// A half-open range: start 1 with count 2 covers 1 and 2, and end() is 3. `definite` is a
// placement flag that place_items() has set on both axes of every item by the time it returns.
struct Span {
  int start = 0;  // track index once the implicit grid is known; a line index before
  int count = 1;
  bool definite = false;
  int end() const { return start + count; }
};

// One in-flow child, filled in stages: node and style first, then the spans, then `box` before the
// final column sizing, and the area once the tracks have offsets. `box` is resolved without a
// percentage base and serves stretches(), which reads its auto margins.
struct GItem {
  std::uint32_t node = NONE;
  const Style* st = nullptr;
  Span span[2];
  Box box;
  bool crosses_flex[2] = {false, false};
  // Cached contributions per axis: min-content, max-content, minimum.
  bool have[2] = {false, false};
  // These are outer sizes with margins included, valid for one size_tracks() run on the axis. That
  // run clears `have` first, because row values depend on the column sizes reached before it.
  float minc[2] = {0, 0}, maxc[2] = {0, 0}, minimum[2] = {0, 0};
  Point<float> area_pos;
  Size<float> area;
};

// MINIMUM is the smallest size the item insists on. LIMITED_MIN_CONTENT is the min-content size
// capped by the fixed maxima of the spanned tracks, though not below MINIMUM.
struct Contrib {
  enum Kind { MIN_CONTENT, MAX_CONTENT, MINIMUM, LIMITED_MIN_CONTENT };
};

// The lines an absolutely positioned child's placement names along one axis, as
// track indices of the grid (the explicit grid's first line moved by `leading`):
// two lines in order (equal lines span one track), a line and a span from it, or
// none where the placement is auto (the padding edge). A span alone names nothing.
struct AbsLines {
  std::optional<int> start, end;
};
AbsLines abs_lines(Line<GridPlacement> p, int explicit_tracks, int leading) {
  using K = GridPlacement::Kind;
  // A line with value 0 counts as no line at all, so it falls through to the auto case.
  auto is_line = [](GridPlacement g) { return g.kind == K::Line && g.value != 0; };
  auto line = [&](std::int16_t v) {
    // Positive lines count from 1 at the explicit start, negative ones from the explicit end. With
    // 3 explicit tracks, 1 gives 0, -1 gives 3 and -4 gives 0; two leading implicit tracks then
    // add 2 to each. The upper bound is doubled because `leading` alone can reach MAX_TRACKS.
    return std::clamp((v > 0 ? v - 1 : explicit_tracks + 1 + v) + leading, -MAX_TRACKS, 2 * MAX_TRACKS);
  };
  auto span = [](GridPlacement g) { return std::clamp(static_cast<int>(g.value), 1, MAX_TRACKS); };
  AbsLines out;
  if (is_line(p.start) && is_line(p.end)) {
    int a = line(p.start.value), b = line(p.end.value);
    // Lines in reverse order name the same area, so 5 / 2 is read as 2 / 5.
    if (a > b) std::swap(a, b);
    if (a == b) b = a + 1;
    return {a, b};
  }
  if (is_line(p.start)) {
    out.start = line(p.start.value);
    // Start index 2 with a span of 3 gives end 5. Without a span the end stays empty and the
    // caller keeps the padding edge on that side.
    if (p.end.kind == K::Span) out.end = *out.start + span(p.end);
  } else if (is_line(p.end)) {
    out.end = line(p.end.value);
    if (p.start.kind == K::Span) out.start = *out.end - span(p.start);
  }
  return out;
}

// Holds the state of one grid computation while run() drives the steps. Their order matters:
// explicit counts before placement, placement before the tracks are built, both axes built before
// columns are sized, and columns finished before rows, since an item's height depends on the width
// of its area. The engine, style and input are held by reference and must outlive the object.
struct Grid {
  Grid(Engine& engine, std::uint32_t node, const Input& input)
      : e(engine), n(node), st(engine.styles[node]), in(input) {}

  Engine& e;
  std::uint32_t n;
  const Style& st;
  const Input& in;
  Box box;
  Sizes own;
  // The content box size, insets excluded. An axis with no given size stays empty until run()
  // derives it from the tracks.
  Size<OptF> inner;
  // For repeat(auto-fill): only the container's own definite size counts.
  Size<OptF> repeat_room;
  float gap[2] = {0, 0};
  // size_tracks() collects pointers into this vector for its groups, so nothing may be added or
  // removed while an axis is being sized.
  std::vector<GItem> items;
  std::vector<Track> tracks[2];
  int explicit_count[2] = {0, 0};
  // How many implicit tracks come before the explicit grid. Adding it to an explicit line index
  // gives an index into `tracks`, as the auto-fit and absolute placement code does.
  int leading_implicit[2] = {0, 0};
  // The space the current size_tracks() run was given, kept here so that distribute() can resolve
  // fit-content limits.
  AvailableSpace sizing_avail[2];

  // ---- 1. explicit tracks ----

  std::vector<TrackSize> expand(const std::vector<GridTemplateEntry>& tpl, OptF room, float g, int axis,
                                int& auto_repeat_begin, int& auto_repeat_len, bool& auto_fit) {
    // Works in two passes: the first sums everything outside the automatic repetitions, because
    // their count depends on the room that is left; the second writes out the tracks. The out
    // parameters describe the automatic repetition by its position in the explicit list, with a
    // begin of -1 when there is none.
    std::vector<TrackSize> out;
    auto_repeat_begin = -1;
    auto_repeat_len = 0;
    auto_fit = false;
    // Fixed size of a track for counting auto repetitions.
    auto fixed = [&](const TrackSize& t) -> OptF {
      auto from_max = [&]() -> OptF {
        if (t.max.kind == MaxTrackSizing::Kind::Length) return t.max.value;
        if (t.max.kind == MaxTrackSizing::Kind::Percent && room) return t.max.value * *room;
        return std::nullopt;
      };
      auto from_min = [&]() -> OptF {
        if (t.min.kind == MinTrackSizing::Kind::Length) return t.min.value;
        if (t.min.kind == MinTrackSizing::Kind::Percent && room) return t.min.value * *room;
        return std::nullopt;
      };
      // The maximum is preferred, the minimum is the fallback, and the result is not below a fixed
      // minimum: minmax(100px, 1fr) counts as 100 and minmax(100px, 50px) also as 100. A track
      // with neither side fixed yields nothing.
      OptF v = from_max();
      if (!v) v = from_min();
      if (v) {
        if (OptF m = from_min()) v = std::max(*v, *m);
      }
      return v;
    };
    float other = 0;
    int other_count = 0;
    for (const auto& entry : tpl) {
      if (const auto* t = std::get_if<TrackSize>(&entry)) {
        // A track without a fixed size adds nothing here, but it still counts towards the gaps.
        other += fixed(*t).value_or(0.0f);
        ++other_count;
      } else {
        const auto& r = std::get<TrackRepeat>(entry);
        if (r.kind == TrackRepeat::Kind::Count) {
          for (const auto& t : r.tracks) other += fixed(t).value_or(0.0f) * r.count;
          other_count += static_cast<int>(r.tracks.size()) * r.count;
        }
      }
    }
    for (const auto& entry : tpl) {
      if (const auto* t = std::get_if<TrackSize>(&entry)) {
        out.push_back(*t);
      } else {
        const auto& r = std::get<TrackRepeat>(entry);
        if (r.tracks.empty()) continue;
        int count = r.count;
        if (r.kind != TrackRepeat::Kind::Count) {
          // One repetition is the result whenever the count can't be worked out: no limit, a track
          // with no fixed size, or a repetition of zero size.
          count = 1;
          OptF limit = room;
          if (!limit) {
            // Without a definite size the container's maximum size bounds the repetitions. The
            // insets come off because the tracks live in the content box.
            if (const OptF mx = axis == COLUMNS ? own.max.width : own.max.height) {
              limit = std::max(0.0f, *mx - (axis == COLUMNS ? box.inset_w() : box.inset_h()));
            }
          }
          float each = 0;
          bool all_fixed = true;
          for (const auto& t : r.tracks) {
            const OptF f = fixed(t);
            if (!f) all_fixed = false;
            each += f.value_or(0.0f);
          }
          each += g * static_cast<float>(r.tracks.size());
          if (limit && all_fixed && each > 0) {
            // Every repetition carries one gap per track, and the one surplus gap is given back by
            // `free + g`. With a limit of 500, a gap of 20 and a fixed 100 track beside
            // repeat(auto-fill, 100px), free is 500 - 100 - 20 = 380 and (380 + 20) / 120 rounds
            // down to 3. The four tracks and three gaps then take 460.
            const float free = *limit - other - g * static_cast<float>(other_count);
            count = std::max(1, static_cast<int>(std::floor((free + g) / each)));
          }
          // The position is taken before the repeated tracks are appended, so it points at the
          // first of them.
          auto_repeat_begin = static_cast<int>(out.size());
          auto_repeat_len = static_cast<int>(r.tracks.size()) * count;
          auto_fit = r.kind == TrackRepeat::Kind::AutoFit;
        }
        for (int i = 0; i < count && static_cast<int>(out.size()) < MAX_TRACKS; ++i) {
          for (const auto& t : r.tracks) out.push_back(t);
        }
      }
      if (static_cast<int>(out.size()) >= MAX_TRACKS) {
        // The loop above checks the limit between whole repetitions, so the last one may overshoot
        // and is trimmed here. `auto_repeat_len` is not trimmed with it, which is why
        // build_tracks() tests the index of each auto-fit track against the track list.
        out.resize(MAX_TRACKS);
        break;
      }
    }
    return out;
  }

  // ---- 2. placement ----

  // One axis of an item's placement: a definite start line (0-based, may be
  // negative for implicit tracks before the explicit grid) or auto, and a span.
  Span resolve_placement(Line<GridPlacement> p, int explicit_tracks) const {
    // After this step a line value is not 0 and a span is at least 1, so the cases below need no
    // special handling for either.
    auto normalise = [](GridPlacement g) {
      if (g.kind == GridPlacement::Kind::Line && g.value == 0) return GridPlacement::automatic();
      if (g.kind == GridPlacement::Kind::Span && g.value <= 0) return GridPlacement::span(1);
      return g;
    };
    const GridPlacement s = normalise(p.start);
    const GridPlacement en = normalise(p.end);
    auto line = [&](std::int16_t v) {
      const int l = v > 0 ? v - 1 : explicit_tracks + 1 + v;
      return std::clamp(l, -MAX_TRACKS, MAX_TRACKS);
    };
    auto span_of = [](GridPlacement g) { return std::clamp(static_cast<int>(g.value), 1, MAX_TRACKS); };
    using K = GridPlacement::Kind;
    if (s.kind == K::Line && en.kind == K::Line) {
      int a = line(s.value), b = line(en.value);
      if (a > b) std::swap(a, b);
      // Two equal lines would enclose nothing, so the item takes the one track after that line.
      if (a == b) b = a + 1;
      return {a, b - a, true};
    }
    if (s.kind == K::Line) return {line(s.value), en.kind == K::Span ? span_of(en) : 1, true};
    if (en.kind == K::Line) {
      const int span = s.kind == K::Span ? span_of(s) : 1;
      return {line(en.value) - span, span, true};
    }
    const int span = s.kind == K::Span ? span_of(s) : (en.kind == K::Span ? span_of(en) : 1);
    // The start of 0 is a placeholder. `definite` is false, so place_items() searches for the real
    // position.
    return {0, span, false};
  }

  // The cells items hold: for each minor line, the runs of major lines taken, merged
  // and in order, so that a search jumps past a run instead of stepping through it.
  struct Occupancy {
    int minor_min = 0;  // the lowest minor line taken, 0 at least
    int base = 0;       // the minor line of `lines[0]`
    std::vector<std::vector<std::pair<int, int>>> lines;

    // The first minor line of the area with a taken cell in it, and where that
    // line's run of taken cells ends: no area holding that cell fits before it.
    struct Conflict {
      int minor = 0;
      int major_end = 0;
    };
    // Within a line the runs are sorted and disjoint, so a binary search finds the first run
    // ending after `major`, and the area is blocked if that run starts before the area ends. With
    // runs 0-2 and 5-7, a span of 3 from 2 fits, since 5 is not below 2 + 3. Positions that fail
    // here can be skipped using the returned line and run end.
    std::optional<Conflict> conflict(int major, int minor, int major_span, int minor_span) const {
      for (int b = minor; b < minor + minor_span; ++b) {
        const int k = b - base;
        // Minor lines outside the stored range hold no items, so they cannot conflict.
        if (k < 0 || k >= static_cast<int>(lines.size())) continue;
        const auto& runs = lines[static_cast<std::size_t>(k)];
        const auto it = std::upper_bound(runs.begin(), runs.end(), major,
                                         [](int m, const std::pair<int, int>& r) { return m < r.second; });
        if (it != runs.end() && it->first < major + major_span) return Conflict{b, it->second};
      }
      return std::nullopt;
    }
    void mark(int major, int minor, int major_span, int minor_span) {
      if (major_span <= 0 || minor_span <= 0) return;
      if (lines.empty()) base = minor;
      // Items placed before the first stored line need empty lines in front, and `base` moves with
      // them so that the existing lines keep their numbers.
      if (minor < base) {
        lines.insert(lines.begin(), static_cast<std::size_t>(base - minor), {});
        base = minor;
      }
      const auto needed = static_cast<std::size_t>(minor + minor_span - base);
      if (lines.size() < needed) lines.resize(needed);
      minor_min = std::min(minor_min, minor);
      for (int b = minor; b < minor + minor_span; ++b) {
        auto& runs = lines[static_cast<std::size_t>(b - base)];
        int lo = major, hi = major + major_span;
        // The runs that touch [lo, hi) are merged into it.
        auto first = std::lower_bound(runs.begin(), runs.end(), lo,
                                      [](const std::pair<int, int>& r, int m) { return r.second < m; });
        auto last = first;
        // Touching runs are joined as well as overlapping ones, hence `<=`. With runs 0-2 and 3-5,
        // marking 2-3 leaves the single run 0-5. This keeps the list sorted and disjoint for the
        // binary searches and makes each jump past taken cells as long as possible.
        while (last != runs.end() && last->first <= hi) {
          lo = std::min(lo, last->first);
          hi = std::max(hi, last->second);
          ++last;
        }
        first = runs.erase(first, last);
        runs.insert(first, {lo, hi});
      }
    }
  };

  // Gives every item a start on both axes, going from the most constrained items to the least. The
  // results are still line numbers and can be negative; build_tracks() turns them into track
  // indices. `explicit_count` must be set first, because negative lines are counted from the
  // explicit end.
  void place_items() {
    const bool column_flow = st.grid_auto_flow == GridAutoFlow::Column || st.grid_auto_flow == GridAutoFlow::ColumnDense;
    const bool dense = st.grid_auto_flow == GridAutoFlow::RowDense || st.grid_auto_flow == GridAutoFlow::ColumnDense;
    // The major axis is the one the grid grows along during auto-placement: rows for row flow,
    // columns for column flow. The minor axis gets a fixed extent in step 3.
    const int major = column_flow ? COLUMNS : ROWS;
    const int minor = 1 - major;
    for (GItem& it : items) {
      it.span[COLUMNS] = resolve_placement(it.st->grid_column, explicit_count[COLUMNS]);
      it.span[ROWS] = resolve_placement(it.st->grid_row, explicit_count[ROWS]);
    }
    Occupancy occ;
    // Marking the cells and setting both flags go together: later steps avoid the cells and skip
    // the item, and step 3 counts it as placed.
    auto place = [&](GItem& it) {
      occ.mark(it.span[major].start, it.span[minor].start, it.span[major].count, it.span[minor].count);
      it.span[major].definite = it.span[minor].definite = true;
    };
    // Step 1: both axes definite.
    for (GItem& it : items) {
      // No conflict test is made, so items with explicit positions on both axes may overlap.
      if (it.span[major].definite && it.span[minor].definite) place(it);
    }
    // Step 2: locked to a major line, auto along the minor axis.
    std::vector<std::pair<int, int>> cursor_per_major;  // (major line, next minor line) for sparse packing
    for (GItem& it : items) {
      if (!it.span[major].definite || it.span[minor].definite) continue;
      // The search begins at the lowest minor line in use, which may lie before the explicit grid.
      int start = std::min(0, occ.minor_min);
      if (!dense) {
        for (const auto& [m, next] : cursor_per_major) {
          // Sparse packing does not go back to holes before the previous item locked to the same
          // major line. Dense packing starts from the beginning for each item.
          if (m == it.span[major].start) start = std::max(start, next);
        }
      }
      while (const auto k = occ.conflict(it.span[major].start, start, it.span[major].count, it.span[minor].count)) {
        // Every start up to the blocked line would still include that line, so the next candidate
        // is the one after it. The minor axis has no end yet in this step, so the search finds
        // free space sooner or later.
        start = k->minor + 1;
      }
      it.span[minor].start = start;
      place(it);
      if (!dense) cursor_per_major.emplace_back(it.span[major].start, start + it.span[minor].count);
    }
    // Step 3: the minor extent of the implicit grid.
    int minor_min = 0;
    // The explicit tracks count even when they are empty, so auto-placed items can use them.
    int minor_max = explicit_count[minor];
    int widest_auto = 1;
    for (const GItem& it : items) {
      if (it.span[minor].definite) {
        minor_min = std::min(minor_min, it.span[minor].start);
        minor_max = std::max(minor_max, it.span[minor].end());
      } else {
        widest_auto = std::max(widest_auto, it.span[minor].count);
      }
    }
    // The widest auto item must fit between the two bounds, otherwise the search in step 4 would
    // never end. With 2 explicit columns and an item spanning 3, the extent grows to 3.
    minor_max = std::max(minor_max, minor_min + widest_auto);
    int major_min = 0;
    // Items placed on negative major lines pull the starting point of the auto-placement cursor
    // back with them.
    for (const GItem& it : items) {
      if (it.span[major].definite) major_min = std::min(major_min, it.span[major].start);
    }
    // Step 4: everything else, with the auto-placement cursor.
    int cur_major = major_min, cur_minor = minor_min;
    for (GItem& it : items) {
      if (it.span[major].definite) continue;
      const int mspan = it.span[major].count;
      const int nspan = it.span[minor].count;
      if (it.span[minor].definite) {
        const int start = it.span[minor].start;
        if (dense) {
          cur_major = major_min;
        } else if (start < cur_minor) {
          // The fixed minor line lies behind the cursor, so sparse order requires moving on to the
          // next major line.
          ++cur_major;
        }
        cur_minor = start;
        while (const auto k = occ.conflict(cur_major, start, mspan, nspan)) cur_major = k->major_end;
        it.span[major].start = cur_major;
      } else {
        if (dense) {
          cur_major = major_min;
          cur_minor = minor_min;
        }
        for (;;) {
          // Every position of a row that was tried fails until the end of the run
          // that blocked it: when the whole row was tried, the next row that can
          // hold the item is the nearest such end.
          const bool whole_row = cur_minor == minor_min;
          int next_major = std::numeric_limits<int>::max();
          bool placed = false;
          // The cursor may already be at the far edge after the previous item. The loop body is
          // then skipped and the search moves on to the next major line.
          while (cur_minor + nspan <= minor_max) {
            const auto k = occ.conflict(cur_major, cur_minor, mspan, nspan);
            if (!k) {
              placed = true;
              break;
            }
            next_major = std::min(next_major, k->major_end);
            cur_minor = k->minor + 1;
          }
          if (placed) break;
          // The jump is valid only if the whole line was tried. When the search began in the
          // middle, the cells before the cursor were not looked at, so the next line has to be
          // tried from its beginning, one step further.
          cur_major = whole_row && next_major != std::numeric_limits<int>::max() ? next_major : cur_major + 1;
          cur_minor = minor_min;
        }
        it.span[major].start = cur_major;
        it.span[minor].start = cur_minor;
      }
      place(it);
      // The sparse cursor moves past the item just placed, while `cur_major` stays on that item's
      // first major line, so the next item can share the line.
      if (!dense) cur_minor = it.span[minor].start + nspan;
    }
  }

  // Turns line-based spans into track indices and builds the implicit tracks.
  void build_tracks(const std::vector<TrackSize>& explicit_tracks, int axis, int auto_begin, int auto_len,
                    bool auto_fit) {
    // The range covers the whole explicit grid plus whatever the items reach on either side, so an
    // empty grid with a template still gets its tracks.
    int lo = 0, hi = static_cast<int>(explicit_tracks.size());
    for (const GItem& it : items) {
      lo = std::min(lo, it.span[axis].start);
      hi = std::max(hi, it.span[axis].end());
    }
    lo = std::max(lo, -MAX_TRACKS);
    hi = std::min(hi, MAX_TRACKS);
    leading_implicit[axis] = -lo;
    const std::vector<TrackSize>& autos = axis == COLUMNS ? st.grid_auto_columns : st.grid_auto_rows;
    auto implicit = [&](int index_from_explicit_end, bool before) {
      if (autos.empty()) return TrackSize::automatic();
      const int len = static_cast<int>(autos.size());
      if (before) {
        // The last auto size goes to the track just before the explicit grid, and so on backwards.
        const int k = ((-index_from_explicit_end - 1) % len + len) % len;
        // With three auto sizes a, b, c, track -1 gets c, -2 gets b, -3 gets a and -4 gets c
        // again. The pattern thus runs on unbroken towards the explicit grid.
        return autos[static_cast<std::size_t>(len - 1 - k)];
      }
      return autos[static_cast<std::size_t>(index_from_explicit_end % len)];
    };
    auto& ts = tracks[axis];
    ts.clear();
    for (int line = lo; line < hi; ++line) {
      Track t;
      if (line < 0) {
        t.sizing = implicit(line, true);
      } else if (line < static_cast<int>(explicit_tracks.size())) {
        t.sizing = explicit_tracks[static_cast<std::size_t>(line)];
      } else {
        t.sizing = implicit(line - static_cast<int>(explicit_tracks.size()), false);
      }
      ts.push_back(t);
    }
    for (GItem& it : items) {
      // Subtracting the lowest line makes indices start at 0: with `lo` at -2, line -1 becomes
      // track 1. The clamps pull items back inside when the range was cut at MAX_TRACKS, so every
      // later loop over a span stays within the track list.
      it.span[axis].start = std::clamp(it.span[axis].start - lo, 0, static_cast<int>(ts.size()) - 1);
      it.span[axis].count = std::clamp(it.span[axis].count, 1, static_cast<int>(ts.size()) - it.span[axis].start);
    }
    // Empty auto-fit tracks stay in the list, so the indices of the items remain valid. They get
    // size 0, and gaps_within() and position_tracks() leave out their gaps.
    if (auto_fit && auto_begin >= 0) {
      for (int i = auto_begin; i < auto_begin + auto_len; ++i) {
        const int idx = i + leading_implicit[axis];
        bool used = false;
        for (const GItem& it : items) {
          if (idx >= it.span[axis].start && idx < it.span[axis].end()) used = true;
        }
        if (!used && idx >= 0 && idx < static_cast<int>(ts.size())) {
          ts[static_cast<std::size_t>(idx)].collapsed = true;
          ts[static_cast<std::size_t>(idx)].sizing = TrackSize::length(0);
        }
      }
    }
    // Needs the shifted spans from above. size_tracks() uses the flag to hold these items back
    // from the intrinsic steps and treat them with the flexible tracks.
    for (GItem& it : items) {
      it.crosses_flex[axis] = false;
      for (int i = it.span[axis].start; i < it.span[axis].end(); ++i) {
        if (ts[static_cast<std::size_t>(i)].flexible()) it.crosses_flex[axis] = true;
      }
    }
  }

  // ---- 3. track sizing ----

  // The gaps inside a span, skipping those around collapsed tracks.
  float gaps_within(int axis, int start, int count) const {
    // Three tracks with the middle one collapsed and a gap of 10 give 10, not 20. One visible
    // track, or none, has no gap.
    int visible = 0;
    for (int i = start; i < start + count; ++i) {
      if (!tracks[axis][static_cast<std::size_t>(i)].collapsed) ++visible;
    }
    return visible > 1 ? gap[axis] * static_cast<float>(visible - 1) : 0.0f;
  }
  float total_gaps(int axis) const { return gaps_within(axis, 0, static_cast<int>(tracks[axis].size())); }

  // Uses the current base sizes, so for columns the result is final only after they have been
  // sized. Extra space that content alignment puts between tracks is not included; run() measures
  // the real area from the offsets.
  float area_size(const GItem& it, int axis) const {
    float s = gaps_within(axis, it.span[axis].start, it.span[axis].count);
    for (int i = it.span[axis].start; i < it.span[axis].end(); ++i) s += tracks[axis][static_cast<std::size_t>(i)].base;
    return s;
  }

  AlignItems justify_of(const GItem& it) const {
    return it.st->justify_self.value_or(st.justify_items.value_or(AlignItems::Stretch));
  }
  AlignItems align_of(const GItem& it) const {
    return it.st->align_self.value_or(st.align_items.value_or(AlignItems::Stretch));
  }

  // Whether the item fills its area along the axis: stretch alignment, an auto
  // size property and no auto margins. Alignment left at normal stretches, except
  // that an item with an aspect ratio stretches in one axis only and takes the
  // other from the ratio: the inline axis, unless the block axis is stretched
  // explicitly or the inline axis cannot stretch.
  bool stretches(const GItem& it, int axis) const {
    const Style& is = *it.st;
    const std::optional<AlignItems> justify = is.justify_self ? is.justify_self : st.justify_items;
    const std::optional<AlignItems> align = is.align_self ? is.align_self : st.align_items;
    const bool ratio = is.aspect_ratio.has_value();
    const bool inline_free =
        is.size.width.is_auto() && !it.box.margin_auto.left && !it.box.margin_auto.right;
    // With no justification set and an aspect ratio present, the width stretches unless block
    // alignment is explicitly stretch. In that case the height stretches and the ratio gives the
    // width.
    const bool inline_stretch =
        inline_free && (justify ? *justify == AlignItems::Stretch : !(ratio && align == AlignItems::Stretch));
    if (axis == COLUMNS) return inline_stretch;
    const bool block_free = is.size.height.is_auto() && !it.box.margin_auto.top && !it.box.margin_auto.bottom;
    // The mirror case: with alignment unset, an item with a ratio whose width already stretches
    // leaves its height to the ratio.
    return block_free && (align ? *align == AlignItems::Stretch : !(ratio && inline_stretch));
  }

  // An item with an aspect ratio whose size neither its style nor stretching fixes.
  static bool ratio_sized(const Style& is, Size<OptF> fixed) {
    return is.aspect_ratio && !fixed.width && !fixed.height;
  }

  // Such an item's size: its fit-content width within the area, within its limits
  // (`lim`, the transferred ones included), and the height the ratio gives that width.
  Size<OptF> ratio_fit(const GItem& it, const Box& b, const Sizes& lim, float area_w) {
    Input ii;
    ii.run_mode = RunMode::ComputeSize;
    ii.parent_size = {area_w, std::nullopt};
    ii.available = {AvailableSpace::definite(area_w), AvailableSpace::max_content()};
    const float fit = e.compute(it.node, ii).size.width;
    // The limits come first and the insets last, so the box is not narrower than its own insets
    // even under a smaller maximum.
    const float w = std::max(clamp_opt(fit, lim.min.width, lim.max.width), b.inset_w());
    Size<OptF> k = apply_aspect_ratio({w, std::nullopt}, it.st->aspect_ratio, *it.st, b);
    k.height = std::max(clamp_opt(*k.height, lim.min.height, lim.max.height), b.inset_h());
    return k;
  }

  // The room the rows give an item while the columns are sized: the rows it spans when each
  // has a fixed maximum (any other row counts as infinite: none).
  OptF fixed_rows_room(const GItem& it) const {
    float room = gaps_within(ROWS, it.span[ROWS].start, it.span[ROWS].count);
    for (int i = it.span[ROWS].start; i < it.span[ROWS].end(); ++i) {
      const MaxTrackSizing& max = tracks[ROWS][static_cast<std::size_t>(i)].sizing.max;
      if (max.kind == MaxTrackSizing::Kind::Length) {
        room += max.value;
      } else if (max.kind == MaxTrackSizing::Kind::Percent && inner.height) {
        room += max.value * *inner.height;
      } else {
        return std::nullopt;
      }
    }
    return room;
  }

  // The width of an item with an aspect ratio and no size of its own whose height is the
  // room of its fixed rows (block alignment normal or stretch): the ratio's width within its
  // limits, never below its content's min-content width (`content_min`) while its automatic
  // minimum applies. None for any other item.
  OptF width_from_fixed_rows(const GItem& it, const Box& b, float content_min) const {
    const Style& is = *it.st;
    const std::optional<AlignItems> align = is.align_self ? is.align_self : st.align_items;
    const bool block_fills = is.size.height.is_auto() && !b.margin_auto.top && !b.margin_auto.bottom &&
                             (!align || *align == AlignItems::Stretch);
    const Sizes s = resolve_sizes(is, {std::nullopt, std::nullopt}, b);
    if (!block_fills || !ratio_sized(is, s.size)) return std::nullopt;
    const OptF room = fixed_rows_room(it);
    if (!room) return std::nullopt;
    const Sizes lim = with_transferred_limits(s, is, b);
    const float h = std::max(clamp_opt(*room - b.margin_h(), lim.min.height, lim.max.height), b.inset_h());
    float w = *apply_aspect_ratio({std::nullopt, h}, is.aspect_ratio, is, b).width;
    // A scroll container may become narrower than its content, and a set minimum width replaces
    // the automatic one, so the content floor is skipped for both. The clamp below comes later, so
    // a maximum width still wins over the content.
    if (is.min_size.width.is_auto() && !is_scroll_container(is.overflow.x)) w = std::max(w, content_min);
    return std::max(clamp_opt(w, lim.min.width, lim.max.width), b.inset_w());
  }

  // Measures the item through the engine at most once per axis and sizing run. Column values are
  // taken without a parent size; row values use the finished column widths. The column branch may
  // need two measurements, the row branch takes one for both contributions.
  void contributions(GItem& it, int axis) {
    if (it.have[axis]) return;
    it.have[axis] = true;
    Input ii;
    ii.run_mode = RunMode::ComputeSize;
    const Style& is = *it.st;
    if (axis == COLUMNS) {
      const Box b = resolve_box(is, std::nullopt);
      // No width exists yet to resolve percentages against, since this measurement helps to decide
      // it.
      ii.parent_size = {std::nullopt, std::nullopt};
      ii.available = {AvailableSpace::min_content(), AvailableSpace::max_content()};
      const float content_min = e.compute(it.node, ii).size.width;
      if (const OptF w = width_from_fixed_rows(it, b, content_min)) {
        // The ratio fixes the width both contributions ask for.
        it.minc[axis] = it.maxc[axis] = *w + b.margin_w();
      } else {
        it.minc[axis] = content_min + b.margin_w();
        ii.available.width = AvailableSpace::max_content();
        it.maxc[axis] = e.compute(it.node, ii).size.width + b.margin_w();
      }
    } else {
      const float area_w = area_size(it, COLUMNS);
      const Box b = resolve_box(is, area_w);
      ii.parent_size = {area_w, std::nullopt};
      if (stretches(it, COLUMNS)) {
        const Sizes s = with_transferred_limits(resolve_sizes(is, ii.parent_size, b), is, b);
        // The height is measured at the width run() will give a stretched item: an area of 200
        // with margins of 10 on both sides yields 180. Any other width could wrap the content
        // differently and make the row the wrong height.
        ii.known.width = std::max(clamp_opt(area_w - b.margin_w(), s.min.width, s.max.width), b.inset_w());
      } else if (const Sizes s = resolve_sizes(is, ii.parent_size, b); ratio_sized(is, s.size)) {
        // The height follows the width the item will have: its fit-content width.
        ii.known = ratio_fit(it, b, with_transferred_limits(s, is, b), area_w);
      }
      ii.available = {AvailableSpace::definite(area_w), AvailableSpace::min_content()};
      it.minc[axis] = e.compute(it.node, ii).size.height + b.margin_h();
      // A box's height does not depend on the room below it.
      it.maxc[axis] = it.minc[axis];
    }
    // The minimum contribution: the min size property, or the automatic
    // minimum (the content) when the item may not shrink below it.
    const Dimension& min_prop = axis == COLUMNS ? is.min_size.width : is.min_size.height;
    const Overflow ov = axis == COLUMNS ? is.overflow.x : is.overflow.y;
    // For rows the width of the column area is the percentage base, and this includes the vertical
    // margins and insets.
    const OptF ref = axis == COLUMNS ? OptF{} : OptF{area_size(it, COLUMNS)};
    const Box b = resolve_box(is, ref);
    const float margins = axis == COLUMNS ? b.margin_w() : b.margin_h();
    const float pb = axis == COLUMNS ? b.inset_w() : b.inset_h();
    const Sizes s = resolve_sizes(is, {ref, std::nullopt}, b);
    const OptF min_size = axis == COLUMNS ? s.min.width : s.min.height;
    bool spans_auto_min = false, spans_flex = false;
    float fixed_max_limit = 0;
    bool all_fixed_max = true;
    for (int i = it.span[axis].start; i < it.span[axis].end(); ++i) {
      const Track& t = tracks[axis][static_cast<std::size_t>(i)];
      if (t.sizing.min.kind == MinTrackSizing::Kind::Auto) spans_auto_min = true;
      if (t.flexible()) spans_flex = true;
      if (t.sizing.max.kind == MaxTrackSizing::Kind::Length) {
        fixed_max_limit += t.sizing.max.value;
      } else {
        all_fixed_max = false;
      }
    }
    fixed_max_limit += gaps_within(axis, it.span[axis].start, it.span[axis].count);
    if (min_size) {
      // A definite minimum size replaces the content-based one, but the box still cannot be
      // smaller than its insets.
      it.minimum[axis] = std::max(*min_size, pb) + margins;
    } else if (min_prop.is_auto() && !is_scroll_container(ov) && spans_auto_min &&
               !(spans_flex && it.span[axis].count > 1)) {
      // The automatic minimum starts from min-content and is lowered by a smaller preferred size
      // and, when all spanned tracks have fixed maxima, by their sum with gaps. With min-content
      // 150 and a fixed maximum of 100 it becomes 100, unless insets and margins alone need more.
      float content = it.minc[axis];
      const OptF preferred = axis == COLUMNS ? s.size.width : s.size.height;
      if (preferred) content = std::min(content, *preferred + margins);
      if (all_fixed_max) content = std::min(content, std::max(fixed_max_limit, pb + margins));
      it.minimum[axis] = content;
    } else {
      // Reached by scroll containers, by items spanning no track with an auto minimum, and by
      // items spanning several tracks of which one is flexible. Their content asks for no room
      // here.
      it.minimum[axis] = pb + margins;
    }
  }

  // Measures on first use, so items whose tracks are all fixed may never be measured for this
  // axis.
  float contribution(GItem& it, int axis, Contrib::Kind k) {
    contributions(it, axis);
    switch (k) {
      case Contrib::MIN_CONTENT: return it.minc[axis];
      case Contrib::MAX_CONTENT: return it.maxc[axis];
      case Contrib::MINIMUM: return it.minimum[axis];
      case Contrib::LIMITED_MIN_CONTENT: {
        float v = it.minc[axis];
        float limit = gaps_within(axis, it.span[axis].start, it.span[axis].count);
        bool fixed = true;
        for (int i = it.span[axis].start; i < it.span[axis].end(); ++i) {
          const Track& t = tracks[axis][static_cast<std::size_t>(i)];
          if (t.sizing.max.kind == MaxTrackSizing::Kind::Length) {
            limit += t.sizing.max.value;
          } else {
            fixed = false;
          }
        }
        // The cap applies only if every spanned track has a fixed maximum. With min-content 150
        // and maxima of 100 in total, the result is 100; with a MINIMUM of 120 it is 120.
        if (fixed) v = std::min(v, limit);
        return std::max(v, it.minimum[axis]);
      }
    }
    return 0;
  }

  // No value means no cap, which covers tracks without fit-content as well as fit-content
  // percentages in an indefinite space.
  OptF fit_content_limit(const Track& t, AvailableSpace avail) const {
    if (t.sizing.max.kind == MaxTrackSizing::Kind::FitContentLength) return t.sizing.max.value;
    if (t.sizing.max.kind == MaxTrackSizing::Kind::FitContentPercent) {
      if (avail.is_definite()) return t.sizing.max.value * avail.value;
      return std::nullopt;  // behaves as max-content
    }
    return std::nullopt;
  }

  enum class Target { Base, Growth };

  // Distributes what each item needs beyond its tracks' current sizes
  // (one phase of the intrinsic sizing step).
  template <class Affected, class Beyond>
  void distribute(int axis, const std::vector<GItem*>& group, Affected affected, Beyond beyond, Target target,
                  Contrib::Kind kind) {
    auto& ts = tracks[axis];
    // Increases are planned for the whole group and applied at the end, so each item is measured
    // against the same track sizes and the order within the group does not matter.
    std::vector<float> planned(ts.size(), 0.0f);
    std::vector<char> touched(ts.size(), 0);
    std::vector<std::size_t> aff, extra_to;
    for (GItem* it : group) {
      aff.clear();
      const int s = it->span[axis].start, c = it->span[axis].count;
      float sum = gaps_within(axis, s, c);
      for (int i = s; i < s + c; ++i) {
        const Track& t = ts[static_cast<std::size_t>(i)];
        // Fixed and unaffected tracks count too, since the item already gets their space and needs
        // only the remainder.
        sum += target == Target::Base ? t.base : t.size_for_sum();
        if (affected(t)) aff.push_back(static_cast<std::size_t>(i));
      }
      if (aff.empty()) continue;
      float extra = contribution(*it, axis, kind) - sum;
      if (extra <= 0) continue;
      std::vector<float> incurred(aff.size(), 0.0f);
      auto size_of = [&](std::size_t k) {
        const Track& t = ts[aff[k]];
        return target == Target::Base ? t.base : t.size_for_sum();
      };
      auto limit_of = [&](std::size_t k) {
        const Track& t = ts[aff[k]];
        if (target == Target::Base) {
          float l = t.growth;
          // Fit-content caps the base at its limit, but the limit is not allowed below the size
          // the track already has.
          if (const OptF f = fit_content_limit(t, sizing_avail[axis])) l = std::min(l, std::max(*f, t.base));
          return l;
        }
        // A growth limit set for the first time in the preceding phase may still rise freely; a
        // limit that was finite before that is kept until the surplus step.
        return t.growable || t.growth == INF ? INF : t.growth;
      };
      // Equally, up to each track's limit.
      std::vector<char> frozen(aff.size(), 0);
      // Tracks that reach their limit drop out and the rest share again. With 30 to give and two
      // tracks with room for 5 and for any amount, the first round adds 5 and 15 and the second
      // adds the last 10 to the open track. The tolerance and the round limit stop rounding
      // residue from keeping the loop alive.
      for (int guard = 0; extra > 1e-4f && guard < 64; ++guard) {
        std::size_t open = 0;
        for (std::size_t k = 0; k < aff.size(); ++k) {
          if (!frozen[k] && size_of(k) + incurred[k] < limit_of(k)) {
            ++open;
          } else {
            frozen[k] = 1;
          }
        }
        if (open == 0) break;
        const float share = extra / static_cast<float>(open);
        for (std::size_t k = 0; k < aff.size(); ++k) {
          if (frozen[k]) continue;
          const float room = limit_of(k) - size_of(k) - incurred[k];
          const float add = std::min(share, room);
          incurred[k] += add;
          extra -= add;
        }
      }
      // Past the limits, to the tracks that may grow further.
      if (extra > 1e-4f) {
        extra_to.clear();
        for (std::size_t k = 0; k < aff.size(); ++k) {
          if (target == Target::Growth || beyond(ts[aff[k]])) extra_to.push_back(k);
        }
        // When no affected track qualifies, all of them share the surplus, so the item's need is
        // still met.
        if (extra_to.empty()) {
          for (std::size_t k = 0; k < aff.size(); ++k) extra_to.push_back(k);
        }
        for (std::size_t k : extra_to) incurred[k] += extra / static_cast<float>(extra_to.size());
      }
      for (std::size_t k = 0; k < aff.size(); ++k) {
        // Items share the space they ask for: two items needing 30 and 20 more from the same track
        // lead to 30, not 50.
        planned[aff[k]] = std::max(planned[aff[k]], incurred[k]);
        touched[aff[k]] = 1;
      }
    }
    for (std::size_t i = 0; i < ts.size(); ++i) {
      if (!touched[i]) continue;
      Track& t = ts[i];
      if (target == Target::Base) {
        t.base += planned[i];
      } else if (t.growth == INF) {
        // The item's shortfall was measured from the base, as the limit was unset, so the new
        // limit is also built on the base. The flag lets the max-content phase that follows raise
        // it without a cap.
        t.growth = t.base + planned[i];
        t.growable = true;
      } else {
        t.growth += planned[i];
      }
    }
  }

  // Finds the size of one fr for a run of tracks, with `space` already free of gaps. A flexible
  // track whose base exceeds its share is treated as fixed and the rest is divided again. For 300
  // and two 1fr tracks with bases 200 and 50, the first try is 150, the first track drops out, and
  // the result is 100.
  float find_fr_size(int axis, int start, int count, float space) const {
    const auto& ts = tracks[axis];
    std::vector<char> inflexible(ts.size(), 0);
    // Each repetition freezes at least one more track, so `count` + 1 rounds are enough.
    for (int guard = 0; guard <= count; ++guard) {
      float leftover = space, factors = 0;
      for (int i = start; i < start + count; ++i) {
        const Track& t = ts[static_cast<std::size_t>(i)];
        if (t.flexible() && !inflexible[static_cast<std::size_t>(i)]) {
          factors += t.sizing.max.value;
        } else {
          leftover -= t.base;
        }
      }
      // Factors adding up to less than 1 do not fill the space: a lone 0.5fr in 300 gives an fr of
      // 300 and a track of 150.
      const float hyp = leftover / std::max(1.0f, factors);
      bool again = false;
      for (int i = start; i < start + count; ++i) {
        const Track& t = ts[static_cast<std::size_t>(i)];
        if (t.flexible() && !inflexible[static_cast<std::size_t>(i)] && hyp * t.sizing.max.value < t.base) {
          inflexible[static_cast<std::size_t>(i)] = 1;
          again = true;
        }
      }
      if (!again) return std::max(0.0f, hyp);
    }
    return 0;
  }

  // Sizes all tracks of one axis from scratch, so it can be called again with another space, as
  // run() does. The result is in `base`. For rows, the column sizes must be final.
  void size_tracks(int axis, AvailableSpace avail) {
    sizing_avail[axis] = avail;
    auto& ts = tracks[axis];
    const OptF room = avail.is_definite() ? OptF{avail.value} : std::nullopt;
    // While the container's own width is being worked out, auto minimums use the capped
    // min-content size instead of the plain minimum, so that the measured width takes the content
    // into account.
    const bool constrained = !avail.is_definite() && axis == COLUMNS;
    for (GItem& it : items) it.have[axis] = false;

    // Initialise.
    for (Track& t : ts) {
      using Mn = MinTrackSizing::Kind;
      using Mx = MaxTrackSizing::Kind;
      t.growable = false;
      t.base = 0;
      if (t.sizing.min.kind == Mn::Length) t.base = t.sizing.min.value;
      if (t.sizing.min.kind == Mn::Percent && room) t.base = t.sizing.min.value * *room;
      t.growth = INF;
      if (t.sizing.max.kind == Mx::Length) t.growth = t.sizing.max.value;
      if (t.sizing.max.kind == Mx::Percent && room) t.growth = t.sizing.max.value * *room;
      t.base = std::max(0.0f, t.base);
      // The minimum wins over a smaller maximum: minmax(200px, 100px) becomes a track of 200.
      if (t.growth < t.base) t.growth = t.base;
    }
    // Percent tracks of an indefinite container behave as auto.
    auto min_kind = [&](const Track& t) {
      if (t.sizing.min.kind == MinTrackSizing::Kind::Percent && !room) return MinTrackSizing::Kind::Auto;
      return t.sizing.min.kind;
    };
    auto max_kind = [&](const Track& t) {
      if (t.sizing.max.kind == MaxTrackSizing::Kind::Percent && !room) return MaxTrackSizing::Kind::Auto;
      return t.sizing.max.kind;
    };
    auto is_intrinsic_min = [&](const Track& t) {
      const auto k = min_kind(t);
      return k == MinTrackSizing::Kind::MinContent || k == MinTrackSizing::Kind::MaxContent ||
             k == MinTrackSizing::Kind::Auto;
    };
    auto is_intrinsic_max = [&](const Track& t) {
      const auto k = max_kind(t);
      return k != MaxTrackSizing::Kind::Length && k != MaxTrackSizing::Kind::Percent &&
             k != MaxTrackSizing::Kind::Fraction;
    };
    auto is_max_content_max = [&](const Track& t) {
      const auto k = max_kind(t);
      return k == MaxTrackSizing::Kind::MaxContent || k == MaxTrackSizing::Kind::Auto ||
             k == MaxTrackSizing::Kind::FitContentLength || k == MaxTrackSizing::Kind::FitContentPercent;
    };
    // Rows of a container with no height are also sized with a max-content space, and the axis
    // test keeps this rule from applying to them.
    const bool max_content_constraint = avail.kind == AvailableSpace::Kind::MaxContent && axis == COLUMNS;

    // Items spanning one track that is not flexible.
    int widest = 1;
    for (GItem& it : items) {
      widest = std::max(widest, it.span[axis].count);
      // Items on a flexible track are left out here because the flexible track takes its size from
      // the later steps.
      if (it.span[axis].count != 1 || it.crosses_flex[axis]) continue;
      Track& t = ts[static_cast<std::size_t>(it.span[axis].start)];
      if (t.collapsed) continue;
      switch (min_kind(t)) {
        case MinTrackSizing::Kind::MinContent:
          t.base = std::max(t.base, contribution(it, axis, Contrib::MIN_CONTENT));
          break;
        case MinTrackSizing::Kind::MaxContent:
          t.base = std::max(t.base, contribution(it, axis, Contrib::MAX_CONTENT));
          break;
        case MinTrackSizing::Kind::Auto:
          t.base = std::max(t.base, contribution(it, axis, constrained ? Contrib::LIMITED_MIN_CONTENT
                                                                       : Contrib::MINIMUM));
          break;
        default: break;
      }
      float grow_to = -1;
      switch (max_kind(t)) {
        case MaxTrackSizing::Kind::MinContent: grow_to = contribution(it, axis, Contrib::MIN_CONTENT); break;
        case MaxTrackSizing::Kind::MaxContent:
        case MaxTrackSizing::Kind::Auto: grow_to = contribution(it, axis, Contrib::MAX_CONTENT); break;
        case MaxTrackSizing::Kind::FitContentLength:
        case MaxTrackSizing::Kind::FitContentPercent: {
          grow_to = contribution(it, axis, Contrib::MAX_CONTENT);
          // With a limit of 200 and a base of 120, max-content 300 gives 200 and max-content 150
          // gives 150. A base above the limit is kept.
          if (const OptF f = fit_content_limit(t, avail)) grow_to = std::max(t.base, std::min(grow_to, *f));
          break;
        }
        default: break;
      }
      // A value of -1 means the track's maximum is not intrinsic and its limit stays as
      // initialised. Otherwise the first item replaces the unset limit and later ones can only
      // raise it.
      if (grow_to >= 0) t.growth = t.growth == INF ? grow_to : std::max(t.growth, grow_to);
    }
    for (Track& t : ts) {
      if (t.growth != INF && t.growth < t.base) t.growth = t.base;
    }

    // Items spanning several tracks, none flexible, by growing span.
    std::vector<GItem*> group;
    // Smaller spans go first, so an item with a larger span asks only for what its tracks still
    // lack after them.
    for (int span = 2; span <= widest; ++span) {
      group.clear();
      for (GItem& it : items) {
        if (it.span[axis].count == span && !it.crosses_flex[axis]) group.push_back(&it);
      }
      if (group.empty()) continue;
      auto intrinsic_min = [&](const Track& t) { return is_intrinsic_min(t); };
      auto content_min = [&](const Track& t) {
        return min_kind(t) == MinTrackSizing::Kind::MinContent || min_kind(t) == MinTrackSizing::Kind::MaxContent;
      };
      auto max_content_min = [&](const Track& t) {
        return min_kind(t) == MinTrackSizing::Kind::MaxContent ||
               (min_kind(t) == MinTrackSizing::Kind::Auto && max_content_constraint);
      };
      // The three base phases run from the weakest demand to the strongest. Each sees the bases
      // left by the one before, so a later phase adds only the difference.
      distribute(axis, group, intrinsic_min, is_intrinsic_max, Target::Base,
                 constrained ? Contrib::LIMITED_MIN_CONTENT : Contrib::MINIMUM);
      distribute(axis, group, content_min, is_intrinsic_max, Target::Base, Contrib::MIN_CONTENT);
      distribute(axis, group, max_content_min, is_max_content_max, Target::Base, Contrib::MAX_CONTENT);
      for (Track& t : ts) {
        if (t.growth != INF && t.growth < t.base) t.growth = t.base;
      }
      // Cleared for each span, so that the max-content phase below treats as growable only the
      // tracks whose limit the min-content phase has just set.
      for (Track& t : ts) t.growable = false;
      distribute(axis, group, is_intrinsic_max, is_intrinsic_max, Target::Growth, Contrib::MIN_CONTENT);
      distribute(axis, group, is_max_content_max, is_max_content_max, Target::Growth, Contrib::MAX_CONTENT);
    }
    // Items crossing flexible tracks feed the flexible tracks' base sizes.
    group.clear();
    for (GItem& it : items) {
      if (it.crosses_flex[axis]) group.push_back(&it);
    }
    if (!group.empty()) {
      auto flexible = [&](const Track& t) { return t.flexible() && is_intrinsic_min(t); };
      auto any = [](const Track&) { return true; };
      std::stable_sort(group.begin(), group.end(),
                       [&](const GItem* a, const GItem* b) { return a->span[axis].count < b->span[axis].count; });
      // All items crossing a flexible track go in together, whatever their span. They can enlarge
      // only flexible tracks with an intrinsic minimum, not the other tracks they cover.
      distribute(axis, group, flexible, any, Target::Base,
                 constrained ? Contrib::LIMITED_MIN_CONTENT : Contrib::MINIMUM);
    }
    for (Track& t : ts) {
      // Flexible tracks that still have no limit are held at their base, so maximising passes over
      // them and leaves the free space for the fr step.
      if (t.growth == INF) t.growth = t.base;
      if (t.growth < t.base) t.growth = t.base;
    }

    // Maximise: free space to the base sizes, up to the growth limits.
    const float gaps = total_gaps(axis);
    if (room) {
      float free = *room - gaps;
      for (const Track& t : ts) free -= t.base;
      for (int guard = 0; free > 1e-4f && guard < 64; ++guard) {
        std::size_t open = 0;
        for (const Track& t : ts) {
          if (t.base < t.growth) ++open;
        }
        if (open == 0) break;
        // With bases of 50 and 50, limits of 60 and 200 and 100 free, the first round adds 10 and
        // 50 and the second adds the remaining 40 to the second track, ending at 60 and 140.
        const float share = free / static_cast<float>(open);
        for (Track& t : ts) {
          if (t.base >= t.growth) continue;
          const float add = std::min(share, t.growth - t.base);
          t.base += add;
          free -= add;
        }
      }
    } else if (avail.kind != AvailableSpace::Kind::MinContent) {
      // With unlimited space the tracks go straight to their limits. Under a min-content
      // constraint they keep their bases, which gives the smallest width.
      for (Track& t : ts) t.base = t.growth;
    }

    // Flexible tracks.
    bool any_flex = false;
    for (const Track& t : ts) any_flex = any_flex || t.flexible();
    if (any_flex && avail.kind != AvailableSpace::Kind::MinContent) {
      float fr = 0;
      if (room) {
        fr = find_fr_size(axis, 0, static_cast<int>(ts.size()), *room - gaps);
      } else {
        for (const Track& t : ts) {
          if (!t.flexible()) continue;
          const float f = t.sizing.max.value;
          // With no definite space, the fr is made large enough for every flexible track's base: a
          // 2fr track of 100 needs 50. A factor of 1 or less is not divided by, so 0.5fr at 100
          // also asks for 100.
          fr = std::max(fr, f > 1 ? t.base / f : t.base);
        }
        for (GItem& it : items) {
          if (!it.crosses_flex[axis]) continue;
          // Gaps inside the span come off first, because find_fr_size() expects the space for the
          // tracks alone.
          const float c = contribution(it, axis, Contrib::MAX_CONTENT) -
                          gaps_within(axis, it.span[axis].start, it.span[axis].count);
          fr = std::max(fr, find_fr_size(axis, it.span[axis].start, it.span[axis].count, c));
        }
      }
      for (Track& t : ts) {
        // Flexible tracks only grow here. One whose base exceeds its share keeps it.
        if (t.flexible() && fr * t.sizing.max.value > t.base) {
          t.base = fr * t.sizing.max.value;
          t.growth = std::max(t.growth, t.base);
        }
      }
    }

    // Stretch auto tracks into the remaining room.
    const std::optional<AlignContent> distribution = axis == COLUMNS ? st.justify_content : st.align_content;
    // An unset content alignment behaves like stretch. Any other value leaves the free space for
    // position_tracks() to distribute.
    if (room && (!distribution || *distribution == AlignContent::Stretch)) {
      float free = *room - gaps;
      std::size_t autos = 0;
      for (const Track& t : ts) {
        free -= t.base;
        if (max_kind(t) == MaxTrackSizing::Kind::Auto && !t.collapsed) ++autos;
      }
      if (free > 0 && autos > 0) {
        for (Track& t : ts) {
          // Free space of 60 over two auto tracks adds 30 to both. The maximum decides, so
          // minmax(100px, auto) takes part too.
          if (max_kind(t) == MaxTrackSizing::Kind::Auto && !t.collapsed) t.base += free / static_cast<float>(autos);
        }
      }
    }
  }

  float tracks_total(int axis) const {
    float s = total_gaps(axis);
    for (const Track& t : tracks[axis]) s += t.base;
    return s;
  }

  // Content alignment: where each track starts within the content box.
  void position_tracks(int axis, float inner_size) {
    auto& ts = tracks[axis];
    // Can be negative when the tracks overflow. End and center then move them before the content
    // edge: tracks of 140 in 100 start at -20 when centered. The space-* values need positive free
    // space and otherwise start at the edge.
    const float free = inner_size - tracks_total(axis);
    std::size_t visible = 0;
    for (const Track& t : ts) visible += t.collapsed ? 0 : 1;
    const AlignContent a = (axis == COLUMNS ? st.justify_content : st.align_content).value_or(AlignContent::Start);
    float leading = 0, between = 0;
    const float n = static_cast<float>(visible);
    switch (a) {
      case AlignContent::End:
      case AlignContent::FlexEnd: leading = free; break;
      case AlignContent::Center: leading = free / 2; break;
      case AlignContent::SpaceBetween:
        // With 60 free and three tracks, space-between puts 30 between them, space-around 20 with
        // 10 at the ends, and space-evenly 15 everywhere.
        if (free > 0 && visible > 1) between = free / (n - 1);
        break;
      case AlignContent::SpaceAround:
        if (free > 0 && visible > 0) {
          between = free / n;
          leading = between / 2;
        }
        break;
      case AlignContent::SpaceEvenly:
        if (free > 0) {
          between = free / (n + 1);
          leading = between;
        }
        break;
      default: break;
    }
    float cursor = leading;
    bool first = true;
    for (Track& t : ts) {
      // A collapsed track sits at the end of the previous visible one and uses up neither gap nor
      // alignment space.
      if (t.collapsed) {
        t.offset = cursor;
        continue;
      }
      if (!first) cursor += gap[axis] + between;
      first = false;
      t.offset = cursor;
      cursor += t.base;
    }
  }

  Output run();
};

// Sizes the container from its tracks where its size is not given, then places the children. When
// only the size is wanted it stops after sizing. Both ways use the same placement and track
// sizing, so a measured size and a later layout agree on them.
Output Grid::run() {
  const OwnSize os = resolve_own_size(st, in);
  box = os.box;
  own = os.sizes;
  // A size that is already settled needs no track work, so the children are not even collected.
  if (auto fixed = fixed_size(os, in)) return *fixed;
  const Size<OptF> known = os.known;
  const float pbw = box.inset_w();
  const float pbh = box.inset_h();
  inner = os.inner;
  repeat_room = inner;
  // A percentage gap counts as zero while the width is unknown. It is resolved again once the
  // width has been found.
  gap[COLUMNS] = st.gap.width.resolve_or_zero(inner.width);
  gap[ROWS] = st.gap.height.resolve_or_zero(inner.height);

  for_each_in_flow_child(e, n, in.run_mode, [&](std::uint32_t c, const Style& cs) {
    GItem it;
    it.node = c;
    it.st = &cs;
    items.push_back(it);
  });

  int rep_begin[2], rep_len[2];
  bool rep_fit[2];
  const auto cols = expand(st.grid_template_columns, repeat_room.width, gap[COLUMNS], COLUMNS, rep_begin[0],
                           rep_len[0], rep_fit[0]);
  const auto rows = expand(st.grid_template_rows, repeat_room.height, gap[ROWS], ROWS, rep_begin[1], rep_len[1],
                           rep_fit[1]);
  // Must precede place_items(), which uses the counts for negative lines and for the minor extent.
  explicit_count[COLUMNS] = static_cast<int>(cols.size());
  explicit_count[ROWS] = static_cast<int>(rows.size());
  place_items();
  build_tracks(cols, COLUMNS, rep_begin[0], rep_len[0], rep_fit[0]);
  // Rows are built before any column is sized, because fixed_rows_room() reads their sizing
  // functions during the column pass.
  build_tracks(rows, ROWS, rep_begin[1], rep_len[1], rep_fit[1]);

  // Columns: a width nobody fixed is fit-content of the tracks' intrinsic sizes.
  if (!inner.width) {
    const AvailableSpace a = shrink_available(in.available.width, box.margin_w() + pbw);
    float w;
    if (a.kind == AvailableSpace::Kind::MinContent) {
      size_tracks(COLUMNS, a);
      w = tracks_total(COLUMNS);
    } else {
      size_tracks(COLUMNS, AvailableSpace::max_content());
      w = tracks_total(COLUMNS);
      // Fit-content: max-content if it fits, otherwise the available width, but not below
      // min-content. With 500 wanted and 300 available, a min-content of 200 gives 300 and one of
      // 350 gives 350.
      if (a.is_definite() && w > a.value) {
        size_tracks(COLUMNS, AvailableSpace::min_content());
        w = std::max(tracks_total(COLUMNS), a.value);
      }
    }
    // The minimum and maximum apply to the size with insets, so these are added for the clamp and
    // taken off again.
    inner.width = sub_or_zero(clamp_opt(w + pbw, own.min.width, own.max.width), pbw);
    gap[COLUMNS] = st.gap.width.resolve_or_zero(inner.width);
  }
  for (GItem& it : items) it.box = resolve_box(*it.st, std::nullopt);
  // The passes above only measured. This one resolves percentages, flexible and stretched tracks
  // against the final width, and row sizing reads its results.
  size_tracks(COLUMNS, AvailableSpace::definite(*inner.width));

  if (inner.height) {
    size_tracks(ROWS, AvailableSpace::definite(*inner.height));
  } else {
    size_tracks(ROWS, AvailableSpace::max_content());
    const float content = tracks_total(ROWS);
    const float h = sub_or_zero(clamp_opt(content + pbh, own.min.height, own.max.height), pbh);
    // The height limits changed the result, so the rows are sized again to share out the height
    // they really have.
    if (h != content) size_tracks(ROWS, AvailableSpace::definite(h));
    inner.height = h;
  }

  const Size<float> size{known.width.value_or(*inner.width + pbw), known.height.value_or(*inner.height + pbh)};
  Output out;
  out.size = size;
  out.content_size = size;
  // The track sizes are settled here, and offsets and child positions would not change the
  // reported size.
  if (in.run_mode == RunMode::ComputeSize) return out;

  position_tracks(COLUMNS, *inner.width);
  position_tracks(ROWS, *inner.height);

  for (GItem& it : items) {
    const Track& c0 = tracks[COLUMNS][static_cast<std::size_t>(it.span[COLUMNS].start)];
    const Track& r0 = tracks[ROWS][static_cast<std::size_t>(it.span[ROWS].start)];
    const Track& c1 = tracks[COLUMNS][static_cast<std::size_t>(it.span[COLUMNS].end() - 1)];
    const Track& r1 = tracks[ROWS][static_cast<std::size_t>(it.span[ROWS].end() - 1)];
    it.area_pos = {c0.offset, r0.offset};
    // Measured from the first track's start to the last track's end, so it includes gaps and any
    // space added by content alignment. Offsets 0 and 120 with bases of 100 give 220.
    it.area = {c1.offset + c1.base - c0.offset, r1.offset + r1.base - r0.offset};
    const Style& is = *it.st;
    const Size<OptF> area{it.area.width, it.area.height};
    Box b = resolve_box(is, area.width);
    const Sizes s = resolve_sizes(is, area, b);

    // A size the ratio gives is bounded by the other axis's limits too.
    const Sizes lim = with_transferred_limits(s, is, b);
    Size<OptF> k = s.size;
    // Sizes are settled in a fixed order: set by the style, then stretched, then fit-content for
    // an item sized only by its ratio, then the ratio for the axis still missing. Each step fills
    // only what the earlier ones left empty.
    if (!k.width && stretches(it, COLUMNS)) {
      k.width = std::max(clamp_opt(it.area.width - b.margin_w(), lim.min.width, lim.max.width), b.inset_w());
    }
    if (!k.height && stretches(it, ROWS)) {
      k.height =
          std::max(clamp_opt(it.area.height - b.margin_h(), lim.min.height, lim.max.height), b.inset_h());
    }
    if (ratio_sized(is, k)) k = ratio_fit(it, b, lim, it.area.width);
    k = apply_aspect_ratio(k, is.aspect_ratio, is, b);
    k.width = clamp_opt(k.width, s.min.width, s.max.width);
    k.height = clamp_opt(k.height, s.min.height, s.max.height);
    Input ii;
    ii.parent_size = area;
    ii.available = {AvailableSpace::definite(it.area.width), AvailableSpace::definite(it.area.height)};
    // A size still open is measured first, so that the layout call below gets both dimensions
    // fixed.
    if (!k.width || !k.height) {
      ii.run_mode = RunMode::ComputeSize;
      ii.known = k;
      const Output o = e.compute(it.node, ii);
      k = {k.width.value_or(o.size.width), k.height.value_or(o.size.height)};
    }
    ii.run_mode = RunMode::PerformLayout;
    ii.known = k;
    const Output o = e.compute(it.node, ii);

    // Self alignment within the area; auto margins take the free space first.
    auto align = [](AlignItems a, float free, bool auto_s, bool auto_e) {
      // Auto margins absorb positive free space only and override the alignment: both center the
      // item, a start margin alone pushes it to the end, and an end margin alone leaves it at the
      // start.
      if (auto_s && auto_e) return std::max(0.0f, free) / 2;
      if (auto_s) return std::max(0.0f, free);
      if (auto_e) return 0.0f;
      switch (a) {
        case AlignItems::End:
        // Free space may be negative, so an oversized item aligned to the end sticks out at the
        // start of its area.
        case AlignItems::FlexEnd: return free;
        case AlignItems::Center: return free / 2;
        default: return 0.0f;
      }
    };
    const float fx = it.area.width - o.size.width - b.margin_w();
    const float fy = it.area.height - o.size.height - b.margin_h();
    const float x = it.area_pos.x + b.margin.left +
                    align(justify_of(it), fx, b.margin_auto.left, b.margin_auto.right);
    const float y = it.area_pos.y + b.margin.top + align(align_of(it), fy, b.margin_auto.top, b.margin_auto.bottom);
    const Point<float> rel = relative_offset(is, area);
    // Track offsets count from the content box, so the container's insets are added here. The
    // relative offset comes last and does not affect the alignment or the tracks.
    const Point<float> loc{box.inset.left + x + rel.x, box.inset.top + y + rel.y};
    e.set_location(it.node, loc);
    out.content_size.width = std::max(out.content_size.width, loc.x + o.size.width);
    out.content_size.height = std::max(out.content_size.height, loc.y + o.size.height);
    // The container takes its baseline from the first item, in item order, that reports one.
    if (!out.baseline && o.baseline) out.baseline = loc.y + *o.baseline;
  }

  // Absolutely positioned children: the grid area their lines name, else the padding box.
  auto grid_area = [&](const Style& cs, Point<float>& origin, Size<float>& cb) {
    // Begins with the rectangle the caller passes in and replaces only the sides a usable line
    // names, so an auto side or a line outside the grid keeps the original edge.
    float lo[2] = {origin.x, origin.y};
    float hi[2] = {origin.x + cb.width, origin.y + cb.height};
    const Line<GridPlacement> pl[2] = {cs.grid_column, cs.grid_row};
    for (int axis = 0; axis < 2; ++axis) {
      const auto& ts = tracks[axis];
      const int count = static_cast<int>(ts.size());
      const float inset = axis == COLUMNS ? box.inset.left : box.inset.top;
      const AbsLines lines = abs_lines(pl[axis], explicit_count[axis], leading_implicit[axis]);
      // A line names the start of the track after it, or, as an end, the end of the
      // track before it: the gap between two tracks belongs to neither area.
      auto track_start = [&](int l) { return inset + ts[static_cast<std::size_t>(l)].offset; };
      auto track_end = [&](int l) { return track_start(l) + ts[static_cast<std::size_t>(l)].base; };
      if (lines.start && *lines.start >= 0 && *lines.start <= count && count > 0) {
        // No track follows the last line, so as a start it stands for the end of the last track.
        lo[axis] = *lines.start < count ? track_start(*lines.start) : track_end(count - 1);
      }
      if (lines.end && *lines.end >= 0 && *lines.end <= count && count > 0) {
        hi[axis] = *lines.end > 0 ? track_end(*lines.end - 1) : track_start(0);
      }
    }
    origin = {lo[0], lo[1]};
    // An end edge before the start edge gives an empty area rather than a negative size.
    cb = {std::max(0.0f, hi[0] - lo[0]), std::max(0.0f, hi[1] - lo[1])};
  };
  // Runs after the tracks have their offsets, since `grid_area` reads them. A child's static
  // position is the origin of its area.
  layout_absolute_children(e, n, box, size, out.content_size, grid_area,
                           [](const Style&, Size<float>, Point<float> origin) { return origin; });
  return out;
}

}  // namespace

// The Grid lives for this one call, so no placement or track sizes carry over from one computation
// to the next.
Output compute_grid(Engine& e, std::uint32_t n, const Input& in) {
  Grid g(e, n, in);
  return g.run();
}

}  // namespace layout::detail

// Style resolution shared by every algorithm, and absolute positioning.

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "engine.hpp"

namespace layout::detail {

// Turns styles into pixel boxes and sizes, and places absolutely positioned children. For a node's
// own size, `resolve_own_size` resolves the margins, padding and border first, because the size
// properties are converted to border boxes with them, and `fixed_size` may then answer without a
// look at the content. `layout_absolute_child` resolves the same box and sizes against a
// containing block, runs `Engine::compute` once or twice and stores the location. It alone changes
// the engine; the other functions work from their arguments.
Box resolve_box(const Style& st, OptF reference_width) {
  Box b;
  auto margin = [&](const LengthPercentageAuto& m, bool& is_auto) {
    is_auto = m.is_auto();
    return m.resolve_or_zero(reference_width);
  };
  b.margin.left = margin(st.margin.left, b.margin_auto.left);
  b.margin.right = margin(st.margin.right, b.margin_auto.right);
  b.margin.top = margin(st.margin.top, b.margin_auto.top);
  b.margin.bottom = margin(st.margin.bottom, b.margin_auto.bottom);
  // Padding and border are floored at 0, while margins keep negative values.
  auto non_negative = [&](const LengthPercentage& l) { return std::max(0.0f, l.resolve_or_zero(reference_width)); };
  b.padding = {non_negative(st.padding.left), non_negative(st.padding.right), non_negative(st.padding.top),
               non_negative(st.padding.bottom)};
  b.border = {non_negative(st.border.left), non_negative(st.border.right), non_negative(st.border.top),
              non_negative(st.border.bottom)};
  b.inset = {b.padding.left + b.border.left, b.padding.right + b.border.right, b.padding.top + b.border.top,
             b.padding.bottom + b.border.bottom};
  // A scroll container keeps room for its scrollbars inside the border.
  if (st.overflow.y == Overflow::Scroll) b.inset.right += std::max(0.0f, st.scrollbar_width);
  // A horizontal scrollbar lies along the bottom edge, so scrolling in x costs height. The gutter
  // goes into `inset` alone: sums of padding and border leave it out.
  if (st.overflow.x == Overflow::Scroll) b.inset.bottom += std::max(0.0f, st.scrollbar_width);
  return b;
}

Size<OptF> apply_aspect_ratio(Size<OptF> s, OptF ratio, const Style& st, const Box& box) {
  // The finiteness test also catches NaN, which passes the comparison with 0.
  if (!ratio || *ratio <= 0.0f || !std::isfinite(*ratio)) return s;
  // With both axes known there is nothing to fill, and with neither there is nothing to start
  // from.
  if (s.width.has_value() == s.height.has_value()) return s;
  // The ratio applies to the box that box-sizing names.
  const float pw = st.box_sizing == BoxSizing::ContentBox ? box.padding.left + box.padding.right +
                                                                box.border.left + box.border.right
                                                          : 0.0f;
  const float ph = st.box_sizing == BoxSizing::ContentBox ? box.padding.top + box.padding.bottom +
                                                                box.border.top + box.border.bottom
                                                          : 0.0f;
  if (s.width) {
    // Width 120, ratio 2, 20 of horizontal and 30 of vertical padding and border: content-box
    // gives (120 - 20) / 2 + 30 = 80, border-box gives 120 / 2 = 60.
    s.height = std::max(0.0f, *s.width - pw) / *ratio + ph;
  } else {
    s.width = std::max(0.0f, *s.height - ph) * *ratio + pw;
  }
  return s;
}

Sizes with_transferred_limits(const Sizes& s, const Style& st, const Box& box) {
  const OptF ratio = st.aspect_ratio;
  if (!ratio || *ratio <= 0.0f || !std::isfinite(*ratio)) return s;
  Sizes out = s;
  // The other axis's limits are read from `s`, not `out`, so a limit carried one way is never
  // carried back.
  auto carry = [&](OptF& own_min, OptF& own_max, OptF other_min, OptF other_max, bool to_width) {
    auto through = [&](OptF other) -> OptF {
      if (!other) return other;
      const Size<OptF> given = to_width ? Size<OptF>{std::nullopt, other} : Size<OptF>{other, std::nullopt};
      const Size<OptF> r = apply_aspect_ratio(given, ratio, st, box);
      return to_width ? r.width : r.height;
    };
    // The maximum goes first because the minimum below is capped by it. With ratio 2 a max-height
    // of 100 caps the width at 200, but an own max-width of 150 stays.
    if (const OptF t = through(other_max)) own_max = own_max ? std::min(*own_max, *t) : *t;
    if (OptF t = through(other_min)) {
      // A min-height of 100 at ratio 2 asks for a width of 200; under a maximum of 150 it becomes
      // 150, so a carried minimum cannot defeat the maximum.
      if (own_max) t = std::min(*t, *own_max);
      own_min = own_min ? std::max(*own_min, *t) : *t;
    }
  };
  if (!s.size.width) carry(out.min.width, out.max.width, s.min.height, s.max.height, true);
  if (!s.size.height) carry(out.min.height, out.max.height, s.min.width, s.max.width, false);
  return out;
}

Sizes resolve_sizes(const Style& st, Size<OptF> reference, const Box& box) {
  const float pbw = box.padding.left + box.padding.right + box.border.left + box.border.right;
  const float pbh = box.padding.top + box.padding.bottom + box.border.top + box.border.bottom;
  const bool content_box = st.box_sizing == BoxSizing::ContentBox;
  // For a width of 10 with 24 of padding and border, content-box gives 34 and border-box gives 24,
  // as a border box cannot be smaller than its own edges. An absent size stays absent.
  auto border_box = [&](const Dimension& d, OptF ref, float pb) -> OptF {
    OptF v = d.resolve(ref);
    if (!v) return v;
    if (content_box) return std::max(0.0f, *v) + pb;
    return std::max(*v, pb);
  };
  Sizes s;
  s.size = {border_box(st.size.width, reference.width, pbw), border_box(st.size.height, reference.height, pbh)};
  s.min = {border_box(st.min_size.width, reference.width, pbw),
           border_box(st.min_size.height, reference.height, pbh)};
  s.max = {border_box(st.max_size.width, reference.width, pbw),
           border_box(st.max_size.height, reference.height, pbh)};
  // The result is not yet clamped to min and max; callers do that.
  s.size = apply_aspect_ratio(s.size, st.aspect_ratio, st, box);
  return s;
}

bool refers_to_parent(const Style& st) {
  auto pct = [](const auto& v) { return v.kind == std::remove_cvref_t<decltype(v)>::Kind::Percent; };
  auto edges = [&](const auto& e) { return pct(e.left) || pct(e.right) || pct(e.top) || pct(e.bottom); };
  auto size = [&](const auto& s) { return pct(s.width) || pct(s.height); };
  // Insets are not checked: they are resolved where a box is positioned, not in `resolve_box` or
  // `resolve_sizes`.
  return size(st.size) || size(st.min_size) || size(st.max_size) || edges(st.margin) || edges(st.padding) ||
         edges(st.border);
}

OwnSize resolve_own_size(const Style& st, const Input& in) {
  OwnSize o;
  o.box = resolve_box(st, in.parent_size.width);
  o.known = in.known;
  if (in.sizing_mode == SizingMode::InherentSize) {
    o.sizes = resolve_sizes(st, in.parent_size, o.box);
    // A size the parent fixed wins over the style and is not clamped here.
    if (!o.known.width) o.known.width = clamp_opt(o.sizes.size.width, o.sizes.min.width, o.sizes.max.width);
    if (!o.known.height) o.known.height = clamp_opt(o.sizes.size.height, o.sizes.min.height, o.sizes.max.height);
    // This matters when the parent fixed one axis and the style gives nothing for the other: a
    // known width of 200 at ratio 2 gives a height of 100.
    o.known = apply_aspect_ratio(o.known, st.aspect_ratio, st, o.box);
  }
  auto content = [](OptF outer, float inset) -> OptF {
    if (!outer) return std::nullopt;
    return sub_or_zero(*outer, inset);
  };
  o.inner = {content(o.known.width, o.box.inset_w()), content(o.known.height, o.box.inset_h())};
  return o;
}

std::optional<Output> fixed_size(const OwnSize& own, const Input& in) {
  // PerformLayout must still go on to place the children, even when both axes are known.
  if (in.run_mode != RunMode::ComputeSize || !own.known.width || !own.known.height) return std::nullopt;
  const Size<float> s{*own.known.width, *own.known.height};
  return Output{s, s, std::nullopt};
}

AvailableSpace shrink_available(AvailableSpace a, float by) {
  // Min-content and max-content constraints carry no length, so they pass through unchanged.
  if (a.is_definite()) return AvailableSpace::definite(std::max(0.0f, a.value - by));
  return a;
}

bool is_scroll_container(Overflow o) { return o != Overflow::Visible; }

Point<float> relative_offset(const Style& st, Size<OptF> reference) {
  if (st.position != Position::Relative) return {};
  Point<float> p;
  // Left wins over right, and top over bottom. A right inset of 30 with left auto moves the box by
  // -30.
  if (auto l = st.inset.left.resolve(reference.width)) {
    p.x = *l;
  } else if (auto r = st.inset.right.resolve(reference.width)) {
    p.x = -*r;
  }
  if (auto t = st.inset.top.resolve(reference.height)) {
    p.y = *t;
  } else if (auto b = st.inset.bottom.resolve(reference.height)) {
    p.y = -*b;
  }
  return p;
}

void layout_absolute_child(Engine& e, std::uint32_t child, Point<float> cb_origin, Size<float> cb_size,
                           FunctionRef<Point<float>(Size<float>)> static_position) {
  const Style& st = e.styles[child];
  const Size<OptF> cb{cb_size.width, cb_size.height};
  const Box box = resolve_box(st, cb.width);
  const Sizes sizes = resolve_sizes(st, cb, box);
  const OptF left = st.inset.left.resolve(cb.width);
  const OptF right = st.inset.right.resolve(cb.width);
  const OptF top = st.inset.top.resolve(cb.height);
  const OptF bottom = st.inset.bottom.resolve(cb.height);

  Size<OptF> known = sizes.size;
  // Opposite insets stretch an auto size: 400 wide with insets 10 and 30 and margins totalling 20
  // gives 340. Auto margins count as 0 here.
  if (!known.width && left && right) known.width = std::max(0.0f, cb_size.width - *left - *right - box.margin_w());
  if (!known.height && top && bottom) {
    known.height = std::max(0.0f, cb_size.height - *top - *bottom - box.margin_h());
  }
  known = apply_aspect_ratio(known, st.aspect_ratio, st, box);
  known.width = clamp_opt(known.width, sizes.min.width, sizes.max.width);
  known.height = clamp_opt(known.height, sizes.min.height, sizes.max.height);

  Input in;
  in.parent_size = cb;
  in.available = {AvailableSpace::definite(std::max(0.0f, cb_size.width - left.value_or(0) - right.value_or(0))),
                  AvailableSpace::definite(std::max(0.0f, cb_size.height - top.value_or(0) - bottom.value_or(0)))};
  // A missing axis is measured first, so that the layout pass below runs with both axes fixed.
  if (!known.width || !known.height) {
    in.run_mode = RunMode::ComputeSize;
    in.known = known;
    const Output o = e.compute(child, in);
    known = {known.width.value_or(o.size.width), known.height.value_or(o.size.height)};
  }
  in.run_mode = RunMode::PerformLayout;
  in.known = known;
  const Output out = e.compute(child, in);
  const float w = out.size.width;
  const float h = out.size.height;

  // Auto margins share what the insets leave free.
  auto resolve_margins = [](OptF start, OptF end, float room, float size, float& ms, float& me, bool auto_s,
                            bool auto_e) {
    // With an auto inset on either end there is no free space to share, and auto margins stay 0.
    if (!start || !end) return;
    // Auto margins are still 0 at this point, so only fixed margins are subtracted.
    const float free = room - *start - *end - size - ms - me;
    if (auto_s && auto_e) {
      if (free >= 0) {
        ms += free / 2;
        me += free / 2;
      } else {
        // A box too large for the room keeps its start edge and overflows at the end: 50 too much
        // gives margins 0 and -50.
        me += free;
      }
    } else if (auto_s) {
      ms += free;
    } else if (auto_e) {
      me += free;
    }
  };
  Edges<float> m = box.margin;
  resolve_margins(left, right, cb_size.width, w, m.left, m.right, box.margin_auto.left, box.margin_auto.right);
  resolve_margins(top, bottom, cb_size.height, h, m.top, m.bottom, box.margin_auto.top, box.margin_auto.bottom);

  // The callback runs when at least one axis has both insets auto; the other axis of its answer is
  // then ignored.
  const bool need_static = (!left && !right) || (!top && !bottom);
  const Point<float> stat = need_static ? static_position({w + m.left + m.right, h + m.top + m.bottom}) : Point<float>{};
  float x;
  if (left) {
    x = cb_origin.x + *left + m.left;
  } else if (right) {
    // The right inset is measured to the margin edge: in a block 400 wide, inset 20, width 100 and
    // margin 5 give 275 from its origin.
    x = cb_origin.x + cb_size.width - *right - w - m.right;
  } else {
    x = stat.x + m.left;
  }
  float y;
  if (top) {
    y = cb_origin.y + *top + m.top;
  } else if (bottom) {
    y = cb_origin.y + cb_size.height - *bottom - h - m.bottom;
  } else {
    y = stat.y + m.top;
  }
  e.set_location(child, {x, y});
}

}  // namespace layout::detail

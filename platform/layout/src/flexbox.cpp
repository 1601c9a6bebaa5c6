// CSS flexbox: the steps of the flex layout algorithm in order.
//
//   1. the container's own size, and its inline size when it is not fixed
//   2. flex base sizes and hypothetical main sizes (with automatic minimums)
//   3. flex lines and the container's main size
//   4. resolving flexible lengths
//   5. cross sizes: hypothetical, per line, stretched
//   6. main- and cross-axis alignment, final layout of every item
//   7. absolutely positioned children

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>

#include "engine.hpp"

namespace layout::detail {
namespace flex {

// An item as the last run of a kept line placed it.
struct Placed {
  float outer = 0;                                               // the hypothetical main size with margins
  float lead = 0;                                                // the main-start margin
  float rel_main = 0;                                            // the relative offset along the main axis
  float cross_at = 0;                                            // the location along the cross axis
  Point<float> loc{std::numeric_limits<float>::quiet_NaN(), 0};  // the location given (none yet)
  Size<float> size;                                              // the laid-out size
  float right = 0, bottom = 0;                                   // margins
  float baseline = 0;                                            // NaN: none
};

struct Item {
  std::uint32_t node = NONE;
  const Style* st = nullptr;
  Box box;
  Sizes sizes;
  AlignItems align = AlignItems::Stretch;
  bool stretch = false;
  std::optional<OptF> fit_cross;  // the fit-content cross size, once computed
  float pb_main = 0, pb_cross = 0;
  float basis = 0, inner_basis = 0;
  bool content_basis = false;
  bool min_pending = false;
  float min_main = 0, max_main = INF;
  float hyp_main = 0, target_main = 0;
  bool frozen = false;
  float violation = 0;
  float hyp_cross = 0, target_cross = 0;
  float ascent = 0;  // from the margin-box top to the baseline
  float offset_main = 0;
  Point<float> pos;
  // Read from the style once, when the item is resolved.
  float grow = 0, shrink = 1;
  Point<float> rel;  // the relative offset
  bool from_memo = false;
  Placed placed;
};

}  // namespace flex

// A container with many items keeps them as they stood after their base sizes,
// for its next layout with the same input: an item whose node kept its cached
// results (nothing in it changed) is taken from here instead of being resolved
// and measured again.
//
// A single line whose items all keep their hypothetical main sizes and whose
// cross size is fixed is also kept as it was placed: its next layout, when only
// a few items changed, lays out those again and moves the rest along the main
// axis from what is kept here, without visiting them one by one.
struct FlexMemo {
  Input in;
  std::uint64_t style = 0;
  std::vector<flex::Item> items;
  std::vector<std::uint64_t> results;  // each item's node's results stamp then

  // The children whose results were dropped since the last run began (`dirty`
  // is not complete once `overflow` is set).
  static constexpr std::size_t MAX_DIRTY = 64;
  std::vector<std::uint32_t> dirty;
  bool overflow = false;

  // Items by what keeps a run from being replayed (see `Flex::traits`).
  std::array<std::uint32_t, 5> counts{};
  // The last run can be replayed (with the children, and the roots laid out, as then).
  bool replayable = false;
  std::uint64_t kids = 0;
  std::uint64_t root_changes = 0;
};

void FlexMemoFree::operator()(FlexMemo* memo) const {
  delete memo;
}

void note_dirty_item(FlexMemo& memo, std::uint32_t child) {
  if (memo.overflow || (!memo.dirty.empty() && memo.dirty.back() == child)) return;
  if (memo.dirty.size() == FlexMemo::MAX_DIRTY) {
    memo.overflow = true;
    return;
  }
  memo.dirty.push_back(child);
}

namespace {

using flex::Item;

// Fewer items are resolved afresh at less cost than keeping them.
constexpr std::size_t MEMO_ITEMS = 16;

bool same_input(const Input& a, const Input& b) {
  return a.run_mode == b.run_mode && a.sizing_mode == b.sizing_mode && a.known == b.known &&
         a.parent_size == b.parent_size && a.available == b.available &&
         a.height_indefinite == b.height_indefinite;
}

struct FlexLine {
  std::size_t begin = 0, end = 0;
  float cross = 0;
  float top = 0;  // physical offset of the line in the content box's cross axis
  float max_ascent = 0;
};

struct Distribution {
  float leading = 0;
  float between = 0;
};

// Start and end follow the writing mode; in a reversed axis they are the
// flex-end and flex-start sides.
AlignContent unreverse(AlignContent a, bool reverse) {
  if (a == AlignContent::Start) return reverse ? AlignContent::FlexEnd : AlignContent::FlexStart;
  if (a == AlignContent::End) return reverse ? AlignContent::FlexStart : AlignContent::FlexEnd;
  return a;
}

Distribution distribute(AlignContent a, float free, std::size_t count, bool reverse) {
  const float n = static_cast<float>(count);
  switch (unreverse(a, reverse)) {
    case AlignContent::FlexEnd:
      return {free, 0};
    case AlignContent::Center:
      return {free / 2, 0};
    case AlignContent::SpaceBetween:
      if (free > 0 && count > 1) return {0, free / (n - 1)};
      return {0, 0};
    // Without room to share, the space-* values fall back to packing at the start.
    case AlignContent::SpaceAround:
      if (free > 0 && count > 0) return {free / n / 2, free / n};
      return {0, 0};
    case AlignContent::SpaceEvenly:
      if (free > 0) return {free / (n + 1), free / (n + 1)};
      return {0, 0};
    default:
      return {0, 0};
  }
}

// Item lists are reused from call to call, one per nesting depth, so a long
// list does not allocate its items anew for every pass.
struct ItemPool {
  std::deque<std::vector<Item>> lists;  // growing keeps the lists of outer calls in place
  std::size_t depth = 0;
};
thread_local ItemPool item_pool;

struct Flex {
  Flex(Engine& engine, std::uint32_t node, const Input& input)
      : e(engine), st(engine.styles[node]), in(input), n_(node), items(acquire()) {}
  ~Flex() {
    // The items stay in the memo as this run left them.
    if (memo_) items.swap(memo_->items);
    --item_pool.depth;
  }
  Flex(const Flex&) = delete;
  Flex& operator=(const Flex&) = delete;

  static std::vector<Item>& acquire() {
    if (item_pool.lists.size() <= item_pool.depth) item_pool.lists.resize(item_pool.depth + 1);
    std::vector<Item>& list = item_pool.lists[item_pool.depth++];
    list.clear();
    return list;
  }

  Engine& e;
  const Style& st;
  const Input& in;
  std::uint32_t n_ = NONE;
  FlexMemo* memo_ = nullptr;  // whose items this run works on
  bool row = true, reverse = false, wrap = false, wrap_reverse = false;
  Box box;
  Sizes own;
  Size<OptF> inner;
  // The container's definite inner size before its own content sized it: what
  // the items' percentages refer to. Fixed for the whole run (its width once a
  // fit-content width is known), so that the items' cached results stay valid.
  Size<OptF> pct;
  Size<AvailableSpace> inner_avail;
  float gap_main = 0, gap_cross = 0;
  std::vector<Item>& items;
  std::vector<FlexLine> lines;

  float pb_main() const { return row ? box.inset_w() : box.inset_h(); }
  float pb_cross() const { return row ? box.inset_h() : box.inset_w(); }
  float margin_main(const Item& it) const { return row ? it.box.margin_w() : it.box.margin_h(); }
  float margin_cross(const Item& it) const { return row ? it.box.margin_h() : it.box.margin_w(); }
  float outer_main(const Item& it, float size) const { return size + margin_main(it); }
  // The inner main size that holds `used` of content, within the container's limits.
  float fit_main(float used) const {
    return sub_or_zero(clamp_opt(used + pb_main(), main_of(own.min, row), main_of(own.max, row)), pb_main());
  }
  // The gaps, once the inner width percentages refer to is known.
  void resolve_gaps() {
    pct.width = inner.width;
    const float col_gap = st.gap.width.resolve_or_zero(pct.width);
    const float row_gap = st.gap.height.resolve_or_zero(pct.height);
    gap_main = row ? col_gap : row_gap;
    gap_cross = row ? row_gap : col_gap;
  }

  Size<OptF> both(OptF main, OptF cross) const {
    return row ? Size<OptF>{main, cross} : Size<OptF>{cross, main};
  }
  Size<AvailableSpace> both(AvailableSpace main, AvailableSpace cross) const {
    return row ? Size<AvailableSpace>{main, cross} : Size<AvailableSpace>{cross, main};
  }

  void resolve_item(Item& it, Size<OptF> reference) {
    const Style& is = *it.st;
    it.box = resolve_box(is, reference.width);
    it.sizes = resolve_sizes(is, reference, it.box);
    it.pb_main = row ? it.box.inset_w() : it.box.inset_h();
    it.pb_cross = row ? it.box.inset_h() : it.box.inset_w();
    it.align = is.align_self.value_or(st.align_items.value_or(AlignItems::Stretch));
    if (it.align == AlignItems::Baseline && !row) it.align = AlignItems::FlexStart;
    const bool cross_auto_margin = row ? (it.box.margin_auto.top || it.box.margin_auto.bottom)
                                       : (it.box.margin_auto.left || it.box.margin_auto.right);
    // Only an auto cross-size property stretches: not one from the aspect ratio, and not
    // a percentage of an indefinite height, which sizes the item as auto would.
    const Dimension& cross_prop = row ? is.size.height : is.size.width;
    it.stretch = it.align == AlignItems::Stretch && cross_prop.is_auto() && !cross_auto_margin;
    if (it.stretch) cross_of(it.sizes.size, row) = std::nullopt;
    it.grow = is.flex_grow;
    it.shrink = is.flex_shrink;
    it.rel = relative_offset(is, reference);
  }

  // The cross size a stretched item takes from a single line with a fixed cross size.
  OptF stretched_cross(const Item& it) const {
    if (!it.stretch || wrap || !cross_of(inner, row)) return std::nullopt;
    const float room = *cross_of(inner, row) - margin_cross(it);
    return std::max(clamp_opt(room, cross_of(it.sizes.min, row), cross_of(it.sizes.max, row)), it.pb_cross);
  }

  // The cross size an item has before its line is laid out, when it is definite: its cross
  // size property (not one an aspect ratio gives), or the stretched size of a single line.
  OptF definite_cross(const Item& it) const {
    const Dimension& prop = row ? it.st->size.height : it.st->size.width;
    const OptF own_cross = cross_of(it.sizes.size, row);
    if (own_cross && prop.resolve(cross_of(pct, row)))
      return clamp_opt(*own_cross, cross_of(it.sizes.min, row), cross_of(it.sizes.max, row));
    return stretched_cross(it);
  }

  // The main size an aspect ratio gives an item from a definite cross size; none without.
  OptF transferred_main(const Item& it) const {
    if (!it.st->aspect_ratio) return std::nullopt;
    const OptF cross = definite_cross(it);
    if (!cross) return std::nullopt;
    return main_of(apply_aspect_ratio(both(std::nullopt, cross), it.st->aspect_ratio, *it.st, it.box), row);
  }

  // The cross size an item is given while its content is measured along the
  // main axis: its own, or the stretched size of a single line with a fixed cross size.
  OptF content_cross(Item& it) {
    const OptF min = cross_of(it.sizes.min, row);
    const OptF max = cross_of(it.sizes.max, row);
    if (const OptF own_cross = cross_of(it.sizes.size, row)) return clamp_opt(*own_cross, min, max);
    // A row item's width needs its height only through an aspect ratio; leaving
    // the stretched height out lets the intrinsic and final passes share results.
    if (row && !it.st->aspect_ratio) return std::nullopt;
    if (const OptF stretched = stretched_cross(it)) return stretched;
    if (row) return std::nullopt;  // a row item's width does not wait for its height
    // A column item's height depends on its width: fit-content within the
    // container, obeying the item's own min and max widths.
    if (!it.fit_cross) {
      Input ii;
      ii.run_mode = RunMode::ComputeSize;
      ii.parent_size = pct;
      ii.available = both(main_of(inner_avail, row), cross_of(inner_avail, row));
      it.fit_cross = e.compute(it.node, ii).size.width;
    }
    return *it.fit_cross;
  }

  float content_main(Item& it, AvailableSpace main_avail) {
    Input ii;
    ii.run_mode = RunMode::ComputeSize;
    ii.sizing_mode = SizingMode::ContentSize;
    ii.known = both(std::nullopt, content_cross(it));
    ii.parent_size = pct;
    // Heights are content-sized: the room below does not change a row item's width.
    ii.available = both(main_avail, row ? AvailableSpace::max_content() : cross_of(inner_avail, row));
    return main_of(e.compute(it.node, ii).size, row);
  }

  // Along the main axis a row item's content is measured unconstrained; a
  // column item's height does not depend on the room below it, so both of its
  // content measurements share one cache entry.
  AvailableSpace content_avail(AvailableSpace::Kind row_kind) const {
    if (row) return {row_kind, 0.0f};
    return main_of(inner_avail, row);
  }

  // The content-based minimum: the content's min-content size, raised to what an aspect ratio
  // transfers from a definite cross size, within the maximum and a main size property.
  float automatic_min(Item& it) {
    float content = content_main(it, content_avail(AvailableSpace::Kind::MinContent));
    if (const OptF transferred = transferred_main(it)) content = std::max(content, *transferred);
    content = std::min(content, it.max_main);
    const Dimension& main_prop = row ? it.st->size.width : it.st->size.height;
    if (const OptF specified = main_of(it.sizes.size, row); specified && main_prop.resolve(main_of(pct, row)))
      content = std::min(content, *specified);
    return std::max(content, it.pb_main);
  }

  void resolve_pending_min(Item& it) {
    if (!it.min_pending) return;
    it.min_pending = false;
    it.min_main = automatic_min(it);
  }

  float intrinsic_inline(AvailableSpace::Kind kind) {
    float sum = 0, largest = 0;
    for (const Item& it : items) {
      Input ii;
      ii.run_mode = RunMode::ComputeSize;
      ii.known = {std::nullopt, clamp_opt(it.sizes.size.height, it.sizes.min.height, it.sizes.max.height)};
      ii.parent_size = pct;
      ii.available = {AvailableSpace{kind, 0.0f}, AvailableSpace::max_content()};
      const float c = e.compute(it.node, ii).size.width + it.box.margin_w();
      sum += c;
      largest = std::max(largest, c);
    }
    if (items.size() > 1) sum += gap_main * static_cast<float>(items.size() - 1);
    if (kind == AvailableSpace::Kind::MinContent && wrap) return largest;
    return sum;
  }

  void flex_base_sizes() {
    for (Item& it : items) base_size(it);
  }

  // The memo of a container with many items laid out for good, made anew when
  // its style or its input is not the one the memo was made for.
  FlexMemo* memo_for_run() {
    if (in.run_mode != RunMode::PerformLayout || e.nodes[n_].children.size() < MEMO_ITEMS) return nullptr;
    auto& kept = e.nodes[n_].flex_memo;
    const std::uint64_t style = e.nodes[n_].style;
    if (!kept || kept->style != style || !same_input(kept->in, in)) {
      kept.reset(new FlexMemo);
      kept->in = in;
      kept->style = style;
    }
    return kept.get();
  }

  // Gathers the in-flow children as items: as the memo holds them when their
  // nodes are as they were, else blank. The run works on the memo's items in
  // place (they go back to it when the run ends): with the same input, style and
  // results an item comes out of every step of the run as it went in.
  void collect_items(FlexMemo* memo) {
    std::size_t kept = 0;
    if (memo) {
      memo_ = memo;
      items.swap(memo->items);
      kept = items.size();
      memo->dirty.clear();
      memo->overflow = false;
      memo->replayable = false;
    }
    items.reserve(e.nodes[n_].children.size());
    std::size_t i = 0;
    for_each_in_flow_child(e, n_, in.run_mode, [&](std::uint32_t c, const Style& cs) {
      if (i < kept && items[i].node == c && memo->results[i] == e.nodes[c].results) {
        items[i].from_memo = true;
        // Auto margins take their share of the free space anew in every run.
        Edges<float>& m = items[i].box.margin;
        const Edges<bool>& a = items[i].box.margin_auto;
        if (a.left) m.left = 0;
        if (a.right) m.right = 0;
        if (a.top) m.top = 0;
        if (a.bottom) m.bottom = 0;
      } else if (i < kept) {
        items[i] = Item{};
        items[i].node = c;
      } else {
        items.emplace_back().node = c;
      }
      items[i].st = &cs;
      ++i;
    });
    items.resize(i);
    if (memo) memo->results.resize(i);
  }

  // Resolves the items and their base sizes, but for those the memo gave, and
  // keeps them there.
  void resolve_items(FlexMemo* memo) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      Item& it = items[i];
      if (it.from_memo) continue;
      resolve_item(it, pct);
      base_size(it);
      if (memo) memo->results[i] = e.nodes[it.node].results;
    }
  }

  void base_size(Item& it) {
    const OptF main_ref = main_of(pct, row);
    {
      const Style& is = *it.st;
      // A percentage basis of an indefinite main size is content, not auto: the main
      // size property does not stand in for it.
      const bool content_kind = is.flex_basis.kind == Dimension::Kind::Percent && !main_ref;
      if (OptF fb = is.flex_basis.resolve(main_ref)) {
        it.basis = is.box_sizing == BoxSizing::ContentBox ? std::max(0.0f, *fb) + it.pb_main
                                                          : std::max(*fb, it.pb_main);
      } else if (const OptF m = content_kind ? OptF{} : main_of(it.sizes.size, row)) {
        it.basis = *m;
      } else if (const OptF c = it.st->aspect_ratio && it.stretch ? content_cross(it) : std::nullopt) {
        // A stretched cross size is definite: the ratio turns it into the basis.
        it.basis = main_of(apply_aspect_ratio(both(std::nullopt, c), it.st->aspect_ratio, is, it.box), row)
                       .value_or(0.0f);
      } else {
        it.content_basis = true;
        it.basis = content_main(it, content_avail(AvailableSpace::Kind::MaxContent));
      }
      it.inner_basis = std::max(0.0f, it.basis - it.pb_main);
      it.max_main = main_of(it.sizes.max, row).value_or(INF);
      const Dimension& min_style = row ? is.min_size.width : is.min_size.height;
      const Overflow ov = row ? is.overflow.x : is.overflow.y;
      if (min_style.is_auto() && !is_scroll_container(ov)) {
        // A content-based basis is never below the content's minimum, so the
        // minimum is needed only if the line shrinks; one an aspect ratio transfers may
        // be larger.
        if (it.content_basis && !transferred_main(it)) {
          it.min_pending = true;
          it.min_main = it.pb_main;
        } else {
          it.min_main = automatic_min(it);
        }
      } else {
        it.min_main = std::max(main_of(it.sizes.min, row).value_or(0.0f), it.pb_main);
      }
      it.hyp_main = std::max(clamp_opt(it.basis, it.min_main, it.max_main), it.pb_main);
    }
  }

  void collect_lines() {
    lines.clear();
    if (items.empty()) return;
    float limit = INF;
    if (const OptF m = main_of(inner, row)) {
      limit = *m;
    } else if (const OptF mx = main_of(own.max, row)) {
      limit = std::max(0.0f, *mx - pb_main());
    }
    if (!wrap) {
      lines.push_back({0, items.size()});
      return;
    }
    FlexLine line{0, 0};
    float used = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const float outer = outer_main(items[i], items[i].hyp_main);
      if (i > line.begin && used + gap_main + outer > limit + 0.01f) {
        line.end = i;
        lines.push_back(line);
        line = FlexLine{i, i};
        used = outer;
      } else {
        used += (i > line.begin ? gap_main : 0.0f) + outer;
      }
    }
    line.end = items.size();
    lines.push_back(line);
  }

  float line_gaps(const FlexLine& l) const {
    return l.end - l.begin > 1 ? gap_main * static_cast<float>(l.end - l.begin - 1) : 0.0f;
  }

  void resolve_flexible_lengths(const FlexLine& l, float inner_main) {
    float hyp_sum = line_gaps(l);
    for (std::size_t i = l.begin; i < l.end; ++i) hyp_sum += outer_main(items[i], items[i].hyp_main);
    const bool growing = hyp_sum < inner_main;
    // With nothing to take away, a pending minimum cannot bind.
    const bool shrinking = hyp_sum > inner_main + 1e-3f;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      if (shrinking) resolve_pending_min(it);
      const float factor = growing ? it.grow : it.shrink;
      it.target_main = it.hyp_main;
      it.frozen =
          factor <= 0.0f || (growing && it.basis > it.hyp_main) || (!growing && it.basis < it.hyp_main);
    }
    auto free_space = [&] {
      float used = line_gaps(l);
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const Item& it = items[i];
        used += outer_main(it, it.frozen ? it.target_main : it.basis);
      }
      return inner_main - used;
    };
    const float initial_free = free_space();
    for (std::size_t round = 0; round <= l.end - l.begin; ++round) {
      float factors = 0, scaled_shrink = 0;
      bool any = false;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        const Item& it = items[i];
        if (it.frozen) continue;
        any = true;
        factors += growing ? it.grow : it.shrink;
        scaled_shrink += it.inner_basis * it.shrink;
      }
      if (!any) break;
      float free = free_space();
      if (factors < 1.0f) {
        const float scaled = initial_free * factors;
        if (std::abs(scaled) < std::abs(free)) free = scaled;
      }
      float total_violation = 0;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        float target = it.basis;
        if (free != 0.0f && std::isfinite(free)) {
          if (growing && factors > 0) {
            target = it.basis + free * it.grow / factors;
          } else if (!growing && scaled_shrink > 0) {
            target = it.basis + free * (it.inner_basis * it.shrink) / scaled_shrink;
          }
        }
        const float clamped = std::max(clamp_opt(target, it.min_main, it.max_main), it.pb_main);
        it.violation = clamped - target;
        it.target_main = clamped;
        total_violation += it.violation;
      }
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        if (it.frozen) continue;
        if (std::abs(total_violation) < 1e-4f || (total_violation > 0 && it.violation > 0) ||
            (total_violation < 0 && it.violation < 0)) {
          it.frozen = true;
        }
      }
    }
  }

  // Whether the height an item is laid out at leaves percentages inside it
  // unresolved: a stretched cross size is definite, and a flexed main size only
  // when the container's own is; any other height comes from content.
  bool height_indefinite(const Item& it) const {
    if (row) return !it.stretch;
    return !pct.height.has_value();
  }

  Input item_input(const Item& it, RunMode mode, Size<OptF> known) const {
    Input ii;
    ii.run_mode = mode;
    ii.known = known;
    ii.height_indefinite = known.height.has_value() && height_indefinite(it);
    ii.parent_size = pct;
    ii.available = {AvailableSpace::definite(known.width ? *known.width + it.box.margin_w() : 0.0f),
                    AvailableSpace::definite(known.height ? *known.height + it.box.margin_h() : 0.0f)};
    if (!known.width) ii.available.width = inner_avail.width;
    if (!known.height) ii.available.height = inner_avail.height;
    return ii;
  }

  void hypothetical_cross_sizes() {
    const bool fixed_line = !wrap && cross_of(inner, row).has_value();
    for (Item& it : items) hypothetical_cross_size(it, fixed_line);
  }

  void hypothetical_cross_size(Item& it, bool fixed_line) {
    const OptF min = cross_of(it.sizes.min, row);
    const OptF max = cross_of(it.sizes.max, row);
    const bool baseline = it.align == AlignItems::Baseline && !wrap_reverse;
    if (const OptF c = cross_of(it.sizes.size, row); c && !baseline) {
      it.hyp_cross = clamp_opt(*c, min, max);
    } else if (fixed_line && it.stretch && !baseline) {
      it.hyp_cross = std::max(clamp_opt(*cross_of(inner, row) - margin_cross(it), min, max), it.pb_cross);
    } else {
      const RunMode mode = baseline ? RunMode::PerformLayout : RunMode::ComputeSize;
      const Output o =
          e.compute(it.node, item_input(it, mode, both(it.target_main, cross_of(it.sizes.size, row))));
      it.hyp_cross = cross_of(o.size, row);
      if (baseline) it.ascent = it.box.margin.top + o.baseline.value_or(o.size.height);
    }
    it.hyp_cross = std::max(it.hyp_cross, it.pb_cross);
  }

  void target_cross_size(const FlexLine& l, Item& it) const {
    if (it.stretch) {
      it.target_cross = std::max(
          clamp_opt(l.cross - margin_cross(it), cross_of(it.sizes.min, row), cross_of(it.sizes.max, row)),
          it.pb_cross);
    } else {
      it.target_cross = it.hyp_cross;
    }
  }

  void line_cross_sizes() {
    const OptF inner_cross = cross_of(inner, row);
    for (FlexLine& l : lines) {
      if (!wrap && inner_cross) {
        l.cross = *inner_cross;
      } else {
        float largest = 0, ascent = 0, descent = 0;
        for (std::size_t i = l.begin; i < l.end; ++i) {
          const Item& it = items[i];
          const float outer = it.hyp_cross + margin_cross(it);
          if (it.align == AlignItems::Baseline && !wrap_reverse) {
            ascent = std::max(ascent, it.ascent);
            descent = std::max(descent, outer - it.ascent);
          } else {
            largest = std::max(largest, outer);
          }
        }
        l.cross = std::max(largest, ascent + descent);
        if (!wrap) {
          l.cross =
              std::max(0.0f, clamp_opt(l.cross + pb_cross(), cross_of(own.min, row), cross_of(own.max, row)) -
                                 pb_cross());
        }
      }
      l.max_ascent = 0;
      for (std::size_t i = l.begin; i < l.end; ++i) {
        if (items[i].align == AlignItems::Baseline) l.max_ascent = std::max(l.max_ascent, items[i].ascent);
      }
    }
  }

  float cross_gaps() const {
    return lines.size() > 1 ? gap_cross * static_cast<float>(lines.size() - 1) : 0.0f;
  }

  void main_axis_alignment(const FlexLine& l, float inner_main) {
    float used = line_gaps(l);
    int autos = 0;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      const Item& it = items[i];
      used += outer_main(it, it.target_main);
      autos += row ? int(it.box.margin_auto.left) + int(it.box.margin_auto.right)
                   : int(it.box.margin_auto.top) + int(it.box.margin_auto.bottom);
    }
    float free = inner_main - used;
    Distribution d;
    if (free > 0 && autos > 0) {
      const float share = free / static_cast<float>(autos);
      for (std::size_t i = l.begin; i < l.end; ++i) {
        Item& it = items[i];
        float& ms = row ? it.box.margin.left : it.box.margin.top;
        float& me = row ? it.box.margin.right : it.box.margin.bottom;
        if (row ? it.box.margin_auto.left : it.box.margin_auto.top) ms += share;
        if (row ? it.box.margin_auto.right : it.box.margin_auto.bottom) me += share;
      }
    } else {
      d = distribute(st.justify_content.value_or(AlignContent::FlexStart), free, l.end - l.begin, reverse);
    }
    float cursor = d.leading;
    for (std::size_t i = l.begin; i < l.end; ++i) {
      Item& it = items[i];
      it.offset_main = cursor;
      cursor += outer_main(it, it.target_main) + gap_main + d.between;
      const float outer = outer_main(it, it.target_main);
      const float start_margin = row ? it.box.margin.left : it.box.margin.top;
      const float pos =
          reverse ? inner_main - it.offset_main - outer + start_margin : it.offset_main + start_margin;
      (row ? it.pos.x : it.pos.y) = pos;
    }
  }

  void cross_axis_alignment(const FlexLine& l) {
    for (std::size_t i = l.begin; i < l.end; ++i) align_cross(l, items[i]);
  }

  void align_cross(const FlexLine& l, Item& it) const {
    const float ms = row ? it.box.margin.top : it.box.margin.left;
    const bool auto_s = row ? it.box.margin_auto.top : it.box.margin_auto.left;
    const bool auto_e = row ? it.box.margin_auto.bottom : it.box.margin_auto.right;
    const float outer = it.target_cross + margin_cross(it);
    const float free = l.cross - outer;
    float offset = 0;
    if (auto_s || auto_e) {
      if (free > 0) {
        if (auto_s && auto_e) {
          offset = free / 2;
        } else if (auto_s) {
          offset = free;
        }
      }
    } else {
      switch (it.align) {
        case AlignItems::Start:
          offset = 0;
          break;
        case AlignItems::End:
          offset = free;
          break;
        case AlignItems::FlexEnd:
          offset = wrap_reverse ? 0 : free;
          break;
        case AlignItems::Center:
          offset = free / 2;
          break;
        case AlignItems::Baseline:
          offset = wrap_reverse ? free : l.max_ascent - it.ascent;
          break;
        default:
          offset = wrap_reverse ? free : 0;
          break;
      }
    }
    (row ? it.pos.y : it.pos.x) = l.top + offset + ms;
  }

  void place_lines(float inner_cross) {
    float total = cross_gaps();
    for (const FlexLine& l : lines) total += l.cross;
    Distribution d;
    if (wrap) {
      d = distribute(st.align_content.value_or(AlignContent::Stretch), inner_cross - total, lines.size(),
                     wrap_reverse);
    }
    float cursor = d.leading;
    for (FlexLine& l : lines) {
      l.top = wrap_reverse ? inner_cross - cursor - l.cross : cursor;
      cursor += l.cross + gap_cross + d.between;
    }
  }

  Point<float> static_position(const Style& cs, Size<float> outer, float inner_w, float inner_h) const {
    const float inner_main = row ? inner_w : inner_h;
    const float inner_cross = row ? inner_h : inner_w;
    const float om = main_of(outer, row);
    const float oc = cross_of(outer, row);
    const Distribution d =
        distribute(st.justify_content.value_or(AlignContent::FlexStart), inner_main - om, 1, reverse);
    const float main = reverse ? inner_main - d.leading - om : d.leading;
    const AlignItems a = cs.align_self.value_or(st.align_items.value_or(AlignItems::Stretch));
    const float free = inner_cross - oc;
    float cross = 0;
    switch (a) {
      case AlignItems::End:
        cross = free;
        break;
      case AlignItems::FlexEnd:
        cross = wrap_reverse ? 0 : free;
        break;
      case AlignItems::Center:
        cross = free / 2;
        break;
      case AlignItems::Start:
        cross = 0;
        break;
      default:
        cross = wrap_reverse ? free : 0;
        break;
    }
    const Point<float> p = row ? Point<float>{main, cross} : Point<float>{cross, main};
    return {box.inset.left + p.x, box.inset.top + p.y};
  }

  // What keeps a run from being replayed, one bit each: a baseline-aligned item,
  // an auto margin along the main axis, a cross size that must be measured, and
  // an item that could grow, or shrink from a base size its limits changed.
  enum Trait : unsigned { BASELINE, AUTO_MAIN, CROSS_MEASURED, GROWS, SHRINKS, TRAITS };
  unsigned traits(const Item& it) const {
    const bool auto_main = row ? it.box.margin_auto.left || it.box.margin_auto.right
                               : it.box.margin_auto.top || it.box.margin_auto.bottom;
    return unsigned{it.align == AlignItems::Baseline} << BASELINE | unsigned{auto_main} << AUTO_MAIN |
           unsigned{!cross_of(it.sizes.size, row) && !it.stretch} << CROSS_MEASURED |
           unsigned{!(it.grow <= 0.0f)} << GROWS |
           unsigned{!(it.shrink <= 0.0f) && it.basis != it.hyp_main} << SHRINKS;
  }
  static void count(FlexMemo& memo, unsigned traits, int by) {
    for (unsigned t = 0; t < TRAITS; ++t) {
      if (traits >> t & 1u)
        memo.counts[t] = static_cast<std::uint32_t>(static_cast<int>(memo.counts[t]) + by);
    }
  }

  // What a replay reads of an item: along the main axis, once its base size is
  // known; its own layout's; and where it was placed.
  void keep_main(Item& it) const;
  static void keep_output(Item& it, const Output& o);
  void keep_placed(Item& it, Point<float> loc, const Output& o);
  void keep_replayable(bool cross_given);
  bool replay(FlexMemo& memo, Size<OptF> known, Output& out);

  Output run();
};

void Flex::keep_main(Item& it) const {
  flex::Placed& p = it.placed;
  p.outer = outer_main(it, it.hyp_main);
  p.lead = row ? it.box.margin.left : it.box.margin.top;
  p.rel_main = row ? it.rel.x : it.rel.y;
}

void Flex::keep_output(Item& it, const Output& o) {
  flex::Placed& p = it.placed;
  p.size = o.size;
  p.right = it.box.margin.right;
  p.bottom = it.box.margin.bottom;
  p.baseline = pack(o.baseline);
}

void Flex::keep_placed(Item& it, Point<float> loc, const Output& o) {
  keep_main(it);
  keep_output(it, o);
  it.placed.cross_at = row ? loc.y : loc.x;
  it.placed.loc = loc;
}

// After a full run: whether the next may be replayed.
void Flex::keep_replayable(bool cross_given) {
  FlexMemo& memo = *memo_;
  memo.counts = {};
  bool settled = true;
  for (const Item& it : items) {
    count(memo, traits(it), 1);
    settled = settled && it.target_main == it.hyp_main;
  }
  memo.replayable = settled && !wrap && lines.size() == 1 && cross_given &&
                    items.size() == e.nodes[n_].children.size() && memo.counts[BASELINE] == 0 &&
                    memo.counts[AUTO_MAIN] == 0 && memo.counts[CROSS_MEASURED] == 0;
  memo.kids = e.nodes[n_].kids;
  memo.root_changes = e.root_changes;
}

// The run of a memo left replayable, when only the items in its `dirty` list
// changed: those are resolved and laid out again as a full run would, and every
// item's location follows from the kept main sizes, in the same order of
// additions a full run makes, so that the boxes come out bit for bit the same.
// False, with the items as a full run expects them, when the run is not that simple.
bool Flex::replay(FlexMemo& memo, Size<OptF> known, Output& out) {
  const Node& self = e.nodes[n_];
  if (!memo.replayable || memo.overflow || memo.kids != self.kids || memo.root_changes != e.root_changes)
    return false;
  std::vector<std::uint32_t> changed;
  changed.swap(memo.dirty);
  for (std::uint32_t& c : changed) {
    const Node& k = e.nodes[c];
    if (k.parent != n_ || k.hidden || k.out_of_flow || k.index >= memo.items.size() ||
        memo.items[k.index].node != c) {
      memo.dirty.swap(changed);
      return false;
    }
    c = k.index;
  }
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());

  memo_ = &memo;
  items.swap(memo.items);
  const Size<OptF> inner_given = inner;
  auto give_back = [&] {
    items.swap(memo.items);
    memo_ = nullptr;
    inner = inner_given;
    return false;
  };

  resolve_gaps();
  for (std::uint32_t i : changed) {
    Item& it = items[i];
    count(memo, traits(it), -1);
    const std::uint32_t c = it.node;
    it = Item{};
    it.node = c;
    it.st = &e.styles[c];
    resolve_item(it, pct);
    base_size(it);
    memo.results[i] = e.nodes[c].results;
    count(memo, traits(it), 1);
    keep_main(it);
  }
  if (memo.counts[BASELINE] || memo.counts[AUTO_MAIN] || memo.counts[CROSS_MEASURED]) return give_back();

  // The main size, and whether the line keeps every hypothetical main size
  // (resolving flexible lengths would leave them all as they are).
  lines.assign(1, FlexLine{0, items.size()});
  FlexLine& line = lines[0];
  float hyp_sum = line_gaps(line);
  for (const Item& it : items) hyp_sum += it.placed.outer;
  if (!main_of(inner, row)) {
    main_of(inner, row) = fit_main(std::max(0.0f, hyp_sum));
  }
  const float inner_main = *main_of(inner, row);
  const bool growing = hyp_sum < inner_main;
  const bool shrinking = hyp_sum > inner_main + 1e-3f;
  const bool settled =
      !shrinking && (growing ? memo.counts[GROWS] == 0 : hyp_sum == inner_main && memo.counts[SHRINKS] == 0);
  if (!settled) return give_back();

  line.cross = *cross_of(inner, row);
  line.max_ascent = 0;
  for (std::uint32_t i : changed) {
    Item& it = items[i];
    it.target_main = it.hyp_main;
    hypothetical_cross_size(it, true);
    target_cross_size(line, it);
  }
  const Size<float> size{known.width.value_or(*inner.width + box.inset_w()),
                         known.height.value_or(*inner.height + box.inset_h())};
  out.size = size;
  out.content_size = size;
  place_lines(line.cross);
  for (std::uint32_t i : changed) {
    Item& it = items[i];
    align_cross(line, it);
    it.placed.cross_at = row ? box.inset.top + it.pos.y + it.rel.y : box.inset.left + it.pos.x + it.rel.x;
  }

  const Distribution d = distribute(st.justify_content.value_or(AlignContent::FlexStart),
                                    inner_main - hyp_sum, items.size(), reverse);
  const float inset_main = row ? box.inset.left : box.inset.top;
  float cursor = d.leading;
  std::size_t next = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& it = items[i];
    flex::Placed& p = it.placed;
    const float offset = cursor;
    cursor += p.outer + gap_main + d.between;
    const float pos = reverse ? inner_main - offset - p.outer + p.lead : offset + p.lead;
    const float main_at = inset_main + pos + p.rel_main;
    const Point<float> loc = row ? Point<float>{main_at, p.cross_at} : Point<float>{p.cross_at, main_at};
    if (next < changed.size() && changed[next] == i) {
      ++next;
      (row ? it.pos.x : it.pos.y) = pos;
      const Output o =
          e.compute(it.node, item_input(it, RunMode::PerformLayout, both(it.target_main, it.target_cross)));
      keep_output(it, o);
    } else {
      // What laying the item out with the input it had would give: its cached result.
      ++e.stats.cache_hits;
    }
    if (loc != p.loc) {
      e.set_location(it.node, loc);
      p.loc = loc;
    }
    out.content_size.width = std::max(out.content_size.width, loc.x + p.size.width + p.right);
    out.content_size.height = std::max(out.content_size.height, loc.y + p.size.height + p.bottom);
    if (!out.baseline) {
      if (const OptF b = unpack(p.baseline)) out.baseline = loc.y + *b;
    }
  }
  // Keeps the storage for the next marks (and any made during this run).
  changed.clear();
  if (memo.dirty.empty()) memo.dirty.swap(changed);
  return true;
}

Output Flex::run() {
  const FlexDirection dir = st.flex_direction;
  row = dir == FlexDirection::Row || dir == FlexDirection::RowReverse;
  reverse = dir == FlexDirection::RowReverse || dir == FlexDirection::ColumnReverse;
  wrap = st.flex_wrap != FlexWrap::NoWrap;
  wrap_reverse = st.flex_wrap == FlexWrap::WrapReverse;
  const OwnSize os = resolve_own_size(st, in);
  box = os.box;
  own = os.sizes;
  if (auto fixed = fixed_size(os, in)) return *fixed;
  const Size<OptF> known = os.known;
  const float pbw = box.inset_w();
  const float pbh = box.inset_h();

  inner = os.inner;
  inner_avail = {inner.width ? AvailableSpace::definite(*inner.width)
                             : shrink_available(in.available.width, box.margin_w() + pbw),
                 inner.height ? AvailableSpace::definite(*inner.height)
                              : shrink_available(in.available.height, box.margin_h() + pbh)};

  // The inline size of a row container nobody fixed is fit-content: its items
  // are measured twice over, and kept in no memo.
  const bool fit_content = row && !inner.width;
  FlexMemo* memo = fit_content ? nullptr : memo_for_run();
  // A height the parent worked out from content is no reference for percentages,
  // unless the container's own style makes it definite.
  pct = {std::nullopt, in.height_indefinite && !own.size.height ? std::nullopt : inner.height};
  if (memo) {
    Output out;
    if (replay(*memo, known, out)) return out;
  }
  const bool cross_given = cross_of(inner, row).has_value();
  collect_items(memo);

  // The inline size of a row container nobody fixed: fit-content.
  if (fit_content) {
    for (Item& it : items) resolve_item(it, pct);
    gap_main = st.gap.width.resolve_or_zero(std::nullopt);
    float w;
    const AvailableSpace a = inner_avail.width;
    if (a.kind == AvailableSpace::Kind::MinContent) {
      w = intrinsic_inline(AvailableSpace::Kind::MinContent);
    } else {
      w = intrinsic_inline(AvailableSpace::Kind::MaxContent);
      if (a.is_definite() && w > a.value)
        w = std::max(intrinsic_inline(AvailableSpace::Kind::MinContent), a.value);
    }
    w = sub_or_zero(clamp_opt(w + pbw, own.min.width, own.max.width), pbw);
    inner.width = w;
    inner_avail.width = AvailableSpace::definite(w);
  }

  resolve_gaps();
  if (fit_content) {
    for (Item& it : items) resolve_item(it, pct);
    flex_base_sizes();
  } else {
    resolve_items(memo);
  }
  collect_lines();

  if (!main_of(inner, row)) {
    float longest = 0;
    for (const FlexLine& l : lines) {
      float used = line_gaps(l);
      for (std::size_t i = l.begin; i < l.end; ++i) used += outer_main(items[i], items[i].hyp_main);
      longest = std::max(longest, used);
    }
    main_of(inner, row) = fit_main(longest);
  }
  const float inner_main = *main_of(inner, row);
  for (const FlexLine& l : lines) resolve_flexible_lengths(l, inner_main);

  hypothetical_cross_sizes();
  line_cross_sizes();
  if (!cross_of(inner, row)) {
    float total = cross_gaps();
    for (const FlexLine& l : lines) total += l.cross;
    cross_of(inner, row) = sub_or_zero(
        clamp_opt(total + pb_cross(), cross_of(own.min, row), cross_of(own.max, row)), pb_cross());
  }
  const float inner_cross = *cross_of(inner, row);
  if (wrap && !lines.empty()) {
    const AlignContent ac = st.align_content.value_or(AlignContent::Stretch);
    if (ac == AlignContent::Stretch) {
      float total = cross_gaps();
      for (const FlexLine& l : lines) total += l.cross;
      const float extra = inner_cross - total;
      if (extra > 0) {
        for (FlexLine& l : lines) l.cross += extra / static_cast<float>(lines.size());
      }
    }
  }

  for (const FlexLine& l : lines) {
    for (std::size_t i = l.begin; i < l.end; ++i) target_cross_size(l, items[i]);
  }

  const Size<float> size{known.width.value_or(*inner.width + pbw),
                         known.height.value_or(*inner.height + pbh)};
  Output out;
  out.size = size;
  out.content_size = size;
  if (in.run_mode == RunMode::ComputeSize) return out;

  place_lines(inner_cross);
  for (const FlexLine& l : lines) {
    main_axis_alignment(l, inner_main);
    cross_axis_alignment(l);
  }
  for (std::size_t li = 0; li < lines.size(); ++li) {
    for (std::size_t i = lines[li].begin; i < lines[li].end; ++i) {
      Item& it = items[i];
      const Output o =
          e.compute(it.node, item_input(it, RunMode::PerformLayout, both(it.target_main, it.target_cross)));
      const Point<float> loc{box.inset.left + it.pos.x + it.rel.x, box.inset.top + it.pos.y + it.rel.y};
      e.set_location(it.node, loc);
      if (memo_) keep_placed(it, loc, o);
      out.content_size.width = std::max(out.content_size.width, loc.x + o.size.width + it.box.margin.right);
      out.content_size.height =
          std::max(out.content_size.height, loc.y + o.size.height + it.box.margin.bottom);
      if (li == 0 && !out.baseline) {
        const FlexLine& first = lines[0];
        if (row && first.max_ascent > 0) {
          out.baseline = box.inset.top + first.top + first.max_ascent;
        } else if (o.baseline) {
          out.baseline = loc.y + *o.baseline;
        }
      }
    }
  }

  layout_absolute_children(
      e, n_, box, size, out.content_size, [](const Style&, Point<float>&, Size<float>&) {},
      [&](const Style& cs, Size<float> outer, Point<float>) {
        return static_position(cs, outer, *inner.width, *inner.height);
      });
  if (memo_) keep_replayable(cross_given);
  return out;
}

}  // namespace

Output compute_flexbox(Engine& e, std::uint32_t n, const Input& in) {
  Flex f(e, n, in);
  return f.run();
}

}  // namespace layout::detail

/*
 * Exercises the layout tree through its public calls: building and editing children, dirty
 * tracking, layout with and without a measure callback, rounding, and limits on depth and grid
 * size. Most tests follow one path: create leaves, create parents from their ids, call
 * `compute_layout` on a root, then read boxes back by id. Layout results are kept in the tree, so
 * several tests change one thing, compute again and check what was redone. The largest test
 * compares such a reused tree with one built from scratch after each change.
 */
#include "layout/tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <random>
#include <unordered_map>

#include "outside_tool/sanitizer.hpp"

namespace {
using namespace layout;

Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

Style column() {
  Style s;
  s.flex_direction = FlexDirection::Column;
  return s;
}

// The space offered to the roots. A width of 800 and a height of 600 show up in several expected
// numbers below.
const Size<AvailableSpace> WINDOW{AvailableSpace::definite(800), AvailableSpace::definite(600)};

TEST(Tree, RefusesUnknownAndAlreadyParentedChildren) {
  Tree t;
  const NodeId a = *t.new_leaf({});
  const NodeId parent = *t.new_with_children({}, std::vector{a});
  // `a` already belongs to `parent`, and a node has one parent at most, so it is refused rather
  // than moved.
  EXPECT_EQ(t.new_with_children({}, std::vector{a}).error(), Error::ChildHasParent);
  EXPECT_EQ(t.new_with_children({}, std::vector{NodeId{12345}}).error(), Error::UnknownNode);
  // `parent` is above `a`; hanging it below would close a loop.
  EXPECT_EQ(t.add_child(a, parent).error(), Error::WouldCreateCycle);
  EXPECT_EQ(t.remove_child_at(parent, 3).error(), Error::ChildIndexOutOfBounds);
  // The text is compared literally, so rewording the message breaks this test.
  EXPECT_EQ(to_string(Error::UnknownNode), "nodo desconocido");
}

TEST(Tree, IdsFromBeforeAClearAreNoLongerKnown) {
  Tree t;
  const NodeId old = *t.new_leaf({});
  t.clear();
  EXPECT_FALSE(t.contains(old));
  const NodeId fresh = *t.new_leaf({});
  EXPECT_NE(fresh, old);  // the slot is reused, the id is not
  EXPECT_TRUE(t.contains(fresh));
  EXPECT_EQ(t.size(), 1u);
  // The slot behind `old` is occupied again by `fresh`, so an id must be checked by more than its
  // slot.
  EXPECT_EQ(t.compute_layout(old, WINDOW).error(), Error::UnknownNode);
}

TEST(Tree, ChildrenCanBeReplacedAndRemoved) {
  Tree t;
  const NodeId a = *t.new_leaf(sized(10, 10));
  const NodeId b = *t.new_leaf(sized(20, 10));
  const NodeId root = *t.new_with_children({}, std::vector{a});
  // `a` is already a child of this same root, which `set_children` accepts, unlike creating a
  // second parent for it.
  ASSERT_TRUE(t.set_children(root, std::vector{b, a}).has_value());
  EXPECT_EQ(t.children(root), (std::vector{b, a}));
  ASSERT_TRUE(t.compute_layout(root, WINDOW).has_value());
  // `a` now follows `b`, which is 20 wide.
  EXPECT_EQ(t.layout(a).location.x, 20.0f);
  // Detaching returns the child's id and leaves the node alive without a parent, whereas `remove`
  // below deletes the node and also takes it out of its parent's list.
  EXPECT_EQ(*t.remove_child_at(root, 0), b);
  EXPECT_FALSE(t.parent(b).has_value());
  ASSERT_TRUE(t.remove(a).has_value());
  EXPECT_EQ(t.child_count(root), 0u);
  EXPECT_FALSE(t.contains(a));
}

TEST(Tree, DirtyMarksTheNodeAndItsAncestorsOnly) {
  Tree t;
  const NodeId leaf = *t.new_leaf(sized(10, 10));
  const NodeId sibling = *t.new_leaf(sized(10, 10));
  const NodeId mid = *t.new_with_children({}, std::vector{leaf, sibling});
  const NodeId other = *t.new_leaf(sized(5, 5));
  const NodeId root = *t.new_with_children(column(), std::vector{mid, other});
  EXPECT_TRUE(t.dirty(leaf));
  ASSERT_TRUE(t.compute_layout(root, WINDOW).has_value());
  for (NodeId n : {leaf, sibling, mid, other, root}) EXPECT_FALSE(t.dirty(n));

  // A new style dirties the path leaf, mid, root. Nodes beside that path keep their results.
  t.set_style(leaf, sized(30, 10));
  EXPECT_TRUE(t.dirty(leaf));
  EXPECT_TRUE(t.dirty(mid));
  EXPECT_TRUE(t.dirty(root));
  EXPECT_FALSE(t.dirty(sibling));
  EXPECT_FALSE(t.dirty(other));
  ASSERT_TRUE(t.compute_layout(root, WINDOW).has_value());
  // The sibling was not dirty, yet it moves from 10 to 30: its place is decided by the parent,
  // which was laid out again.
  EXPECT_EQ(t.layout(sibling).location.x, 30.0f);
}

// One text change in a long list lays out only the changed row and the list.
TEST(Tree, RelayoutAfterOneChangeRecomputesOnlyTheDirtyChain) {
  Tree t;
  std::vector<NodeId> rows;
  std::unordered_map<std::uint64_t, float> line_count;
  for (int i = 0; i < 10000; ++i) {
    rows.push_back(*t.new_leaf({}));
    line_count[rows.back().value] = 1;
  }
  const NodeId root = *t.new_with_children(column(), rows);
  auto measure = [&](NodeId id, Size<std::optional<float>> known, Size<AvailableSpace>) {
    // The height comes from a map the tree knows nothing of, so a change there has to be announced
    // with `mark_dirty`.
    return Size<float>{known.width.value_or(100), 20 * line_count[id.value]};
  };
  ASSERT_TRUE(t.compute_layout(root, WINDOW, measure).has_value());
  // The 10000 rows and the list itself.
  EXPECT_EQ(t.last_stats().nodes_computed, 10001u);
  EXPECT_EQ(t.last_stats().measure_calls, 10000u);  // one measurement per row

  line_count[rows[5000].value] = 3;
  t.mark_dirty(rows[5000]);
  ASSERT_TRUE(t.compute_layout(root, WINDOW, measure).has_value());
  // The changed row and the list. The other 9999 rows keep their sizes and are only shifted.
  EXPECT_EQ(t.last_stats().nodes_computed, 2u);
  EXPECT_EQ(t.last_stats().measure_calls, 1u);
  EXPECT_EQ(t.layout(rows[5000]).size.height, 60.0f);
  // Five thousand rows of 20 lie above, plus the changed one of 60, so y is 100060.
  EXPECT_EQ(t.layout(rows[5001]).location.y, 5000 * 20.0f + 60.0f);
  EXPECT_EQ(t.layout(root).size.height, 9999 * 20.0f + 60.0f);
}

// A long list laid out again after each small change, with what changed and
// what a caller sees of it, compared bit for bit with a fresh tree of the same
// description laid out once: for lists that can be laid out again from what the
// last layout kept, and for lists that cannot.
struct Entry {
  // Changing it calls for `mark_dirty` on the leaf; the fields below are part of the item's style.
  float text = 10;            // the measured leaf's length
  float lead = 0, trail = 0;  // main-axis margins
  // Takes precedence over `lead` and lets the margin absorb free space.
  bool auto_lead = false;
  float grow = 0, shrink = 1;
  float shift = 0;  // relative offset along the main axis
  std::optional<float> max_main;
  std::optional<float> cross;  // a fixed cross size
  std::optional<AlignItems> align;
  // Either one takes the item out of the flow of the list.
  bool hidden = false, absolute = false;
};

struct ListSpec {
  const char* name;
  FlexDirection direction;
  // When unset, the list's main size is left automatic.
  std::optional<float> main;  // the list's own main size
  JustifyContent justify;
  // `pad` is applied to the top and left sides only.
  float gap, pad;
  std::optional<AlignItems> align;
};

// One tree made from a list description. Each entry becomes an item holding one measured text
// leaf, and `items[i]`, `texts[i]` and the entry at `i` belong together. `length` holds the text
// lengths by leaf id and is what the measure callback reads.
struct List {
  Tree t;
  NodeId root;
  std::vector<NodeId> items, texts;
  std::unordered_map<std::uint64_t, float> length;

  static bool row(const ListSpec& l) {
    return l.direction == FlexDirection::Row || l.direction == FlexDirection::RowReverse;
  }
  // Builds the style from nothing each time, so an entry that drops a setting leaves no trace of
  // it. The live and the fresh tree both use it, which makes equal entries give equal styles.
  static Style item_style(const ListSpec& l, const Entry& e) {
    Style s;
    s.padding = {LengthPercentage::length(1.25f), LengthPercentage::length(1.25f),
                 LengthPercentage::length(0.5f), LengthPercentage::length(0.5f)};
    // Along the main axis, lead is the left margin in a row and the top one in a column, even when
    // the direction is reversed.
    LengthPercentageAuto& lead = row(l) ? s.margin.left : s.margin.top;
    (row(l) ? s.margin.right : s.margin.bottom) = LengthPercentageAuto::length(e.trail);
    lead = e.auto_lead ? LengthPercentageAuto::automatic() : LengthPercentageAuto::length(e.lead);
    s.flex_grow = e.grow;
    s.flex_shrink = e.shrink;
    (row(l) ? s.inset.left : s.inset.top) = LengthPercentageAuto::length(e.shift);
    if (e.max_main) (row(l) ? s.max_size.width : s.max_size.height) = Dimension::length(*e.max_main);
    if (e.cross) (row(l) ? s.size.height : s.size.width) = Dimension::length(*e.cross);
    s.align_self = e.align;
    if (e.hidden) s.display = Display::None;
    if (e.absolute) s.position = Position::Absolute;
    return s;
  }
  List(const ListSpec& l, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
      // Bottom up: the leaf must exist before its item, and the items before the root.
      texts.push_back(*t.new_leaf({}));
      length[texts.back().value] = e.text;
      items.push_back(*t.new_with_children(item_style(l, e), std::vector{texts.back()}));
    }
    Style s;
    s.flex_direction = l.direction;
    if (l.main) (row(l) ? s.size.width : s.size.height) = Dimension::length(*l.main);
    s.justify_content = l.justify;
    s.gap = {LengthPercentage::length(l.gap), LengthPercentage::length(l.gap)};
    s.padding.top = LengthPercentage::length(l.pad);
    s.padding.left = LengthPercentage::length(l.pad);
    s.align_items = l.align;
    root = *t.new_with_children(s, items);
  }
  // `from` is usually the root, but may be a single item laid out as a root of its own.
  void compute(NodeId from) {
    auto measure = [this](NodeId id, Size<std::optional<float>> known, Size<AvailableSpace>) {
      // `at` throws for an id without a length, so only text leaves may be measured. A length of
      // 10 gives a box 33 wide and 17 high; the fractions make rounding matter.
      const float n = length.at(id.value);
      return Size<float>{known.width.value_or(n * 3.3f), known.height.value_or(n * 0.7f + 10)};
    };
    ASSERT_TRUE(t.compute_layout(from, WINDOW, measure).has_value());
  }
};

TEST(Tree, RelayoutOfALongListGivesWhatAFreshTreeGives) {
  const ListSpec lists[] = {
      {"column fitting its content",
       FlexDirection::Column,
       std::nullopt,
       JustifyContent::FlexStart,
       0,
       0,
       {}},
      {"column, centred with gaps", FlexDirection::Column, 9000.5f, JustifyContent::Center, 1.3f, 0.3f, {}},
      {"column, spaced", FlexDirection::ColumnReverse, 9000, JustifyContent::SpaceBetween, 1.1f, 0.5f,
       AlignItems::FlexEnd},
      {"row, overflowing", FlexDirection::Row, 700, JustifyContent::FlexStart, 2, 0, {}},
      {"row, from the end", FlexDirection::RowReverse, 200000, JustifyContent::FlexEnd, 0.75f, 0, {}},
  };
  for (const ListSpec& spec : lists) {
    SCOPED_TRACE(spec.name);
    // The fixed seed repeats the same changes on each run, so a failing step can be reproduced.
    std::mt19937 rng(11);
    std::vector<Entry> entries(40);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      entries[i].text = 10 + static_cast<float>(i % 7) * 1.1f;
      if (!spec.align || *spec.align != AlignItems::Stretch) entries[i].cross = 40.25f;
      // Lists with their own alignment get cross sizes of 30.5, 31.5 and 32.5 in turn, so aligned
      // items land at different offsets.
      if (spec.align) entries[i].cross = 30.5f + static_cast<float>(i % 3);
    }
    List live(spec, entries);
    live.compute(live.root);
    // What a caller keeps of the boxes, brought up to date from `visit_changes`.
    std::unordered_map<std::uint64_t, std::pair<Point<float>, Layout>> kept;  // by id: where, and the box
    auto keep_all = [&] {
      kept.clear();
      live.t.visit(live.root, [&](NodeId id, Point<float> at, const Layout& l) { kept[id.value] = {at, l}; });
    };
    keep_all();
    // Most changes that keep the list from being laid out again from what it
    // kept (hidden, absolute, growing) are undone a step later.
    std::optional<std::pair<std::size_t, Entry>> undo;
    for (int step = 0; step < 150; ++step) {
      SCOPED_TRACE(step);
      std::size_t i = rng() % entries.size();
      bool restyle = true, elsewhere = false;
      // An undo takes the place of this step's regular change. `restyle` stays true, so the old
      // style is put back on the item.
      if (undo) {
        i = undo->first;
        entries[i] = undo->second;
        undo.reset();
      } else {
        Entry& e = entries[i];
        switch (step % 10) {
          case 0:
          case 1:
          case 2:
          case 3:
          case 4:  // the text of one item, by a fraction or by a lot
            // Even steps add 0.35 and odd ones 40. Past 200 the text falls back to 3, so shrinking
            // is covered as well as growing.
            e.text += step % 2 == 0 ? 0.35f : 40.0f;
            if (e.text > 200) e.text = 3;
            live.length[live.texts[i].value] = e.text;
            live.t.mark_dirty(live.texts[i]);
            // Only the leaf is marked; the item's style is left alone, so the change reaches the
            // list through dirtiness.
            restyle = false;
            break;
          case 5:
            e.lead = 0.5f * static_cast<float>(rng() % 5);
            e.trail = 0.25f * static_cast<float>(rng() % 3);
            e.shift = rng() % 4 == 0 ? 3.5f : 0.0f;
            break;
          case 6:
            e.max_main = rng() % 2 ? std::optional<float>(12.5f) : std::nullopt;
            e.shrink = rng() % 3 == 0 ? 0.0f : 1.0f;
            if (spec.align)
              e.align = rng() % 2 ? std::optional<AlignItems>(AlignItems::Center) : std::nullopt;
            break;
          case 7:
            if (rng() % 4 == 0) {
              // Kept while other items change around it, until the next toggle.
              i = 5;
              entries[i].auto_lead = !entries[i].auto_lead;
              break;
            }
            // The copy must be taken before `e` is altered, or the undo would restore the altered
            // entry.
            undo.emplace(i, e);
            switch (rng() % 3) {
              case 0:
                e.hidden = true;
                break;
              case 1:
                e.absolute = true;
                break;
              default:
                e.grow = 1;
                break;
            }
            break;
          case 8:  // nothing changed (or what the step before changed is undone)
            restyle = false;
            break;
          case 9:  // another root laid out in between
            elsewhere = true;
            restyle = false;
            break;
        }
      }
      if (restyle) live.t.set_style(live.items[i], List::item_style(spec, entries[i]));
      // Laying out an item as a root overwrites the result it had within the list, so the next
      // layout of the list must not simply trust it.
      if (elsewhere) live.compute(live.items[i]);
      // Read after the edits and before the layout, so the comparison below shows whether this
      // layout changed the shape. If it did, or another root was laid out in between, the kept
      // boxes are rebuilt in full instead of patched.
      const std::uint64_t shape = live.t.shape();
      live.compute(live.root);
      if (elsewhere || shape != live.t.shape()) {
        keep_all();
      } else {
        live.t.visit_changes(live.root, [&](NodeId id, Point<float> at, const Layout& l) {
          auto& k = kept[id.value];
          // Compared before `k` is overwritten; the callback returns whether the box's place
          // differs from the one kept.
          const bool moved = k.first != at;
          k = {at, l};
          return moved;
        });
      }
      // Built from the same entries the live tree has been edited to match, and laid out once with
      // nothing to reuse.
      List fresh(spec, entries);
      fresh.compute(fresh.root);
      auto same = [&](NodeId a, NodeId b) {
        // Exact equality on purpose: a reused layout must not drift from a fresh one even in the
        // last bit. Both the unrounded and the rounded box are compared.
        ASSERT_EQ(live.t.unrounded_layout(a), fresh.t.unrounded_layout(b));
        ASSERT_EQ(live.t.layout(a), fresh.t.layout(b));
      };
      same(live.root, fresh.root);
      for (std::size_t k = 0; k < entries.size(); ++k) {
        same(live.items[k], fresh.items[k]);
        same(live.texts[k], fresh.texts[k]);
      }
      // Whatever moved or changed size was among what `visit_changes` went over.
      live.t.visit(live.root, [&](NodeId id, Point<float> at, const Layout& l) {
        // Checked first because `kept[...]` would insert a missing id.
        ASSERT_TRUE(kept.count(id.value));
        EXPECT_EQ(kept[id.value].first, at);
        EXPECT_EQ(kept[id.value].second.size, l.size);
      });
      // The assertions in the lambdas leave only the lambda. This stops at the first bad step
      // instead of repeating the failure through up to 750 of them.
      if (HasFailure()) return;
    }
  }
}

TEST(Tree, MeasureSeesTheContentBox) {
  Tree t;
  Style leaf;
  leaf.padding = {LengthPercentage::length(5), LengthPercentage::length(5), LengthPercentage::length(2),
                  LengthPercentage::length(2)};
  leaf.border.left = LengthPercentage::length(1);
  leaf.margin.right = LengthPercentageAuto::length(10);
  const NodeId id = *t.new_leaf(leaf);
  Style root = column();
  // Without stretching, the leaf's width is not fixed in advance, so the callback is asked for it
  // with only the available space given.
  root.align_items = AlignItems::FlexStart;
  root.size.width = Dimension::length(200);
  const NodeId r = *t.new_with_children(root, std::vector{id});
  std::optional<float> seen_width;
  AvailableSpace seen_avail;
  auto measure = [&](NodeId, Size<std::optional<float>> known, Size<AvailableSpace> avail) {
    seen_width = known.width;
    seen_avail = avail.width;
    return Size<float>{50, 10};
  };
  ASSERT_TRUE(t.compute_layout(r, WINDOW, measure).has_value());
  EXPECT_FALSE(seen_width.has_value());
  ASSERT_TRUE(seen_avail.is_definite());
  // 200 less the margin of 10 and 11 of left and right padding and border leaves 179.
  EXPECT_EQ(seen_avail.value, 200 - 10 - 11);  // minus the margin, padding and border
  // The edges are added back to the measured 50x10: 5 + 5 + 1 across and 2 + 2 down.
  EXPECT_EQ(t.layout(id).size, (Size<float>{61, 14}));
}

// Three equal items share 99.6 units, so their edges lie at 0.4, 33.6, 66.8 and 100. Rounding the
// edges gives 0, 34, 67 and 100, hence widths 34, 33 and 33. Rounding each width of 33.2 by itself
// would give 33 three times and leave a gap.
TEST(Tree, RoundedEdgesStillTouch) {
  Tree t;
  std::vector<NodeId> kids;
  for (int i = 0; i < 3; ++i) {
    Style s;
    s.flex_grow = 1;
    kids.push_back(*t.new_leaf(s));
  }
  Style root = sized(100, 10);
  root.padding.left = LengthPercentage::length(0.4f);
  const NodeId r = *t.new_with_children(root, kids);
  ASSERT_TRUE(t.compute_layout(r, WINDOW).has_value());
  float x = 0;
  for (NodeId k : kids) {
    const Layout& l = t.layout(k);
    EXPECT_EQ(l.location.x, std::round(l.location.x));
    EXPECT_EQ(l.size.width, std::round(l.size.width));
    if (k != kids.front()) {
      EXPECT_EQ(l.location.x, x);
    }
    x = l.location.x + l.size.width;
  }
  EXPECT_EQ(x, 100.0f);
  EXPECT_NEAR(t.unrounded_layout(kids[1]).size.width, 99.6f / 3, 1e-4);

  // Takes effect without another `compute_layout`: the unrounded sizes are read straight away.
  t.set_rounding(Rounding::Off);
  EXPECT_NEAR(t.layout(kids[1]).size.width, 99.6f / 3, 1e-4);
}

// A hidden node's fixed size is ignored, and so is that of the node inside it; the next item
// starts at 0.
TEST(Tree, HiddenNodesTakeNoRoom) {
  Tree t;
  Style hidden = sized(50, 50);
  hidden.display = Display::None;
  const NodeId inner = *t.new_leaf(sized(10, 10));
  const NodeId h = *t.new_with_children(hidden, std::vector{inner});
  const NodeId after = *t.new_leaf(sized(20, 20));
  const NodeId r = *t.new_with_children({}, std::vector{h, after});
  ASSERT_TRUE(t.compute_layout(r, WINDOW).has_value());
  EXPECT_EQ(t.layout(h).size, (Size<float>{0, 0}));
  EXPECT_EQ(t.layout(inner).size, (Size<float>{0, 0}));
  EXPECT_EQ(t.layout(after).location.x, 0.0f);
}

TEST(Tree, RootFillsTheWidthAndFitsItsContentHeight) {
  Tree t;
  const NodeId child = *t.new_leaf(sized(30, 40));
  Style root;
  root.margin.left = LengthPercentageAuto::length(10);
  const NodeId r = *t.new_with_children(root, std::vector{child});
  ASSERT_TRUE(t.compute_layout(r, WINDOW).has_value());
  EXPECT_EQ(t.layout(r).location.x, 10.0f);
  // The width is the window's 800 less the margin of 10. The height is the child's 40, not the
  // window's 600.
  EXPECT_EQ(t.layout(r).size, (Size<float>{790, 40}));
}

// A span of 30000 and a line at -30000 ask for an enormous grid. The layout still has to succeed,
// with the grid's width staying that of the window.
TEST(Tree, HugeGridPlacementsAreCut) {
  Tree t;
  Style item;
  item.grid_column = {GridPlacement::line(1), GridPlacement::span(30000)};
  item.grid_row = {GridPlacement::line(-30000), GridPlacement::automatic()};
  const NodeId i = *t.new_leaf(item);
  Style grid;
  grid.display = Display::Grid;
  const NodeId r = *t.new_with_children(grid, std::vector{i});
  ASSERT_TRUE(t.compute_layout(r, WINDOW).has_value());
  EXPECT_EQ(t.layout(r).size.width, 800.0f);
}

// Deep trees are laid out on a stack made for them; past MAX_DEPTH levels the
// computation refuses, and cutting the chain makes it computable again.
TEST(Tree, DepthIsBoundedAndFollowsTheTreesShape) {
  Tree t;
  t.reserve(MAX_DEPTH + 1);
  std::vector<NodeId> chain{*t.new_leaf(sized(5, 5))};
  Style inset;
  inset.padding.left = LengthPercentage::length(1);
  // `chain[k]` is the parent of `chain[k - 1]`. With the leaf this makes MAX_DEPTH + 1 levels, one
  // more than allowed.
  for (std::uint32_t i = 0; i < MAX_DEPTH; ++i)
    chain.push_back(*t.new_with_children(inset, std::vector{chain.back()}));
  const NodeId top = chain.back();
  EXPECT_EQ(t.compute_layout(top, WINDOW), std::unexpected(Error::TooDeep));
  EXPECT_EQ(to_string(Error::TooDeep), "árbol demasiado profundo para maquetarlo");
  // Two thousand levels left under the top, laid out on a stack of their own.
  const std::size_t cut = MAX_DEPTH - 2000;
  const NodeId lower = chain[cut - 1];
  // The lower part stays alive as a separate tree and is hung back on below.
  ASSERT_TRUE(t.remove_child_at(chain[cut], 0).has_value());
  ASSERT_TRUE(t.compute_layout(top, WINDOW).has_value());
  EXPECT_EQ(t.layout(chain[cut]).location.x, 1.0f);
  NodeId n = top;
  float x = 0;
  // Walks down by loop to the last node. Each of the 2000 steps adds the 1 unit of left padding,
  // which gives the 2000 expected.
  while (t.child_count(n) > 0) {
    n = t.child_at(n, 0);
    x += t.layout(n).location.x;
  }
  EXPECT_EQ(n, chain[cut]);
  EXPECT_EQ(x, 2000.0f);
  // Joining two chains that are each shallow enough must count the depth of both.
  ASSERT_TRUE(t.add_child(chain[cut], lower).has_value());
  EXPECT_EQ(t.compute_layout(top, WINDOW), std::unexpected(Error::TooDeep));
}

// Dense packing looks for the first hole from the grid's start for every item: runs
// of taken cells must be jumped over, not stepped through one line at a time.
// Unoptimised and instrumented code runs several times slower; a quadratic
// placement would still take far longer.
constexpr auto DENSE_PLACEMENT_LIMIT = std::chrono::seconds(outside_tool::UNDER_SANITIZER ? 5 : 1);

TEST(Tree, DensePlacementOfLongSpansTakesUnderASecond) {
  Tree t;
  std::vector<NodeId> items;
  Style tall;
  // Only the row span is given, so both the starting row and the column are left for the placement
  // to find.
  tall.grid_row = {GridPlacement::span(7000), GridPlacement::automatic()};
  for (int i = 0; i < 2000; ++i) items.push_back(*t.new_leaf(tall));
  Style grid;
  grid.display = Display::Grid;
  grid.grid_auto_flow = GridAutoFlow::RowDense;
  grid.grid_template_columns = {TrackSize::length(10), TrackSize::length(10)};
  // Rows of height 1 make a y position equal to the number of rows above.
  grid.grid_auto_rows = {TrackSize::length(1)};
  const NodeId r = *t.new_with_children(grid, items);
  // The clock starts after the tree is built, so only the layout is timed.
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.compute_layout(r, WINDOW).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, DENSE_PLACEMENT_LIMIT);
  // Side by side in two columns, each pair below the last (until the track limit).
  EXPECT_EQ(t.layout(items[0]).location, (Point<float>{0, 0}));
  EXPECT_EQ(t.layout(items[1]).location, (Point<float>{10, 0}));
  // Both columns are taken down to row 7000, so the first hole for the third item begins there.
  EXPECT_EQ(t.layout(items[2]).location, (Point<float>{0, 7000}));
  EXPECT_EQ(t.layout(items[3]).location, (Point<float>{10, 7000}));
}

}  // namespace

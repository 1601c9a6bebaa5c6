#include "layout/tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <unordered_map>

namespace layout {
namespace {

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

const Size<AvailableSpace> WINDOW{AvailableSpace::definite(800), AvailableSpace::definite(600)};

TEST(Tree, RefusesUnknownAndAlreadyParentedChildren) {
  Tree t;
  const NodeId a = *t.new_leaf({});
  const NodeId parent = *t.new_with_children({}, std::vector{a});
  EXPECT_EQ(t.new_with_children({}, std::vector{a}).error(), Error::ChildHasParent);
  EXPECT_EQ(t.new_with_children({}, std::vector{NodeId{12345}}).error(), Error::UnknownNode);
  EXPECT_EQ(t.add_child(a, parent).error(), Error::WouldCreateCycle);
  EXPECT_EQ(t.remove_child_at(parent, 3).error(), Error::ChildIndexOutOfBounds);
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
  EXPECT_EQ(t.compute_layout(old, WINDOW).error(), Error::UnknownNode);
}

TEST(Tree, ChildrenCanBeReplacedAndRemoved) {
  Tree t;
  const NodeId a = *t.new_leaf(sized(10, 10));
  const NodeId b = *t.new_leaf(sized(20, 10));
  const NodeId root = *t.new_with_children({}, std::vector{a});
  ASSERT_TRUE(t.set_children(root, std::vector{b, a}).has_value());
  EXPECT_EQ(t.children(root), (std::vector{b, a}));
  ASSERT_TRUE(t.compute_layout(root, WINDOW).has_value());
  EXPECT_EQ(t.layout(a).location.x, 20.0f);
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

  t.set_style(leaf, sized(30, 10));
  EXPECT_TRUE(t.dirty(leaf));
  EXPECT_TRUE(t.dirty(mid));
  EXPECT_TRUE(t.dirty(root));
  EXPECT_FALSE(t.dirty(sibling));
  EXPECT_FALSE(t.dirty(other));
  ASSERT_TRUE(t.compute_layout(root, WINDOW).has_value());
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
    return Size<float>{known.width.value_or(100), 20 * line_count[id.value]};
  };
  ASSERT_TRUE(t.compute_layout(root, WINDOW, measure).has_value());
  EXPECT_EQ(t.last_stats().nodes_computed, 10001u);
  EXPECT_EQ(t.last_stats().measure_calls, 10000u);  // one measurement per row

  line_count[rows[5000].value] = 3;
  t.mark_dirty(rows[5000]);
  ASSERT_TRUE(t.compute_layout(root, WINDOW, measure).has_value());
  EXPECT_EQ(t.last_stats().nodes_computed, 2u);
  EXPECT_EQ(t.last_stats().measure_calls, 1u);
  EXPECT_EQ(t.layout(rows[5000]).size.height, 60.0f);
  EXPECT_EQ(t.layout(rows[5001]).location.y, 5000 * 20.0f + 60.0f);
  EXPECT_EQ(t.layout(root).size.height, 9999 * 20.0f + 60.0f);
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
  EXPECT_EQ(seen_avail.value, 200 - 10 - 11);  // minus the margin, padding and border
  EXPECT_EQ(t.layout(id).size, (Size<float>{61, 14}));
}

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

  t.set_rounding(Rounding::Off);
  EXPECT_NEAR(t.layout(kids[1]).size.width, 99.6f / 3, 1e-4);
}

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
  EXPECT_EQ(t.layout(r).size, (Size<float>{790, 40}));
}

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
  for (std::uint32_t i = 0; i < MAX_DEPTH; ++i)
    chain.push_back(*t.new_with_children(inset, std::vector{chain.back()}));
  const NodeId top = chain.back();
  EXPECT_EQ(t.compute_layout(top, WINDOW), std::unexpected(Error::TooDeep));
  EXPECT_EQ(to_string(Error::TooDeep), "árbol demasiado profundo para maquetarlo");
  // Two thousand levels left under the top, laid out on a stack of their own.
  const std::size_t cut = MAX_DEPTH - 2000;
  const NodeId lower = chain[cut - 1];
  ASSERT_TRUE(t.remove_child_at(chain[cut], 0).has_value());
  ASSERT_TRUE(t.compute_layout(top, WINDOW).has_value());
  EXPECT_EQ(t.layout(chain[cut]).location.x, 1.0f);
  NodeId n = top;
  float x = 0;
  while (t.child_count(n) > 0) {
    n = t.child_at(n, 0);
    x += t.layout(n).location.x;
  }
  EXPECT_EQ(n, chain[cut]);
  EXPECT_EQ(x, 2000.0f);
  ASSERT_TRUE(t.add_child(chain[cut], lower).has_value());
  EXPECT_EQ(t.compute_layout(top, WINDOW), std::unexpected(Error::TooDeep));
}

// Dense packing looks for the first hole from the grid's start for every item: runs
// of taken cells must be jumped over, not stepped through one line at a time.
TEST(Tree, DensePlacementOfLongSpansTakesUnderASecond) {
  Tree t;
  std::vector<NodeId> items;
  Style tall;
  tall.grid_row = {GridPlacement::span(7000), GridPlacement::automatic()};
  for (int i = 0; i < 2000; ++i) items.push_back(*t.new_leaf(tall));
  Style grid;
  grid.display = Display::Grid;
  grid.grid_auto_flow = GridAutoFlow::RowDense;
  grid.grid_template_columns = {TrackSize::length(10), TrackSize::length(10)};
  grid.grid_auto_rows = {TrackSize::length(1)};
  const NodeId r = *t.new_with_children(grid, items);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(t.compute_layout(r, WINDOW).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  // Side by side in two columns, each pair below the last (until the track limit).
  EXPECT_EQ(t.layout(items[0]).location, (Point<float>{0, 0}));
  EXPECT_EQ(t.layout(items[1]).location, (Point<float>{10, 0}));
  EXPECT_EQ(t.layout(items[2]).location, (Point<float>{0, 7000}));
  EXPECT_EQ(t.layout(items[3]).location, (Point<float>{10, 7000}));
}

}  // namespace
}  // namespace layout

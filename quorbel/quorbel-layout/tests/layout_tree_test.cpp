#include "quorbel_layout/layout_tree.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace quorbel_layout {
namespace {

using layout::Dimension;
using layout::LengthPercentage;
using layout::Style;

Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

TEST(LayoutTree, ChildPositionsAreAbsoluteAtEveryDepth) {
  LayoutTree t;
  const NodeId grandchild = *t.leaf(sized(10, 10));
  Style mid = sized(100, 50);
  mid.padding.left = LengthPercentage::length(7);
  mid.padding.top = LengthPercentage::length(3);
  const NodeId first = *t.leaf(sized(40, 20));
  const NodeId child = *t.node(mid, std::vector{grandchild});
  Style root;  // fixes neither size
  root.padding.left = LengthPercentage::length(5);
  const NodeId r = *t.node(root, std::vector{first, child});
  const ComputedLayout l = *t.compute(r, 1280, 760);
  EXPECT_EQ(*l.get(r), (Rect{0, 0, 1280, 50}));
  EXPECT_EQ(*l.get(first), (Rect{5, 0, 40, 20}));
  EXPECT_EQ(*l.get(child), (Rect{45, 0, 100, 50}));
  EXPECT_EQ(*l.get(grandchild), (Rect{52, 3, 10, 10}));
  EXPECT_EQ(l.size(), 4u);
}

TEST(LayoutTree, NodesOutsideTheRootAreAbsent) {
  LayoutTree t;
  const NodeId inside = *t.leaf(sized(1, 1));
  const NodeId outside = *t.leaf(sized(1, 1));
  const NodeId r = *t.node({}, std::vector{inside});
  const ComputedLayout l = *t.compute(r, 100, 100);
  EXPECT_TRUE(l.get(inside).has_value());
  EXPECT_FALSE(l.get(outside).has_value());
}

TEST(LayoutTree, NodesNotDisplayedHaveNoRectangleNorDoesAnythingUnderThem) {
  LayoutTree t;
  const NodeId inner = *t.leaf(sized(10, 10));
  Style hidden = sized(50, 50);
  hidden.display = layout::Display::None;
  const NodeId h = *t.node(hidden, std::vector{inner});
  const NodeId after = *t.leaf(sized(20, 20));
  const NodeId r = *t.node({}, std::vector{h, after});
  const ComputedLayout l = *t.compute(r, 100, 100);
  EXPECT_FALSE(l.get(h).has_value());
  EXPECT_FALSE(l.get(inner).has_value());
  EXPECT_EQ(l.get(after), (Rect{0, 0, 20, 20}));
  EXPECT_EQ(l.size(), 2u);
}

TEST(LayoutTree, RecyclingKeepsOnlyTheNewComputation) {
  LayoutTree t;
  std::vector<NodeId> big;
  for (int i = 0; i < 10000; ++i) big.push_back(*t.leaf(sized(1, 1)));
  const NodeId big_root = *t.node({}, big);
  ComputedLayout first = *t.compute(big_root, 100, 100);
  ASSERT_EQ(first.size(), 10001u);

  t.clear();
  std::vector<NodeId> small;
  for (int i = 0; i < 9; ++i) small.push_back(*t.leaf(sized(1, 1)));
  const NodeId small_root = *t.node({}, small);
  auto none = [](NodeId, layout::Size<std::optional<float>>, layout::Size<AvailableSpace>) {
    return layout::Size<float>{};
  };
  ComputedLayout second = *t.compute_with_measure_reciclando(small_root, 100, 100, none, std::move(first));
  EXPECT_EQ(second.size(), 10u);
  for (NodeId id : small) EXPECT_TRUE(second.get(id).has_value());
  EXPECT_FALSE(second.get(big[500]).has_value());
  // Storage once sized for 10,000 entries comes back to about twice what is held.
  EXPECT_LE(second.capacity(), 40u);
  second.limpiar();
  EXPECT_EQ(second.size(), 0u);
  EXPECT_LE(second.capacity(), 40u);
}

TEST(LayoutTree, LimpiarKeepsStorageThatFits) {
  LayoutTree t;
  std::vector<NodeId> kids;
  for (int i = 0; i < 99; ++i) kids.push_back(*t.leaf(sized(1, 1)));
  ComputedLayout l = *t.compute(*t.node({}, kids), 100, 100);
  const std::size_t before = l.capacity();
  l.limpiar();
  EXPECT_EQ(l.size(), 0u);
  EXPECT_EQ(l.capacity(), before);
}

TEST(LayoutTree, ErrorsNameTheEngine) {
  LayoutTree t;
  const NodeId a = *t.leaf({});
  (void)*t.node({}, std::vector{a});
  const auto again = t.node({}, std::vector{a});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(to_string(again.error()), "layout: el hijo ya tiene padre");
  EXPECT_EQ(debug_string(again.error()), "Engine(\"el hijo ya tiene padre\")");
}

TEST(LayoutTree, RectanglesAreWholePixels) {
  LayoutTree t;
  std::vector<NodeId> kids;
  for (int i = 0; i < 3; ++i) {
    Style s;
    s.flex_grow = 1;
    kids.push_back(*t.leaf(s));
  }
  const ComputedLayout l = *t.compute(*t.node(sized(100, 10), kids), 100, 100);
  EXPECT_EQ(*l.get(kids[0]), (Rect{0, 0, 33, 10}));
  EXPECT_EQ(*l.get(kids[1]), (Rect{33, 0, 34, 10}));
  EXPECT_EQ(*l.get(kids[2]), (Rect{67, 0, 33, 10}));
}

TEST(LayoutTreeDeath, UnknownRootStops) {
  LayoutTree t;
  const NodeId a = *t.leaf({});
  t.clear();
  EXPECT_DEATH((void)t.compute(a, 10, 10), "desconocido");
}

}  // namespace
}  // namespace quorbel_layout

/*
 * Checks the rectangles, errors and storage of LayoutTree through small hand-computed trees, then
 * checks recycling by comparison. The storage tests follow one map through reuse and clearing and
 * look at its capacity. The comparison test keeps one live Columna, changes it step by step while
 * feeding each map into the next computation, and expects the same result as a Columna built
 * afresh from the same Fila list. That list and the live tree must therefore be changed together
 * at each step.
 */
#include "quorbel_layout/layout_tree.hpp"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {
using namespace quorbel_layout;

using layout::Dimension;
using layout::LengthPercentage;
using layout::Style;

Style sized(float w, float h) {
  Style s;
  s.size = {Dimension::length(w), Dimension::length(h)};
  return s;
}

// The root's left padding puts first at x = 5, and its width of 40 puts child at 45. The
// grandchild adds child's own padding: 45 + 7 = 52 across and 0 + 3 = 3 down. The root takes the
// 1280 on offer and the height of its tallest child, 50.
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

// The hidden node takes no room either: after starts at x = 0, not 50, and the two entries are the
// root and after.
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

// The old map held 10,001 entries, so limpiar, judging by that count, keeps the big table. Once
// the 10 new entries are in, ajustar sees room far above 4 * 10 and rebuilds for 20, which
// slots_for turns into 32 slots.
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
  // The old id must not be found even though its slot was never overwritten one by one.
  EXPECT_FALSE(second.get(big[500]).has_value());
  // Storage once sized for 10,000 entries comes back to about twice what is held.
  EXPECT_LE(second.capacity(), 40u);
  second.limpiar();
  EXPECT_EQ(second.size(), 0u);
  EXPECT_LE(second.capacity(), 40u);
}

// The map holds 100 entries, and limpiar rebuilds only when the room exceeds 4 * 100; here it just
// changes the mark.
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
  // The leaf already belongs to the node made above, so the engine refuses it and its own message
  // comes through behind the prefix.
  const auto again = t.node({}, std::vector{a});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(to_string(again.error()), "layout: el hijo ya tiene padre");
  EXPECT_EQ(debug_string(again.error()), "Engine(\"el hijo ya tiene padre\")");
}

// Each share is 33.33 wide, so the edges fall at 0, 33.33, 66.67 and 100. Rounded edges give 0,
// 33, 67 and 100, hence widths 33, 34 and 33 with no gap or overlap.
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

// A column of rows with fractional paddings, shares and heights, so that rounding
// is at work everywhere; laid out again after each change with the previous map
// given, and compared with a fresh tree of the same description laid out once.
struct Fila {
  // Left padding; the top padding is half of it.
  float pad = 0;
  bool hidden = false;
  int shares = 0;              // leaves that grow to share the row
  std::vector<float> heights;  // measured leaves
};

struct Columna {
  LayoutTree tree;
  NodeId root;
  std::vector<NodeId> rows;
  std::vector<std::vector<NodeId>> leaves;  // by row, shares first
  // Stands outside the engine and is read by the measure callback; share leaves have no entry
  // here.
  std::unordered_map<std::uint64_t, float> height_of;

  // Shared by the constructor and the later changes, so that a changed row and a fresh one get the
  // same style from the same Fila.
  static Style row_style(const Fila& f) {
    Style s;
    s.padding.left = LengthPercentage::length(f.pad);
    s.padding.top = LengthPercentage::length(f.pad / 2);
    if (f.hidden) s.display = layout::Display::None;
    return s;
  }
  NodeId text_leaf(float h) {
    const NodeId id = *tree.leaf({});
    height_of[id.value] = h;
    return id;
  }
  explicit Columna(const std::vector<Fila>& filas) {
    for (const Fila& f : filas) {
      std::vector<NodeId> kids;
      for (int i = 0; i < f.shares; ++i) {
        Style grow = sized(0, 10);
        // Back to automatic, so that the width comes from flex_grow while the height stays 10.
        grow.size.width = Dimension::automatic();
        grow.flex_grow = 1;
        kids.push_back(*tree.leaf(grow));
      }
      for (float h : f.heights) kids.push_back(text_leaf(h));
      leaves.push_back(kids);
      rows.push_back(*tree.node(row_style(f), kids));
    }
    Style col;
    col.flex_direction = layout::FlexDirection::Column;
    // Half a pixel at the top shifts the rows below it off the pixel grid.
    col.padding.top = LengthPercentage::length(0.5f);
    root = *tree.node(col, rows);
  }
  ComputedLayout compute(std::optional<ComputedLayout> previous) {
    // A size the engine already knows wins over the measured one. Text leaves are otherwise 33.3
    // wide with the height looked up, and other nodes measure as zero.
    auto measure = [this](NodeId id, layout::Size<std::optional<float>> known, layout::Size<AvailableSpace>) {
      const auto h = height_of.find(id.value);
      if (h == height_of.end()) return layout::Size<float>{known.width.value_or(0), known.height.value_or(0)};
      return layout::Size<float>{known.width.value_or(33.3f), h->second};
    };
    return *tree.compute_with_measure_reciclando(root, 333.3f, 700, measure, std::move(previous));
  }
};

// The fixed seed makes the rows picked repeatable. Sixty steps run each of the five kinds of
// change twelve times, and errors left in the map by one step would be carried into the next.
TEST(LayoutTree, RelayingOutWithThePreviousMapGivesWhatAFreshTreeGives) {
  std::mt19937 rng(7);
  std::vector<Fila> filas;
  for (int i = 0; i < 40; ++i)
    filas.push_back(
        {0.25f * static_cast<float>(i % 7), false, i % 4, {16.0f + static_cast<float>(i % 3) * 0.3f}});
  Columna live(filas);
  std::optional<ComputedLayout> map = live.compute(std::nullopt);
  for (int step = 0; step < 60; ++step) {
    const std::size_t r = rng() % filas.size();
    Fila& f = filas[r];
    switch (step % 5) {
      case 0:    // a text grows by whole lines
      case 1: {  // or by a fraction of a pixel
        const float by = step % 5 == 0 ? 16.0f : 0.4f;
        f.heights[0] += by;
        // Shares come first in a row, so index f.shares is its first measured leaf.
        const NodeId leaf = live.leaves[r][static_cast<std::size_t>(f.shares)];
        live.height_of[leaf.value] = f.heights[0];
        // The new height lives in height_of, where the engine cannot see it, so the leaf has to be
        // marked by hand.
        live.tree.engine().mark_dirty(leaf);
        break;
      }
      case 2:
        f.pad += 0.75f;
        live.tree.engine().set_style(live.rows[r], Columna::row_style(f));
        break;
      case 3:
        f.hidden = !f.hidden;
        live.tree.engine().set_style(live.rows[r], Columna::row_style(f));
        break;
      case 4: {
        f.heights.push_back(7.5f);
        // Appended last, as the constructor would place it, so that leaves still pair up by index
        // with the fresh tree.
        live.leaves[r].push_back(live.text_leaf(7.5f));
        ASSERT_TRUE(live.tree.engine().set_children(live.rows[r], live.leaves[r]).has_value());
        break;
      }
    }
    map = live.compute(std::move(map));
    Columna fresh(filas);
    const ComputedLayout expected = fresh.compute(std::nullopt);
    // put removes nothing, so an entry left behind by a row just hidden would show up as a larger
    // size.
    ASSERT_EQ(map->size(), expected.size()) << "step " << step;
    // Ids are compared in pairs because each tree hands out its own. Both sides are optionals, so
    // a hidden node has to be absent from both maps.
    auto same = [&](NodeId a, NodeId b) {
      ASSERT_EQ(map->get(a), expected.get(b)) << "step " << step;
      ASSERT_EQ(live.tree.engine().layout(a), fresh.tree.engine().layout(b)) << "step " << step;
    };
    same(live.root, fresh.root);
    for (std::size_t i = 0; i < filas.size(); ++i) {
      same(live.rows[i], fresh.rows[i]);
      for (std::size_t k = 0; k < live.leaves[i].size(); ++k) same(live.leaves[i][k], fresh.leaves[i][k]);
    }
  }
}

// Clearing the tree makes the id unknown, and compute then aborts instead of returning an error.
TEST(LayoutTreeDeath, UnknownRootStops) {
  LayoutTree t;
  const NodeId a = *t.leaf({});
  t.clear();
  EXPECT_DEATH((void)t.compute(a, 10, 10), "desconocido");
}

}  // namespace

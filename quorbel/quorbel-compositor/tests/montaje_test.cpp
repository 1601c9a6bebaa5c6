/*
 * Checks how mounting turns a nested view into a flat pre-order list of nodes plus a matching
 * layout tree, linked by layout ids. A node's subtree_end is the index just past its last
 * descendant, so a subtree is a contiguous range. Mounting consumes the view and gives its small
 * child lists to a stock that later views draw from; that stock outlives a mount, so tests compare
 * its size with an earlier reading. Later tests carry the result on through measuring, layout,
 * painting and hit testing, and hand one mount's output to the next for reuse.
 */
#include "quorbel_compositor/render/montaje.hpp"

#include <gtest/gtest.h>

#include "fake_measurer.hpp"
#include "lista.hpp"
#include "quorbel_compositor/render/hit.hpp"
#include "quorbel_compositor/render/medicion.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_compositor/render/retenido.hpp"
#include "quorbel_compositor/view.hpp"

namespace {
using namespace quorbel_compositor;
namespace testing = quorbel_compositor::testing;

using layout::AvailableSpace;
using render::montaje::mount;

const scene::Color INK{0, 0, 0, 1};

ViewNode leaf() {
  return ViewNode{};
}

ViewNode with(std::vector<ViewNode> children) {
  ViewNode n;
  n.children = std::move(children);
  return n;
}

// Filled with push_back because a braced vector initializer can only copy its elements, while
// these nodes are meant to be moved.
std::vector<ViewNode> list(ViewNode a) {
  std::vector<ViewNode> v;
  v.push_back(std::move(a));
  return v;
}
std::vector<ViewNode> list(ViewNode a, ViewNode b) {
  std::vector<ViewNode> v = list(std::move(a));
  v.push_back(std::move(b));
  return v;
}

TEST(Mount, SingleNodeIsOneLeaf) {
  quorbel_layout::LayoutTree tree;
  const Mounted m = mount(tree, leaf());
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].subtree_end, 1u);
  EXPECT_EQ(m.nodes[0].layout_id, m.root);
  EXPECT_EQ(tree.engine().child_count(m.root), 0u);
}

TEST(Mount, PreOrderWithSubtreeEnds) {
  quorbel_layout::LayoutTree tree;
  ViewNode grandchild;
  grandchild.corner_radius = 2;  // marks the node to find it again
  ViewNode second;
  second.corner_radius = 3;
  const Mounted m = mount(tree, with(list(with(list(std::move(grandchild))), std::move(second))));
  ASSERT_EQ(m.nodes.size(), 4u);
  // The order is root, first child, grandchild, second child. The first child at 1 spans 1 and 2
  // and so ends at 3, which is also where its next sibling starts.
  const std::size_t ends[] = {4, 3, 3, 4};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(m.nodes[i].subtree_end, ends[i]) << i;
  EXPECT_EQ(m.nodes[2].corner_radius, 2.0);
  EXPECT_EQ(m.nodes[3].corner_radius, 3.0);
  // The engine holds direct children only, so the root lists nodes 1 and 3 and the grandchild
  // hangs from node 1.
  EXPECT_EQ(tree.engine().children(m.root), (std::vector{m.nodes[1].layout_id, m.nodes[3].layout_id}));
  EXPECT_EQ(tree.engine().children(m.nodes[1].layout_id), (std::vector{m.nodes[2].layout_id}));
}

TEST(Mount, MemoNodeIsAPlaceholderLeaf) {
  quorbel_layout::LayoutTree tree;
  // Three children are attached to the memo node so that descending into them would give four
  // nodes instead of one. A memo node keeps its key and leaves its contents to a later splice.
  ViewNode memo = with(list(leaf(), leaf()));
  memo.children.push_back(leaf());
  memo.rare_mut().memo = MemoNode{7, 99, NodeBuilder([] { return ViewNode{}; })};
  const Mounted m = mount(tree, std::move(memo));
  ASSERT_EQ(m.nodes.size(), 1u);
  EXPECT_EQ(m.nodes[0].memo_key, 7u);
  EXPECT_EQ(tree.engine().child_count(m.root), 0u);
}

TEST(Mount, CarriesFieldsAndSharesClosures) {
  quorbel_layout::LayoutTree tree;
  ViewNode n;
  n.on_click = ErasedMsg::of(41);
  n.paint_with = Painter([](scene::Scene&, quorbel_text::Typesetter&, const quorbel_layout::Rect&) {});
  // A copy taken before the move, since same compares the identity of the closure: it holds only
  // if mounting passes on the same closure.
  const Painter kept = n.paint_with;
  n.rare_mut().tooltip = "ayuda";
  n.rare_mut().focusable = 5;
  n.rare_mut().layout_builder = LayoutBuilder([](float, float) { return ViewNode{}; });
  n.style_mut().flex_grow = 3;
  const Mounted m = mount(tree, std::move(n));
  const MountedNode& mn = m.nodes[0];
  EXPECT_EQ(mn.on_click->get<int>(), 41);
  EXPECT_TRUE(mn.paint_with.same(kept));
  EXPECT_EQ(mn.rare_fields().tooltip, "ayuda");
  EXPECT_EQ(mn.rare_fields().focusable, 5u);
  // The mounted node is asked only whether there was a builder; the style is read back from the
  // engine through the layout id.
  EXPECT_TRUE(mn.has_layout_builder);
  EXPECT_FALSE(mn.underlay.has_value());
  EXPECT_EQ(tree.engine().style(m.root).flex_grow, 3.0f);
}

// Mounting hands the emptied child lists to the next view: a node built from one has
// exactly the children it is given, and nothing of the nodes the list held before.
TEST(Mount, ChildListsFromTheStockHoldNothingOfTheirLastNodes) {
  using V = View<int>;
  // Gives a root with n rows of one label each, 1 + 2n nodes in all. The rich form sets fields
  // that would be noticed if they leaked into a node built later from the same storage.
  auto rows = [](std::size_t n, const std::string& label, bool rich) {
    std::vector<V> out;
    for (std::size_t i = 0; i < n; ++i) {
      V label_node = V().text(label, 12, INK);
      if (rich) label_node = std::move(label_node).selectable(i).tooltip("pista").on_click(7);
      out.push_back(V().corner_radius(3).child(std::move(label_node)));
    }
    return V().children(std::move(out)).into_node();
  };
  quorbel_layout::LayoutTree tree;
  ViewNode old = rows(50, "viejo", true);
  // Read after the view is built, because building takes lists out of the stock and would shift
  // the count.
  const std::size_t before = child_stock::size();
  (void)mount(tree, std::move(old));
  EXPECT_EQ(child_stock::size(), before + 50) << "every row's list, not the root's";

  quorbel_layout::LayoutTree fresh_tree;
  ViewNode again = rows(20, "nuevo", false);
  // The 20 new rows took 20 of the 50 lists just returned, leaving 30 above the first reading.
  EXPECT_EQ(child_stock::size(), before + 30);
  for (const ViewNode& row : again.children) {
    ASSERT_EQ(row.children.size(), 1u);
    EXPECT_EQ(row.children[0].text->text, "nuevo");
  }
  const Mounted m = mount(fresh_tree, std::move(again));
  ASSERT_EQ(m.nodes.size(), 41u);
  // Rows sit at odd indices with their label right after them, so a row at i ends at i + 2.
  for (std::size_t i = 1; i < m.nodes.size(); i += 2) {
    EXPECT_EQ(m.nodes[i].subtree_end, i + 2) << i;
    const MountedNode& label = m.nodes[i + 1];
    EXPECT_EQ(label.text->text, "nuevo") << i;
    EXPECT_FALSE(label.selectable || label.rare_fields().tooltip || label.on_click || label.rare) << i;
  }
}

// A long list's rows are often repaint boundaries: a row needs no rare record for its
// key, and a slot written over by a row without one keeps none.
TEST(Mount, RepaintBoundariesNeedNoRareRecordAndDoNotOutliveTheirRow) {
  using V = View<int>;
  auto rows = [](bool boundaries) {
    std::vector<V> out;
    for (std::uint64_t i = 0; i < 3; ++i) {
      V row = V().child(V().text("fila", 12, INK));
      if (boundaries) row = std::move(row).repaint_boundary(100 + i);
      out.push_back(std::move(row));
    }
    return V().children(std::move(out)).into_node();
  };
  ViewNode con = rows(true);
  // The key lives outside the rare record, so a row with nothing else unusual does not allocate
  // one.
  EXPECT_FALSE(con.children[0].rare);
  quorbel_layout::LayoutTree tree;
  auto primero =
      render::retenido::mount_incremental_reciclando(tree, std::move(con), std::nullopt, std::nullopt);
  for (std::uint64_t k = 0; k < 3; ++k) {
    const MountedNode& row = primero.mounted.nodes[1 + 2 * k];
    EXPECT_EQ(row.repaint_boundary, 100 + k);
    EXPECT_FALSE(row.rare);
  }
  // The same shape without keys, given the first mount's nodes and retained layout, so the old
  // slots are written over in place.
  auto segundo = render::retenido::mount_incremental_reciclando(
      tree, rows(false), std::move(primero.retained), std::move(primero.mounted));
  // Without reuse the nodes could be new ones, and the check below would prove nothing about
  // leftover keys.
  ASSERT_TRUE(segundo.reused);
  for (const MountedNode& n : segundo.mounted.nodes) EXPECT_FALSE(n.repaint_boundary);
}

TEST(Mount, ChildStockKeepsOnlySmallListsAndSoMany) {
  const std::size_t before = child_stock::size();
  std::vector<ViewNode> big;
  // One above the largest capacity the stock accepts. It is the capacity that counts, as the list
  // holds no nodes.
  big.reserve(child_stock::MAX_CAPACITY + 1);
  child_stock::give(std::move(big));
  child_stock::give(std::vector<ViewNode>{});
  EXPECT_EQ(child_stock::size(), before) << "a large or unallocated list is let go";
  // Offers ten lists more than there is room for, whatever the stock held at the start; the
  // surplus is dropped and the size stays at the maximum.
  for (std::size_t i = before; i < child_stock::MAX_LISTS + 10; ++i) {
    std::vector<ViewNode> small;
    small.reserve(1);
    child_stock::give(std::move(small));
  }
  EXPECT_EQ(child_stock::size(), child_stock::MAX_LISTS);
}

TEST(Mount, TextGetsAMeasureEntryUnlessItHasRuns) {
  quorbel_layout::LayoutTree tree;
  ViewNode plain;
  plain.set_text("hola", 14, INK, TextAlign::Start);
  ViewNode runs;
  runs.set_text("hola", 14, INK, TextAlign::Start, std::vector<TextRun>{{0, 2, INK}});
  const Mounted m = mount(tree, with(list(std::move(plain), std::move(runs))));
  EXPECT_EQ(m.text_measures.size(), 1u);
  EXPECT_EQ(m.text_measures.at(m.nodes[1].layout_id).text, "hola");
  EXPECT_FALSE(m.text_measures.contains(m.nodes[2].layout_id));

  testing::FakeMeasurer fake;
  const render::medicion::MountMeasure measure(m, fake);
  // The text with runs has no measure entry, so the callback reports 0 by 0 for it rather than
  // falling back to the measurer.
  const auto r =
      measure(m.nodes[2].layout_id, {}, {AvailableSpace::definite(100), AvailableSpace::max_content()});
  EXPECT_EQ(r, (layout::Size<float>{0, 0}));
}

TEST(Mount, IntrinsicSizeOnlyForChildlessNodes) {
  quorbel_layout::LayoutTree tree;
  ViewNode lone;
  lone.rare_mut().intrinsic_size = layout::Size<float>{100, 50};
  // Has the same intrinsic size as the lone node but also a child, so its size comes from its
  // content and no entry is made.
  ViewNode parent = with(list(leaf()));
  parent.rare_mut().intrinsic_size = layout::Size<float>{100, 50};
  const Mounted m = mount(tree, with(list(std::move(lone), std::move(parent))));
  EXPECT_TRUE(m.intrinsic_sizes.contains(m.nodes[1].layout_id));
  EXPECT_FALSE(m.intrinsic_sizes.contains(m.nodes[2].layout_id));

  testing::FakeMeasurer fake;
  const render::medicion::MountMeasure measure(m, fake);
  // The size shrinks to the room in proportion and never grows: 60 of 100 wide scales the height
  // to 30, while 400 leaves 100 by 50. Min-content collapses both sides to 0.
  const struct {
    AvailableSpace width;
    layout::Size<float> expected;
  } cases[] = {
      {AvailableSpace::definite(60), {60, 30}},
      {AvailableSpace::max_content(), {100, 50}},
      {AvailableSpace::min_content(), {0, 0}},
      {AvailableSpace::definite(400), {100, 50}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(measure(m.nodes[1].layout_id, {}, {c.width, AvailableSpace::max_content()}), c.expected)
        << c.width.value;
  }
  // A known height replaces only the height; the width still comes from the room of 60.
  EXPECT_EQ(measure(m.nodes[1].layout_id, {std::nullopt, 7.0f}, {AvailableSpace::definite(60), {}}),
            (layout::Size<float>{60, 7}));
}

TEST(Mount, LaidOutTextUsesTheMeasurer) {
  quorbel_layout::LayoutTree tree;
  ViewNode label;
  label.set_text("abcdefghij", 10, INK, TextAlign::Start);  // 60 px on one line
  ViewNode root = with(list(std::move(label)));
  // In a column the width is the cross axis, so the label is held to the root's 30 and has to wrap
  // its 60 units of text.
  root.style_mut().flex_direction = layout::FlexDirection::Column;
  root.style_mut().size.width = layout::Dimension::length(30);
  const Mounted m = mount(tree, std::move(root));
  testing::FakeMeasurer fake;
  const auto l = tree.compute_with_measure_reciclando(m.root, 800, 600,
                                                      render::medicion::MountMeasure(m, fake), std::nullopt);
  ASSERT_TRUE(l.has_value());
  EXPECT_EQ(*l->get(m.nodes[1].layout_id), (quorbel_layout::Rect{0, 0, 30, 24}));  // two lines of 12
}

}  // namespace

namespace {
using namespace quorbel_compositor;
namespace testing = quorbel_compositor::testing;

// A chain of `depth` nested boxes, each a little inset in the one around it, the
// innermost red.
ViewNode cadena(int depth) {
  // The chain grows from the inside out, each pass moving what exists into a new parent. Building
  // it therefore needs no recursion, and the result has depth + 1 nodes with the coloured box last
  // in pre-order.
  ViewNode n;
  n.style_mut().size = {layout::Dimension::length(10), layout::Dimension::length(10)};
  n.background = scene::Color{1, 0, 0, 1};
  // The hit test below looks for this field, and only the innermost node sets it, so the answer
  // can only be that node.
  n.hover_background = n.background;
  for (int i = 0; i < depth; ++i) {
    ViewNode p;
    p.style_mut().padding.left = layout::LengthPercentage::length(0.01f);
    p.children.push_back(std::move(n));
    n = std::move(p);
  }
  return n;
}

// Twenty thousand nested nodes go through every stage of a frame: nothing walks the
// tree on the call stack.
TEST(Mount, TwentyThousandNestedNodesMountLayOutPaintAndHit) {
  constexpr int DEPTH = 20000;
  quorbel_layout::LayoutTree tree;
  std::optional<render::retenido::RetainedLayout> retenido;
  std::optional<Mounted> previo;
  testing::FakeMeasurer medidor;
  // The first round has nothing to reuse and mounts from scratch; the second gets the first one's
  // output and must take the reuse path, at the same depth.
  for (int vuelta = 0; vuelta < 2; ++vuelta) {
    SCOPED_TRACE(vuelta);
    auto r = render::retenido::mount_incremental_reciclando(tree, cadena(DEPTH), std::move(retenido),
                                                            std::move(previo));
    EXPECT_EQ(r.reused, vuelta == 1);
    ASSERT_EQ(r.mounted.nodes.size(), std::size_t{DEPTH + 1});
    EXPECT_EQ(r.mounted.nodes[0].subtree_end, std::size_t{DEPTH + 1});
    auto l = tree.compute_with_measure_reciclando(
        r.mounted.root, 800, 600, render::medicion::MountMeasure(r.mounted, medidor), std::nullopt);
    ASSERT_TRUE(l);
    const auto hoja = l->get(r.mounted.nodes.back().layout_id);
    ASSERT_TRUE(hoja);
    EXPECT_EQ(hoja->x, 200.0f);  // 20,000 insets of 0.01
    scene::Scene s;
    render::rango::paint_range(s, r.mounted.nodes, *l, testing::tipografo(), std::nullopt, std::nullopt, 0,
                               r.mounted.nodes.size(), geometry::Affine::identity());
    // The innermost box covers 200 to 210 across and 0 to 10 down, so the point (205, 5) is inside
    // it. Its index is DEPTH, the last of DEPTH + 1 nodes.
    EXPECT_EQ(
        render::hit::hit_test_pred(render::hit::Predicate::HoverBackground, r.mounted.nodes, *l, 205, 5),
        std::size_t{DEPTH});
    // Handed over last, since layout, painting and hit testing above still read the mounted nodes.
    retenido = std::move(r.retained);
    previo = std::move(r.mounted);
  }
}

}  // namespace

#include "quorbel_compositor/view_walk.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "quorbel_compositor/anim.hpp"
#include "quorbel_compositor/layout_builder.hpp"
#include "quorbel_compositor/render/memo.hpp"
#include "quorbel_compositor/render/retenido.hpp"

namespace {
using namespace quorbel_compositor;
using namespace std::chrono_literals;
using layout::Dimension;

ViewNode memo_node(std::uint64_t key) {
  ViewNode n;
  n.rare_mut().memo = MemoNode{key, key * 10, NodeBuilder([] { return ViewNode(); })};
  return n;
}

ViewNode sized(std::uint64_t anim_key, float w) {
  ViewNode n;
  n.style_mut().size = {Dimension::length(w), Dimension::length(10)};
  n.rare_mut().size_anim = SizeAnim{anim_key, quorbel_theme::motion::ease_out_cubic, 100ms};
  return n;
}

// root (memo 1) → [plain → [sized 7], memo 2 → [sized 8 → [plain]], plain]: a memo
// node with children, and rare nodes below and beside it.
ViewNode tree() {
  ViewNode root = memo_node(1);
  ViewNode a;
  a.children.push_back(sized(7, 40));
  ViewNode b = memo_node(2);
  ViewNode c = sized(8, 60);
  c.children.emplace_back();
  b.children.push_back(std::move(c));
  root.children.push_back(std::move(a));
  root.children.push_back(std::move(b));
  root.children.emplace_back();
  return root;
}

// The one walk stands for the four it replaced: the shape as the retained remount
// takes it, and every rare node (also under a memo node, also the root after the tree
// moved as a whole) for the size animations and memo builders.
TEST(ViewWalk, GivesTheShapeAndEveryRareNodeOfTheTree) {
  ViewNode built = tree();
  ViewWalk walk;
  walk_view(built, walk);
  ViewNode view = std::move(built);

  std::vector<std::uint32_t> shape;
  render::retenido::view_child_counts(view, shape);
  EXPECT_EQ(walk.structure, shape);
  EXPECT_EQ(walk.nodes, 7u);
  EXPECT_EQ(walk.rare_count(), 4u);
  EXPECT_FALSE(layout_builder::has_layout_builder(view, walk));

  std::vector<render::memo::MemoBuilder> builders;
  render::memo::take_memo_builders(view, walk, builders);
  ASSERT_EQ(builders.size(), 2u);
  EXPECT_EQ(builders[0].key, 1u);
  EXPECT_EQ(builders[1].key, 2u);

  const auto t0 = std::chrono::steady_clock::time_point{} + 1s;
  anim::SizeAnimRegistry registry;
  EXPECT_FALSE(anim::reconcile_size_anim(view, walk, registry, t0));
  EXPECT_EQ(registry.entries().size(), 2u);
  // Later frames' wider node animates from the old width, under the memo node too.
  auto wider = [&] {
    ViewNode next = tree();
    next.children[1].children[0].style_mut().size.width = Dimension::length(160);
    walk_view(next, walk);
    return next;
  };
  ViewNode next = wider();
  EXPECT_TRUE(anim::reconcile_size_anim(next, walk, registry, t0 + 10ms));
  next = wider();
  EXPECT_TRUE(anim::reconcile_size_anim(next, walk, registry, t0 + 60ms));
  const float w = next.children[1].children[0].style_or_default().size.width.value;
  EXPECT_GT(w, 60.0f);
  EXPECT_LT(w, 160.0f);
}

TEST(ViewWalk, SeesASizeDependentBuilderAnywhere) {
  ViewNode root;
  root.children.emplace_back();
  root.children[0].children.emplace_back();
  root.children[0].children[0].rare_mut().layout_builder =
      LayoutBuilder([](float, float) { return ViewNode(); });
  ViewWalk walk;
  walk_view(root, walk);
  EXPECT_TRUE(layout_builder::has_layout_builder(root, walk));
}

}  // namespace

/*
 * Checks two pieces of redraw arithmetic without a window: snapping the overlay's box to a pixel
 * region, and picking which mounted nodes need a backdrop blur or GPU effect. The nodes form a
 * flat pre-order list in which `subtree_end` is the index just past a node's descendants, so
 * taking a node lets the walk jump over everything inside it.
 */
#include "redraw_detail.hpp"

#include <gtest/gtest.h>

namespace {
using namespace quorbel_ui;
using namespace quorbel_ui::eventloop;
using namespace quorbel_ui::eventloop::redraw;
using namespace quorbel_ui::eventloop::redraw::detail;

using quorbel_compositor::render::capas::OverBox;

// The box holds two corners and the region an origin and a size. Low edges round down and high
// edges up: 33..70 becomes 32..96, width 64. The cut to the frame comes afterwards, so a size need
// not be a multiple of 32: 672..760 leaves 88. The last field is true for a partial region.
TEST(OverRegion, SnapsToThe32PixelGridInsideTheFrame) {
  const struct {
    std::optional<OverBox> box;
    OverExtent extent;
    OverRegion want;
  } cases[] = {
      {OverBox{33, 40, 70, 50}, OverExtent::Box, {32, 32, 64, 32, true}},
      // Past the frame's edges: cut to it.
      {OverBox{-20, 700, 1300, 790}, OverExtent::Box, {0, 672, 1280, 88, true}},
      // Entirely outside: nothing is left, the whole frame.
      {OverBox{2000, 10, 2100, 20}, OverExtent::Box, {0, 0, 1280, 760, false}},
      {std::nullopt, OverExtent::Box, {0, 0, 1280, 760, false}},
      {OverBox{33, 40, 70, 50}, OverExtent::WholeFrame, {0, 0, 1280, 760, false}},
  };
  for (const auto& c : cases) EXPECT_EQ(snapped_over_region(c.box, 1280, 760, c.extent), c.want);
}

TEST(PasosGpu, OuterNodesOnlyAndOnlyTheirBlursAndMatrices) {
  std::vector<quorbel_compositor::MountedNode> nodes(4);
  quorbel_layout::ComputedLayout layout;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    nodes[i].layout_id = layout::NodeId{i + 1};
    // Each rectangle's x is its node's index, so a result can be traced back to its node.
    layout.insert(nodes[i].layout_id, quorbel_layout::Rect{static_cast<float>(i), 0, 10, 10});
  }
  nodes[0].subtree_end = 4;
  nodes[1].subtree_end = 3;
  nodes[2].subtree_end = 3;
  nodes[3].subtree_end = 4;
  nodes[1].rare_mut().backdrop_blur = 4;
  nodes[2].rare_mut().backdrop_blur = 9;  // inside a blurred node: not blurred on its own
  nodes[3].rare_mut().backdrop_blur = 2;
  const auto b = backdrop_blurs(nodes, layout);
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].second, 4.0f);
  EXPECT_EQ(b[1].first.x, 3.0f);

  // The shadow is left out and the other two keep their order. Node 1's blur lies inside node 0
  // and is not reported.
  nodes[0].rare_mut().effects = {quorbel_compositor::Blur{3}, quorbel_compositor::Shadow{},
                                 quorbel_compositor::ColorMatrix{}};
  nodes[1].rare_mut().effects = {quorbel_compositor::Blur{5}};
  const auto e = gpu_effects(nodes, layout);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<quorbel_compositor::Blur>(e[0].effect));
  EXPECT_TRUE(std::holds_alternative<quorbel_compositor::ColorMatrix>(e[1].effect));

  // Without a rectangle a node is passed over and its children are looked at.
  quorbel_layout::ComputedLayout sin_raiz;
  // Only node 0 lacks a rectangle, so node 1's blur now counts; an empty rectangle is still a
  // rectangle.
  for (std::size_t i = 1; i < nodes.size(); ++i) sin_raiz.insert(nodes[i].layout_id, quorbel_layout::Rect{});
  EXPECT_EQ(gpu_effects(nodes, sin_raiz).size(), 1u);
}

}  // namespace

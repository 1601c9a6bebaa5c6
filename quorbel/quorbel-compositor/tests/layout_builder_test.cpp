/*
 * Drives resolve with small view closures and checks what comes back when a node carries a layout
 * builder. The view is built and laid out, the builder is called with the size its node got, and
 * what it returns becomes the node's only child. Builders append the sizes they receive to a
 * shared Calls log, so a test can check how often they ran, in what order and with which room.
 */
#include "quorbel_compositor/layout_builder.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "fake_measurer.hpp"

namespace {
using namespace quorbel_compositor;
namespace testing = quorbel_compositor::testing;

using layout::Dimension;
using layout_builder::resolve;

// Held through a shared_ptr so the test and the builder closures write to one log, even though the
// view is built anew and the closures outlive the function that made them.
struct Calls {
  std::vector<layout::Size<float>> sizes;
};

ViewNode builder_node(float w, float h, std::shared_ptr<Calls> calls, float marker) {
  ViewNode n;
  n.style_mut().size = {Dimension::length(w), Dimension::length(h)};
  n.rare_mut().layout_builder = LayoutBuilder([calls, marker](float bw, float bh) {
    calls->sizes.push_back({bw, bh});
    ViewNode built;
    built.corner_radius = marker;
    return built;
  });
  return n;
}

TEST(LayoutBuilder, TreeWithoutBuildersIsBuiltOnce) {
  int views = 0;
  testing::FakeMeasurer fake;
  auto view = [&] {
    ++views;
    ViewNode n;
    n.corner_radius = 4;
    n.children.push_back(ViewNode{});
    return n;
  };
  const ViewNode out = resolve(view, 1280, 760, fake);
  EXPECT_EQ(views, 1);
  EXPECT_EQ(out.corner_radius, 4.0);
  EXPECT_EQ(out.children.size(), 1u);
}

TEST(LayoutBuilder, BuilderGetsItsLaidOutSizeAndReplacesTheChildren) {
  int views = 0;
  auto calls = std::make_shared<Calls>();
  testing::FakeMeasurer fake;
  auto view = [&] {
    ++views;
    ViewNode root;
    ViewNode b = builder_node(300, 200, calls, 7);
    // Two old children against one built node: a final count of 1 proves replacement, where
    // appending would give 3.
    b.children.push_back(ViewNode{});
    b.children.push_back(ViewNode{});
    root.children.push_back(std::move(b));
    return root;
  };
  const ViewNode out = resolve(view, 1280, 760, fake);
  // One build is laid out to find the sizes and a second one is expanded, so a view closure must
  // be repeatable.
  EXPECT_EQ(views, 2);
  ASSERT_EQ(calls->sizes.size(), 1u);
  EXPECT_EQ(calls->sizes[0], (layout::Size<float>{300, 200}));
  ASSERT_EQ(out.children[0].children.size(), 1u);
  EXPECT_EQ(out.children[0].children[0].corner_radius, 7.0);
  EXPECT_FALSE(out.children[0].rare->layout_builder) << "the closure is released";
}

TEST(LayoutBuilder, SiblingsTakeConstraintsInPreOrder) {
  auto calls = std::make_shared<Calls>();
  testing::FakeMeasurer fake;
  auto view = [&] {
    ViewNode root;
    root.children.push_back(builder_node(100, 10, calls, 1));
    root.children.push_back(builder_node(50, 20, calls, 2));
    return root;
  };
  const ViewNode out = resolve(view, 800, 600, fake);
  ASSERT_EQ(calls->sizes.size(), 2u);
  EXPECT_EQ(calls->sizes[0], (layout::Size<float>{100, 10}));
  EXPECT_EQ(calls->sizes[1], (layout::Size<float>{50, 20}));
  EXPECT_EQ(out.children[1].children[0].corner_radius, 2.0);
}

TEST(LayoutBuilder, OldChildrenSizeTheNodeInTheFirstPass) {
  auto calls = std::make_shared<Calls>();
  testing::FakeMeasurer fake;
  auto view = [&] {
    ViewNode root;
    // Stops the node from being stretched on the cross axis, so its height comes from the filler.
    root.style_mut().align_items = layout::AlignItems::FlexStart;
    ViewNode b;
    b.rare_mut().layout_builder = LayoutBuilder([calls](float w, float h) {
      calls->sizes.push_back({w, h});
      return ViewNode{};
    });
    ViewNode filler;
    filler.style_mut().size = {Dimension::length(64), Dimension::length(32)};
    b.children.push_back(std::move(filler));
    root.children.push_back(std::move(b));
    return root;
  };
  (void)resolve(view, 800, 600, fake);
  ASSERT_EQ(calls->sizes.size(), 1u);
  EXPECT_EQ(calls->sizes[0], (layout::Size<float>{64, 32}));
}

TEST(LayoutBuilder, MissingConstraintBuildsForZero) {
  auto calls = std::make_shared<Calls>();
  std::size_t counter = 0;
  // With no constraint at index 0 the builder still runs, gets 0 by 0 instead of its styled 5 by
  // 5, and the counter still advances.
  const ViewNode out = layout_builder::expand_rec(builder_node(5, 5, calls, 3), {}, counter);
  EXPECT_EQ(counter, 1u);
  EXPECT_EQ(calls->sizes.at(0), (layout::Size<float>{0, 0}));
  EXPECT_EQ(out.children.size(), 1u);
}

}  // namespace

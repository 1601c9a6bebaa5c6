/*
 * Checks the style record on its own, without a tree: its defaults, its equality and how its
 * lengths and percentages resolve.
 */
#include "layout/style.hpp"

#include <gtest/gtest.h>

namespace {
using namespace layout;

// Fixtures and tree tests set only what they need and lean on these values for the rest; changing
// a default changes their layouts.
TEST(Style, DefaultHoldsTheInitialValues) {
  const Style s;
  EXPECT_EQ(s.display, Display::Flex);
  EXPECT_EQ(s.position, Position::Relative);
  EXPECT_TRUE(s.inset.left.is_auto() && s.inset.top.is_auto() && s.inset.right.is_auto() && s.inset.bottom.is_auto());
  EXPECT_TRUE(s.size.width.is_auto() && s.size.height.is_auto());
  EXPECT_TRUE(s.min_size.width.is_auto() && s.max_size.height.is_auto());
  EXPECT_EQ(s.margin.left, LengthPercentageAuto::length(0));
  EXPECT_EQ(s.flex_direction, FlexDirection::Row);
  EXPECT_EQ(s.flex_wrap, FlexWrap::NoWrap);
  EXPECT_EQ(s.flex_grow, 0.0f);
  EXPECT_EQ(s.flex_shrink, 1.0f);
  EXPECT_TRUE(s.flex_basis.is_auto());
  EXPECT_FALSE(s.align_items.has_value());
  EXPECT_FALSE(s.aspect_ratio.has_value());
  EXPECT_EQ(s.grid_auto_flow, GridAutoFlow::Row);
  EXPECT_EQ(s.grid_row.start.kind, GridPlacement::Kind::Auto);
}

TEST(Style, EqualityComparesEveryField) {
  Style a;
  Style b;
  EXPECT_EQ(a, b);
  // A nested repeat entry is used so that equality has to look inside the list, down to its
  // tracks.
  b.grid_template_columns.push_back(TrackRepeat{TrackRepeat::Kind::Count, 2, {TrackSize::fr(1)}});
  EXPECT_NE(a, b);
  a.grid_template_columns.push_back(TrackRepeat{TrackRepeat::Kind::Count, 2, {TrackSize::fr(1)}});
  EXPECT_EQ(a, b);
  a.padding.top = LengthPercentage::percent(0.1f);
  EXPECT_NE(a, b);
}

TEST(Style, PercentagesResolveAgainstTheirReference) {
  EXPECT_EQ(Dimension::percent(0.5f).resolve(200.0f), 100.0f);
  // Without a reference a percentage stays unresolved, and `resolve_or_zero` turns that into 0. A
  // plain length needs no reference: 7 stays 7.
  EXPECT_EQ(Dimension::percent(0.5f).resolve(std::nullopt), std::nullopt);
  EXPECT_EQ(Dimension::automatic().resolve(200.0f), std::nullopt);
  EXPECT_EQ(LengthPercentage::percent(0.25f).resolve_or_zero(std::nullopt), 0.0f);
  EXPECT_EQ(LengthPercentageAuto::length(7).resolve(std::nullopt), 7.0f);
}

}  // namespace

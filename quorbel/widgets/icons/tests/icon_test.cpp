/*
 * Tests icons by index, name and glyph, then the stroke that `paint_icon` records, then the view
 * that wraps one icon. The painting tests look at the scene's encoding and not at pixels:
 * `only_stroke` pulls out the single draw, or gives nothing when the scene holds anything else.
 * The view test mounts, lays out and paints a small tree, in that order, and expects the same
 * encoding as a direct `paint_icon` call on the same box.
 */
#include "quorbel_icons/icon.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "quorbel_compositor/render/montaje.hpp"
#include "quorbel_compositor/render/rango.hpp"
#include "quorbel_icons/icon_view.hpp"
#include "quorbel_layout/layout_tree.hpp"
#include "quorbel_text/typesetter.hpp"
#include "scene/scene.hpp"
#include "unicode/unicode.hpp"

namespace {
using namespace quorbel_icons;

// The four channels differ, so a swapped channel or a lost alpha shows up in the recorded draw
// data.
const scene::Color INK{0.1f, 0.2f, 0.3f, 0.9f};
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// The spot checks tie positions to names: an icon inserted before index 116 moves "upscale" along
// and fails here.
TEST(IconNames, FixedNamesInVariantOrder) {
  const struct {
    std::size_t index;
    std::string_view name;
  } cases[] = {{0, "file"},      {14, "chevron_right"}, {34, "record"},  {59, "palette"},
               {97, "mirror_v"}, {99, "circle"},        {116, "upscale"}};
  for (const auto& c : cases) EXPECT_EQ(Icon::from_index(c.index)->name(), c.name) << c.index;
  // `COUNT` is the first index past the end and must give an empty optional, not a wrapped or
  // clamped icon.
  EXPECT_FALSE(Icon::from_index(Icon::COUNT));

  std::set<std::string_view> names;
  for (std::size_t i = 0; i < Icon::COUNT; ++i) {
    const std::string_view name = Icon::from_index(i)->name();
    EXPECT_TRUE(!name.empty() &&
                name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string_view::npos)
        << i;
    names.insert(name);
  }
  // The set drops duplicates, so its size reaches `COUNT` only when no two icons share a name.
  EXPECT_EQ(names.size(), Icon::COUNT);
}

TEST(FromGlyph, TrimsWhiteSpaceThenEmojiSelectorsAndTakesOneCharacter) {
  const struct {
    std::string_view glyph;
    std::optional<Icon> icon;
  } cases[] = {
      {"✓", Icon::Check},
      {" ✓ ", Icon::Check},
      {"\u3000✓\u00A0\t", Icon::Check},  // White_Space beyond ASCII
      {"✓\uFE0F", Icon::Check},
      {"✓\uFE0F\uFE0F", Icon::Check},
      {" ✓\uFE0F ", Icon::Check},
      {"⚙\uFE0F", Icon::Settings},
      {"✓ \uFE0F", std::nullopt},  // the space is left once the selector is gone
      {"\uFE0F✓", std::nullopt},
      {"\uFE0F", std::nullopt},
      {"", std::nullopt},
      {" \t\n", std::nullopt},
      {"✓✓", std::nullopt},
      {"x✓", std::nullopt},
      {"x", std::nullopt},
      {"✂", std::nullopt},
      {"\xE2\x9C", std::nullopt},  // a cut-off sequence
      {"×", Icon::X},
      {"✗", Icon::X},
      {"+", Icon::Plus},
      {"⎘", Icon::Copy},
      {"⧉", Icon::Copy},
      {"𐩕", Icon::Grid},
      {"🔍", Icon::Search},
      {"🧩", Icon::Puzzle},
  };
  for (const auto& c : cases) EXPECT_EQ(Icon::from_glyph(c.glyph), c.icon) << c.glyph;
}

// Tries single characters one at a time and counts the hits, so a glyph added to or lost from the
// lookup changes a total even if no other test names it. There are fewer icons than characters
// because several characters can share one, as ⎘ and ⧉ do for Copy.
TEST(FromGlyph, ListsOneHundredAndThirtyFiveCharactersForFiftyOneIcons) {
  std::size_t characters = 0;
  std::set<std::size_t> icons;
  // The range covers the first two Unicode planes; the second is needed for glyphs such as 🔍
  // (U+1F50D).
  for (char32_t c = 0; c < 0x20000; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c < 0xE000) continue;
    std::string glyph;
    unicode::append_utf8(glyph, c);
    if (const auto icon = Icon::from_glyph(glyph)) {
      ++characters;
      icons.insert(icon->index());
    }
  }
  EXPECT_EQ(characters, 135u);
  EXPECT_EQ(icons.size(), 51u);
}

// The one stroke `paint_icon` recorded: its transform, style and colour.
struct RecordedStroke {
  geometry::Affine transform;
  scene::Style style;
  std::vector<std::uint32_t> colour;
};

// Gives nothing unless there is exactly one draw tag, one transform and one style, and the draw is
// a plain colour. With a single draw, the whole of `draw_data` belongs to it and can be copied as
// its colour.
std::optional<RecordedStroke> only_stroke(const scene::Scene& s) {
  const scene::Encoding& e = s.encoding();
  if (e.draw_tags.size() != 1 || e.transforms.size() != 1 || e.styles.size() != 1) return std::nullopt;
  if (static_cast<scene::DrawTag>(e.draw_tags[0]) != scene::DrawTag::Color) return std::nullopt;
  return RecordedStroke{e.transforms[0].to_affine(), e.styles[0], e.draw_data};
}

// The room is 30 × 20, so the 24-unit grid takes the shorter side: scale 20/24, with 10 left over
// in width. Half of that goes on each side, which puts the grid at x 15 to 35 and y 20 to 40.
TEST(PaintIcon, FitsTheGridToTheShorterSideAndCentresIt) {
  scene::Scene s;
  paint_icon(s, {10, 20, 30, 20}, Icon::Check, INK, 1.6f);
  const auto stroke = only_stroke(s);
  ASSERT_TRUE(stroke);
  const geometry::Point top_left = stroke->transform * geometry::Point{0, 0};
  const geometry::Point bottom_right = stroke->transform * geometry::Point{24, 24};
  EXPECT_NEAR(top_left.x, 15, 1e-5);
  EXPECT_NEAR(top_left.y, 20, 1e-5);
  EXPECT_NEAR(bottom_right.x, 35, 1e-5);
  EXPECT_NEAR(bottom_right.y, 40, 1e-5);
  EXPECT_NEAR(stroke->transform.b, 0, 1e-9);
  EXPECT_NEAR(stroke->transform.c, 0, 1e-9);
  // Channels are compared as bit patterns, in r, g, b, a order, so they must arrive exactly as
  // given, not multiplied by alpha.
  const std::vector<std::uint32_t> colour = {
      std::bit_cast<std::uint32_t>(INK.r), std::bit_cast<std::uint32_t>(INK.g),
      std::bit_cast<std::uint32_t>(INK.b), std::bit_cast<std::uint32_t>(INK.a)};
  EXPECT_EQ(stroke->colour, colour);
  // The path is the icon's own, in grid coordinates.
  EXPECT_EQ(s.encoding().counters.path_segments, 2u);
}

TEST(PaintIcon, StrokesWithRoundCapsAndJoinsAndTheWidthInGridUnits) {
  scene::Scene s;
  paint_icon(s, {0, 0, 15, 15}, Icon::Trash, INK, 1.6f);
  const auto stroke = only_stroke(s);
  ASSERT_TRUE(stroke);
  // As read below, bits 0-1 hold the join, bits 2-3 and 4-5 the two caps, and the 16 bits from 8
  // up the miter limit.
  const std::uint32_t flags = stroke->style.flags_and_miter;
  EXPECT_TRUE(flags & scene::Style::STROKE);
  const auto round = static_cast<std::uint32_t>(geometry::Join::Round);
  EXPECT_EQ(flags & 3, round);
  EXPECT_EQ((flags >> 2) & 3, static_cast<std::uint32_t>(geometry::Cap::Round));
  EXPECT_EQ((flags >> 4) & 3, static_cast<std::uint32_t>(geometry::Cap::Round));
  EXPECT_EQ((flags >> 8) & 0xffff, 4u << 8);  // miter limit 4 in 8.8 fixed point
  // The width is stored unscaled, in grid units; the transform shrinks it later. Here the scale is
  // 15/24 = 0.625, and 1.6 × 0.625 = 1.
  const float width = std::bit_cast<float>(stroke->style.line_width);
  EXPECT_FLOAT_EQ(width, 1.6f);
  EXPECT_NEAR(width * stroke->transform.a, 1.0, 1e-6);  // a 1.6 stroke at 15 px is 1 px wide
}

TEST(PaintIcon, DrawsNothingWithoutRoom) {
  // A zero or negative side leaves no room, nor do two NaN sides. In the last room NaN stands
  // beside 0, and the usable side is the 0.
  const quorbel_layout::Rect rooms[] = {{10, 20, 0, 20}, {10, 20, 30, -5}, {0, 0, NaN, NaN}, {0, 0, NaN, 0}};
  for (const auto& room : rooms) {
    scene::Scene s;
    paint_icon(s, room, Icon::Heart, INK, 1.6f);
    EXPECT_TRUE(s.encoding().draw_tags.empty()) << room.w << " × " << room.h;
  }
}

// The finite side, 12, sets the scale to 12/24 = 0.5. The icon stays at the room's own corner:
// centring along the unusable side must add nothing, or the NaN or infinity would spread into the
// position.
TEST(PaintIcon, ASideThatIsNotANumberLeavesTheOtherToSizeIt) {
  const struct {
    quorbel_layout::Rect room;
    double side, left, top;
  } cases[] = {
      {{10, 20, NaN, 12}, 12, 10, 20},
      {{10, 20, 12, NaN}, 12, 10, 20},
      {{10, 20, std::numeric_limits<float>::infinity(), 12}, 12, 10, 20},
  };
  for (const auto& c : cases) {
    scene::Scene s;
    paint_icon(s, c.room, Icon::Plus, INK, 2.0f);
    const auto stroke = only_stroke(s);
    ASSERT_TRUE(stroke);
    EXPECT_NEAR(stroke->transform.a, c.side / 24, 1e-7);
    EXPECT_NEAR(stroke->transform.e, c.left, 1e-5);
    EXPECT_NEAR(stroke->transform.f, c.top, 1e-5);
  }
}

TEST(IconView, FillsItsBoxAndPaintsTheIconThere) {
  using View = quorbel_compositor::View<int>;
  View icon = icon_view<int>(Icon::Copy, INK, 1.6f);
  const auto& node = icon.node();
  EXPECT_EQ(node.style_or_default().size.width, layout::Dimension::percent(1));
  EXPECT_EQ(node.style_or_default().size.height, layout::Dimension::percent(1));
  // Apart from its size, the node carries only the paint callback: no text, children, click or
  // rare data.
  EXPECT_FALSE(node.text);
  EXPECT_TRUE(node.children.empty());
  EXPECT_FALSE(node.on_click);
  EXPECT_FALSE(node.rare);
  ASSERT_TRUE(node.paint_with);

  // A 15 × 15 box at (5, 7) inside a 40 × 30 root.
  View root = View()
                  .style([](layout::Style& s) {
                    s.size = {layout::Dimension::length(40), layout::Dimension::length(30)};
                    s.padding.left = layout::LengthPercentage::length(5);
                    s.padding.top = layout::LengthPercentage::length(7);
                    s.align_items = layout::AlignItems::Start;
                  })
                  .children(View()
                                .style([](layout::Style& s) {
                                  s.size = {layout::Dimension::length(15), layout::Dimension::length(15)};
                                })
                                .children(std::move(icon)));
  quorbel_layout::LayoutTree tree;
  const quorbel_compositor::Mounted mounted =
      quorbel_compositor::render::montaje::mount(tree, std::move(root).into_node());
  // Painting reads positions from this layout, so it has to be computed first.
  const auto layout = tree.compute(mounted.root, 40, 30);
  ASSERT_TRUE(layout);
  quorbel_text::Typesetter typesetter(quorbel_text::SystemFonts::none());
  scene::Scene painted;
  // The range spans every mounted node and the transform is the identity, so the recorded
  // coordinates are those of the root.
  quorbel_compositor::render::rango::paint_range(painted, mounted.nodes, *layout, typesetter, std::nullopt,
                                                 std::nullopt, 0, mounted.nodes.size(),
                                                 geometry::Affine::identity());

  scene::Scene expected;
  paint_icon(expected, {5, 7, 15, 15}, Icon::Copy, INK, 1.6f);
  EXPECT_EQ(painted.encoding().transforms, expected.encoding().transforms);
  EXPECT_EQ(painted.encoding().styles, expected.encoding().styles);
  EXPECT_EQ(painted.encoding().path_data, expected.encoding().path_data);
  EXPECT_EQ(painted.encoding().draw_data, expected.encoding().draw_data);
}

}  // namespace

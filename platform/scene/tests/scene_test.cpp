/*
 * Checks how painting calls turn into the flat streams of an Encoding: path tags, path data,
 * transforms, styles, draw tags, resource patches and counters. Each test paints one or more small
 * scenes through fill, stroke, push_layer or append, then reads the result back through
 * encoding(). The expected values depend on the order of calls, since what a call writes depends
 * on the transform and style already in force. The append tests go further and compare a scene
 * merged from two with what direct painting gives.
 */
#include "scene/scene.hpp"

#include <gtest/gtest.h>

#include <bit>

namespace {

using namespace scene;
using geometry::Affine;
using geometry::Rect;

// Turns the raw tag values back into PathTag, so that a whole stream can be compared by name and
// in order.
std::vector<PathTag> tags_of(const Encoding& e) {
  std::vector<PathTag> out;
  for (auto t : e.path_tags) out.push_back(static_cast<PathTag>(t));
  return out;
}

TEST(SceneEncoding, FillWritesTransformStylePathAndBrush) {
  Scene s;
  s.fill(Fill::EvenOdd, Affine::translate(5, 6), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 10, 20});
  const Encoding& e = s.encoding();
  using T = PathTag;
  EXPECT_EQ(tags_of(e), (std::vector<T>{T::Transform, T::Style, T::MoveTo, T::LineTo, T::LineTo, T::LineTo,
                                        T::Close, T::PathEnd}));
  // Four points of two coordinates each; Close and PathEnd add no data.
  EXPECT_EQ(e.path_data.size(), 8u);
  // Coordinates are stored as the bits of a float. Word 4 is the x of the third point, the corner
  // opposite the origin.
  EXPECT_EQ(std::bit_cast<float>(e.path_data[4]), 10.0f);
  ASSERT_EQ(e.transforms.size(), 1u);
  EXPECT_EQ(e.transforms[0].m[4], 5.0f);
  EXPECT_EQ(e.styles[0].flags_and_miter, 1u);  // even-odd
  EXPECT_EQ(e.draw_tags, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(DrawTag::Color)}));
  EXPECT_EQ(e.counters.paths, 1u);
  // The three LineTo and the closing edge each count as a segment.
  EXPECT_EQ(e.counters.path_segments, 4u);
}

TEST(SceneEncoding, RepeatedTransformAndStyleAreWrittenOnce) {
  Scene s;
  for (int i = 0; i < 3; ++i) s.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{0, 0, 1, 1});
  EXPECT_EQ(s.encoding().transforms.size(), 1u);
  EXPECT_EQ(s.encoding().styles.size(), 1u);
  // Only the transform differs from the previous fill, which is enough to need a second entry.
  s.fill(Fill::NonZero, Affine::scale(2), palette::BLACK, std::nullopt, Rect{0, 0, 1, 1});
  EXPECT_EQ(s.encoding().transforms.size(), 2u);
}

TEST(SceneEncoding, LayersBalanceAndStrayPopsAreIgnored) {
  Scene s;
  s.pop_layer();
  EXPECT_TRUE(s.encoding().draw_tags.empty());
  s.push_layer(Mix::Multiply, 0.5f, Affine{}, Rect{0, 0, 4, 4});
  s.push_luminance_mask_layer(1.0f, Affine{}, Rect{0, 0, 4, 4});
  EXPECT_EQ(s.open_layers(), 2u);
  EXPECT_TRUE(s.encoding().counters.flags & Counters::FLAG_LUMINANCE_MASK);
  // Two layers are open, so the third pop is a stray one: it must neither disturb the open count
  // nor add a clip.
  s.pop_layer();
  s.pop_layer();
  s.pop_layer();
  EXPECT_EQ(s.open_layers(), 0u);
  EXPECT_EQ(s.encoding().counters.clips, 2u);
}

TEST(SceneEncoding, AppendRebasesResourcesAndAppliesTheTransform) {
  // 2 x 2 pixels of 4 bytes each make the 16 bytes.
  const Image img = Image::from_rgba8(std::vector<std::uint8_t>(16, 255), 2, 2);
  Scene inner;
  inner.fill(Fill::NonZero, Affine::translate(1, 0), ImageBrush{img, {}}, std::nullopt, Rect{0, 0, 2, 2});
  inner.push_layer(BlendMode{}, 1.0f, Affine{}, Rect{0, 0, 1, 1});  // left open on purpose

  Scene outer;
  // The gradient takes patch 0 of the outer scene, so the image, patch 0 in its own scene, has to
  // be renumbered on append.
  outer.fill(Fill::NonZero, Affine{}, Gradient::linear({0, 0}, {1, 0}).with_stops({{0, palette::BLACK}}),
             std::nullopt, Rect{0, 0, 1, 1});
  outer.append(inner, Affine::translate(0, 10));
  const Encoding& e = outer.encoding();
  ASSERT_EQ(e.resources.patches.size(), 2u);
  const auto* ip = std::get_if<ImagePatch>(&e.resources.patches[1]);
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(e.draw_data[ip->draw_data_offset], 1u);  // the image draw names patch 1 now
  // Entry 0 is the outer fill's identity. Entry 1 combines translate(0, 10) with the inner
  // translate(1, 0), giving x = 1 and y = 10.
  EXPECT_EQ(e.transforms[1].m[4], 1.0f);
  EXPECT_EQ(e.transforms[1].m[5], 10.0f);
  EXPECT_EQ(static_cast<DrawTag>(e.draw_tags.back()), DrawTag::EndClip);  // the open layer is closed
  EXPECT_EQ(outer.open_layers(), 0u);
}

// A scene painted apart and appended under the transform that undoes its base
// encodes exactly what painting it in place does, and what follows it still writes
// the transform and style it needs.
TEST(SceneEncoding, AppendLeavesOutTheTransformAndStyleInForce) {
  // With base translate(-3, -4), appending under translate(3, 4) brings the two fills back to
  // identity and scale(2), the transforms used in place.
  auto dos = [](Scene& s, const Affine& base) {
    s.fill(Fill::NonZero, base, palette::BLACK, std::nullopt, Rect{0, 0, 1, 1});
    s.fill(Fill::NonZero, base * Affine::scale(2), palette::WHITE, std::nullopt, Rect{0, 0, 1, 1});
  };
  Scene directo;
  // Puts the identity in force first, so the first transform of the painted pair is a repeat, and
  // its last one, scale(2), forces the closing fill to write the identity again.
  directo.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{5, 5, 6, 6});
  dos(directo, Affine{});
  directo.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{5, 5, 6, 6});

  Scene aparte;
  dos(aparte, Affine::translate(-3, -4));
  Scene unido;
  unido.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{5, 5, 6, 6});
  unido.append(aparte, Affine::translate(3, 4));
  unido.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{5, 5, 6, 6});

  EXPECT_EQ(unido.encoding().path_tags, directo.encoding().path_tags);
  // Equal sizes are required before the loop, which indexes both lists by the length of one.
  ASSERT_EQ(unido.encoding().transforms.size(), directo.encoding().transforms.size());
  for (std::size_t i = 0; i < directo.encoding().transforms.size(); ++i) {
    EXPECT_EQ(unido.encoding().transforms[i].m, directo.encoding().transforms[i].m) << i;
  }
  EXPECT_EQ(unido.encoding().styles.size(), directo.encoding().styles.size());
}

TEST(SceneEncoding, DashedStrokeIsEncodedAsDashes) {
  Scene solid, dashed;
  geometry::BezPath line;
  line.move_to({0, 0});
  line.line_to({100, 0});
  solid.stroke(Stroke(2.0), Affine{}, palette::BLACK, std::nullopt, line);
  dashed.stroke(Stroke(2.0).with_dashes(0, {10, 10}), Affine{}, palette::BLACK, std::nullopt, line);
  EXPECT_EQ(solid.encoding().counters.path_segments, 1u);
  // Dashes of 10 with gaps of 10 along 100 units cover 0-10, 20-30, 40-50, 60-70 and 80-90: five
  // separate segments.
  EXPECT_EQ(dashed.encoding().counters.path_segments, 5u);
  EXPECT_TRUE(dashed.encoding().styles[0].flags_and_miter & Style::STROKE);
}

TEST(SceneEncoding, ResetEmptiesEverything) {
  Scene s;
  s.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{0, 0, 1, 1});
  s.reset();
  EXPECT_TRUE(s.encoding().empty());
  EXPECT_TRUE(s.encoding().path_tags.empty());
  EXPECT_EQ(s.encoding().counters, Counters{});
  // Repeats the fill made before the reset: a transform still remembered from then would make this
  // one look like a repeat and leave it out.
  s.fill(Fill::NonZero, Affine{}, palette::BLACK, std::nullopt, Rect{0, 0, 1, 1});
  EXPECT_EQ(s.encoding().transforms.size(), 1u);  // the transform is written again after a reset
}

}  // namespace

/*
 * Checks the scalar functions, the compact encoding of the records, and the field's layout,
 * anchoring, affinity and clusters. The field tests build small fields with field_of and choose
 * vectors whose cosines are easy to work out by hand. Many cases sit on edges: empty fields, zero
 * vectors, coincident points, NaN, and zero or negative half-lives.
 */
#include "vormo_gravity/gravity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vormo_gravity/semantic_field.hpp"

namespace {

using vormo_gravity::Gravity;
using vormo_gravity::NotePlacement;
using vormo_gravity::Params;
using vormo_gravity::Position;
using vormo_gravity::SemanticField;

const float NaN = std::numeric_limits<float>::quiet_NaN();

// Inserts in list order, so position i in a layout result belongs to the i-th note listed,
// whatever its id.
SemanticField field_of(std::initializer_list<std::pair<std::uint64_t, std::vector<float>>> notes) {
  SemanticField field;
  for (const auto& [id, values] : notes) EXPECT_TRUE(field.insert(id, values));
  return field;
}

TEST(GravityLayout, SmallFields) {
  EXPECT_TRUE(SemanticField{}.gravity_layout({3, 1, 1, 100, 0.1f}).empty());
  // A lone note sits at the origin; the radius of 100 is not used.
  EXPECT_EQ(field_of({{7, {1, 0}}}).gravity_layout({3, 1, 1, 100, 0.1f}),
            (std::vector<NotePlacement>{{7, 0, 0}}));

  // Zero iterations expose the starting circle: note 4 at angle 0, note 2 at π. Note 4 comes first
  // because it was inserted first, despite its larger id.
  const auto two = field_of({{4, {1, 0}}, {2, {0, 1}}}).gravity_layout({0, 1, 1, 50, 0.1f});
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], (NotePlacement{4, 50, 0}));
  EXPECT_EQ(two[1].id, 2u);
  EXPECT_NEAR(two[1].x, -50.0f, 1e-4f);
  EXPECT_NEAR(two[1].y, 0.0f, 1e-4f);
}

TEST(GravityLayout, SimilarNotesEndCloserThanDissimilarOnes) {
  // Notes 1 and 2 have a cosine of about 0.99, notes 1 and 3 of 0, and notes 2 and 4 of about
  // 0.08. Notes 3 and 4 are negative to each other, which the layout treats as no pull.
  SemanticField field = field_of({{1, {1, 0, 0}}, {2, {0.9f, 0.1f, 0}}, {3, {0, 0, 1}}, {4, {0, 1, -1}}});
  const auto placed = field.gravity_layout({200, 0.05f, 50, 100, 0.05f});
  ASSERT_EQ(placed.size(), 4u);
  const auto dist = [&](std::size_t a, std::size_t b) {
    return std::hypot(placed[a].x - placed[b].x, placed[a].y - placed[b].y);
  };
  for (const auto& p : placed) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
  EXPECT_LT(dist(0, 1), dist(0, 2));
  EXPECT_LT(dist(0, 1), dist(1, 3));
}

TEST(GravityLayout, CoincidentNotesNeverDivideByZero) {
  // Radius 0 puts both notes on the same point.
  const auto placed = field_of({{1, {1, 0}}, {2, {1, 0}}}).gravity_layout({5, 1, 1, 0, 1e-6f});
  ASSERT_EQ(placed.size(), 2u);
  for (const auto& p : placed) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y)) << p.id;
}

TEST(Affinity, Values) {
  // Zero vectors give a cosine of 0, not NaN, while a NaN component yields a present but NaN
  // result. Absence is kept for ids without a vector.
  SemanticField field = field_of({{1, {0.3f, -2, 7}}, {2, {0, 0, 0}}, {3, {0, 0, 0}}, {4, {NaN, 1, 1}}});
  EXPECT_NEAR(*field.affinity(1, 1), 1.0f, 1e-6f);
  EXPECT_EQ(field.affinity(1, 9), std::nullopt);
  EXPECT_EQ(SemanticField{}.affinity(1, 1), std::nullopt);
  EXPECT_EQ(field.affinity(2, 3), 0.0f);
  EXPECT_EQ(field.affinity(1, 2), 0.0f);
  EXPECT_TRUE(std::isnan(*field.affinity(1, 4)));
}

TEST(AnchorNew, StartingPoints) {
  SemanticField field = field_of({{0, {1, 0}}, {1, {0, 1}}, {2, {1, 1}}, {3, {-1, 0}}});
  EXPECT_EQ(field.anchor_new(0, {}), (Position{0, 0}));
  // Only the note itself among the placements counts as none.
  const NotePlacement self[] = {{5, 0, 0}};
  EXPECT_EQ(field.anchor_new(5, self), (Position{0, 0}));

  // Every weight 0 (orthogonal, opposite, unknown): note 0 starts at (180, 0).
  const NotePlacement far[] = {{1, 1000, 1000}, {3, -1000, 0}, {42, 0, -1000}};
  const Position spiral = field.anchor_new(0, far);
  // The radius is √0 · 14 + 180 and the direction for id 0 is (1, 0). All placements are over 30
  // away, so no push follows.
  EXPECT_FLOAT_EQ(spiral.x, 180.0f);
  EXPECT_FLOAT_EQ(spiral.y, 0.0f);

  // Weighted mean: note 2 leans on 0 and 1 equally (cos 45° each).
  const NotePlacement pair[] = {{0, 100, 0}, {1, 0, 100}};
  const Position mean = field.anchor_new(2, pair);
  // Both weights are about 0.707, so each coordinate is 70.7 / 1.414 = 50. The placements lie
  // about 70.7 away, outside the clearance.
  EXPECT_NEAR(mean.x, 50.0f, 1e-4f);
  EXPECT_NEAR(mean.y, 50.0f, 1e-4f);
}

TEST(AnchorNew, KeepsClearOfPlacements) {
  SemanticField field = field_of({{0, {1, 0}}, {1, {1, 0}}, {2, {0, 1}}});
  // The weighted mean falls right on note 1: pushed 30 along the golden-angle direction.
  const NotePlacement on_top[] = {{1, 10, 20}};
  const Position p = field.anchor_new(0, on_top);
  EXPECT_NEAR(std::hypot(p.x - 10, p.y - 20), 30.0f, 1e-3f);
  EXPECT_NEAR(p.x, 10 + 30.0f, 1e-3f);  // id 0: direction (1, 0)

  // A placement 10 away is left 30 away, on the same line.
  const NotePlacement near[] = {{1, 0, 0}, {2, 10, 0}};
  // Note 2 has weight 0, so the mean is (0, 0), on top of note 1. The first push leads to (30, 0),
  // which is 20 from note 2; the second adds 10 and ends at (40, 0), clear of both.
  const Position q = field.anchor_new(0, near);
  for (const auto& n : near) EXPECT_GE(std::hypot(q.x - n.x, q.y - n.y), 30.0f - 1e-3f);
}

TEST(Clusters, Thresholds) {
  SemanticField field = field_of({{9, {1, 0}}, {3, {0.99f, 0.1f}}, {5, {0, 1}}, {1, {-1, -0.1f}}, {7, {0.1f, 0.99f}}});
  using Groups = std::vector<std::vector<std::uint64_t>>;
  // No cosine reaches 1.5, so each note stays alone.
  EXPECT_EQ(field.clusters(1.5f), (Groups{{1}, {3}, {5}, {7}, {9}}));
  // Pairs 3 and 9, and 5 and 7, have cosines of about 0.995; notes 3 and 7 reach only about 0.2.
  EXPECT_EQ(field.clusters(0.9f), (Groups{{1}, {3, 9}, {5, 7}}));
  // 0 joins orthogonal notes (3 and 5: cosine 0.1, 9 and 5: 0); note 1 is negative to all.
  EXPECT_EQ(field.clusters(0.0f), (Groups{{1}, {3, 5, 7, 9}}));
  EXPECT_EQ(field.clusters(-1.0f), (Groups{{1, 3, 5, 7, 9}}));
  EXPECT_EQ(field.clusters(NaN), (Groups{{1}, {3}, {5}, {7}, {9}}));
  EXPECT_TRUE(SemanticField{}.clusters(0.5f).empty());
}

TEST(Decay, Cases) {
  const Gravity g{10.0f};
  EXPECT_EQ(g.decay(8.0f, 0.0f), 8.0f);
  // The clamp to 0 applies even when no time has passed and the decay is skipped.
  EXPECT_EQ(g.decay(-8.0f, 0.0f), 0.0f);
  EXPECT_NEAR(g.decay(8.0f, 10.0f), 4.0f, 1e-5f);
  EXPECT_NEAR(g.decay(8.0f, 20.0f), 2.0f, 1e-5f);
  EXPECT_EQ(g.decay(-8.0f, 10.0f), 0.0f);
  // A half-life of 0 or below skips the decay, so the value comes back whole.
  EXPECT_EQ(Gravity{0.0f}.decay(3.0f, 10.0f), 3.0f);
  EXPECT_EQ(Gravity{-1.0f}.decay(3.0f, 10.0f), 3.0f);
  // NaN fails the final result > 0 test and so becomes 0, whether it came from the value or the
  // half-life.
  EXPECT_EQ(g.decay(NaN, 1.0f), 0.0f);
  EXPECT_EQ(Gravity{NaN}.decay(3.0f, 1.0f), 0.0f);
}

TEST(CordScalars, MassAndFreshness) {
  EXPECT_EQ(vormo_gravity::masa_cuerda(0), 0.0f);
  EXPECT_NEAR(vormo_gravity::masa_cuerda(1), 0.6931472f, 1e-6f);
  EXPECT_EQ(vormo_gravity::frescura(50, 50, 100), 1.0f);
  // A `then` later than `now` returns early; the unsigned subtraction would otherwise wrap to a
  // huge age.
  EXPECT_EQ(vormo_gravity::frescura(60, 50, 100), 1.0f);
  EXPECT_NEAR(vormo_gravity::frescura(0, 100, 100), 0.5f, 1e-6f);
  EXPECT_NEAR(vormo_gravity::frescura(0, 200, 100), 0.25f, 1e-6f);
  EXPECT_NEAR(vormo_gravity::frescura(0, 2'592'000, 2'592'000.0f), 0.5f, 1e-6f);
  EXPECT_EQ(vormo_gravity::frescura(0, 100, 0), 1.0f);
  EXPECT_EQ(vormo_gravity::frescura(0, 100, -5), 1.0f);
  // Unlike decay(), frescura lets a NaN half-life through to the result.
  EXPECT_TRUE(std::isnan(vormo_gravity::frescura(0, 100, NaN)));
  // The exponent is about −6.9e8, so exp underflows to exactly 0.
  EXPECT_EQ(vormo_gravity::frescura(0, 1'000'000'000, 1), 0.0f);
}

TEST(GravityRecords, CompactBytes) {
  // Params: varint iterations, then four f32.
  const Params p{300, 1.0f, 2.0f, 0.5f, -2.0f};
  // 300 is split into groups of seven bits, lowest first: 0x2c with the continuation bit set gives
  // 0xac, then 300 >> 7 = 2 gives 0x02. The floats are little-endian, so 1.0f (0x3f800000) appears
  // as 00 00 80 3f.
  const compact::Bytes bytes = {0xac, 0x02, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40,
                                0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x00, 0xc0};
  EXPECT_EQ(compact::encode_compact(p), bytes);
  EXPECT_EQ(compact::decode_compact<Params>(bytes), p);
  const NotePlacement n{1, 1.0f, 0.0f};
  // An id below 128 fits one varint byte, so the record takes 1 + 4 + 4 = 9 bytes.
  EXPECT_EQ(compact::encode_compact(n), (compact::Bytes{0x01, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x00}));
}

}  // namespace

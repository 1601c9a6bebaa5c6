/*
 * Checks how a SemanticField accepts, replaces, removes and ranks vectors stored under numeric
 * ids. The first accepted vector settles the label and dimension, and later inserts are held to
 * both. Ids are expected in insertion order, while nearest orders by score. Each test builds its
 * own field, so the tests share no state and can run in any order.
 */
#include "vormo_gravity/semantic_field.hpp"

#include <gtest/gtest.h>

namespace {

using vormo_gravity::SemanticField;
using Pairs = std::vector<std::pair<std::uint64_t, float>>;

// Drops the scores, so a ranking can be compared exactly without matching floats.
std::vector<std::uint64_t> ids_of(const Pairs& pairs) {
  std::vector<std::uint64_t> out;
  for (const auto& p : pairs) out.push_back(p.first);
  return out;
}

TEST(SemanticField, FirstInsertFixesLabelAndDimension) {
  SemanticField field;
  EXPECT_FALSE(field.insert_etiquetado(1, {}, "L"));  // an empty vector fixes nothing
  EXPECT_FALSE(field.index().has_value());

  EXPECT_TRUE(field.insert_etiquetado(1, std::vector<float>(16, 1.0f), "L"));
  // Fatal on failure, because the next line dereferences the optional.
  ASSERT_TRUE(field.index().has_value());
  EXPECT_EQ(to_string(field.index()->model()), "L(16d)");
  EXPECT_FALSE(field.insert_etiquetado(2, std::vector<float>(768, 1.0f), "L"));
  EXPECT_FALSE(field.insert_etiquetado(2, std::vector<float>(16, 1.0f), "M"));
  EXPECT_FALSE(field.insert(2, std::vector<float>(16, 1.0f)));  // "vormo-field" is another label
  EXPECT_FALSE(field.insert_etiquetado(2, {}, "L"));
  // None of the refused inserts of id 2 may leave a trace in the id list or the index.
  EXPECT_EQ(field.ids(), (std::vector<std::uint64_t>{1}));
  EXPECT_EQ(field.index()->size(), 1u);
}

TEST(SemanticField, ReinsertReplacesWithoutDuplicatingTheId) {
  SemanticField field;
  EXPECT_TRUE(field.insert(5, {1, 0}));
  EXPECT_TRUE(field.insert(3, {0, 1}));
  EXPECT_TRUE(field.insert(5, {1, 1}));
  // Id 5 keeps its first place although its vector was replaced last.
  EXPECT_EQ(field.ids(), (std::vector<std::uint64_t>{5, 3}));
  EXPECT_EQ(field.index()->values(5), (std::vector<float>{1, 1}));
  EXPECT_EQ(to_string(field.index()->model()), "vormo-field(2d)");
}

TEST(SemanticField, RemoveKeepsOrderAndTheFixedModel) {
  SemanticField field;
  for (std::uint64_t id : {1, 2, 3}) ASSERT_TRUE(field.insert(id, {1, static_cast<float>(id)}));
  EXPECT_FALSE(field.remove(9));
  EXPECT_TRUE(field.remove(2));
  EXPECT_FALSE(field.remove(2));
  EXPECT_EQ(field.ids(), (std::vector<std::uint64_t>{1, 3}));
  EXPECT_TRUE(field.remove(1));
  EXPECT_TRUE(field.remove(3));
  EXPECT_TRUE(field.ids().empty());
  // Emptying the field does not free the model: it is still "vormo-field" with 2 dimensions, so
  // another label or a third component is refused.
  EXPECT_FALSE(field.insert_etiquetado(4, {1, 0}, "otro"));
  EXPECT_FALSE(field.insert(4, {1, 0, 0}));
  EXPECT_TRUE(field.insert(4, {1, 0}));
}

TEST(SemanticField, NearestOfUnknownNotesIsEmpty) {
  SemanticField field;
  EXPECT_TRUE(field.nearest(1, 5).empty());
  ASSERT_TRUE(field.insert(1, {1, 0}));
  EXPECT_TRUE(field.nearest(2, 5).empty());
  EXPECT_TRUE(field.nearest(1, 5).empty());  // nobody else
}

TEST(SemanticField, NearestRanksOthersWithTiesBySmallerId) {
  SemanticField field;
  // Inserted out of id order, and shuffled by a removal, so the index's own
  // order among equal scores differs from id order.
  ASSERT_TRUE(field.insert(0, {1, 0}));
  ASSERT_TRUE(field.insert(9, {2, 0}));
  ASSERT_TRUE(field.insert(7, {0, 1}));
  ASSERT_TRUE(field.insert(4, {5, 0}));
  ASSERT_TRUE(field.insert(2, {1, 1}));
  ASSERT_TRUE(field.insert(6, {3, 0}));
  ASSERT_TRUE(field.remove(0));
  ASSERT_TRUE(field.insert(1, {1, 0}));

  const Pairs all = field.nearest(1, 10);
  // Length does not count: {5,0}, {3,0} and {2,0} all score 1 against {1,0}, so ids 4, 6, 9 go by
  // id. {1,1} scores about 0.71 and {0,1} scores 0.
  EXPECT_EQ(ids_of(all), (std::vector<std::uint64_t>{4, 6, 9, 2, 7}));
  EXPECT_EQ(all[0].second, 1.0f);
  EXPECT_EQ(all[4].second, 0.0f);
  // The tie is settled before the cut, so 9 drops out though it was inserted before 4 and 6.
  EXPECT_EQ(ids_of(field.nearest(1, 2)), (std::vector<std::uint64_t>{4, 6}));
  EXPECT_TRUE(field.nearest(1, 0).empty());
  for (const auto& [id, score] : field.nearest(4, 10)) EXPECT_NE(id, 4u);
}

TEST(SemanticField, NearestLeavesOutNanScores) {
  SemanticField field;
  ASSERT_TRUE(field.insert(1, {1, 0}));
  ASSERT_TRUE(field.insert(2, {std::numeric_limits<float>::quiet_NaN(), 0}));
  ASSERT_TRUE(field.insert(3, {0, 0}));
  // The limit of 5 exceeds the candidates, so id 2 is missing for its NaN score alone. The zero
  // vector stays, although dividing by its zero length would give NaN too.
  EXPECT_EQ(ids_of(field.nearest(1, 5)), (std::vector<std::uint64_t>{3}));
}

}  // namespace

/*
 * Checks the index against plain, slow definitions of the same results. Small hand-made vectors
 * pin the edge cases: zero and NaN values, wrong models or lengths, ties and removals. Seeded
 * random vectors then drive the kernels, the index and the block store, and plain_score gives the
 * value each score must equal in its bits. A std::map serves as the reference for what the index
 * should hold after a mix of operations.
 */
#include "hoska_sorel_index/vector_index.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <map>
#include <random>

#include "compact/compact.hpp"
#include "kernels.hpp"

namespace {

using hoska_sorel_core::EmbedError;
using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;
using hoska_sorel_index::IndexError;
using Index = hoska_sorel_index::VectorIndex<std::uint64_t>;

const ModelId M2{"m", 2, std::nullopt};
const float NaN = std::numeric_limits<float>::quiet_NaN();

EmbeddingVector vec(std::vector<float> values, ModelId model = M2) {
  return EmbeddingVector{std::move(model), std::move(values)};
}

// Inserts in list order, which the tie tests rely on, since equal scores come out in that order.
Index index_of(std::initializer_list<std::pair<std::uint64_t, std::vector<float>>> entries) {
  Index index(M2);
  for (const auto& [key, values] : entries) EXPECT_TRUE(index.insert(key, vec(values)).has_value());
  return index;
}

std::vector<std::uint64_t> keys_of(const std::vector<Index::Match>& matches) {
  std::vector<std::uint64_t> keys;
  for (const auto& m : matches) keys.push_back(m.first);
  return keys;
}

// The plain definition every fast path must reproduce bit for bit.
float plain_score(const std::vector<float>& q, const std::vector<float>& v) {
  // The guards come before the division: an empty or zero vector scores 0 instead of 0/0. A NaN
  // query norm is not equal to zero, so a NaN query gives 0 against a zero vector and NaN against
  // others.
  if (v.empty()) return 0.0f;
  float qq = 0.0f, vv = 0.0f, d = 0.0f;
  for (float x : q) qq += x * x;
  for (float x : v) vv += x * x;
  const float qn = std::sqrt(qq);
  if (qn == 0.0f || vv == 0.0f) return 0.0f;
  // The dot covers the common prefix, while both norms cover their full lists.
  for (std::size_t i = 0; i < std::min(q.size(), v.size()); ++i) d += q[i] * v[i];
  float r = d / (qn * std::sqrt(vv));
  // Rounding can push a cosine slightly past 1, hence the clamp. Both comparisons are false for
  // NaN, which passes through.
  if (r < -1.0f) r = -1.0f;
  if (r > 1.0f) r = 1.0f;
  return r;
}

// Values over many magnitudes, so any other summation order or a fused
// multiply-add shows in the low bits.
std::vector<float> random_values(std::mt19937& rng, std::size_t dim) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  std::uniform_int_distribution<int> e(-6, 6);
  std::vector<float> v(dim);
  // Scales each value by a power of two from 1/64 to 64.
  for (float& x : v) x = std::ldexp(n(rng), e(rng));
  return v;
}

TEST(VectorIndex, EmptyIndexFindsNothing) {
  Index index(M2);
  auto r = index.search(vec({1, 0}), 10, -1.0f);
  ASSERT_TRUE(r.has_value());
  EXPECT_TRUE(r->empty());
}

TEST(VectorIndex, QueriesOfAnotherModelFailEvenWhenEmpty) {
  ModelId hashed = M2;
  hashed.hash.emplace();
  // Each differs from M2 in one respect: name, dimension, or having a hash at all.
  const ModelId others[] = {{"n", 2, std::nullopt}, {"m", 3, std::nullopt}, hashed};
  Index index(M2);
  for (const ModelId& other : others) {
    // The vector fits its own model's dimension, so the model mismatch is the one thing to refuse.
    auto r = index.search(vec(std::vector<float>(other.dim, 1.0f), other), 5, 0.0f);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (IndexError{IndexError::ModelMismatch{M2, other}}));
    EXPECT_FALSE(index.insert(1, vec(std::vector<float>(other.dim, 1.0f), other)).has_value());
  }
  EXPECT_TRUE(index.empty());
}

TEST(VectorIndex, RefusesVectorsWhoseLengthIsNotTheModelDim) {
  Index index = index_of({{1, {1, 0}}});
  // Empty, too short and too long, all labelled with the right model, so the length check is what
  // answers.
  for (std::vector<float> values : {std::vector<float>{}, {1}, {1, 2, 3}}) {
    const IndexError expected{IndexError::Embed{EmbedError{EmbedError::DimensionMismatch{2, values.size()}}}};
    auto inserted = index.insert(2, vec(values));
    ASSERT_FALSE(inserted.has_value());
    EXPECT_EQ(inserted.error(), expected);
    auto searched = index.search(vec(values), 5, -1.0f);
    ASSERT_FALSE(searched.has_value());
    EXPECT_EQ(searched.error(), expected);
  }
  // The refused inserts of key 2 left nothing behind.
  EXPECT_EQ(index.size(), 1u);
}

TEST(VectorIndex, ZeroQueryScoresZeroEverywhere) {
  Index index = index_of({{1, {1, 0}}, {2, {0, 1}}, {3, {-1, -1}}});
  auto all = index.search(vec({0, 0}), 10, 0.0f);
  ASSERT_TRUE(all.has_value());
  EXPECT_EQ(all->size(), 3u);
  // Comparing bits rules out -0.0f, which would equal 0.0f as a float and could come from the
  // entry with negative values.
  for (const auto& [key, score] : *all) EXPECT_EQ(std::bit_cast<std::uint32_t>(score), 0u) << key;
  EXPECT_TRUE(index.search(vec({0, 0}), 10, 0.1f)->empty());
}

TEST(VectorIndex, ZeroAndNanEntries) {
  // Against {1, 0}, entry 1 has no length and scores 0, entry 2 scores NaN, and entry 3 scores
  // about 0.707.
  Index index = index_of({{1, {0, 0}}, {2, {NaN, 1}}, {3, {1, 1}}});
  auto r = index.search(vec({1, 0}), 10, -1.0f);
  ASSERT_TRUE(r.has_value());
  ASSERT_EQ(keys_of(*r), (std::vector<std::uint64_t>{3, 1}));  // the NaN entry is left out
  EXPECT_EQ((*r)[1].second, 0.0f);
  // A NaN query still scores a stored zero vector 0.
  EXPECT_EQ(keys_of(*index.search(vec({NaN, 0}), 10, -1.0f)), (std::vector<std::uint64_t>{1}));
  // No score is >= NaN, so a NaN threshold finds nothing rather than everything.
  EXPECT_TRUE(index.search(vec({1, 0}), 10, NaN)->empty());
}

TEST(VectorIndex, RanksHighestFirstAndTruncates) {
  // Against {1, 0} the scores are 1, about 0.707, 0, -1 and 1, so keys 10 and 50 tie at the top.
  Index index = index_of({{10, {1, 0}}, {20, {1, 1}}, {30, {0, 1}}, {40, {-1, 0}}, {50, {1, 0}}});
  auto r = index.search(vec({1, 0}), 10, -1.0f);
  ASSERT_TRUE(r.has_value());
  // Equal scores keep the scan order, which is insertion order until a removal.
  EXPECT_EQ(keys_of(*r), (std::vector<std::uint64_t>{10, 50, 20, 30, 40}));
  // The cut at 2 keeps both tied entries; with the threshold at 0.5 below, key 20 still passes and
  // 30 and 40 do not.
  EXPECT_EQ(keys_of(*index.search(vec({1, 0}), 2, -1.0f)), (std::vector<std::uint64_t>{10, 50}));
  EXPECT_EQ(keys_of(*index.search(vec({1, 0}), 3, 0.5f)), (std::vector<std::uint64_t>{10, 50, 20}));
  EXPECT_TRUE(index.search(vec({1, 0}), 0, -1.0f)->empty());
}

TEST(VectorIndex, InsertReplacesAndRemoveReports) {
  Index index = index_of({{1, {1, 0}}, {2, {0, 1}}, {3, {1, 1}}});
  // Inserting a known key overwrites its vector in place, so the size stays 3.
  ASSERT_TRUE(index.insert(1, vec({0, 5})).has_value());
  EXPECT_EQ(index.size(), 3u);
  EXPECT_EQ(index.values(1), (std::vector<float>{0, 5}));
  EXPECT_FALSE(index.remove(9));
  EXPECT_TRUE(index.remove(1));
  EXPECT_FALSE(index.remove(1));
  EXPECT_FALSE(index.contains(1));
  // Key 3 was in the last slot and moved when key 1 went; its values must still be found by key.
  EXPECT_EQ(index.values(3), (std::vector<float>{1, 1}));
  EXPECT_EQ(index.values(1), std::nullopt);
  auto r = index.search(vec({0, 1}), 10, -1.0f);
  // Key 2 points the same way as the query and scores 1; key 3 scores about 0.707.
  EXPECT_EQ(keys_of(*r), (std::vector<std::uint64_t>{2, 3}));
}

// Pins the exact wording, including the order of the numbers: DimensionMismatch{2, 3} must read as
// 2 expected and 3 received.
TEST(VectorIndex, ErrorTexts) {
  const ModelId other{"n", 4, std::nullopt};
  struct Case {
    IndexError error;
    const char* text;
  } cases[] = {
      {IndexError::from(compact::CompactError::InvalidOptionTag),
       "códec compact: Found an Option discriminant that wasn't 0 or 1"},
      {{IndexError::ModelMismatch{M2, other}}, "modelo del índice (m(2d)) \u2260 modelo del vector (n(4d))"},
      {{IndexError::Embed{EmbedError{EmbedError::DimensionMismatch{2, 3}}}},
       "embeddings: dimensión inválida: esperaba 2, vino 3"},
      {{IndexError::Io{std::make_error_code(std::errc::no_such_file_or_directory)}},
       "io: No such file or directory"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_string(c.error), c.text);
}

TEST(VectorIndex, ModuleFunctionsHandleEmptyAndUnequalLists) {
  EXPECT_EQ(hoska_sorel_index::norm({}), 0.0f);
  EXPECT_EQ(hoska_sorel_index::norm(std::vector<float>{3, 4}), 5.0f);
  const std::vector<float> q = {1, 2, 3};
  EXPECT_EQ(hoska_sorel_index::cosine_raw(q, hoska_sorel_index::norm(q), {}), 0.0f);
  EXPECT_EQ(hoska_sorel_index::cosine_raw(q, 0.0f, std::vector<float>{1, 1}), 0.0f);
  const std::vector<float> shorter = {1, 2};
  // The dot is 1*1 + 2*2 = 5, divided by sqrt(14) * sqrt(5): the query's third value still counts
  // in its norm.
  EXPECT_EQ(hoska_sorel_index::cosine_raw(q, hoska_sorel_index::norm(q), shorter), plain_score(q, shorter));
}

TEST(VectorIndexKernels, EveryPathMatchesThePlainLoopBitForBit) {
  std::mt19937 rng(42);
  constexpr std::size_t L = hoska_sorel_index::detail::BlockStore::LANES;
  for (std::size_t dim : {1u, 7u, 384u}) {
    // Odd and even block counts, so a path that took several blocks at a time would have to get
    // its remainder right too.
    for (std::size_t blocks : {1u, 2u, 3u, 4u, 5u, 9u}) {
      std::vector<std::vector<float>> rows;
      std::vector<float, hoska_sorel_index::detail::CacheLineAllocator<float>> packed(blocks * dim * L);
      for (std::size_t s = 0; s < blocks * L; ++s) {
        rows.push_back(random_values(rng, dim));
        // Same layout as BlockStore: with 16 lanes and dim 7, value 2 of row 17 goes to 1*7*16 +
        // 2*16 + 1 = 145.
        for (std::size_t j = 0; j < dim; ++j) packed[(s / L) * dim * L + j * L + s % L] = rows[s][j];
      }
      const auto query = random_values(rng, dim);
      for (auto path : hoska_sorel_index::detail::supported_paths()) {
        SCOPED_TRACE(testing::Message() << name(path) << " dim " << dim << " blocks " << blocks);
        // Prefilled with NaN, so a lane the kernel fails to write can't match by chance.
        std::vector<float> out(blocks * L, NaN);
        hoska_sorel_index::detail::block_dots(path, packed.data(), blocks, dim, query.data(), out.data());
        for (std::size_t s = 0; s < rows.size(); ++s) {
          float d = 0.0f;
          // Adds in index order and rounds after every step, the order each path has to reproduce.
          for (std::size_t j = 0; j < dim; ++j) d += query[j] * rows[s][j];
          ASSERT_EQ(std::bit_cast<std::uint32_t>(out[s]), std::bit_cast<std::uint32_t>(d)) << "slot " << s;
        }
      }
    }
  }
}

TEST(VectorIndex, ScoresMatchThePlainLoopThroughInsertsReplacementsAndRemovals) {
  constexpr std::size_t DIM = 384;
  const ModelId model{"m", DIM, std::nullopt};
  hoska_sorel_index::VectorIndex<std::uint64_t> index(model);
  std::map<std::uint64_t, std::vector<float>> reference;
  std::mt19937 rng(3);
  // 401 possible keys over 1500 operations make replacements and removals of present keys
  // frequent.
  std::uniform_int_distribution<std::uint64_t> key(0, 400);
  for (int op = 0; op < 1500; ++op) {
    const std::uint64_t k = key(rng);
    // Every fourth operation removes, which gives 375 removals and 1125 inserts.
    if (op % 4 == 3) {
      EXPECT_EQ(index.remove(k), reference.erase(k) == 1);
    } else {
      auto values = random_values(rng, DIM);
      // Mixes in some zero vectors, at operations 0 and 97 for instance; 291 is also a multiple of
      // 97 but falls on a removal.
      if (op % 97 == 0) values.assign(DIM, 0.0f);
      reference[k] = values;
      ASSERT_TRUE(index.insert(k, vec(values, model)).has_value());
    }
  }
  ASSERT_EQ(index.size(), reference.size());
  const auto query = random_values(rng, DIM);
  auto scores = index.scores(vec(query, model));
  ASSERT_TRUE(scores.has_value());
  // keys() and scores() run in parallel: entry i of both belongs to slot i.
  for (std::size_t slot = 0; slot < index.keys().size(); ++slot) {
    const std::uint64_t k = index.keys()[slot];
    ASSERT_EQ(index.values(k), reference.at(k));
    ASSERT_EQ(std::bit_cast<std::uint32_t>((*scores)[slot]),
              std::bit_cast<std::uint32_t>(plain_score(query, reference.at(k))))
        << "key " << k;
  }

  // The ranking is the stable sort of the plain scores, cut at k.
  std::vector<std::pair<std::uint64_t, float>> expected;
  // Built in keys() order, so the stable sort leaves ties by slot, as rank_top does.
  for (std::uint64_t k : index.keys()) expected.emplace_back(k, plain_score(query, reference.at(k)));
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  // Covers no results, a single one, partial cuts, and a k larger than the 401 keys possible.
  for (std::size_t k : {0u, 1u, 8u, 50u, 1000u}) {
    auto found = index.search(vec(query, model), k, -1.0f);
    ASSERT_TRUE(found.has_value());
    const std::size_t n = std::min(k, expected.size());
    ASSERT_EQ(found->size(), n);
    EXPECT_TRUE(std::equal(found->begin(), found->end(), expected.begin())) << "k " << k;
  }
}

// Past several pieces of storage and back: every value and score stays what the
// plain loop gives, emptied pieces are let go, and a search after removals sees
// only what is left.
TEST(VectorIndex, GrowsAndShrinksByPieces) {
  constexpr std::size_t DIM = 5;
  const ModelId model{"m", DIM, std::nullopt};
  constexpr std::size_t PER_PIECE =
      hoska_sorel_index::detail::BlockStore::PIECE_BLOCKS * hoska_sorel_index::detail::BlockStore::LANES;
  hoska_sorel_index::VectorIndex<std::uint64_t> index(model);
  std::map<std::uint64_t, std::vector<float>> reference;
  std::mt19937 rng(11);
  // Fills two pieces and puts 40 more vectors in a third.
  for (std::uint64_t k = 0; k < 2 * PER_PIECE + 40; ++k) {
    reference[k] = random_values(rng, DIM);
    ASSERT_TRUE(index.insert(k, vec(reference[k], model)).has_value());
  }
  const auto query = random_values(rng, DIM);
  // Compares every stored value and score with the reference, then asks for more matches than
  // there are entries, so the search must return them all.
  auto check = [&] {
    auto scores = index.scores(vec(query, model));
    ASSERT_TRUE(scores.has_value());
    for (std::size_t slot = 0; slot < index.keys().size(); ++slot) {
      const std::uint64_t k = index.keys()[slot];
      ASSERT_EQ(index.values(k), reference.at(k)) << k;
      ASSERT_EQ(std::bit_cast<std::uint32_t>((*scores)[slot]),
                std::bit_cast<std::uint32_t>(plain_score(query, reference.at(k))))
          << k;
    }
    auto all = index.search(vec(query, model), 1'000'000, -1.0f);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), reference.size());
  };
  check();
  // Takes out the even keys of the first two pieces' worth. Each removal moves the last vector
  // into the gap, so vectors cross from one piece to another.
  for (std::uint64_t k = 0; k < 2 * PER_PIECE; k += 2) {
    ASSERT_TRUE(index.remove(k));
    reference.erase(k);
  }
  // Drops the odd keys below PER_PIECE as well. What remains is PER_PIECE / 2 odd keys and the
  // last 40.
  for (std::uint64_t k = 1; k < PER_PIECE; k += 2) {
    ASSERT_TRUE(index.remove(k));
    reference.erase(k);
  }
  check();
  EXPECT_EQ(index.size(), reference.size());

  // Uses a bare store, where the number of pieces can be counted directly.
  hoska_sorel_index::detail::BlockStore store(DIM);
  const std::vector<float> v(DIM, 1.0f);
  // One vector more than two pieces hold, so the third piece exists for a single slot.
  for (std::size_t i = 0; i < 2 * PER_PIECE + 1; ++i) store.push(v);
  EXPECT_EQ(store.pieces(), 3u);
  while (store.size() > PER_PIECE) store.swap_remove(0);
  EXPECT_EQ(store.pieces(), 1u);
  // Exactly one full piece of floats is left, with no empty block behind it.
  EXPECT_EQ(store.byte_size(), PER_PIECE * DIM * sizeof(float));
}

}  // namespace

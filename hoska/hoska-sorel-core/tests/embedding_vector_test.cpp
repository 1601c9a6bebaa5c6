/*
 * Exercises embedding vectors from construction to comparison, along with the similarity functions
 * beneath them. Most vectors come from a helper that goes through the length check, while the
 * decoding tests take theirs straight from bytes and so can hold a wrong count. Exact float
 * comparisons are used where the result must match bit for bit, and tolerances only where rounding
 * may show.
 */
#include "hoska_sorel_core/embedding_vector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "compact/compact.hpp"
#include "hoska_sorel_core/similarity.hpp"

namespace {

using hoska_sorel_core::EmbedError;
using hoska_sorel_core::EmbeddingVector;
using hoska_sorel_core::ModelId;

const ModelId M3{"m", 3, std::nullopt};

// Callers must pass as many values as the model's dim, three by default, because the result is
// dereferenced even after a failed expectation.
EmbeddingVector vec(std::vector<float> values, ModelId model = M3) {
  auto v = EmbeddingVector::create(std::move(model), std::move(values));
  EXPECT_TRUE(v.has_value());
  return *v;
}

TEST(EmbeddingVector, CreateChecksTheModelDimension) {
  auto bad = EmbeddingVector::create(M3, {1, 2, 3, 4});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), (EmbedError{EmbedError::DimensionMismatch{3, 4}}));
  EXPECT_EQ(to_string(bad.error()), "dimensión inválida: esperaba 3, vino 4");

  auto good = EmbeddingVector::create(M3, {1, 2, 3});
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(good->values, (std::vector<float>{1, 2, 3}));
}

TEST(EmbeddingVector, ErrorTexts) {
  const ModelId other{"n", 3, std::nullopt};
  EXPECT_EQ(to_string(EmbedError{EmbedError::ModelMismatch{M3, other}}), "modelos incompatibles: m(3d) vs n(3d)");
  EXPECT_EQ(to_string(EmbedError{EmbedError::Backend{"sin conexión"}}), "backend de embeddings: sin conexión");
}

TEST(EmbeddingVector, Norm) {
  EXPECT_EQ(vec({3, 4, 0}).norm(), 5.0f);
  // With no values the sum stays at its starting 0, and so does the root.
  EXPECT_EQ((EmbeddingVector{{"e", 0, std::nullopt}, {}}).norm(), 0.0f);
}

TEST(EmbeddingVector, CosineRefusesOtherModels) {
  ModelId hashed = M3;
  // An emplaced hash is present with zero bytes, which still differs from having no hash.
  hashed.hash.emplace();
  ModelId other_byte = hashed;
  (*other_byte.hash)[5] = 1;
  const auto a = vec({1, 0, 0}, hashed);
  // One model differs in hash byte 5, which the label never shows, and the other lacks a hash;
  // name and dim agree in both.
  for (const ModelId& m : {other_byte, M3}) {
    auto r = a.cosine(vec({1, 0, 0}, m));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (EmbedError{EmbedError::ModelMismatch{hashed, m}}));
  }
}

TEST(EmbeddingVector, CosineValues) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const auto a = vec({0.3f, -1.2f, 2.5f});
  EXPECT_EQ(*a.cosine(vec({0, 0, 0})), 0.0f);
  EXPECT_EQ(*vec({0, 0, 0}).cosine(a), 0.0f);
  EXPECT_NEAR(*a.cosine(a), 1.0f, 1e-6f);
  EXPECT_NEAR(*a.cosine(vec({-0.3f, 1.2f, -2.5f})), -1.0f, 1e-6f);
  // A NaN sum is not equal to zero, so it passes the zero test, and both clamp comparisons are
  // false for it.
  EXPECT_TRUE(std::isnan(*a.cosine(vec({nan, 0, 1}))));
  // Here the dot product and the denominator are both infinite, and their quotient is NaN.
  EXPECT_TRUE(std::isnan(*a.cosine(vec({std::numeric_limits<float>::infinity(), 0, 1}))));

  // The fixed seed makes each run draw the same sequence.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> d(-1e3f, 1e3f);
  for (int i = 0; i < 500; ++i) {
    float c = *vec({d(rng), d(rng), d(rng)}).cosine(vec({d(rng), d(rng), d(rng)}));
    EXPECT_GE(c, -1.0f);
    EXPECT_LE(c, 1.0f);
  }
  // Nearly parallel vectors whose rounded quotient exceeds 1 are clamped.
  const auto big = vec({1e-20f, 3e-20f, 7e-20f});
  // The squares sum to about 5.9e-39, below the smallest normal f32, so precision is reduced here.
  EXPECT_LE(*big.cosine(big), 1.0f);
}

TEST(EmbeddingVector, CosineIsTheInOrderF32Sum) {
  // Values chosen so that another summation order rounds differently.
  const auto a = vec({1e8f, 1.0f, -1e8f});
  const auto b = vec({1.0f, 1.0f, 1.0f});
  float dot = 0.0f;
  for (std::size_t i = 0; i < 3; ++i) dot += a.values[i] * b.values[i];
  EXPECT_EQ(dot, 0.0f);  // (1e8 + 1) rounds back to 1e8 in f32
  // Adding 1e8 and -1e8 first would leave a dot product of 1 and a cosine near 4e-9, so the
  // comparison has to be exact: a tolerance would hide the changed order.
  EXPECT_EQ(*a.cosine(b), 0.0f);
}

TEST(EmbeddingVector, DecodedVectorOfWrongLengthIsRefusedNotRead) {
  // Count 4 for a model of dim 3: decodes (the count is not checked) ...
  compact::Bytes bytes = {0x01, 'm', 0x03, 0x00, 0x04};
  // Each group is 1.0f in little-endian order (0x3f800000).
  for (int i = 0; i < 4; ++i) bytes.insert(bytes.end(), {0x00, 0x00, 0x80, 0x3f});
  auto decoded = compact::decode_compact<EmbeddingVector>(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->values.size(), 4u);
  // ... but is never compared with a well-formed vector.
  auto r = vec({1, 1, 1}).cosine(*decoded);
  ASSERT_FALSE(r.has_value());
  // Both models are m with dim 3 and no hash, so the model check passes and the length check is
  // what answers.
  EXPECT_EQ(r.error(), (EmbedError{EmbedError::DimensionMismatch{3, 4}}));
  // The reverse direction covers the receiver's own length check.
  EXPECT_FALSE(decoded->cosine(vec({1, 1, 1})).has_value());
}

TEST(EmbeddingVector, CompactBytes) {
  // Name length and name, dim 2, 0x00 for no hash, the value count 2, then 1.0f and -2.0f as
  // little-endian floats.
  const compact::Bytes bytes = {0x01, 'm', 0x02, 0x00, 0x02, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0xc0};
  const EmbeddingVector v{{"m", 2, std::nullopt}, {1.0f, -2.0f}};
  EXPECT_EQ(compact::encode_compact(v), bytes);
  auto decoded = compact::decode_compact<EmbeddingVector>(bytes);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->model, v.model);
  EXPECT_EQ(decoded->values, v.values);

  // The count says 5, the input holds four floats.
  compact::Bytes short_input = {0x01, 'm', 0x05, 0x00, 0x05};
  // Sixteen bytes follow where five floats need twenty.
  for (int i = 0; i < 4; ++i) short_input.insert(short_input.end(), {0x00, 0x00, 0x80, 0x3f});
  auto cut = compact::decode_compact<EmbeddingVector>(short_input);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), compact::CompactError::EndOfInput);
}

TEST(Similarity, DotRunsOverTheShorterListEachNormOverItsOwn) {
  const std::vector<float> a = {1, 2, 3};
  const std::vector<float> b = {1, 2};
  EXPECT_EQ(hoska_sorel_core::dot(a, b), 5.0f);
  // Equality can be exact because the expression repeats the code's steps: two roots, their
  // product, one division.
  EXPECT_EQ(hoska_sorel_core::cosine(a, b), 5.0f / (std::sqrt(14.0f) * std::sqrt(5.0f)));
  // An empty list has norm 0, so the zero rule answers before any division.
  EXPECT_EQ(hoska_sorel_core::cosine({}, b), 0.0f);
  EXPECT_TRUE(std::isnan(hoska_sorel_core::clamp_unit(std::numeric_limits<float>::quiet_NaN())));
  EXPECT_EQ(hoska_sorel_core::clamp_unit(1.0000001f), 1.0f);
  EXPECT_EQ(hoska_sorel_core::clamp_unit(-7.0f), -1.0f);
}

}  // namespace

/*
 * Checks the ownership rules of a secret buffer: one owner at a time, duplicates only on request,
 * and no way to print it. The compile-time assertions cover what must not build, and the tests
 * cover what moving, cloning and comparing do to the contents.
 */
#include "crypto/secret_bytes.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <type_traits>

namespace {

// True when os << v compiles. Asserting its negation makes the build fail if someone adds an
// output operator that could put secrets into a log.
template <class T>
concept Streamable = requires(std::ostream& os, const T& v) {
  os << v;
};

static_assert(!std::is_copy_constructible_v<crypto::SecretBytes>);
static_assert(!std::is_copy_assignable_v<crypto::SecretBytes>);
static_assert(std::is_nothrow_move_constructible_v<crypto::SecretBytes>);
static_assert(!Streamable<crypto::SecretBytes>);

TEST(SecretBytes, MoveLeavesTheSourceEmpty) {
  const std::uint8_t raw[] = {1, 2, 3, 4};
  crypto::SecretBytes a = crypto::SecretBytes::copy_of(raw);
  crypto::SecretBytes b = std::move(a);
  EXPECT_TRUE(a.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the point
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_TRUE(b.equals(raw));

  // Starts with two bytes of its own, so the assignment has to replace existing contents of
  // another size.
  crypto::SecretBytes c(2);
  c = std::move(b);
  EXPECT_TRUE(b.empty());  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(c.equals(raw));
}

TEST(SecretBytes, CloneAndCompare) {
  const std::uint8_t raw[] = {9, 8, 7};
  const std::uint8_t other[] = {9, 8, 6};
  const auto a = crypto::SecretBytes::copy_of(raw);
  const auto b = a.clone();
  EXPECT_TRUE(b.equals(raw));
  // Different addresses prove that the clone has its own storage.
  EXPECT_NE(a.data(), b.data());
  EXPECT_FALSE(a.equals(other));
  EXPECT_FALSE(a.equals(std::span(raw).first(2)));
  EXPECT_TRUE(crypto::SecretBytes().equals({}));

  const crypto::SecretBytes zeros(5);
  EXPECT_EQ(zeros.size(), 5u);
  EXPECT_TRUE(zeros.equals(std::vector<std::uint8_t>(5, 0)));
  EXPECT_EQ(a.fixed<3>()[2], 7);
}

}  // namespace

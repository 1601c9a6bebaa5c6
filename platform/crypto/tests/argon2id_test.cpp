/*
 * Tests argon2id against the argon2 command-line tool and checks its parameter limits. The first
 * test runs the tool for each case and compares hex output, so the expected values come from a
 * separate program. The others need no tool: one covers the empty password, one pairs each bad
 * parameter set with its error.
 */
#include "crypto/argon2id.hpp"

#include <gtest/gtest.h>

#include "crypto/hex.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

TEST(Argon2id, MatchesTheArgon2CommandLineTool) {
  struct Case {
    std::string password;
    std::string salt;
    crypto::Argon2idParams params;
  };
  // The first two cases differ only in parallelism, so a result that ignored lanes would fail. 100
  // KiB over 4 lanes is not a multiple of 4 * 4, so Argon2 rounds it down to 96 blocks. The last
  // case sits on the lower limits: 8 KiB for one lane, an 8-byte salt and 4 bytes of output.
  const Case cases[] = {
      {"pw", "saltsalt", {.memory_kib = 64, .iterations = 2, .parallelism = 1, .output_bytes = 32}},
      {"pw", "saltsalt", {.memory_kib = 64, .iterations = 2, .parallelism = 2, .output_bytes = 32}},
      {"contraseña con ñ y espacios",
       "una sal bastante larga de 32 b.",
       {.memory_kib = 256, .iterations = 1, .parallelism = 4, .output_bytes = 16}},
      {"x", "12345678", {.memory_kib = 100, .iterations = 3, .parallelism = 4, .output_bytes = 64}},
      {"passphrase",
       "0123456789abcdef",
       {.memory_kib = 19456, .iterations = 2, .parallelism = 1, .output_bytes = 32}},
      {"p", "saltsalt", {.memory_kib = 8, .iterations = 1, .parallelism = 1, .output_bytes = 4}},
  };
  for (const auto& c : cases) {
    const auto& p = c.params;
    SCOPED_TRACE(c.password + " / " + c.salt + " p=" + std::to_string(p.parallelism));
    // The salt goes in as an argument and the password on standard input. With -r the tool prints
    // nothing but the hash in hex.
    const auto run = outside_tool::run_tool(
        {"argon2", c.salt, "-id", "-t", std::to_string(p.iterations), "-k", std::to_string(p.memory_kib),
         "-p", std::to_string(p.parallelism), "-l", std::to_string(p.output_bytes), "-r"},
        crypto::bytes_of(c.password));
    ASSERT_EQ(run.exit_code, 0) << run.error << run.out;
    const auto expected = outside_tool::words(run.out);
    // Anything but a single word means the output is not the bare hash, and expected[0] could not
    // be relied on.
    ASSERT_EQ(expected.size(), 1u) << run.out;

    const auto out = crypto::argon2id(crypto::bytes_of(c.password), crypto::bytes_of(c.salt), p);
    ASSERT_TRUE(out.has_value()) << crypto::to_string(out.error());
    EXPECT_EQ(crypto::to_hex(out->bytes()), expected[0]);
  }
}

TEST(Argon2id, EmptyPasswordIsAllowed) {
  const crypto::Argon2idParams p{.memory_kib = 64, .iterations = 1, .parallelism = 1, .output_bytes = 32};
  const auto a = crypto::argon2id({}, crypto::bytes_of("saltsalt"), p);
  // Same salt and parameters as above, so only the password can make the outputs differ.
  const auto b = crypto::argon2id(crypto::bytes_of("x"), crypto::bytes_of("saltsalt"), p);
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(a->size(), 32u);
  EXPECT_FALSE(a->equals(b->bytes()));
}

TEST(Argon2id, BadParametersGiveTheirError) {
  using E = crypto::Argon2Error;
  struct Case {
    std::string_view salt;
    crypto::Argon2idParams params;
    E error;
  };
  // Each case breaks one limit and keeps the other parameters valid, so the expected error is
  // unambiguous. Memory must be at least 8 KiB per lane: 7 fails for one lane, 15 for two. The
  // case with 1u << 24 lanes has the largest memory value, so that the memory check cannot be what
  // refuses it. 1 << 33 bytes of output is above the 32-bit length limit.
  const Case cases[] = {
      {"1234567", {.memory_kib = 64, .iterations = 1, .parallelism = 1, .output_bytes = 32}, E::SaltTooShort},
      {"", {.memory_kib = 64, .iterations = 1, .parallelism = 1, .output_bytes = 32}, E::SaltTooShort},
      {"saltsalt",
       {.memory_kib = 64, .iterations = 0, .parallelism = 1, .output_bytes = 32},
       E::TooFewIterations},
      {"saltsalt",
       {.memory_kib = 7, .iterations = 1, .parallelism = 1, .output_bytes = 32},
       E::MemoryTooLittle},
      {"saltsalt",
       {.memory_kib = 15, .iterations = 1, .parallelism = 2, .output_bytes = 32},
       E::MemoryTooLittle},
      {"saltsalt",
       {.memory_kib = 64, .iterations = 1, .parallelism = 0, .output_bytes = 32},
       E::ParallelismOutOfRange},
      {"saltsalt",
       {.memory_kib = 0xFFFFFFFF, .iterations = 1, .parallelism = 1u << 24, .output_bytes = 32},
       E::ParallelismOutOfRange},
      {"saltsalt",
       {.memory_kib = 64, .iterations = 1, .parallelism = 1, .output_bytes = 3},
       E::OutputTooShort},
      {"saltsalt",
       {.memory_kib = 64, .iterations = 1, .parallelism = 1, .output_bytes = 0},
       E::OutputTooShort},
      {"saltsalt",
       {.memory_kib = 64, .iterations = 1, .parallelism = 1, .output_bytes = std::size_t{1} << 33},
       E::OutputTooLong},
  };
  for (const auto& c : cases) {
    const auto out = crypto::argon2id(crypto::bytes_of("pw"), crypto::bytes_of(c.salt), c.params);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), c.error) << crypto::to_string(out.error());
  }
  // Pins the exact user-visible text, so rewording the message needs a change here too.
  EXPECT_EQ(crypto::to_string(E::SaltTooShort), "la sal de Argon2id debe tener al menos 8 bytes");
}

}  // namespace

#pragma once
// Argon2id password hashing (version 0x13), with every cost explicit.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "crypto/bytes.hpp"
#include "crypto/secret_bytes.hpp"

namespace crypto {

struct Argon2idParams {
  std::uint32_t memory_kib;   // at least 8 per lane
  std::uint32_t iterations;   // passes over the memory, at least 1
  std::uint32_t parallelism;  // lanes, each hashed on its own thread
  std::size_t output_bytes;   // at least 4
};

enum class Argon2Error {
  SaltTooShort,
  InputTooLong,
  OutputTooShort,
  OutputTooLong,
  TooFewIterations,
  MemoryTooLittle,
  MemoryTooMuch,
  ParallelismOutOfRange,
  OutOfMemory,
  ThreadFailure,
  Internal,
};
std::string_view to_string(Argon2Error e);

// Derives params.output_bytes from `password` and `salt` (at least 8 bytes).
// Blocks for as long as the costs ask; no secret key, no associated data.
std::expected<SecretBytes, Argon2Error> argon2id(std::span<const std::uint8_t> password,
                                                 std::span<const std::uint8_t> salt,
                                                 const Argon2idParams& params);

}  // namespace crypto

#pragma once
// BLAKE3: plain, keyed and key-derivation hashing, incremental or in one call,
// with output of any length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/hash.hpp"

namespace crypto {

inline constexpr std::size_t BLAKE3_KEY_BYTES = 32;

// An incremental BLAKE3 hasher. Finalising does not consume it: more input may
// follow and finalising again gives the digest of everything so far.
class Blake3Hasher {
 public:
  // Plain hashing.
  Blake3Hasher();
  // Keyed hashing (a MAC) with a 32-byte key.
  static Blake3Hasher keyed(std::span<const std::uint8_t, BLAKE3_KEY_BYTES> key);
  // Key derivation: `context` names the purpose (a fixed, application-wide
  // string); the key material is then fed with update().
  static Blake3Hasher derive_key(std::string_view context);

  Blake3Hasher(const Blake3Hasher& other);
  Blake3Hasher& operator=(const Blake3Hasher& other);
  ~Blake3Hasher();

  Blake3Hasher& update(std::span<const std::uint8_t> bytes);
  Blake3Hasher& update(std::string_view bytes);

  // The first 32 bytes of output.
  Hash finalize() const;
  // out.size() bytes of output starting at byte `offset` of the output stream.
  void finalize_into(std::span<std::uint8_t> out, std::uint64_t offset = 0) const;

  // Back to the state right after construction (same mode and key).
  void reset();

 private:
  enum class Mode : std::uint8_t { Plain, Keyed, DeriveKey };
  explicit Blake3Hasher(Mode mode);
  void* state();
  const void* state() const;

  // Holds the C library's hasher; its size is checked against this in the .cpp.
  alignas(8) std::uint8_t storage_[1912];
  Mode mode_;
};

Hash blake3(std::span<const std::uint8_t> bytes);
Hash blake3(std::string_view bytes);
// Extendable output: fills all of `out`.
void blake3_xof(std::span<const std::uint8_t> bytes, std::span<std::uint8_t> out);
Hash blake3_keyed(std::span<const std::uint8_t, BLAKE3_KEY_BYTES> key, std::span<const std::uint8_t> bytes);
// Derives out.size() bytes of key for `context` from `key_material`.
void blake3_derive_key(std::string_view context, std::span<const std::uint8_t> key_material,
                       std::span<std::uint8_t> out);

}  // namespace crypto

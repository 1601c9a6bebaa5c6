/*
 * Computes SHA-256 through libsodium, either incrementally with Sha256 or in one call with sha256.
 * The class keeps the C state in the byte array storage_; update adds input, and finalize works on
 * a copy, so more input may follow a digest.
 */
#include "crypto/sha256.hpp"

#include <sodium.h>

#include <cstring>

#include "sodium_init.hpp"

namespace crypto {
namespace {

crypto_hash_sha256_state* sha256_state(std::uint8_t* p) {
  return reinterpret_cast<crypto_hash_sha256_state*>(p);
}

}  // namespace

Sha256::Sha256() {
  static_assert(sizeof(crypto_hash_sha256_state) == sizeof(storage_), "storage_ must hold the state exactly");
  // sha256_state casts the array to the C struct, so its alignment must suffice.
  static_assert(alignof(crypto_hash_sha256_state) <= 8);
  detail::ensure_sodium();
  crypto_hash_sha256_init(sha256_state(storage_));
}

Sha256& Sha256::update(std::span<const std::uint8_t> bytes) {
  crypto_hash_sha256_update(sha256_state(storage_), bytes.data(), bytes.size());
  return *this;
}

// The characters are hashed as raw bytes, without a terminator or length, so equal bytes give the
// same digest through either overload.
Sha256& Sha256::update(std::string_view bytes) {
  crypto_hash_sha256_update(sha256_state(storage_), reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
  return *this;
}

Hash Sha256::finalize() const {
  // Finishing consumes libsodium's state, so finish a copy.
  alignas(8) std::uint8_t copy[sizeof storage_];
  std::memcpy(copy, storage_, sizeof copy);
  Hash h;
  crypto_hash_sha256_final(sha256_state(copy), h.bytes.data());
  return h;
}

// Uses libsodium's single-call function instead of building a Sha256; the digest is the same.
Hash sha256(std::span<const std::uint8_t> bytes) {
  detail::ensure_sodium();
  Hash h;
  crypto_hash_sha256(h.bytes.data(), bytes.data(), bytes.size());
  return h;
}

Hash sha256(std::string_view bytes) {
  detail::ensure_sodium();
  Hash h;
  crypto_hash_sha256(h.bytes.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return h;
}

}  // namespace crypto

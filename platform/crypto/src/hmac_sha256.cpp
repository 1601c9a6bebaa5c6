/*
 * Computes HMAC-SHA-256 incrementally, or in one call through hmac_sha256. The constructor absorbs
 * the key into a libsodium state kept in storage_, update adds message bytes, and finalize returns
 * the tag without disturbing that state.
 */
#include "crypto/hmac_sha256.hpp"

#include <sodium.h>

#include <cstring>

#include "sodium_init.hpp"

namespace crypto {
namespace {

crypto_auth_hmacsha256_state* hmac_state(std::uint8_t* p) {
  return reinterpret_cast<crypto_auth_hmacsha256_state*>(p);
}

}  // namespace

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
  static_assert(sizeof(crypto_auth_hmacsha256_state) == sizeof(storage_),
                "storage_ must hold the state exactly");
  // hmac_state casts the byte array to the C struct, so the array must meet its alignment.
  static_assert(alignof(crypto_auth_hmacsha256_state) <= 8);
  detail::ensure_sodium();
  // The key may have any length; HMAC hashes one longer than 64 bytes first.
  crypto_auth_hmacsha256_init(hmac_state(storage_), key.data(), key.size());
}

HmacSha256::~HmacSha256() {
  sodium_memzero(storage_, sizeof storage_);
}

HmacSha256& HmacSha256::update(std::span<const std::uint8_t> bytes) {
  crypto_auth_hmacsha256_update(hmac_state(storage_), bytes.data(), bytes.size());
  return *this;
}

Hash HmacSha256::finalize() const {
  // Finishing consumes libsodium's state, so finish a copy.
  alignas(8) std::uint8_t copy[sizeof storage_];
  std::memcpy(copy, storage_, sizeof copy);
  Hash tag;
  crypto_auth_hmacsha256_final(hmac_state(copy), tag.bytes.data());
  // The copy derives from the key too, and the destructor wipes only storage_.
  sodium_memzero(copy, sizeof copy);
  return tag;
}

Hash hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  return HmacSha256(key).update(message).finalize();
}

}  // namespace crypto

#pragma once
// HMAC-SHA256 (RFC 2104), in one call or over several pieces.

#include <cstdint>
#include <span>

#include "crypto/hash.hpp"

namespace crypto {

class HmacSha256 {
 public:
  explicit HmacSha256(std::span<const std::uint8_t> key);
  ~HmacSha256();
  HmacSha256(const HmacSha256&) = delete;
  HmacSha256& operator=(const HmacSha256&) = delete;

  HmacSha256& update(std::span<const std::uint8_t> bytes);
  // The tag of everything so far; more input may follow.
  Hash finalize() const;

 private:
  // Holds libsodium's state (keyed, so wiped on drop); its size is checked in the .cpp.
  alignas(8) std::uint8_t storage_[208];
};

Hash hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

}  // namespace crypto

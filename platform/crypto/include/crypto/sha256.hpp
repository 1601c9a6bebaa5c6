#pragma once
// SHA-256, in one call or incrementally.

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/hash.hpp"

namespace crypto {

class Sha256 {
 public:
  Sha256();

  Sha256& update(std::span<const std::uint8_t> bytes);
  Sha256& update(std::string_view bytes);
  // The digest of everything so far; more input may follow.
  Hash finalize() const;

 private:
  // Holds libsodium's state; its size is checked against this in the .cpp.
  alignas(8) std::uint8_t storage_[104];
};

Hash sha256(std::span<const std::uint8_t> bytes);
Hash sha256(std::string_view bytes);

}  // namespace crypto

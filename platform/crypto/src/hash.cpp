/*
 * Converts a Hash to and from hex, accepting exactly two digits per byte.
 */
#include "crypto/hash.hpp"

#include "crypto/hex.hpp"

namespace crypto {

std::string Hash::to_hex() const {
  return crypto::to_hex(bytes);
}

std::optional<Hash> Hash::from_hex(std::string_view text) {
  Hash h;
  if (!from_hex_into(text, h.bytes)) return std::nullopt;
  return h;
}

}  // namespace crypto

/*
 * Decodes padded base64 in the standard alphabet, giving nullopt for text libsodium rejects.
 */
#include "crypto/base64.hpp"

#include <sodium.h>

#include "sodium_init.hpp"

namespace crypto {

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  detail::ensure_sodium();
  // An upper bound, trimmed below: 8 characters reserve 9 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

}  // namespace crypto

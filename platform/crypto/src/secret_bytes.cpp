/*
 * Owns a heap buffer for secrets and zeroes it before release. Ownership moves, leaving the source
 * empty; a duplicate is made only through clone or copy_of.
 */
#include "crypto/secret_bytes.hpp"

#include <sodium.h>

#include <cstring>
#include <utility>

#include "sodium_init.hpp"

namespace crypto {

// The trailing () zero-fills the array; size 0 holds a null pointer.
SecretBytes::SecretBytes(std::size_t size) : data_(size ? new std::uint8_t[size]() : nullptr), size_(size) {}

SecretBytes SecretBytes::copy_of(std::span<const std::uint8_t> bytes) {
  SecretBytes s(bytes.size());
  // memcpy must not be given a null pointer, even for zero bytes.
  if (!bytes.empty()) std::memcpy(s.data_.get(), bytes.data(), bytes.size());
  return s;
}

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // Must run before data_ and size_ change: the move assignment frees the old array.
    wipe();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

SecretBytes::~SecretBytes() {
  wipe();
}

SecretBytes SecretBytes::clone() const {
  return copy_of(bytes());
}

bool SecretBytes::equals(std::span<const std::uint8_t> other) const {
  if (other.size() != size_) return false;
  if (size_ == 0) return true;
  detail::ensure_sodium();
  // Compares in constant time, so timing does not show where the contents differ.
  return sodium_memcmp(data_.get(), other.data(), size_) == 0;
}

void SecretBytes::require_size(std::size_t n) const {
  if (n != size_) detail::fail("secret of unexpected size");
}

void SecretBytes::wipe() noexcept {
  if (data_) sodium_memzero(data_.get(), size_);
}

}  // namespace crypto

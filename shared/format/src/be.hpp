/*
 * Integers go byte by byte, most significant first, so 0x0102 becomes 01 02 on any host; the
 * caller guarantees sizeof(T) bytes at the pointer.
 */
#pragma once
// Fixed-width big-endian integers in byte buffers.

#include <cstddef>
#include <cstdint>

namespace format::cable::detail {

template <class T>
void put_be(std::uint8_t* at, T value) {
  for (std::size_t i = sizeof(T); i-- > 0;) {
    at[i] = static_cast<std::uint8_t>(value);
    value = static_cast<T>(value >> 8);
  }
}

template <class T>
T get_be(const std::uint8_t* at) {
  T value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | at[i]);
  return value;
}

}  // namespace format::cable::detail

#pragma once
// The compact encoding of the family's records, with the one check the
// encoder lacks: every text must be UTF-8, or the bytes written could not be
// read back. Each record maps "no" to its own fixed failure.

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <variant>

#include "compact/compact.hpp"
#include "env/env.hpp"
#include "format/fallo.hpp"

namespace format::detail {

template <class T>
bool texts_are_utf8(const T& value) {
  using namespace compact::detail;
  if constexpr (std::is_same_v<T, std::string>) {
    return env::is_valid_utf8(value);
  } else if constexpr (std::is_same_v<T, compact::Bytes>) {
    return true;
  } else if constexpr (IsVector<T>::value) {
    return std::all_of(value.begin(), value.end(), [](const auto& item) { return texts_are_utf8(item); });
  } else if constexpr (IsOptional<T>::value) {
    return !value || texts_are_utf8(*value);
  } else if constexpr (IsVariant<T>::value) {
    return std::visit([](const auto& alt) { return texts_are_utf8(alt); }, value);
  } else if constexpr (HasFields<T>) {
    return std::apply([](const auto&... f) { return (texts_are_utf8(f) && ...); }, value.compact_fields());
  } else {
    return true;
  }
}

// The record's bytes, or none when the encoder would refuse it.
template <class T>
std::optional<compact::Bytes> encode(const T& record) {
  if (!texts_are_utf8(record)) return std::nullopt;
  auto bytes = compact::try_encode_compact(record);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// One record from the start of `bytes` (what follows is ignored), or none.
template <class T>
std::optional<T> decode(std::span<const std::uint8_t> bytes) {
  auto record = compact::decode_compact<T>(bytes);
  if (!record) return std::nullopt;
  return std::move(*record);
}

template <class T>
Resultado<compact::Bytes> encode_or(const T& record, Fallo fallo) {
  if (auto bytes = encode(record)) return std::move(*bytes);
  return std::unexpected(fallo);
}

template <class T>
Resultado<T> decode_or(std::span<const std::uint8_t> bytes, Fallo fallo) {
  if (auto record = decode<T>(bytes)) return std::move(*record);
  return std::unexpected(fallo);
}

}  // namespace format::detail

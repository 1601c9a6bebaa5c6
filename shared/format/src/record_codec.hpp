#pragma once
// The compact encoding of the family's records, with the one check the
// encoder lacks: every text must be UTF-8, or the bytes written could not be
// read back. Each record maps "no" to its own fixed failure.

#include <algorithm>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "env/env.hpp"
#include "format/cable.hpp"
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

// The record's bytes, or `error`: a fixed text unless another error type is named.
template <class E = Fallo, class T>
std::expected<compact::Bytes, E> encode_or(const T& record, std::type_identity_t<E> error) {
  if (auto bytes = encode(record)) return std::move(*bytes);
  return std::unexpected(std::move(error));
}

template <class T, class E = Fallo>
std::expected<T, E> decode_or(std::span<const std::uint8_t> bytes, std::type_identity_t<E> error) {
  if (auto record = decode<T>(bytes)) return std::move(*record);
  return std::unexpected(std::move(error));
}

// A signed record is a body and its signature: its identity is the BLAKE3 of
// the body's bytes alone, and reading it runs the body's own checks.
template <class E, class Body>
std::expected<crypto::Hash, E> body_id(const Body& body, std::type_identity_t<E> codificacion) {
  const auto bytes = encode(body);
  if (!bytes) return std::unexpected(std::move(codificacion));
  return cable::hash(*bytes);
}

template <class Signed, class E>
std::expected<Signed, E> decode_checked(std::span<const std::uint8_t> bytes,
                                        std::type_identity_t<E> codificacion) {
  auto record = decode_or<Signed, E>(bytes, std::move(codificacion));
  if (!record) return record;
  if (auto valid = record->cuerpo.validar(); !valid) return std::unexpected(valid.error());
  return record;
}

}  // namespace format::detail

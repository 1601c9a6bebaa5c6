#pragma once
// The wire layer below the typed records: the content hash, the 12-byte wire
// header and padded 512-byte records.
//
// Writers that fill a caller's buffer never allocate and never write part of
// an item: they return whether they wrote and how many bytes the item needs.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/hash.hpp"

namespace format::cable {

// The content hash of the whole system: BLAKE3 of the bytes.
crypto::Hash hash(std::span<const std::uint8_t> bytes);

struct Escritura {
  bool escrito = false;
  std::size_t tamano = 0;  // bytes the whole item needs (0 when it cannot be written at all)
  friend bool operator==(const Escritura&, const Escritura&) = default;
};

inline constexpr std::size_t CABECERA_CABLE = 12;

// "AS", the kind as a big-endian u16, the value as a big-endian u64.
Escritura escribir_cabecera_cable(std::span<std::uint8_t> buffer, std::uint8_t tipo, std::uint64_t valor);

inline constexpr std::size_t BLOQUE_REGISTRO = 512;

// The payload's length as a little-endian u32, the payload, then zeros up to
// the next multiple of 512. The payload must be shorter than 4 GiB.
std::vector<std::uint8_t> componer_registro(std::span<const std::uint8_t> payload);

}  // namespace format::cable

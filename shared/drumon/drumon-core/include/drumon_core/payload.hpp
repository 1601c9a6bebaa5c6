#pragma once
// What an event carries.

#include <optional>
#include <string>
#include <variant>

#include "compact/compact.hpp"

namespace crypto {
class Blake3Hasher;
}

namespace drumon_core {

struct Vacio {
  friend bool operator==(const Vacio&, const Vacio&) = default;
};

struct Texto {
  std::string texto;
  COMPACT_FIELDS(texto)
  friend bool operator==(const Texto&, const Texto&) = default;
};

struct Estado {
  std::string nombre;
  std::string valor;
  COMPACT_FIELDS(nombre, valor)
  friend bool operator==(const Estado&, const Estado&) = default;
};

// A stored item: its hex content hash and, for a new version, the previous one's.
struct Archivo {
  std::string hash;
  std::optional<std::string> padre;
  COMPACT_FIELDS(hash, padre)
  friend bool operator==(const Archivo&, const Archivo&) = default;
};

using Payload = std::variant<Vacio, Texto, Estado, Archivo>;

// Appends the payload's share of the event id to `hasher`: a tag byte, then
// its texts without lengths (0x00 separates the two texts of Estado and Archivo).
void hash_en(const Payload& payload, crypto::Blake3Hasher& hasher);

}  // namespace drumon_core

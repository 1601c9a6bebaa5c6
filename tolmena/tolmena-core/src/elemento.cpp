/*
 * Hands whole elements to the compact library, which handles both directions of the stored form.
 */
#include "tolmena_core/elemento.hpp"

namespace tolmena_core {

void serialize(compact::Writer& w, const Elemento& e) {
  w.write(e);
}

std::expected<Elemento, compact::CompactError> deserialize(std::span<const std::uint8_t> bytes) {
  return compact::decode_compact<Elemento>(bytes);
}

}  // namespace tolmena_core

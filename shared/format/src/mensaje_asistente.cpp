/*
 * Encodes and decodes assistant messages with the compact codec, passing its errors on unchanged
 * instead of replacing them with fixed texts.
 */
#include "format/mensaje_asistente.hpp"

namespace format::cable {

std::expected<compact::Bytes, compact::CompactError> MensajeAsistente::serializar() const {
  return compact::encode_compact(*this);
}

std::expected<MensajeAsistente, compact::CompactError> MensajeAsistente::deserializar(
    std::span<const std::uint8_t> bytes) {
  return compact::decode_compact<MensajeAsistente>(bytes);
}

}  // namespace format::cable

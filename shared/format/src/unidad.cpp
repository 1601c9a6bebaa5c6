/*
 * Builds the message of a unit grant as a tag, a version and little-endian fields, and encodes the
 * grant itself through the shared codec.
 */
#include "format/unidad.hpp"

#include "format/domain_tags.hpp"
#include "message_writer.hpp"
#include "record_codec.hpp"

namespace format::unidad {

std::vector<std::uint8_t> ConcesionUnidad::mensaje() const {
  // Fields of the grant not passed here do not affect the message.
  return mensaje_concesion_unidad(unidad, nivel, desde, hasta);
}

Resultado<compact::Bytes> ConcesionUnidad::serializar() const {
  return detail::encode_or(*this, "concesion_unidad :: serializacion fallida");
}

Resultado<ConcesionUnidad> ConcesionUnidad::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decode_or<ConcesionUnidad>(bytes, "concesion_unidad :: deserializacion fallida");
}

std::vector<std::uint8_t> mensaje_concesion_unidad(std::string_view unidad, std::uint32_t nivel,
                                                   std::uint64_t desde, std::optional<std::uint64_t> hasta) {
  // After the tag come version 1, text length 4, level 4, start 8 and option byte 1. A two-byte
  // unit with an end makes 37 + 2 + 8 = 47.
  constexpr std::size_t fijo = domain_tags::UNIT_GRANT.SIZE + 1 + 4 + 4 + 8 + 1;
  static_assert(fijo == 37);
  std::vector<std::uint8_t> out(fijo + unidad.size() + (hasta ? 8 : 0));
  detail::MessageWriter w(out);
  w.bytes(domain_tags::UNIT_GRANT.bytes());
  w.byte(VERSION_MENSAJE);
  w.text32(unidad);
  w.le32(nivel);
  w.le64(desde);
  w.optional_le64(hasta);
  w.finish();
  return out;
}

}  // namespace format::unidad

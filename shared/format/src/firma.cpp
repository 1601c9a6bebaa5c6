/*
 * Encodes and decodes signed notebooks, revocation overlays and capability grants through the
 * shared record codec, giving each failure its own fixed text. No signature is verified on either
 * path, so a successful decode speaks only for the form of the bytes.
 */
#include "format/firma.hpp"

#include "record_codec.hpp"

namespace format::firma {

using detail::decode_or;
using detail::encode_or;

Resultado<compact::Bytes> CuadernoFirmado::serializar() const {
  return encode_or(*this, "cuaderno_firmado :: serializacion fallida");
}

Resultado<CuadernoFirmado> CuadernoFirmado::deserializar(std::span<const std::uint8_t> bytes) {
  return decode_or<CuadernoFirmado>(bytes, "cuaderno_firmado :: deserializacion fallida");
}

Resultado<compact::Bytes> OverlayRevocacion::serializar() const {
  return encode_or(*this, "overlay_revocacion :: serializacion fallida");
}

Resultado<OverlayRevocacion> OverlayRevocacion::deserializar(std::span<const std::uint8_t> bytes) {
  auto overlay = decode_or<OverlayRevocacion>(bytes, "overlay_revocacion :: deserializacion fallida");
  // Checked only once decoding has succeeded, so undecodable bytes report the decoding failure and
  // not an unknown version. Serializing makes no such check.
  if (overlay && overlay->version != VERSION) {
    return std::unexpected("overlay_revocacion :: version de format desconocida");
  }
  return overlay;
}

Resultado<compact::Bytes> ConcesionCapacidad::serializar() const {
  return encode_or(*this, "concesion_capacidad :: serializacion fallida");
}

Resultado<ConcesionCapacidad> ConcesionCapacidad::deserializar(std::span<const std::uint8_t> bytes) {
  return decode_or<ConcesionCapacidad>(bytes, "concesion_capacidad :: deserializacion fallida");
}

}  // namespace format::firma

/*
 * Encodes and decodes the records through the shared codec, giving each type its own fixed failure
 * texts. Canal, Manifiesto and Configuracion are also held to the known version, but only when
 * read. SelloEpoca instead builds a fixed-size message by hand and hashes it. A small table at the
 * end translates service classes between bit and name.
 */
#include "format/tipos.hpp"

#include <bit>

#include "format/cable.hpp"
#include "format/domain_tags.hpp"
#include "message_writer.hpp"
#include "record_codec.hpp"

namespace format::tipos {

using detail::decode_or;
using detail::encode_or;

Resultado<compact::Bytes> Canal::serializar() const {
  // Tested when writing and again when reading, so an overlong name is refused whichever side it
  // comes from. A name of exactly NOMBRE_MAXIMO passes.
  if (nombre.size() > NOMBRE_MAXIMO) return std::unexpected("canal :: nombre demasiado largo");
  return encode_or(*this, "canal :: serializacion fallida");
}

Resultado<Canal> Canal::deserializar(std::span<const std::uint8_t> bytes) {
  auto canal = decode_or<Canal>(bytes, "canal :: deserializacion fallida");
  if (!canal) return canal;
  if (canal->version != VERSION) return std::unexpected("canal :: version de format desconocida");
  if (canal->nombre.size() > NOMBRE_MAXIMO) return std::unexpected("canal :: nombre excede el techo");
  return canal;
}

Resultado<compact::Bytes> Objeto::serializar() const {
  return encode_or(*this, "objeto :: serializacion fallida");
}

Resultado<Objeto> Objeto::deserializar(std::span<const std::uint8_t> bytes) {
  // Success means that a record could be decoded from the start of the bytes; whatever follows it
  // is ignored.
  return decode_or<Objeto>(bytes, "objeto :: deserializacion fallida");
}

Resultado<compact::Bytes> Manifiesto::serializar() const {
  return encode_or(*this, "manifiesto :: serializacion fallida");
}

Resultado<Manifiesto> Manifiesto::deserializar(std::span<const std::uint8_t> bytes) {
  auto manifiesto = decode_or<Manifiesto>(bytes, "manifiesto :: deserializacion fallida");
  // A failed decode holds no value to inspect, so it skips this test and returns with its own
  // error.
  if (manifiesto && manifiesto->version != VERSION) {
    return std::unexpected("manifiesto :: version de format desconocida");
  }
  return manifiesto;
}

// The terms follow the writes in mensaje: version 2, epoca 8, gastado 8, cabeza 32, entradas 8,
// ancla 32, clave 32. That is 122 bytes after the tag, and a field added to the message must be
// added here too.
static_assert(domain_tags::EPOCH_SEAL.SIZE + 2 + 8 + 8 + 32 + 8 + 32 + 32 == SelloEpoca::MENSAJE);

std::array<std::uint8_t, SelloEpoca::MENSAJE> SelloEpoca::mensaje() const {
  std::array<std::uint8_t, MENSAJE> out{};
  detail::MessageWriter w(out);
  // The tag comes first so that these bytes cannot be mistaken for a message of another kind.
  // Field order and widths are part of the format: moving one changes every hash.
  w.bytes(domain_tags::EPOCH_SEAL.bytes());
  w.le16(VERSION_MENSAJE);
  w.le64(epoca);
  w.le64(gastado);
  w.bytes(cabeza.bytes);
  w.le64(entradas);
  w.bytes(ancla.bytes);
  w.bytes(clave);
  w.finish();
  return out;
}

crypto::Hash SelloEpoca::hash() const {
  return cable::hash(mensaje());
}

Resultado<compact::Bytes> SuperBloque::serializar() const {
  return encode_or(*this, "superbloque :: serializacion fallida");
}

Resultado<SuperBloque> SuperBloque::deserializar(std::span<const std::uint8_t> bytes) {
  return decode_or<SuperBloque>(bytes, "superbloque :: deserializacion fallida");
}

Resultado<compact::Bytes> Configuracion::serializar() const {
  return encode_or(*this, "configuracion :: serializacion fallida");
}

Resultado<Configuracion> Configuracion::deserializar(std::span<const std::uint8_t> bytes) {
  auto configuracion = decode_or<Configuracion>(bytes, "configuracion :: deserializacion fallida");
  if (configuracion && configuracion->version != VERSION) {
    return std::unexpected("configuracion :: version de format desconocida");
  }
  return configuracion;
}

Resultado<compact::Bytes> ManifiestoFirmado::serializar() const {
  return encode_or(*this, "manifiesto_firmado :: serializacion fallida");
}

Resultado<ManifiestoFirmado> ManifiestoFirmado::deserializar(std::span<const std::uint8_t> bytes) {
  return decode_or<ManifiestoFirmado>(bytes, "manifiesto_firmado :: deserializacion fallida");
}

namespace {

struct ClaseServicio {
  std::string_view nombre;
  std::uint32_t bit;
};

// Both lookups scan this table, so names and bits must stay unique, and each row must hold a
// single bit or nombre_de_clase_servicio could not find it.
constexpr ClaseServicio CLASES[] = {
    {"dns", CLASE_DNS}, {"tls-certs", CLASE_TLS_CERTS}, {"random", CLASE_RANDOM},
    {"tz", CLASE_TZ},   {"syslog", CLASE_SYSLOG},
};

}  // namespace

std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t clases) {
  // Refuses no class at all and combinations: 0b11 has two bits set and gets no name.
  if (std::popcount(clases) != 1) return std::nullopt;
  for (const auto& clase : CLASES) {
    if (clase.bit == clases) return clase.nombre;
  }
  return std::nullopt;
}

// The match is exact, so "DNS" finds nothing.
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre) {
  for (const auto& clase : CLASES) {
    if (clase.nombre == nombre) return clase.bit;
  }
  return std::nullopt;
}

}  // namespace format::tipos

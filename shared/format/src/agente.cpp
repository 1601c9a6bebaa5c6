/*
 * Answers what level an agent grant gives a name at an instant, and produces the grant's stored
 * encoding and the message its signature covers; the signature itself is not checked here.
 */
#include "format/agente.hpp"

#include "format/domain_tags.hpp"
#include "message_writer.hpp"
#include "record_codec.hpp"

namespace format::agente {

// The window is half-open: with desde 10 and hasta 20, instant 19 is inside and 20 is not. Zero
// means nothing is granted.
std::uint8_t ConcesionAgente::concede(std::string_view nombre, std::uint64_t t) const {
  if (t < desde || (hasta && t >= *hasta)) return 0;
  if (agente != "*" && agente != nombre) return 0;
  return static_cast<std::uint8_t>(nivel);
}

std::vector<std::uint8_t> ConcesionAgente::mensaje() const {
  return mensaje_concesion_agente(agente, nivel, texto, desde, hasta);
}

Resultado<compact::Bytes> ConcesionAgente::serializar() const {
  return detail::encode_or(*this, "concesion_agente :: serializacion fallida");
}

Resultado<ConcesionAgente> ConcesionAgente::deserializar(std::span<const std::uint8_t> bytes) {
  return detail::decode_or<ConcesionAgente>(bytes, "concesion_agente :: deserializacion fallida");
}

std::vector<std::uint8_t> mensaje_concesion_agente(std::string_view agente, std::uint32_t nivel,
                                                   std::string_view texto, std::uint64_t desde,
                                                   std::optional<std::uint64_t> hasta) {
  // Bytes present in every message, the last being the flag for hasta. An agent of 3 bytes, a text
  // of 5 and an end give 42 + 3 + 5 + 8 = 58.
  constexpr std::size_t fijo = domain_tags::AGENT_GRANT.SIZE + 1 + 4 + 4 + 4 + 8 + 1;
  static_assert(fijo == 42);
  std::vector<std::uint8_t> out(fijo + agente.size() + texto.size() + (hasta ? 8 : 0));
  detail::MessageWriter w(out);
  w.bytes(domain_tags::AGENT_GRANT.bytes());
  w.byte(VERSION_MENSAJE);
  w.text32(agente);
  w.le32(nivel);
  w.text32(texto);
  w.le64(desde);
  w.optional_le64(hasta);
  w.finish();
  return out;
}

}  // namespace format::agente

/*
 * Turns trees and conflicted values into graph objects, and lays out the messages signed for key
 * rotation, key revocation and prefixed hashes. A graph object pairs a record's encoding with the
 * hashes that record mentions, so links can be followed without decoding the data. The message
 * builders size their buffer first and fill it through MessageWriter, which aborts if the two
 * disagree.
 */
#include "format/grafo.hpp"

#include <algorithm>

#include "format/domain_tags.hpp"
#include "message_writer.hpp"
#include "record_codec.hpp"

namespace format::grafo {

using detail::decode_or;
using detail::encode_or;

// ---- graph objects ----

Resultado<compact::Bytes> Arbol::serializar() const {
  return encode_or(*this, "arbol :: serializacion fallida");
}

Resultado<Arbol> Arbol::deserializar(std::span<const std::uint8_t> bytes) {
  auto arbol = decode_or<Arbol>(bytes, "arbol :: deserializacion fallida");
  if (arbol && arbol->version != VERSION) return std::unexpected("arbol :: version de format desconocida");
  return arbol;
}

// Works on its own copy, so the caller's tree keeps its order and version.
Resultado<ObjetoGrafo> objeto_arbol(Arbol arbol) {
  // Sorting before encoding makes the bytes independent of the order of insertion when names are
  // distinct; entries sharing a name keep their relative order. With signed chars "é" (C3 A9)
  // would sort before "a"; here it follows "z".
  std::stable_sort(
      arbol.entradas.begin(), arbol.entradas.end(), [](const EntradaArbol& a, const EntradaArbol& b) {
        // Unsigned bytes, so names past ASCII sort by their UTF-8 bytes.
        return std::lexicographical_compare(
            a.nombre.begin(), a.nombre.end(), b.nombre.begin(), b.nombre.end(),
            [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
      });
  arbol.version = Arbol::VERSION;
  auto bytes = arbol.serializar();
  if (!bytes) return std::unexpected(bytes.error());
  ObjetoGrafo objeto{std::move(*bytes), {}};
  objeto.referencias.reserve(arbol.entradas.size());
  // Follows the sorted entries one for one, repeated hashes included.
  for (const auto& entrada : arbol.entradas) objeto.referencias.push_back(entrada.hash);
  return objeto;
}

// Builds a three-way conflict: the two competing terms become the sides, in the order given, and
// their common base the only base.
ValorConflictuado ValorConflictuado::de_tres(TerminoConflicto base, TerminoConflicto primero,
                                             TerminoConflicto segundo) {
  return {VERSION, {primero, segundo}, {base}};
}

constexpr Fallo INVARIANTE_IMPAR = "conflicto :: invariante impar violado";

Resultado<compact::Bytes> ValorConflictuado::serializar() const {
  return encode_or(*this, "conflicto :: serializacion fallida");
}

Resultado<ValorConflictuado> ValorConflictuado::deserializar(std::span<const std::uint8_t> bytes) {
  auto valor = decode_or<ValorConflictuado>(bytes, "conflicto :: deserializacion fallida");
  if (!valor) return valor;
  // The version is judged before the invariant, so a record failing both reports the unknown
  // version.
  if (valor->version != VERSION) return std::unexpected("conflicto :: version de format desconocida");
  if (!valor->invariante_impar()) return std::unexpected(INVARIANTE_IMPAR);
  return valor;
}

Resultado<ObjetoGrafo> objeto_conflicto(const ValorConflictuado& valor) {
  // Checked before encoding, because serializar does not look at the invariant and would write a
  // value that deserializar refuses.
  if (!valor.invariante_impar()) return std::unexpected(INVARIANTE_IMPAR);
  auto bytes = valor.serializar();
  if (!bytes) return std::unexpected(bytes.error());
  ObjetoGrafo objeto{std::move(*bytes), {}};
  objeto.referencias.reserve(valor.lados.size() + valor.bases.size());
  // Sides come before bases: a value from de_tres gives primero, segundo, base.
  for (const auto& lado : valor.lados) objeto.referencias.push_back(lado.hash);
  for (const auto& base : valor.bases) objeto.referencias.push_back(base.hash);
  return objeto;
}

Resultado<compact::Bytes> serializar_celdas(const std::vector<CeldaZunt>& celdas) {
  return encode_or(celdas, "celdas :: serializacion fallida");
}

Resultado<std::vector<CeldaZunt>> deserializar_celdas(std::span<const std::uint8_t> bytes) {
  return decode_or<std::vector<CeldaZunt>>(bytes, "celdas :: deserializacion fallida");
}

// ---- messages to sign ----

static_assert(domain_tags::KEY_ROTATION.SIZE + 1 + 2 * CLAVE_PUBLICA + 8 == MENSAJE_ROTACION);
// The last 1 is the flag byte, written even when there is no optional value; a value adds 8 bytes
// after it.
static_assert(domain_tags::KEY_REVOCATION.SIZE + 1 + CLAVE_PUBLICA + 1 + 8 + 1 == MENSAJE_REVOCACION);

std::array<std::uint8_t, MENSAJE_ROTACION> mensaje_rotacion_clave(
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_antigua,
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_nueva, std::uint64_t tiempo) {
  std::array<std::uint8_t, MENSAJE_ROTACION> out{};
  detail::MessageWriter w(out);
  w.bytes(domain_tags::KEY_ROTATION.bytes());
  w.byte(VERSION_MENSAJE_CLAVE);
  // Old key before new: swapping them would describe the opposite rotation and give a different
  // message to sign.
  w.bytes(clave_antigua);
  w.bytes(clave_nueva);
  w.le64(tiempo);
  w.finish();
  return out;
}

std::vector<std::uint8_t> mensaje_revocacion_clave(
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_revocada, std::uint8_t motivo, std::uint64_t tiempo,
    std::optional<std::uint64_t> valor_opcional) {
  std::vector<std::uint8_t> out(valor_opcional ? MENSAJE_REVOCACION_CON_VALOR : MENSAJE_REVOCACION);
  detail::MessageWriter w(out);
  w.bytes(domain_tags::KEY_REVOCATION.bytes());
  w.byte(VERSION_MENSAJE_CLAVE);
  w.bytes(clave_revocada);
  w.byte(motivo);
  w.le64(tiempo);
  w.optional_le64(valor_opcional);
  w.finish();
  return out;
}

// The prefix goes in without a length, followed by valor in little-endian and the hash. A 10-byte
// prefix gives 18 bytes before the hash.
std::vector<std::uint8_t> mensaje_a_firmar(std::span<const std::uint8_t> prefijo, std::uint64_t valor,
                                           const crypto::Hash& hash) {
  std::vector<std::uint8_t> out(prefijo.size() + 8 + crypto::Hash::SIZE);
  detail::MessageWriter w(out);
  w.bytes(prefijo);
  w.le64(valor);
  w.bytes(hash.bytes);
  w.finish();
  return out;
}

MensajeCapacidad mensaje_capacidad(const crypto::Hash& hash, std::uint32_t valor) {
  return {hash, valor};
}

}  // namespace format::grafo

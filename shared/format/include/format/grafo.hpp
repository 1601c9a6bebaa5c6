#pragma once
// Objects of the content-addressed graph (trees of named entries, values in
// conflict, cell lists) and the short fixed-layout messages that get signed:
// key rotation, key revocation, a generic message to sign and the capability
// message. Integers in the messages are little-endian; the key messages begin
// with their domain tag and a version byte. Building and decoding these
// checks and authenticates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/hash.hpp"
#include "format/fallo.hpp"

namespace format::grafo {

// ---- graph objects ----

// What a tree entry names. Encoded as its index, 0 to 4.
enum class ModoEntrada : std::uint8_t { Archivo, Ejecutable, Enlace, Arbol, Conflicto };
COMPACT_ENUM(ModoEntrada, 5)

struct EntradaArbol {
  std::string nombre;
  ModoEntrada modo = ModoEntrada::Archivo;
  crypto::Hash hash;  // of the object the entry names
  COMPACT_FIELDS(nombre, modo, hash)
  friend bool operator==(const EntradaArbol&, const EntradaArbol&) = default;
};

struct Arbol {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::vector<EntradaArbol> entradas;
  COMPACT_FIELDS(version, entradas)
  friend bool operator==(const Arbol&, const Arbol&) = default;

  // The tree as it is: no sorting, the version as it stands.
  Resultado<compact::Bytes> serializar() const;
  // Refuses undecodable bytes, then any version but 1.
  static Resultado<Arbol> deserializar(std::span<const std::uint8_t> bytes);
};

// The stored bytes of a graph object and the hashes it refers to.
struct ObjetoGrafo {
  compact::Bytes bytes;
  std::vector<crypto::Hash> referencias;
  friend bool operator==(const ObjetoGrafo&, const ObjetoGrafo&) = default;
};

// The tree's object: entries sorted stably by the bytes of their names
// (duplicates kept), version 1; refers to the entries' hashes in that order.
Resultado<ObjetoGrafo> objeto_arbol(Arbol arbol);

struct TerminoConflicto {
  ModoEntrada modo = ModoEntrada::Archivo;
  crypto::Hash hash;
  COMPACT_FIELDS(modo, hash)
  friend bool operator==(const TerminoConflicto&, const TerminoConflicto&) = default;
};

// A value in conflict. Sound values hold one side more than bases (an odd
// number of terms); the plain three-way conflict has two sides and one base.
struct ValorConflictuado {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::vector<TerminoConflicto> lados;
  std::vector<TerminoConflicto> bases;
  COMPACT_FIELDS(version, lados, bases)
  friend bool operator==(const ValorConflictuado&, const ValorConflictuado&) = default;

  // Version 1, sides [primero, segundo], bases [base].
  static ValorConflictuado de_tres(TerminoConflicto base, TerminoConflicto primero, TerminoConflicto segundo);

  bool invariante_impar() const { return lados.size() == bases.size() + 1; }

  // The value as it is; the odd invariant is not checked.
  Resultado<compact::Bytes> serializar() const;
  // Refuses undecodable bytes, then any version but 1, then a broken odd invariant.
  static Resultado<ValorConflictuado> deserializar(std::span<const std::uint8_t> bytes);
};

// The value's object, refusing a broken odd invariant before encoding; refers
// to the sides' hashes, then the bases', in order. The version is kept.
Resultado<ObjetoGrafo> objeto_conflicto(const ValorConflictuado& valor);

struct CeldaZunt {
  std::uint32_t numero = 0;
  crypto::Hash hash;
  std::optional<crypto::Hash> hash_opcional;
  std::optional<std::int32_t> entero;  // zigzag varint
  std::uint8_t marca = 0;              // one raw byte
  COMPACT_FIELDS(numero, hash, hash_opcional, entero, marca)
  friend bool operator==(const CeldaZunt&, const CeldaZunt&) = default;
};

// A cell list: the count, then the cells; no version.
Resultado<compact::Bytes> serializar_celdas(const std::vector<CeldaZunt>& celdas);
Resultado<std::vector<CeldaZunt>> deserializar_celdas(std::span<const std::uint8_t> bytes);

// ---- messages to sign ----

inline constexpr std::size_t CLAVE_PUBLICA = 32;
inline constexpr std::uint8_t VERSION_MENSAJE_CLAVE = 0x01;

inline constexpr std::size_t MENSAJE_ROTACION = 91;
inline constexpr std::size_t MENSAJE_REVOCACION = 59;            // without the optional value
inline constexpr std::size_t MENSAJE_REVOCACION_CON_VALOR = 67;  // with it

// Rotation tag (18), version, old key, new key, time (8).
std::array<std::uint8_t, MENSAJE_ROTACION> mensaje_rotacion_clave(
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_antigua,
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_nueva, std::uint64_t tiempo);

// Revocation tag (16), version, revoked key, reason, time (8), then 00, or 01
// and the optional value (8).
std::vector<std::uint8_t> mensaje_revocacion_clave(
    std::span<const std::uint8_t, CLAVE_PUBLICA> clave_revocada, std::uint8_t motivo, std::uint64_t tiempo,
    std::optional<std::uint64_t> valor_opcional);

// The caller's prefix as given, the value (8), the hash: prefix + 40 bytes.
std::vector<std::uint8_t> mensaje_a_firmar(std::span<const std::uint8_t> prefijo, std::uint64_t valor,
                                           const crypto::Hash& hash);

// What a capability grant signs: its first two fields (`firma::ConcesionCapacidad`),
// as a pair of values rather than bytes.
struct MensajeCapacidad {
  crypto::Hash hash;
  std::uint32_t valor = 0;
  friend bool operator==(const MensajeCapacidad&, const MensajeCapacidad&) = default;
};

MensajeCapacidad mensaje_capacidad(const crypto::Hash& hash, std::uint32_t valor);

}  // namespace format::grafo

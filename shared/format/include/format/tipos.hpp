#pragma once
// The family's typed records: channels, stored objects, application manifests,
// epoch seals, superblocks, configurations and signed manifests, and the named
// service classes.
//
// Decoders read one record from the start of the bytes and ignore what
// follows; the record's own checks (version, name length) come after a
// successful decode. Nothing here signs or verifies: a decoded seal or signed
// manifest authenticates nothing until its caller checks the signature.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "format/fallo.hpp"
#include "format/firma.hpp"

namespace format::tipos {

struct Canal {
  static constexpr std::uint32_t VERSION = 1;
  static constexpr std::size_t NOMBRE_MAXIMO = 64;  // bytes

  std::uint32_t version = VERSION;
  std::string nombre;
  crypto::Hash hash;
  std::vector<firma::RaizFirmada> raices;
  COMPACT_FIELDS(version, nombre, hash, raices)
  friend bool operator==(const Canal&, const Canal&) = default;

  // Refuses a name over 64 bytes; the version is written as it stands.
  Resultado<compact::Bytes> serializar() const;
  // Refuses undecodable bytes, then a version other than 1, then a name over 64 bytes.
  static Resultado<Canal> deserializar(std::span<const std::uint8_t> bytes);
};

struct Objeto {
  compact::Bytes datos;
  std::vector<crypto::Hash> referencias;
  COMPACT_FIELDS(datos, referencias)
  friend bool operator==(const Objeto&, const Objeto&) = default;

  Resultado<compact::Bytes> serializar() const;
  static Resultado<Objeto> deserializar(std::span<const std::uint8_t> bytes);
};

// One application of a manifest; the callers give its numbers their meaning.
struct EntradaApp {
  std::string nombre;
  crypto::Hash hash;
  std::uint32_t entero_1 = 0;
  std::uint32_t entero_2 = 0;
  std::uint32_t entero_3 = 0;
  std::uint32_t entero_4 = 0;
  std::uint32_t entero_5 = 0;
  std::uint32_t entero_6 = 0;
  std::optional<crypto::Hash> hash_1;
  std::uint32_t entero_7 = 0;
  std::optional<crypto::Hash> hash_2;
  COMPACT_FIELDS(nombre, hash, entero_1, entero_2, entero_3, entero_4, entero_5, entero_6, hash_1, entero_7,
                 hash_2)
  friend bool operator==(const EntradaApp&, const EntradaApp&) = default;
};

struct Manifiesto {
  static constexpr std::uint32_t VERSION = 7;

  std::uint32_t version = VERSION;
  std::vector<EntradaApp> apps;
  std::optional<crypto::Hash> hash_1;
  std::optional<crypto::Hash> hash_2;
  std::optional<crypto::Hash> hash_3;
  COMPACT_FIELDS(version, apps, hash_1, hash_2, hash_3)
  friend bool operator==(const Manifiesto&, const Manifiesto&) = default;

  // The version is written as it stands.
  Resultado<compact::Bytes> serializar() const;
  // Refuses undecodable bytes, then any version but 7.
  static Resultado<Manifiesto> deserializar(std::span<const std::uint8_t> bytes);
};

// The seal an account puts on one epoch of its log. Encoded only inside a
// superblock; the signature covers `mensaje()`.
struct SelloEpoca {
  static constexpr std::size_t MENSAJE = 139;
  static constexpr std::uint16_t VERSION_MENSAJE = 1;

  std::uint64_t epoca = 0;
  std::uint64_t gastado = 0;
  crypto::Hash cabeza;  // head digest of the account's log
  std::uint64_t entradas = 0;
  crypto::Hash ancla;
  crypto::Ed25519PublicKey clave{};  // the account's key
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(epoca, gastado, cabeza, entradas, ancla, clave, firma)
  friend bool operator==(const SelloEpoca&, const SelloEpoca&) = default;

  // Seal tag (17), version 1 as a little-endian u16, then every field but the
  // signature, integers little-endian.
  std::array<std::uint8_t, MENSAJE> mensaje() const;
  // BLAKE3 of `mensaje()`: the signature does not take part.
  crypto::Hash hash() const;
};

// Neither `magia` nor `version` is checked when decoding.
struct SuperBloque {
  std::array<std::uint8_t, 8> magia{};
  std::uint32_t version = 0;
  std::uint64_t valor_1 = 0;
  std::uint64_t valor_2 = 0;
  std::optional<crypto::Hash> hash_1;
  std::optional<crypto::Hash> hash_2;
  std::uint64_t valor_3 = 0;
  std::uint64_t valor_4 = 0;
  std::optional<SelloEpoca> sello;
  COMPACT_FIELDS(magia, version, valor_1, valor_2, hash_1, hash_2, valor_3, valor_4, sello)
  friend bool operator==(const SuperBloque&, const SuperBloque&) = default;

  Resultado<compact::Bytes> serializar() const;
  static Resultado<SuperBloque> deserializar(std::span<const std::uint8_t> bytes);
};

struct Configuracion {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::uint16_t valor = 0;
  std::array<std::uint8_t, 20> datos{};
  COMPACT_FIELDS(version, valor, datos)
  friend bool operator==(const Configuracion&, const Configuracion&) = default;

  Resultado<compact::Bytes> serializar() const;
  // Refuses undecodable bytes, then any version but 1.
  static Resultado<Configuracion> deserializar(std::span<const std::uint8_t> bytes);
};

// Always 128 bytes.
struct ManifiestoFirmado {
  static constexpr std::size_t TAMANO = 128;

  crypto::Hash hash_1;
  crypto::Hash hash_2;
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(hash_1, hash_2, firma)
  friend bool operator==(const ManifiestoFirmado&, const ManifiestoFirmado&) = default;

  Resultado<compact::Bytes> serializar() const;
  // The first 128 bytes; fewer are refused, more are ignored.
  static Resultado<ManifiestoFirmado> deserializar(std::span<const std::uint8_t> bytes);
};

// Service classes: single named bits of a 32-bit set.
inline constexpr std::uint32_t CLASE_DNS = 0x100;
inline constexpr std::uint32_t CLASE_TLS_CERTS = 0x200;
inline constexpr std::uint32_t CLASE_RANDOM = 0x400;
inline constexpr std::uint32_t CLASE_TZ = 0x800;
inline constexpr std::uint32_t CLASE_SYSLOG = 0x1000;

// The name of a set holding exactly one named class ("dns", "tls-certs",
// "random", "tz", "syslog"); none for zero, several bits or an unnamed bit.
std::optional<std::string_view> nombre_de_clase_servicio(std::uint32_t clases);
// The bit of the class named exactly `nombre` (case-sensitive); none otherwise.
std::optional<std::uint32_t> clase_servicio_desde_nombre(std::string_view nombre);

}  // namespace format::tipos

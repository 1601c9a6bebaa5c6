#pragma once
// Errands: a signed request from one party to a destination, naming an
// operation in dotted form and carrying a payload. Nothing here signs or
// verifies: a decoded errand authenticates nothing until its caller checks
// `firma`.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "compact/compact.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"

namespace format::recado {

namespace destino {
// One party, by its key (index 0).
struct Par {
  crypto::Ed25519PublicKey clave{};
  COMPACT_FIELDS(clave)
  friend bool operator==(const Par&, const Par&) = default;
};
// A service, by name (index 1).
struct Servicio {
  std::string nombre;
  COMPACT_FIELDS(nombre)
  friend bool operator==(const Servicio&, const Servicio&) = default;
};
// The receiving node itself (index 2); carries nothing.
struct Local {
  friend bool operator==(const Local&, const Local&) = default;
};
}  // namespace destino

using Destino = std::variant<destino::Par, destino::Servicio, destino::Local>;

namespace error {
struct VersionDesconocida {
  std::uint8_t version = 0;  // the version found
  friend bool operator==(const VersionDesconocida&, const VersionDesconocida&) = default;
};
struct ValorCero {
  friend bool operator==(const ValorCero&, const ValorCero&) = default;
};
// No ".", or the first "." is the first or the last byte.
struct NombreInvalido {
  friend bool operator==(const NombreInvalido&, const NombreInvalido&) = default;
};
// The bytes do not decode, or the record cannot be encoded.
struct Codificacion {
  friend bool operator==(const Codificacion&, const Codificacion&) = default;
};
}  // namespace error

using ErrorRecado =
    std::variant<error::VersionDesconocida, error::ValorCero, error::NombreInvalido, error::Codificacion>;

struct CuerpoRecado {
  static constexpr std::uint8_t VERSION = 1;

  std::uint8_t version = VERSION;
  crypto::Ed25519PublicKey clave{};
  Destino destino;
  std::string nombre;  // the operation, dotted ("svc.leer")
  compact::Bytes datos;
  std::uint32_t valor = 0;  // never 0 in a sound errand
  std::optional<crypto::Hash> hash_1;
  std::optional<crypto::Hash> hash_2;
  COMPACT_FIELDS(version, clave, destino, nombre, datos, valor, hash_1, hash_2)
  friend bool operator==(const CuerpoRecado&, const CuerpoRecado&) = default;

  // Version, then value, then name.
  std::expected<void, ErrorRecado> validar() const;
  // BLAKE3 of the body's encoding.
  std::expected<crypto::Hash, ErrorRecado> id() const;
};

struct Recado {
  CuerpoRecado cuerpo;
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(cuerpo, firma)
  friend bool operator==(const Recado&, const Recado&) = default;

  // The body's identity: the signature takes no part.
  std::expected<crypto::Hash, ErrorRecado> id() const { return cuerpo.id(); }
  // The body's encoding, then the 64 signature bytes.
  std::expected<compact::Bytes, ErrorRecado> serializar() const;
  // Refuses undecodable bytes, then the body's checks in `validar` order.
  // The signature is not checked.
  static std::expected<Recado, ErrorRecado> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::recado

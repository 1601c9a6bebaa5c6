#pragma once
// Fabric grants: a party may use the names a pattern covers within a
// half-open window of time (desde <= t < hasta).
//
// A pattern is "*" (every name), a prefix pattern "segment.*" (every name
// starting with the segment and a dot, with at least one byte after it) or
// an exact name. Nothing here signs or verifies: a decoded grant
// authenticates nothing until its caller checks `firma`.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "compact/compact.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"

namespace format::concesion_tejido {

namespace error {
struct VersionDesconocida {
  std::uint8_t version = 0;  // the version found
  friend bool operator==(const VersionDesconocida&, const VersionDesconocida&) = default;
};
// `desde` is not smaller than `hasta`.
struct VentanaInvalida {
  friend bool operator==(const VentanaInvalida&, const VentanaInvalida&) = default;
};
struct PatronInvalido {
  friend bool operator==(const PatronInvalido&, const PatronInvalido&) = default;
};
// The bytes do not decode, or the record cannot be encoded.
struct Codificacion {
  friend bool operator==(const Codificacion&, const Codificacion&) = default;
};
}  // namespace error

using ErrorConcesion = std::variant<error::VersionDesconocida, error::VentanaInvalida, error::PatronInvalido,
                                    error::Codificacion>;

// "*"; a non-empty segment without "." or "*" followed by ".*"; or a name
// without "*" whose first "." is neither its first nor its last byte.
bool patron_bien_formado(std::string_view patron);
// Whether `patron` covers `nombre`; the pattern's form is not checked.
bool patron_cubre(std::string_view patron, std::string_view nombre);

struct CuerpoConcesion {
  static constexpr std::uint8_t VERSION = 1;

  std::uint8_t version = VERSION;
  crypto::Ed25519PublicKey beneficiario{};
  std::string patron;
  std::uint64_t desde = 0;
  std::uint64_t hasta = 0;  // first instant past the window
  crypto::Ed25519PublicKey clave{};
  COMPACT_FIELDS(version, beneficiario, patron, desde, hasta, clave)
  friend bool operator==(const CuerpoConcesion&, const CuerpoConcesion&) = default;

  // The party is the beneficiary, t lies in the window and the pattern covers
  // the name. Neither the version nor the pattern's form is checked.
  bool permite(std::span<const std::uint8_t, 32> parte, std::string_view nombre, std::uint64_t t) const;
  // Version, then window, then pattern.
  std::expected<void, ErrorConcesion> validar() const;
  // BLAKE3 of the body's encoding.
  std::expected<crypto::Hash, ErrorConcesion> id() const;
};

struct ConcesionTejido {
  CuerpoConcesion cuerpo;
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(cuerpo, firma)
  friend bool operator==(const ConcesionTejido&, const ConcesionTejido&) = default;

  // The body's identity: the signature takes no part.
  std::expected<crypto::Hash, ErrorConcesion> id() const { return cuerpo.id(); }
  // The body's encoding, then the 64 signature bytes.
  std::expected<compact::Bytes, ErrorConcesion> serializar() const;
  // Refuses undecodable bytes, then the body's checks in `validar` order.
  // The signature is not checked.
  static std::expected<ConcesionTejido, ErrorConcesion> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::concesion_tejido

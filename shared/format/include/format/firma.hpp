#pragma once
// Signed records of the family: signed roots and notebooks, revocations with
// their signatures and the overlay that collects them, capability grants.
//
// These types only carry signatures. Encoding and decoding check no
// signature and no relation between fields: a decoded record authenticates
// nothing until its caller verifies it.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/hash.hpp"
#include "format/fallo.hpp"

namespace format::firma {

struct RaizFirmada {
  std::uint64_t numero = 0;
  crypto::Hash raiz;
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(numero, raiz, firma)
  friend bool operator==(const RaizFirmada&, const RaizFirmada&) = default;
};

// Always 128 bytes, laid out as a signed manifest.
struct CuadernoFirmado {
  static constexpr std::size_t TAMANO = 128;

  crypto::Hash hash_1;
  crypto::Hash hash_2;
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(hash_1, hash_2, firma)
  friend bool operator==(const CuadernoFirmado&, const CuadernoFirmado&) = default;

  Resultado<compact::Bytes> serializar() const;
  // The first 128 bytes; fewer are refused, more are ignored.
  static Resultado<CuadernoFirmado> deserializar(std::span<const std::uint8_t> bytes);
};

// Always 96 bytes.
struct FirmaRevocacion {
  crypto::Ed25519PublicKey clave{};  // the signer
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(clave, firma)
  friend bool operator==(const FirmaRevocacion&, const FirmaRevocacion&) = default;
};

// The first four fields are the inputs of the key-revocation message
// (`grafo::mensaje_revocacion_clave`), here in the compact encoding.
struct RevocacionFirmada {
  crypto::Ed25519PublicKey objetivo{};  // the revoked key
  std::uint8_t razon = 0;               // one raw byte, never a varint
  std::uint64_t momento = 0;
  std::optional<std::uint64_t> opcional;
  std::vector<FirmaRevocacion> firmas;
  COMPACT_FIELDS(objetivo, razon, momento, opcional, firmas)
  friend bool operator==(const RevocacionFirmada&, const RevocacionFirmada&) = default;
};

struct OverlayRevocacion {
  static constexpr std::uint32_t VERSION = 1;

  std::uint32_t version = VERSION;
  std::vector<RevocacionFirmada> revocaciones;
  COMPACT_FIELDS(version, revocaciones)
  friend bool operator==(const OverlayRevocacion&, const OverlayRevocacion&) = default;

  // The version is written as it stands.
  Resultado<compact::Bytes> serializar() const;
  // Refuses undecodable bytes, then any version but 1.
  static Resultado<OverlayRevocacion> deserializar(std::span<const std::uint8_t> bytes);
};

// Its first two fields are the capability message (`grafo::mensaje_capacidad`).
struct ConcesionCapacidad {
  crypto::Hash hash;
  std::uint32_t valor = 0;
  crypto::Ed25519PublicKey clave{};
  crypto::Ed25519Signature firma{};
  COMPACT_FIELDS(hash, valor, clave, firma)
  friend bool operator==(const ConcesionCapacidad&, const ConcesionCapacidad&) = default;

  Resultado<compact::Bytes> serializar() const;
  static Resultado<ConcesionCapacidad> deserializar(std::span<const std::uint8_t> bytes);
};

}  // namespace format::firma

#pragma once
// Fixed-layout messages of the content-addressed graph that get signed: the
// key-rotation and key-revocation messages. Integers are little-endian; each
// message begins with its domain tag and a version byte. Building them checks
// and authenticates nothing.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace format::grafo {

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

}  // namespace format::grafo

#pragma once
// Bridge messages: cut into fragments of at most 1400 bytes behind a 16-byte
// header ("PR", kind, message id, index, count; big-endian), reassembled in
// order into the caller's buffer; and the length-prefixed request and response
// items they carry. Readers return views into their input.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "format/cable.hpp"

namespace format::cable {

inline constexpr std::size_t CABECERA_PUENTE = 16;
inline constexpr std::size_t CARGA_FRAGMENTO = 1400;
inline constexpr std::size_t FRAGMENTOS_MAXIMOS = 64;
inline constexpr std::size_t MENSAJE_PUENTE_MAXIMO = CARGA_FRAGMENTO * FRAGMENTOS_MAXIMOS;  // 89,600

Escritura escribir_cabecera_puente(std::span<std::uint8_t> buffer, std::uint8_t tipo, std::uint64_t id,
                                   std::uint16_t indice, std::uint16_t total);

// The fragments of `mensaje` in order (one header-only fragment for an empty
// message); none when it needs more than 64.
std::optional<std::vector<std::vector<std::uint8_t>>> trocear_puente(std::uint8_t tipo, std::uint64_t id,
                                                                     std::span<const std::uint8_t> mensaje);

namespace absorcion {
struct Rechazado {
  friend bool operator==(const Rechazado&, const Rechazado&) = default;
};
struct Incompleto {
  friend bool operator==(const Incompleto&, const Incompleto&) = default;
};
struct Completo {
  std::uint16_t tipo = 0;
  std::uint64_t id = 0;
  std::uint64_t longitud = 0;  // the message lies in the first `longitud` bytes of the buffer
  friend bool operator==(const Completo&, const Completo&) = default;
};
// The caller's buffer is too small; the message is abandoned.
struct Desborde {
  friend bool operator==(const Desborde&, const Desborde&) = default;
};
}  // namespace absorcion

using ResultadoAbsorcion =
    std::variant<absorcion::Rechazado, absorcion::Incompleto, absorcion::Completo, absorcion::Desborde>;

// Reassembles one incoming message. Fragments must come in order, without
// gaps or repeats; index 0 always starts afresh. The caller passes the same
// buffer to every call.
struct ArmadorPuente {
  std::uint64_t id = 0;
  std::uint64_t llenado = 0;  // payload bytes copied so far
  std::uint16_t siguiente = 0;
  std::uint16_t total = 0;
  std::uint16_t tipo = 0;
  bool activo = false;

  // Takes one fragment. A fragment too short, without "PR", or of a kind
  // other than 1 to 3 is rejected without touching the state; any other
  // misfit is rejected and abandons the message in progress.
  ResultadoAbsorcion absorber(std::span<const std::uint8_t> fragmento, std::span<std::uint8_t> buffer);
};

struct SolicitudPuente {
  std::uint8_t metodo = 0;  // 1 to 5
  std::string_view texto_1;  // UTF-8, at most 65,535 bytes
  std::string_view texto_2;
  std::span<const std::uint8_t> cuerpo;
};

struct RespuestaPuente {
  std::uint16_t codigo = 0;
  std::string_view texto;  // UTF-8, at most 65,535 bytes
  std::span<const std::uint8_t> cuerpo;
};

// Method, u16 length and text twice, then the body to the end of the item.
// A text over 65,535 bytes gives {false, 0}.
Escritura escribir_solicitud_puente(std::span<std::uint8_t> buffer, const SolicitudPuente& solicitud);
// The request filling all of `bytes`, borrowing from them; none when malformed.
std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> bytes);

// Code, u16 length and text, then the body to the end of the item.
Escritura escribir_respuesta_puente(std::span<std::uint8_t> buffer, const RespuestaPuente& respuesta);
std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> bytes);

}  // namespace format::cable

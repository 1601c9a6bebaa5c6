#pragma once
// Requests to the bus daemon and its answers, in the compact encoding.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "compact/compact.hpp"
#include "drumon_core/clase.hpp"
#include "drumon_core/evento.hpp"

namespace drumon_core::proto {

struct Filtro {
  std::vector<Clase> clases;  // empty: every class
  std::optional<std::string> prefijo_origen;
  COMPACT_FIELDS(clases, prefijo_origen)
  friend bool operator==(const Filtro&, const Filtro&) = default;

  // Whether `evento` passes: its class listed (or none listed) and its origin
  // starting with the prefix, byte for byte (or no prefix).
  bool deja_pasar(const Evento& evento) const;
};

namespace solicitud {
struct Emitir {
  Evento evento;
  COMPACT_FIELDS(evento)
  friend bool operator==(const Emitir&, const Emitir&) = default;
};
// The latest events, at most `limite`.
struct Ultimos {
  std::uint32_t limite = 0;
  COMPACT_FIELDS(limite)
  friend bool operator==(const Ultimos&, const Ultimos&) = default;
};
struct PorClase {
  Clase clase = Clase::Notificacion;
  std::uint32_t limite = 0;
  COMPACT_FIELDS(clase, limite)
  friend bool operator==(const PorClase&, const PorClase&) = default;
};
struct Buscar {
  std::string aguja;
  std::uint32_t limite = 0;
  COMPACT_FIELDS(aguja, limite)
  friend bool operator==(const Buscar&, const Buscar&) = default;
};
struct Ping {
  friend bool operator==(const Ping&, const Ping&) = default;
};
struct Desuscribir {
  friend bool operator==(const Desuscribir&, const Desuscribir&) = default;
};
struct Registrar {
  std::vector<std::uint8_t> datos;
  COMPACT_FIELDS(datos)
  friend bool operator==(const Registrar&, const Registrar&) = default;
};
struct Suscribir {
  Filtro filtro;
  COMPACT_FIELDS(filtro)
  friend bool operator==(const Suscribir&, const Suscribir&) = default;
};
}  // namespace solicitud

// The index on the wire is the alternative's position.
using Solicitud = std::variant<solicitud::Emitir, solicitud::Ultimos, solicitud::PorClase, solicitud::Buscar,
                               solicitud::Ping, solicitud::Desuscribir, solicitud::Registrar, solicitud::Suscribir>;

namespace respuesta {
struct Hecho {
  friend bool operator==(const Hecho&, const Hecho&) = default;
};
struct Eventos {
  std::vector<Evento> eventos;
  COMPACT_FIELDS(eventos)
  friend bool operator==(const Eventos&, const Eventos&) = default;
};
struct Error {
  std::string mensaje;
  COMPACT_FIELDS(mensaje)
  friend bool operator==(const Error&, const Error&) = default;
};
// Events the subscriber missed.
struct Hueco {
  std::uint64_t perdidos = 0;
  COMPACT_FIELDS(perdidos)
  friend bool operator==(const Hueco&, const Hueco&) = default;
};
struct Suscrito {
  std::uint64_t suscripcion = 0;
  COMPACT_FIELDS(suscripcion)
  friend bool operator==(const Suscrito&, const Suscrito&) = default;
};
struct Empuje {
  Evento evento;
  COMPACT_FIELDS(evento)
  friend bool operator==(const Empuje&, const Empuje&) = default;
};
struct Pong {
  friend bool operator==(const Pong&, const Pong&) = default;
};
}  // namespace respuesta

// The client acts only on Hecho (index 0) and Error (index 2).
using Respuesta = std::variant<respuesta::Hecho, respuesta::Eventos, respuesta::Error, respuesta::Hueco,
                               respuesta::Suscrito, respuesta::Empuje, respuesta::Pong>;

}  // namespace drumon_core::proto

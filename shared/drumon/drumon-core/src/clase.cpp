/*
 * Turns an event class into its slug and back through one table in which a slug's position is the
 * numeric value of its class, so the table must keep the enumerators' order.
 */
#include "drumon_core/clase.hpp"

#include <array>

namespace drumon_core {

namespace {
constexpr std::array<std::string_view, CLASES> SLUGS = {
    "notificacion", "captura", "clip",      "checkpoint", "ventana", "disparo", "tiempo",
    "hueco",        "evaluacion", "resultado", "correo",   "unidad",  "energia",
};
}  // namespace

// A value outside the table makes at() throw std::out_of_range.
std::string_view slug(Clase clase) { return SLUGS.at(static_cast<std::size_t>(clase)); }

std::string_view to_string(Clase clase) { return slug(clase); }

std::optional<Clase> de_slug(std::string_view texto) {
  for (std::size_t i = 0; i < SLUGS.size(); ++i) {
    if (SLUGS[i] == texto) return static_cast<Clase>(i);
  }
  return std::nullopt;
}

std::optional<Clase> desde_slug(std::string_view texto) { return de_slug(texto); }

}  // namespace drumon_core

/*
 * Decides whether a filter lets an event through, testing the class list first and the origin
 * prefix second.
 */
#include "drumon_core/proto.hpp"

#include <algorithm>

namespace drumon_core::proto {

bool Filtro::deja_pasar(const Evento& evento) const {
  if (!clases.empty() && std::find(clases.begin(), clases.end(), evento.clase) == clases.end()) return false;
  if (!prefijo_origen) return true;
  return std::string_view(evento.origen).starts_with(*prefijo_origen);
}

}  // namespace drumon_core::proto

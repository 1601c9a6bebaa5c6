/*
 * Turns a catalogue problem into the Spanish sentence shown for it, choosing the wording by the
 * alternative its variant holds.
 */
#include "dravo_biblioteca/reparo.hpp"

#include "overloaded/overloaded.hpp"

namespace dravo_biblioteca {

std::string to_string(const Reparo& reparo) {
  using R = Reparo;
  // Visiting needs a handler for each alternative, so adding a kind of problem without a message
  // here fails to compile.
  return std::visit(
      overloaded::Overloaded{
          [](const R::NombreRepetido& r) { return "hay dos entradas llamadas «" + r.nombre + "»"; },
          [](const R::MencionDesconocida& r) {
            return "«" + r.entrada + "» nombra a «@" + r.mencion + "», que no existe";
          },
          [](const R::Ciclo& r) { return "«" + r.nombre + "» entra en un ciclo de referencias"; },
          [](const R::Ambigua& r) {
            std::string candidates;
            for (const auto& name : r.calificados) {
              // Separator only between names: a/x and b/x give "a/x o b/x".
              if (!candidates.empty()) candidates += " o ";
              candidates += name;
            }
            return "«@" + r.corto + "» puede ser " + candidates + " — calificalo con la biblioteca";
          },
          [](const R::SinNombre& r) {
            return "una sección del catálogo (" + r.seccion.to_string() + ") no se llama de ninguna manera";
          },
      },
      reparo.tipo);
}

}  // namespace dravo_biblioteca

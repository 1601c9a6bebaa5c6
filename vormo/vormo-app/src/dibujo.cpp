/*
 * Applies gestures to an open drawing and records whether it changed. Placing text takes two
 * steps: a gesture stores the point, then `confirmar_texto` adds the typed text there.
 */
#include "vormo_app/dibujo.hpp"

#include <string>
#include <type_traits>
#include <variant>

#include "unicode/unicode.hpp"

namespace vormo_app::dibujo {

// Without a document the board keeps its default state; a given one is moved in under ACTOR.
DibujoAbierto DibujoAbierto::abrir(std::uint64_t nota, std::optional<tolmena_core::Doc> doc) {
  DibujoAbierto abierto;
  if (doc) abierto.tablero = tolmena_core::Tolmena::desde_doc(ACTOR, std::move(*doc));
  abierto.nota = nota;
  return abierto;
}

// Returns true just when the board was edited. Asking for text returns false because nothing is
// drawn until the text is confirmed.
bool aplicar_gesto(DibujoAbierto& abierto, const tolmena_quorbel::Gesto& gesto) {
  return std::visit(
      [&](const auto& g) {
        using G = std::decay_t<decltype(g)>;
        if constexpr (std::is_same_v<G, tolmena_quorbel::Nuevo>) {
          abierto.tablero.agregar(g.elemento);
          abierto.cambiado = true;
          return true;
        } else if constexpr (std::is_same_v<G, tolmena_quorbel::Mover>) {
          abierto.tablero.mover(g.id, g.dx, g.dy);
          abierto.cambiado = true;
          return true;
        } else if constexpr (std::is_same_v<G, tolmena_quorbel::PedirTexto>) {
          abierto.texto_en = std::pair{g.x, g.y};
          return false;
        } else {
          return false;  // pan, zoom or selection: the view state already holds it
        }
      },
      gesto);
}

bool confirmar_texto(DibujoAbierto& abierto, std::string_view texto) {
  // The stored point is taken out before the text is checked, so blank text cancels the request
  // and a second confirmation adds nothing.
  const auto punto = std::exchange(abierto.texto_en, std::nullopt);
  const auto trimmed = unicode::trim_white_space(texto);
  if (!punto || trimmed.empty()) return false;
  abierto.tablero.agregar(tolmena_core::Texto{tolmena_core::Punto{punto->first, punto->second},
                                              std::string(trimmed), TEXT_SIZE, abierto.ui.color});
  abierto.cambiado = true;
  return true;
}

}  // namespace vormo_app::dibujo

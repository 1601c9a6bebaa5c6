#include "tolmena_quorbel/pintura.hpp"

namespace tolmena_quorbel {

// Plots need the formula compiled and sampled by the expression language,
// which the board does not have yet; until then a plot paints nothing (its
// box still frames and hits it).
void pintar_funcion(scene::Scene&, tolmena_core::Punto, const tolmena_core::Funcion&, const PaletaLienzo&,
                    const Vista&) {}

}  // namespace tolmena_quorbel

/*
 * Builds the older warp from a chart list and upgrades it by passing its contents through the
 * current warp's own insertion calls.
 */
#include "dravo_urdimbre/v1.hpp"

namespace dravo_urdimbre::v1 {

Vinculo VinculoV1::a_v2() const {
  return Vinculo{seccion, lienzo, clase, Uuid{}};
}

DesdeCartasV1 UrdimbreV1::desde_cartas(std::vector<CartaHebras> lista) {
  DesdeCartasV1 result;
  for (auto& carta : lista) {
    if (!carta.lienzo_a || !carta.lienzo_b) {
      ++result.sin_lienzo;
      continue;
    }
    const auto par = ParLienzos::normalizado(*carta.lienzo_a, *carta.lienzo_b);
    // The flag is false when the pair was already taken.
    if (!result.urdimbre.cartas.insert_or_assign(par, std::move(carta)).second) ++result.reemplazadas;
  }
  return result;
}

Urdimbre UrdimbreV1::a_v2() && {
  Urdimbre urdimbre;
  for (auto& [par, carta] : cartas) urdimbre.poner_carta_en(Uuid{}, std::move(carta));
  // poner_vinculo drops repeats and a section's second Contiene.
  for (const auto& vinculo : vinculos) urdimbre.poner_vinculo(vinculo.a_v2());
  return urdimbre;
}

}  // namespace dravo_urdimbre::v1

/*
 * Turns version 3 documents into version 4 by building the warp from the list of charts.
 */
#include "dravo_proyecto/v3.hpp"

namespace dravo_proyecto::v3 {

migracion::Migrado<v4::DocEstadoV4> DocEstadoV3::a_v4() && {
  auto informe = migracion::InformeMigracion::de_paso(3, cuerpos.size());
  auto warp = dravo_urdimbre::v1::UrdimbreV1::desde_cartas(std::move(cartas));
  // Adds the charts without a canvas to those replaced by another of the same pair; one of each
  // gives 2.
  informe.cartas_descartadas = warp.sin_lienzo + warp.reemplazadas;
  return {{std::move(titulo), std::move(cuerpos), std::move(atoms), std::move(warp.urdimbre),
           std::move(transformaciones), std::move(estilos)},
          std::move(informe)};
}

}  // namespace dravo_proyecto::v3

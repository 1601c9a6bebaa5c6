/*
 * Turns version 6 documents into version 7 by adding an axis to the key of each chart.
 */
#include "dravo_proyecto/v6.hpp"

#include "dravo_dimension/mudanza.hpp"

namespace dravo_proyecto::v6 {

migracion::Migrado<v7::DocEstadoV7> DocEstadoV6::a_v7() && {
  auto informe = migracion::InformeMigracion::de_paso(6, cuerpos.size());
  // Needs the axes in place, so it comes before they are moved into the result.
  auto rekeyed = dravo_dimension::mudanza::rekeyar_urdimbre(std::move(urdimbre), ejes);
  // These charts are kept under the nil axis id, not dropped.
  informe.cartas_sin_eje = rekeyed.sin_eje;
  return {{std::move(titulo), std::move(cuerpos), std::move(atoms), std::move(rekeyed.urdimbre),
           std::move(transformaciones), std::move(estilos), std::move(prestamos), std::move(ejes),
           std::move(secciones_del_haz), std::move(recortes)},
          std::move(informe)};
}

}  // namespace dravo_proyecto::v6

/*
 * Turns version 5 documents into version 6 by deriving axes from the transformations, which are
 * kept as well.
 */
#include "dravo_proyecto/v5.hpp"

#include "dravo_dimension/mudanza.hpp"

namespace dravo_proyecto::v5 {

migracion::Migrado<v6::DocEstadoV6> DocEstadoV5::a_v6() && {
  auto informe = migracion::InformeMigracion::de_paso(5, cuerpos.size());
  // Reads the bodies and transformations, so it must run before both are moved out below.
  auto mudanza = dravo_dimension::mudanza::ejes_desde_transformaciones(cuerpos, transformaciones);
  informe.ejes_sintetizados = mudanza.ejes.size();
  informe.conflictos_eje = mudanza.conflictos_corte + mudanza.hijas_ausentes;
  // The two empty fields at the end are secciones_del_haz and recortes.
  return {{std::move(titulo),
           std::move(cuerpos),
           std::move(atoms),
           std::move(urdimbre),
           std::move(transformaciones),
           std::move(estilos),
           std::move(prestamos),
           std::move(mudanza.ejes),
           {},
           {}},
          std::move(informe)};
}

}  // namespace dravo_proyecto::v5

/*
 * Turns version 2 documents into version 3 by giving each body a role, worked out from its intent
 * alone. The other fields pass through as they were.
 */
#include "dravo_proyecto/v2.hpp"

namespace dravo_proyecto::v2 {

dravo_cuerpo::Cuerpo CuerpoV2::a_v3() && {
  // The rule by which a new body gets its role.
  const auto rol = std::holds_alternative<dravo_cuerpo::Ninguna>(meta.intencion) ? dravo_cuerpo::Rol::Base
                                                                                 : dravo_cuerpo::Rol::Hebrado;
  return dravo_cuerpo::Cuerpo{
      id,
      std::move(origen),
      {std::move(meta.nombre), std::move(meta.descripcion), std::move(meta.intencion), meta.derivado_de,
       meta.derivado_en, meta.creado, meta.modificado, meta.corte, rol},
      std::move(atomos),
      std::move(secciones),
  };
}

migracion::Migrado<v3::DocEstadoV3> DocEstadoV2::a_v3() && {
  auto informe = migracion::InformeMigracion::de_paso(2, cuerpos.size());
  v3::DocEstadoV3 doc{std::move(titulo), {}, std::move(atoms), std::move(cartas), std::move(transformaciones),
                      std::move(estilos)};
  doc.cuerpos.reserve(cuerpos.size());
  // Bodies keep their order; each is emptied into its new form.
  for (auto& cuerpo : cuerpos) doc.cuerpos.push_back(std::move(cuerpo).a_v3());
  return {std::move(doc), std::move(informe)};
}

}  // namespace dravo_proyecto::v2

/*
 * Turns version 1 documents into version 2: bodies gain sections, and styles keyed by paragraph
 * position become styles keyed by section. The bodies are converted first, because the zones are
 * then placed by the sections of the new bodies.
 */
#include "dravo_proyecto/v1.hpp"

namespace dravo_proyecto::v1 {
namespace {

using dravo_estilo::EstiloLienzo;

// The section of each paragraph of the first body with that id; none when no
// body has it.
std::vector<Uuid> paragraph_sections(const std::vector<v2::CuerpoV2>& cuerpos, const Uuid& cuerpo) {
  for (const auto& c : cuerpos) {
    if (c.id == cuerpo) return c.secciones.seccion_por_indice(c.atomos);
  }
  return {};
}

}  // namespace

v2::CuerpoV2 CuerpoV1::a_v2(crypto::RandomSource& random) && {
  v2::CuerpoV2 cuerpo{
      id,
      std::move(origen),
      {std::move(meta.nombre), std::move(meta.descripcion), std::move(meta.intencion), meta.derivado_de,
       meta.derivado_en, meta.creado, meta.modificado, dravo_seccion::Corte::Atomo},
      std::move(atomos),
      {},
  };
  // This has to follow the move of the atoms into cuerpo, since the sections are made from them.
  cuerpo.secciones.normalizar(cuerpo.atomos, dravo_seccion::Corte::Atomo, random);
  return cuerpo;
}

migracion::Migrado<v2::DocEstadoV2> DocEstadoV1::a_v2(crypto::RandomSource& random) && {
  auto informe = migracion::InformeMigracion::de_paso(1, cuerpos.size());
  v2::DocEstadoV2 doc{std::move(titulo),           {}, std::move(atoms), std::move(cartas),
                      std::move(transformaciones), {}};

  doc.cuerpos.reserve(cuerpos.size());
  for (auto& cuerpo : cuerpos) {
    doc.cuerpos.push_back(std::move(cuerpo).a_v2(random));
    const auto& nuevo = doc.cuerpos.back();
    // Counts runs and not distinct sections: atoms A, B, A give three, though both A share one
    // section.
    informe.secciones_contadas += nuevo.secciones.secciones(nuevo.atomos).size();
  }

  doc.estilos.reserve(estilos.size());
  for (auto& [cuerpo, viejo] : estilos) {
    // When no body has the id, the section list is empty and every zone comes back unplaced; the
    // style still keeps its base and spans.
    auto zonas = EstiloLienzo::migrar_zonas(viejo.zonas, paragraph_sections(doc.cuerpos, cuerpo));
    for (const auto zona : zonas.unplaced) informe.zonas_descartadas.emplace_back(cuerpo, zona);
    doc.estilos.emplace_back(
        cuerpo, EstiloLienzo{std::move(viejo.base), std::move(zonas.secciones), std::move(viejo.spans)});
  }
  return {std::move(doc), std::move(informe)};
}

}  // namespace dravo_proyecto::v1

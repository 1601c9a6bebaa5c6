#pragma once
// Form 2 of documents and version 2 of the project file: bodies with cut kind
// and sections but no role; section styles. Read only.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compact/compact.hpp"
#include "crypto/uuid.hpp"
#include "dravo_align/carta.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_cuerpo/cuerpo.hpp"
#include "dravo_estilo/estilo.hpp"
#include "dravo_proyecto/migracion.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "dravo_proyecto/v3.hpp"
#include "dravo_seccion/secciones.hpp"
#include "dravo_transform/transformacion.hpp"

namespace dravo_proyecto::v2 {

// The first eight fields of the current body header, `nombre` to `corte`.
struct MetaCuerpoV2 {
  std::string nombre;
  std::optional<std::string> descripcion;
  dravo_cuerpo::Intencion intencion;
  std::optional<Uuid> derivado_de;
  std::optional<std::uint64_t> derivado_en;
  std::uint64_t creado = 0;
  std::uint64_t modificado = 0;
  dravo_seccion::Corte corte = dravo_seccion::Corte::Atomo;
  friend bool operator==(const MetaCuerpoV2&, const MetaCuerpoV2&) = default;
  COMPACT_FIELDS(nombre, descripcion, intencion, derivado_de, derivado_en, creado, modificado, corte)
};

struct CuerpoV2 {
  Uuid id;
  std::string origen;
  MetaCuerpoV2 meta;
  std::vector<Uuid> atomos;
  dravo_seccion::Secciones secciones;

  // The current body, its role chosen from its intent as a new body's is.
  [[nodiscard]] dravo_cuerpo::Cuerpo a_v3() &&;

  friend bool operator==(const CuerpoV2&, const CuerpoV2&) = default;
  COMPACT_FIELDS(id, origen, meta, atomos, secciones)
};

struct DocEstadoV2 {
  std::string titulo;
  std::vector<CuerpoV2> cuerpos;
  std::vector<dravo_core::NarrativeAtom> atoms;
  std::vector<dravo_align::CartaHebras> cartas;
  std::vector<dravo_transform::Transformacion> transformaciones;
  std::vector<std::pair<Uuid, dravo_estilo::EstiloLienzo>> estilos;

  // Bodies gain their role.
  [[nodiscard]] migracion::Migrado<v3::DocEstadoV3> a_v3() &&;

  friend bool operator==(const DocEstadoV2&, const DocEstadoV2&) = default;
  COMPACT_FIELDS(titulo, cuerpos, atoms, cartas, transformaciones, estilos)
};

using ArchivoProyectoV2 = ArchivoDe<DocEstadoV2>;

}  // namespace dravo_proyecto::v2

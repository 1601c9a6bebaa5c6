#pragma once
// The upgrade chain: a document of an older form passes every step from its
// form up to the current one. Its report is the first step's, chained with
// each later step's in step order. No step fails or drops anything it is not
// counted for.

#include "dravo_proyecto/doc_estado.hpp"
#include "dravo_proyecto/migracion.hpp"
#include "dravo_proyecto/v1.hpp"
#include "dravo_proyecto/v2.hpp"
#include "dravo_proyecto/v3.hpp"
#include "dravo_proyecto/v4.hpp"
#include "dravo_proyecto/v5.hpp"
#include "dravo_proyecto/v6.hpp"
#include "dravo_proyecto/v7.hpp"

namespace dravo_proyecto::migracion {

Migrado<DocEstado> upgrade(v1::DocEstadoV1 doc);
Migrado<DocEstado> upgrade(v2::DocEstadoV2 doc);
Migrado<DocEstado> upgrade(v3::DocEstadoV3 doc);
Migrado<DocEstado> upgrade(v4::DocEstadoV4 doc);
Migrado<DocEstado> upgrade(v5::DocEstadoV5 doc);
Migrado<DocEstado> upgrade(v6::DocEstadoV6 doc);
Migrado<DocEstado> upgrade(v7::DocEstadoV7 doc);

}  // namespace dravo_proyecto::migracion

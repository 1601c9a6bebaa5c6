/*
 * Brings a document of any form from 1 to 7 to the current one, a single version at a time, and
 * joins the reports of the steps. Each upgrade overload enters chain, where the document's type
 * picks the step; the type that step returns picks the next, until DocEstado ends the recursion. A
 * version 6 document thus takes two steps, to 7 and then to 8.
 */
#include "dravo_proyecto/upgrade.hpp"

#include <type_traits>

namespace dravo_proyecto::migracion {
namespace {

// The two steps that need no operation of their own.
Migrado<v5::DocEstadoV5> step(v4::DocEstadoV4 doc) {
  // The count has to be read before the bodies are moved out below.
  auto informe = InformeMigracion::de_paso(4, doc.cuerpos.size());
  // The fields are matched by position; the empty last one is the list of loans.
  return {{std::move(doc.titulo),
           std::move(doc.cuerpos),
           std::move(doc.atoms),
           std::move(doc.urdimbre),
           std::move(doc.transformaciones),
           std::move(doc.estilos),
           {}},
          std::move(informe)};
}

Migrado<DocEstado> step(v7::DocEstadoV7 doc) {
  auto informe = InformeMigracion::de_paso(7, doc.cuerpos.size());
  // The empty last field is reglas_celda, which version 7 does not have.
  return {{std::move(doc.titulo),
           std::move(doc.cuerpos),
           std::move(doc.atoms),
           std::move(doc.urdimbre),
           std::move(doc.transformaciones),
           std::move(doc.estilos),
           std::move(doc.prestamos),
           std::move(doc.ejes),
           std::move(doc.secciones_del_haz),
           std::move(doc.recortes),
           {}},
          std::move(informe)};
}

Migrado<v2::DocEstadoV2> step(v1::DocEstadoV1 doc) {
  return std::move(doc).a_v2();
}
Migrado<v3::DocEstadoV3> step(v2::DocEstadoV2 doc) {
  return std::move(doc).a_v3();
}
Migrado<v4::DocEstadoV4> step(v3::DocEstadoV3 doc) {
  return std::move(doc).a_v4();
}
Migrado<v6::DocEstadoV6> step(v5::DocEstadoV5 doc) {
  return std::move(doc).a_v6();
}
Migrado<v7::DocEstadoV7> step(v6::DocEstadoV6 doc) {
  return std::move(doc).a_v7();
}

// The branch must be chosen at compile time: there is no step that takes a DocEstado, so an
// ordinary if would not compile.
template <class Doc>
Migrado<DocEstado> rest_of_chain(Doc doc, InformeMigracion so_far) {
  if constexpr (std::is_same_v<Doc, DocEstado>) {
    return {std::move(doc), std::move(so_far)};
  } else {
    auto next = step(std::move(doc));
    return rest_of_chain(std::move(next.doc), std::move(so_far).encadenar(std::move(next.informe)));
  }
}

// The first step's own report starts the chain, so later ones are always joined to a real one.
template <class Doc>
Migrado<DocEstado> chain(Doc doc) {
  auto first = step(std::move(doc));
  return rest_of_chain(std::move(first.doc), std::move(first.informe));
}

}  // namespace

Migrado<DocEstado> upgrade(v1::DocEstadoV1 doc) {
  return chain(std::move(doc));
}
Migrado<DocEstado> upgrade(v2::DocEstadoV2 doc) {
  return chain(std::move(doc));
}
Migrado<DocEstado> upgrade(v3::DocEstadoV3 doc) {
  return chain(std::move(doc));
}
Migrado<DocEstado> upgrade(v4::DocEstadoV4 doc) {
  return chain(std::move(doc));
}
Migrado<DocEstado> upgrade(v5::DocEstadoV5 doc) {
  return chain(std::move(doc));
}
Migrado<DocEstado> upgrade(v6::DocEstadoV6 doc) {
  return chain(std::move(doc));
}
Migrado<DocEstado> upgrade(v7::DocEstadoV7 doc) {
  return chain(std::move(doc));
}

}  // namespace dravo_proyecto::migracion

#pragma once
// What upgrading older documents changed, synthesised or dropped: the report
// of one step, of a document's whole chain, or of a whole file. In memory
// only; never stored.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "crypto/uuid.hpp"

namespace dravo_proyecto::migracion {

using crypto::Uuid;

struct InformeMigracion {
  // Zone styles of form 1 that found no paragraph: (body, zone index).
  std::vector<std::pair<Uuid, std::uint64_t>> zonas_descartadas;
  std::uint64_t documentos = 0;
  std::uint64_t lienzos = 0;  // bodies of those documents
  std::uint64_t secciones_contadas = 0;
  std::uint64_t cartas_descartadas = 0;  // lacking a canvas, or repeating a pair
  std::uint64_t ejes_sintetizados = 0;
  std::uint64_t conflictos_eje = 0;
  std::uint64_t cartas_sin_eje = 0;
  // The form before and the form after.
  std::optional<std::pair<std::uint32_t, std::uint32_t>> versiones;

  // The report of one step from form `desde` of one document of that many bodies.
  static InformeMigracion de_paso(std::uint32_t desde, std::size_t lienzos);

  // This report followed by the next step's, over the same documents.
  [[nodiscard]] InformeMigracion encadenar(InformeMigracion siguiente) &&;
  // Adds the report of other documents into this one.
  void absorber(InformeMigracion otro);
  // The one-line summary, or none for an empty report.
  std::optional<std::string> resumen() const;

  friend bool operator==(const InformeMigracion&, const InformeMigracion&) = default;
};

// A document brought one or more forms up, with the report of how.
template <class Doc>
struct Migrado {
  Doc doc;
  InformeMigracion informe;
};

}  // namespace dravo_proyecto::migracion

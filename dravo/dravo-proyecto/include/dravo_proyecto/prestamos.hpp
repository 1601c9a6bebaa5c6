#pragma once
// Resolving a document's loans: each loan opens its library's project file
// afresh (one level deep: the library's own loans are not followed), lends
// the catalogue and the axes of the documents it picks, and drops the library
// before the call returns. A loan that fails is reported and the others go on.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "crypto/uuid.hpp"
#include "dravo_biblioteca/catalogo.hpp"
#include "dravo_biblioteca/ejes.hpp"
#include "dravo_biblioteca/prestamo.hpp"
#include "dravo_core/narrative_atom.hpp"
#include "dravo_core/shared_text.hpp"
#include "dravo_proyecto/doc_estado.hpp"

namespace dravo_proyecto::prestamos {

struct ErrorPrestamo {
  // The library's file could not be opened; `error` is the open failure's text.
  struct NoSePudoAbrir {
    std::string nombre;
    std::string error;
    friend bool operator==(const NoSePudoAbrir&, const NoSePudoAbrir&) = default;
  };
  // The library has no working document of the loan's UUID.
  struct SinDocumento {
    std::string nombre;
    Uuid documento;
    friend bool operator==(const SinDocumento&, const SinDocumento&) = default;
  };

  std::variant<NoSePudoAbrir, SinDocumento> tipo;

  friend bool operator==(const ErrorPrestamo&, const ErrorPrestamo&) = default;
};

// "la biblioteca «n» no se pudo abrir: …", "la biblioteca «n» no tiene el
// documento <uuid>".
std::string to_string(const ErrorPrestamo& error);

using dravo_biblioteca::Catalogo;
using dravo_biblioteca::Prestamo;
using dravo_biblioteca::ejes::EjePrestado;

// The library's own catalogue, over the documents the loan picks.
std::expected<Catalogo, ErrorPrestamo> leer_biblioteca(const Prestamo& prestamo,
                                                       const std::filesystem::path& base);

// The document's catalogue merged with those of its loans, in loan order,
// beside the failures of the loans that could not be read.
std::pair<Catalogo, std::vector<ErrorPrestamo>> resolver(const DocEstado& doc,
                                                         const std::filesystem::path& base);

// The document's catalogue without any loan.
Catalogo catalogo_propio(const DocEstado& doc);

// The axes the library lends, document after document of those the loan picks.
std::expected<std::vector<EjePrestado>, ErrorPrestamo> leer_ejes_biblioteca(
    const Prestamo& prestamo, const std::filesystem::path& base);

// The axes of all the document's loans, beside the failures.
std::pair<std::vector<EjePrestado>, std::vector<ErrorPrestamo>> resolver_ejes(
    const DocEstado& doc, const std::filesystem::path& base);

// The atom's text, or none when the map has no such atom.
std::optional<dravo_core::SharedText> texto(
    const std::unordered_map<Uuid, dravo_core::NarrativeAtom, crypto::UuidHash>& atomos, const Uuid& atomo);

}  // namespace dravo_proyecto::prestamos

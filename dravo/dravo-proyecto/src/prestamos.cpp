/*
 * Reads the documents that a loan names out of another project file and turns them into a
 * catalogue or into lent axes. Both readers pick their documents through picked_documents, so they
 * fail in the same two ways. resolver and resolver_ejes run a reader over the loans of a document
 * in order and keep the failures beside the results, so a library that cannot be opened does not
 * stop the others.
 */
#include "dravo_proyecto/prestamos.hpp"

#include "dravo_proyecto/error.hpp"
#include "dravo_proyecto/proyecto.hpp"
#include "overloaded/overloaded.hpp"

namespace dravo_proyecto::prestamos {
namespace {

// The working documents the loan picks from its library, in ascending UUID
// order when it picks all; the library itself is dropped here.
std::expected<std::vector<DocEstado>, ErrorPrestamo> picked_documents(const Prestamo& prestamo,
                                                                      const std::filesystem::path& base) {
  // Nothing is cached: a document with two loans from one library opens that file twice, and
  // resolving catalogue and axes opens it once more for each.
  auto proyecto = Proyecto::abrir(prestamo.ruta_desde(base));
  if (!proyecto) {
    return std::unexpected(
        ErrorPrestamo{ErrorPrestamo::NoSePudoAbrir{prestamo.nombre, to_string(proyecto.error())}});
  }
  std::vector<DocEstado> docs;
  // Only a loan that names a document can fail with SinDocumento; without a name, a library with
  // no documents gives an empty list and no error.
  if (prestamo.documento) {
    const auto doc = proyecto->trabajo.find(*prestamo.documento);
    if (doc == proyecto->trabajo.end()) {
      return std::unexpected(
          ErrorPrestamo{ErrorPrestamo::SinDocumento{prestamo.nombre, *prestamo.documento}});
    }
    // Moving out of the map is fine because proyecto is local and ends with this call.
    docs.push_back(std::move(doc->second));
  } else {
    for (auto& [id, doc] : proyecto->trabajo) docs.push_back(std::move(doc));
  }
  return docs;
}

}  // namespace

// The visitor needs one lambda for each alternative of tipo; a new kind of error fails to compile
// here until it has its own text.
std::string to_string(const ErrorPrestamo& error) {
  return std::visit(overloaded::Overloaded{
                        [](const ErrorPrestamo::NoSePudoAbrir& e) {
                          return "la biblioteca «" + e.nombre + "» no se pudo abrir: " + e.error;
                        },
                        [](const ErrorPrestamo::SinDocumento& e) {
                          return "la biblioteca «" + e.nombre + "» no tiene el documento " +
                                 e.documento.to_string();
                        },
                    },
                    error.tipo);
}

std::expected<Catalogo, ErrorPrestamo> leer_biblioteca(const Prestamo& prestamo,
                                                       const std::filesystem::path& base) {
  const auto docs = picked_documents(prestamo, base);
  if (!docs) return std::unexpected(docs.error());

  std::vector<dravo_cuerpo::Cuerpo> cuerpos;
  dravo_biblioteca::MapaAtomos atomos;
  for (const DocEstado& doc : *docs) {
    // Bodies are appended without a look at their ids, unlike the atoms below, so a body id held
    // by two documents is passed on twice.
    cuerpos.insert(cuerpos.end(), doc.cuerpos.begin(), doc.cuerpos.end());
    // Of two documents holding one atom id, the later one's atom stays.
    for (const auto& atom : doc.atoms) atomos.insert_or_assign(atom.id, atom);
  }
  // The empty last argument means the library's own loans are not followed, so two projects that
  // borrow from each other cannot make this recurse.
  return Catalogo::con_prestados(cuerpos, atomos, {});
}

// Each loan ends in exactly one of the two lists, both in loan order: of three loans whose second
// fails, prestados holds the first and third and errores one entry.
std::pair<Catalogo, std::vector<ErrorPrestamo>> resolver(const DocEstado& doc,
                                                         const std::filesystem::path& base) {
  std::vector<dravo_biblioteca::Prestado> prestados;
  std::vector<ErrorPrestamo> errores;
  for (const Prestamo& prestamo : doc.prestamos) {
    auto catalogo = leer_biblioteca(prestamo, base);
    if (catalogo) {
      prestados.emplace_back(prestamo.nombre, std::move(*catalogo));
    } else {
      errores.push_back(std::move(catalogo.error()));
    }
  }
  return {Catalogo::con_prestados(doc.cuerpos, doc.atoms_map(), prestados), std::move(errores)};
}

// Built as in resolver but with no loans, so no library is opened and there are no errors to
// return.
Catalogo catalogo_propio(const DocEstado& doc) {
  return Catalogo::con_prestados(doc.cuerpos, doc.atoms_map(), {});
}

std::expected<std::vector<EjePrestado>, ErrorPrestamo> leer_ejes_biblioteca(
    const Prestamo& prestamo, const std::filesystem::path& base) {
  const auto docs = picked_documents(prestamo, base);
  if (!docs) return std::unexpected(docs.error());

  std::vector<EjePrestado> ejes;
  for (const DocEstado& doc : *docs) {
    // Each document lends its axes with its own bodies and atoms; axes of two documents are put
    // one after the other, not merged.
    auto lent = dravo_biblioteca::ejes::prestar_ejes(prestamo.nombre, doc.ejes, doc.cuerpos, doc.atoms_map());
    ejes.insert(ejes.end(), std::make_move_iterator(lent.begin()), std::make_move_iterator(lent.end()));
  }
  return ejes;
}

// Splits results and failures as resolver does, but the axes of all loans go into one flat list.
std::pair<std::vector<EjePrestado>, std::vector<ErrorPrestamo>> resolver_ejes(
    const DocEstado& doc, const std::filesystem::path& base) {
  std::vector<EjePrestado> ejes;
  std::vector<ErrorPrestamo> errores;
  for (const Prestamo& prestamo : doc.prestamos) {
    auto lent = leer_ejes_biblioteca(prestamo, base);
    if (lent) {
      ejes.insert(ejes.end(), std::make_move_iterator(lent->begin()), std::make_move_iterator(lent->end()));
    } else {
      errores.push_back(std::move(lent.error()));
    }
  }
  return {std::move(ejes), std::move(errores)};
}

// An unknown atom gives nullopt, which keeps it apart from an atom whose text is empty.
std::optional<dravo_core::SharedText> texto(
    const std::unordered_map<Uuid, dravo_core::NarrativeAtom, crypto::UuidHash>& atomos, const Uuid& atomo) {
  const auto found = atomos.find(atomo);
  if (found == atomos.end()) return std::nullopt;
  return found->second.text;
}

}  // namespace dravo_proyecto::prestamos

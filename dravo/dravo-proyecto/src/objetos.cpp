/*
 * Stores documents under the hash of their encoded bytes and reads commits, trees and documents
 * back by key. Documents are written in the current form, but reading tries the older forms as
 * well and upgrades what it finds. Saving the working set yields a tree of document keys; loading
 * goes from commit to tree to documents and replaces the working set at the end.
 */
#include "objetos.hpp"

#include <type_traits>
#include <vector>

#include "dravo_proyecto/upgrade.hpp"
#include "format/cable.hpp"

namespace dravo_proyecto {
namespace objetos {
namespace {

// Overload resolution prefers this plain function to the template below, so a document already in
// the current form skips the upgrade.
DocEstado to_current(DocEstado doc) {
  return doc;
}

template <class Doc>
DocEstado to_current(Doc doc) {
  return migracion::upgrade(std::move(doc)).doc;
}

// Tries one form. An exact fit fills `exact` and ends the search (true); the
// first form that only decodes a prefix fills `partial`.
template <class Doc>
bool try_form(std::span<const std::uint8_t> bytes, std::optional<DocEstado>& exact,
              std::optional<DocEstado>& partial) {
  compact::Reader r(bytes);
  Doc doc{};
  r.read(doc);
  // Bytes that do not fit this form are no error yet: false lets the next form try.
  if (!r.ok()) return false;
  if (r.position() == bytes.size()) {
    exact = to_current(std::move(doc));
    return true;
  }
  if (!partial) partial = to_current(std::move(doc));
  return false;
}

// The fold stops at the first exact fit, so the order of Forms is the order of preference. If 120
// bytes decode as one form up to byte 100 and as a later one up to 120, the later one is returned;
// without it, the partial result is.
template <class... Forms>
std::optional<DocEstado> first_fitting(std::span<const std::uint8_t> bytes) {
  std::optional<DocEstado> exact, partial;
  (try_form<Forms>(bytes, exact, partial) || ...);
  return exact ? std::move(exact) : std::move(partial);
}

}  // namespace

ProyectoError faltante(const crypto::Hash& key) {
  return ProyectoError{ProyectoError::ObjetoFaltante{key}};
}

ProyectoError indescifrable() {
  return ProyectoError{ProyectoError::Codificacion{"deserializar objeto"}};
}

// The span looks into the map's own storage, so it must not outlive the entry.
std::expected<std::span<const std::uint8_t>, ProyectoError> bytes_de(const Objetos& objetos,
                                                                     const crypto::Hash& key) {
  const auto it = objetos.find(key);
  if (it == objetos.end()) return std::unexpected(faltante(key));
  return std::span<const std::uint8_t>(it->second);
}

std::expected<compact::Bytes, ProyectoError> codificar(const DocEstado& doc) {
  auto bytes = compact::try_encode_compact(doc);
  if (!bytes) return std::unexpected(ProyectoError{ProyectoError::Codificacion{"serializar objeto"}});
  return std::move(*bytes);
}

std::optional<DocEstado> decode_any_form(std::span<const std::uint8_t> bytes) {
  // Newest first; a new form belongs at the front, or an older one could claim its bytes.
  return first_fitting<DocEstado, v7::DocEstadoV7, v6::DocEstadoV6, v5::DocEstadoV5, v4::DocEstadoV4,
                       v3::DocEstadoV3, v2::DocEstadoV2, v1::DocEstadoV1>(bytes);
}

}  // namespace objetos

// Proyecto::compactar recomputes keys with this same encoding and hash to spare the working
// documents, so the two must stay in step.
std::expected<crypto::Hash, ProyectoError> Proyecto::put_obj(const DocEstado& doc) {
  auto bytes = objetos::codificar(doc);
  if (!bytes) return std::unexpected(bytes.error());
  const auto key = format::cable::hash(*bytes);
  // Equal contents have equal keys; an object already stored is kept as it is.
  objetos.try_emplace(key, std::move(*bytes));
  return key;
}

std::expected<Commit, ProyectoError> Proyecto::commit(const crypto::Hash& hash) const {
  return objetos::leer<Commit>(objetos, hash);
}

std::expected<Arbol, ProyectoError> Proyecto::arbol_de(const Commit& c) const {
  return objetos::leer<Arbol>(objetos, c.arbol);
}

// An id that the tree lacks gives an empty optional, not an error. Errors are for a listed
// document whose object is absent or does not decode in any form.
std::expected<std::optional<DocEstado>, ProyectoError> Proyecto::doc_estado(const Arbol& arbol,
                                                                            const Uuid& id) const {
  const auto entry = arbol.docs.find(id);
  if (entry == arbol.docs.end()) return std::optional<DocEstado>{};
  const auto bytes = objetos::bytes_de(objetos, entry->second);
  if (!bytes) return std::unexpected(bytes.error());
  auto doc = objetos::decode_any_form(*bytes);
  if (!doc) return std::unexpected(objetos::indescifrable());
  return doc;
}

std::expected<Arbol, ProyectoError> Proyecto::snapshot_trabajo() {
  // Everything is encoded before anything is stored, so a document that
  // cannot be encoded leaves the objects as they were.
  Arbol arbol;
  std::vector<std::pair<crypto::Hash, compact::Bytes>> encoded;
  encoded.reserve(trabajo.size());
  for (const auto& [id, doc] : trabajo) {
    auto bytes = objetos::codificar(doc);
    if (!bytes) return std::unexpected(bytes.error());
    const auto key = format::cable::hash(*bytes);
    arbol.titulos.emplace_hint(arbol.titulos.end(), id, doc.titulo);
    arbol.docs.emplace_hint(arbol.docs.end(), id, key);
    encoded.emplace_back(key, std::move(*bytes));
  }
  // Two documents with the same contents share one object, as the second insertion does nothing.
  for (auto& [key, bytes] : encoded) objetos.try_emplace(key, std::move(bytes));
  return arbol;
}

std::expected<void, ProyectoError> Proyecto::cargar_trabajo_de(const crypto::Hash& hash) {
  const auto c = commit(hash);
  if (!c) return std::unexpected(c.error());
  const auto arbol = arbol_de(*c);
  if (!arbol) return std::unexpected(arbol.error());
  // Documents gather here first, so a missing or unreadable one returns its error with the working
  // set untouched.
  std::map<Uuid, DocEstado> loaded;
  for (const auto& [id, key] : arbol->docs) {
    auto doc = doc_estado(*arbol, id);
    if (!doc) return std::unexpected(doc.error());
    if (*doc) loaded.emplace_hint(loaded.end(), id, std::move(**doc));
  }
  trabajo = std::move(loaded);
  return {};
}

}  // namespace dravo_proyecto

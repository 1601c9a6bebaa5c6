#pragma once
// Test-only writers of what the store only reads: project files of versions 1
// to 7, commits and trees. Each writes a record through the field list the
// reader uses, so the fixtures cannot drift from the readers; hand-written
// bytes elsewhere pin those field lists down.

#include <map>
#include <string>
#include <vector>

#include "dravo_proyecto/upgrade.hpp"
#include "fixture.hpp"
#include "format/cable.hpp"

namespace old_forms {

using namespace dravo_proyecto;
using crypto::Uuid;

// A project file of `version` whose working documents are of form `Doc`.
template <class Doc>
compact::Bytes file(std::uint32_t version, std::map<Uuid, Doc> trabajo,
                    std::map<crypto::Hash, compact::Bytes> objetos = {}) {
  const ArchivoDe<Doc> archivo{Cabecera{MAGIA, version},
                               {"viejo",
                                std::move(objetos),
                                {{"principal", fixture::hash(0xC0)}},
                                Head{Head::Rama{"principal"}},
                                std::move(trabajo)}};
  return compact::encode_compact(archivo);
}

// Stores the record's bytes under their BLAKE3 hash and returns the key.
template <class T>
crypto::Hash store(Proyecto& proyecto, const T& record) {
  auto bytes = compact::encode_compact(record);
  const auto key = format::cable::hash(bytes);
  proyecto.objetos.insert_or_assign(key, std::move(bytes));
  return key;
}

// A commit of a tree naming these documents; `texto` tells commits of equal
// trees and parents apart.
inline crypto::Hash commit(Proyecto& proyecto, const Arbol& arbol, std::vector<crypto::Hash> padres,
                           std::string texto) {
  return store(proyecto, Commit{store(proyecto, arbol), std::move(padres), std::move(texto), 0, ""});
}

inline v1::CuerpoV1 body_v1(const Uuid& id, std::vector<Uuid> atomos) {
  return {id,
          "vormo",
          {"cuerpo", std::nullopt, dravo_cuerpo::Ninguna{}, std::nullopt, std::nullopt, 1, 2},
          std::move(atomos)};
}

inline dravo_cuerpo::Cuerpo body(const Uuid& id, dravo_cuerpo::Rol rol = dravo_cuerpo::Rol::Base,
                                 dravo_seccion::Corte corte = dravo_seccion::Corte::Atomo) {
  dravo_cuerpo::Cuerpo cuerpo;
  cuerpo.id = id;
  cuerpo.origen = "vormo";
  cuerpo.meta.nombre = "cuerpo";
  cuerpo.meta.rol = rol;
  cuerpo.meta.corte = corte;
  return cuerpo;
}

inline std::vector<dravo_cuerpo::Cuerpo> bodies(std::size_t n) {
  std::vector<dravo_cuerpo::Cuerpo> list;
  for (std::size_t i = 0; i < n; ++i) list.push_back(body(fixture::id(static_cast<std::uint8_t>(0xB0 + i))));
  return list;
}

inline dravo_align::CartaHebras chart(std::optional<Uuid> a, std::optional<Uuid> b, std::uint8_t tag) {
  dravo_align::CartaHebras carta{a, b, {}, std::nullopt};
  carta.agregar({fixture::id(tag), fixture::id(tag), fixture::id(tag), 1.0f, {}, true});
  return carta;
}

// An atom with this id whose content hash is that of `texto`.
inline dravo_core::NarrativeAtom atom(const Uuid& id, std::string texto) {
  crypto::SeededRandom random(7);
  dravo_core::NarrativeAtom a(std::move(texto), "vormo", random);
  a.id = id;
  return a;
}

// A document of these atoms, in this order.
inline DocEstado doc_of(std::string titulo, std::vector<dravo_core::NarrativeAtom> atoms) {
  auto doc = DocEstado::vacio(std::move(titulo));
  doc.atoms = std::move(atoms);
  return doc;
}

}  // namespace old_forms

// Stored objects, commits and trees, the working documents loaded from them,
// and branches and HEAD.
#include <gtest/gtest.h>

#include "dravo_proyecto/proyecto.hpp"
#include "fixture.hpp"
#include "old_forms.hpp"
#include "outside_tool/outside_tool.hpp"

namespace {

using namespace dravo_proyecto;
using fixture::hash;
using fixture::id;
using old_forms::atom;
using old_forms::doc_of;

// The expected error carries the key, so comparing it also checks which object was missing.
ProyectoError missing(const crypto::Hash& key) {
  return ProyectoError{ProyectoError::ObjetoFaltante{key}};
}

// The same error is expected whether a commit or a document fails to decode.
const ProyectoError UNREADABLE{ProyectoError::Codificacion{"deserializar objeto"}};

// Writes two lowercase digits per byte, high half first, so 0x5A becomes "5a".
std::string hex(const crypto::Hash& h) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const auto b : h.bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// The key depends on content alone: storing equal documents twice yields one key and one object.
TEST(Objetos, PutObjKeysTheStoredBytesByTheirBlake3) {
  auto p = Proyecto::nuevo("p");
  const auto doc = doc_of("uno", {atom(id(1), "hola")});
  const auto first = p.put_obj(doc);
  const auto again = p.put_obj(doc);
  ASSERT_TRUE(first && again);
  EXPECT_EQ(*first, *again);
  ASSERT_EQ(p.objetos.size(), 1u);
  EXPECT_EQ(p.objetos.at(*first), compact::encode_compact(doc));

  // Checks the key against a digest obtained through outside_tool, so a mistake in the project's
  // own hashing cannot confirm itself.
  EXPECT_EQ(outside_tool::b3sum(p.objetos.at(*first)), hex(*first));

  // Only the title differs, which shows that the title is part of the hashed bytes.
  const auto renamed = p.put_obj(doc_of("dos", {atom(id(1), "hola")}));
  ASSERT_TRUE(renamed);
  EXPECT_NE(*renamed, *first);
  EXPECT_EQ(p.objetos.size(), 2u);

  auto bad = doc;
  // The byte 0xFF cannot occur in UTF-8, so the path cannot be serialized as text. The refusal
  // must come before anything is stored, and the count stays at 2.
  bad.prestamos.push_back({"mala", std::string("ruta\xFF.dravo"), std::nullopt, {}});
  const auto refused = p.put_obj(bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (ProyectoError{ProyectoError::Codificacion{"serializar objeto"}}));
  EXPECT_EQ(p.objetos.size(), 2u);
}

TEST(Objetos, ReadersReportMissingAndUndecodableObjects) {
  auto p = Proyecto::nuevo("p");
  p.objetos[hash(0x0C)] = compact::Bytes(32, 0x07);  // one byte short of a commit
  p.objetos[hash(0x0D)] = {0xFF};
  const Commit no_tree{hash(0x71), {}, "", 0, ""};
  const Arbol tree{{{id(1), hash(0x72)}, {id(2), hash(0x0D)}}, {}};

  EXPECT_EQ(p.commit(hash(0x70)).error(), missing(hash(0x70)));
  EXPECT_EQ(p.commit(hash(0x0C)).error(), UNREADABLE);
  EXPECT_EQ(p.arbol_de(no_tree).error(), missing(hash(0x71)));
  // A document that the tree does not name is no error: the call succeeds with an empty optional.
  // A named document whose object is missing or unreadable does fail, as the next two checks show.
  const auto absent = p.doc_estado(tree, id(3));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(p.doc_estado(tree, id(1)).error(), missing(hash(0x72)));
  EXPECT_EQ(p.doc_estado(tree, id(2)).error(), UNREADABLE);
}

TEST(Objetos, DocEstadoBringsOlderFormsToTheCurrentOne) {
  auto p = Proyecto::nuevo("p");
  v5::DocEstadoV5 v5;
  v5.titulo = "cinco";
  v5.cuerpos = old_forms::bodies(2);
  v5.atoms = {atom(id(1), "a")};
  v5.transformaciones = {
      {id(9), id(0xB0), id(0xB1), {dravo_transform::TipoTransformacion::Tono{"seco"}}, "", 0, {}}};
  v7::DocEstadoV7 v7;
  v7.titulo = "siete";
  const auto current = doc_of("ocho", {atom(id(2), "b")});
  // The tree maps ids to keys and carries no form number, so doc_estado has to tell the three
  // forms apart from the stored bytes.
  const Arbol tree{
      {{id(5), old_forms::store(p, v5)}, {id(7), old_forms::store(p, v7)}, {id(8), *p.put_obj(current)}}, {}};

  const auto five = p.doc_estado(tree, id(5));
  ASSERT_TRUE(five && *five);
  // Loading must give the same document as calling the upgrade directly.
  EXPECT_EQ(**five, migracion::upgrade(v5).doc);
  ASSERT_EQ((*five)->ejes.size(), 2u);  // "prosa" and "tono"
  const auto seven = p.doc_estado(tree, id(7));
  ASSERT_TRUE(seven && *seven);
  // A form-7 document with nothing but a title equals a new empty document of that title.
  EXPECT_EQ(**seven, DocEstado::vacio("siete"));
  EXPECT_EQ(**p.doc_estado(tree, id(8)), current);
}

TEST(Objetos, AnOlderObjectIsNotTakenForANewerFormThatStopsEarly) {
  // A form-2 document of one empty body and one atom whose hash begins with
  // the byte 31: read as form 5, the body's role shifts everything by a byte,
  // the atom's id and hash pass for a section label, and the record ends
  // inside the atom, an early stop that still decodes.
  v2::DocEstadoV2 doc;
  doc.titulo = "dos";
  doc.cuerpos = {v2::CuerpoV2{}};
  auto a = atom(id(1), "");
  a.hash.bytes.fill('a');
  // Read as a length, 31 takes in exactly the 31 letters that fill the rest of the 32-byte hash.
  a.hash.bytes[0] = 31;
  a.origin.clear();
  doc.atoms = {a};
  auto p = Proyecto::nuevo("p");
  const auto key = old_forms::store(p, doc);
  // Proves the premise: the bytes do decode as form 5, and that reading loses the atom. Without
  // this, the checks below could pass without meeting the ambiguity.
  ASSERT_TRUE(compact::decode_compact<v5::DocEstadoV5>(p.objetos.at(key)));
  EXPECT_TRUE(compact::decode_compact<v5::DocEstadoV5>(p.objetos.at(key))->atoms.empty());

  const auto loaded = p.doc_estado(Arbol{{{id(9), key}}, {}}, id(9));
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, migracion::upgrade(doc).doc);
  EXPECT_EQ((*loaded)->atoms, std::vector{a});
}

TEST(Objetos, SnapshotAndLoadRoundTheWorkingDocuments) {
  auto p = Proyecto::nuevo("p");
  const auto empty = p.snapshot_trabajo();
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, Arbol{});
  // The snapshot returns the tree but does not store it. Only documents are put in the store, and
  // here there are none.
  EXPECT_TRUE(p.objetos.empty());

  const auto uno = doc_of("uno", {atom(id(1), "a")});
  p.set_documento(id(0xD2), uno);
  p.set_documento(id(0xD1), uno);  // same content: one object
  const auto tree = p.snapshot_trabajo();
  ASSERT_TRUE(tree);
  EXPECT_EQ(p.objetos.size(), 1u);
  // Storing the same content again only fetches its key.
  const auto key = *p.put_obj(uno);
  EXPECT_EQ(*tree, (Arbol{{{id(0xD1), key}, {id(0xD2), key}}, {{id(0xD1), "uno"}, {id(0xD2), "uno"}}}));

  // Titles come from the documents, not from the tree.
  auto renamed = *tree;
  // The tree's title now disagrees with the document's own, and the loaded document must still be
  // "uno".
  renamed.titulos[id(0xD1)] = "otro";
  const auto c = old_forms::commit(p, renamed, {}, "c");
  // Absent from the commit's tree, so loading has to remove it: the working set is replaced, not
  // merged.
  p.set_documento(id(0xD3), DocEstado::vacio("suelto"));
  ASSERT_TRUE(p.cargar_trabajo_de(c));
  EXPECT_EQ(p.trabajo, (std::map<Uuid, DocEstado>{{id(0xD1), uno}, {id(0xD2), uno}}));

  // A tree naming a missing object changes nothing.
  const auto broken = old_forms::commit(p, Arbol{{{id(0xD1), key}, {id(0xD4), hash(0x99)}}, {}}, {}, "b");
  p.set_documento(id(0xD3), DocEstado::vacio("suelto"));
  // Copies the whole project, so the comparison also covers HEAD, branches and stored objects.
  const auto before = p;
  EXPECT_EQ(p.checkout(broken).error(), missing(hash(0x99)));
  EXPECT_EQ(p, before);
}

TEST(Ramas, HeadMovesAlongItsBranchOrDetached) {
  auto p = Proyecto::nuevo("p");
  EXPECT_EQ(p.head_commit(), std::nullopt);
  // No commit with this key is stored: avanzar_head accepts the key as given and creates the entry
  // for "principal".
  p.avanzar_head(hash(1));
  EXPECT_EQ(p.head_commit(), hash(1));
  EXPECT_EQ(p.lista_ramas(), (std::vector<std::pair<std::string, crypto::Hash>>{{"principal", hash(1)}}));

  const auto tree = *p.snapshot_trabajo();
  const auto c = old_forms::commit(p, tree, {}, "c");
  ASSERT_TRUE(p.checkout(c));
  EXPECT_EQ(p.head, (Head{Head::Desprendido{c}}));
  // HEAD is detached after the checkout, so it moves alone and "principal" stays at hash(1).
  p.avanzar_head(hash(2));
  EXPECT_EQ(p.head_commit(), hash(2));
  EXPECT_EQ(p.ramas.at("principal"), hash(1));

  p.ramas["otra"] = c;
  // An unsaved document makes it visible if a failed switch touches the working set.
  p.set_documento(id(1), DocEstado::vacio("sin guardar"));
  const auto before = p;
  EXPECT_EQ(p.cambiar_rama("nadie").error(), (ProyectoError{ProyectoError::RamaInexistente{"nadie"}}));
  EXPECT_EQ(p, before);
  EXPECT_EQ(p.cambiar_rama("principal").error(), missing(hash(1)));  // its commit is not stored
  EXPECT_EQ(p, before);
  // The commit of "otra" has an empty tree, so this successful switch discards the unsaved
  // document.
  ASSERT_TRUE(p.cambiar_rama("otra"));
  EXPECT_EQ(p.head, (Head{Head::Rama{"otra"}}));
  EXPECT_TRUE(p.trabajo.empty());

  EXPECT_FALSE(p.borrar_rama("otra"));  // HEAD is on it
  EXPECT_TRUE(p.ramas.contains("otra"));
  EXPECT_TRUE(p.borrar_rama("principal"));
  // The branch is already gone, and deleting an unknown name returns false.
  EXPECT_FALSE(p.borrar_rama("principal"));
  EXPECT_EQ(p.lista_ramas(), (std::vector<std::pair<std::string, crypto::Hash>>{{"otra", c}}));
}

}  // namespace

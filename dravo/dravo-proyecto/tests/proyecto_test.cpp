/*
 * Exercises a project as a plain value: documents go in, get replaced and leave by id, and come
 * back listed by title; then single documents are turned into maps or have some members swapped.
 * Ids whose order or repetition matters are written out with `id`, the others are drawn from
 * seeded sources. Equality of whole documents carries most of the document checks.
 */
#include "dravo_proyecto/proyecto.hpp"

#include <gtest/gtest.h>

#include "fixture.hpp"

namespace {

using namespace dravo_proyecto;
using fixture::id;

TEST(Proyecto, NuevoIsEmptyOnThePrincipalBranch) {
  const auto p = Proyecto::nuevo("x");
  EXPECT_EQ(p.nombre, "x");
  EXPECT_EQ(p.head, (Head{Head::Rama{"principal"}}));
  EXPECT_TRUE(p.objetos.empty());
  EXPECT_TRUE(p.ramas.empty());
  EXPECT_TRUE(p.trabajo.empty());
}

TEST(Proyecto, WorkingDocumentsAreAddedReplacedAndRemoved) {
  crypto::SeededRandom random(1);
  auto p = Proyecto::nuevo("x");
  const auto first = p.nuevo_documento("b", random);
  const auto second = p.nuevo_documento("a", random);
  EXPECT_NE(first, second);
  // The high half of byte 6 holds a UUID's version, here 4, the random kind.
  EXPECT_EQ(second.bytes[6] >> 4, 4);
  ASSERT_NE(p.documento(first), nullptr);
  EXPECT_EQ(*p.documento(first), DocEstado::vacio("b"));

  p.set_documento(id(0x01), DocEstado::vacio("a"));  // a new id adds
  EXPECT_EQ(p.trabajo.size(), 3u);
  auto replacement = DocEstado::vacio("c");
  replacement.atoms.emplace_back("texto", "vormo", random);
  p.set_documento(first, replacement);  // a present one replaces
  EXPECT_EQ(p.trabajo.size(), 3u);
  EXPECT_EQ(*p.documento(first), replacement);

  p.eliminar_documento(id(0x77));  // absent: nothing
  p.eliminar_documento(first);
  EXPECT_EQ(p.documento(first), nullptr);
  EXPECT_EQ(p.trabajo.size(), 2u);
}

TEST(Proyecto, DocumentosSortsByTitleBytesKeepingUuidOrderForTies) {
  auto p = Proyecto::nuevo("x");
  p.set_documento(id(0x30), DocEstado::vacio("a"));
  p.set_documento(id(0x10), DocEstado::vacio("b"));
  p.set_documento(id(0x20), DocEstado::vacio("a"));
  p.set_documento(id(0x40), DocEstado::vacio("\xC3\xA1"));  // "á" sorts after every ASCII title
  p.set_documento(id(0x50), DocEstado::vacio("B"));
  // Bytes decide: "B" is 0x42, "a" 0x61, "b" 0x62, and "á" starts with 0xC3. The two "a" titles
  // fall back on their ids, so 0x20 precedes 0x30 although it was set later.
  const std::vector<std::pair<Uuid, std::string>> expected = {
      {id(0x50), "B"}, {id(0x20), "a"}, {id(0x30), "a"}, {id(0x10), "b"}, {id(0x40), "\xC3\xA1"}};
  EXPECT_EQ(p.documentos(), expected);
}

TEST(DocEstado, MapsLetTheLaterEntryWin) {
  crypto::SeededRandom random(2);
  auto doc = DocEstado::vacio("t");
  dravo_core::NarrativeAtom first("uno", "vormo", random), later("dos", "vormo", random);
  // Sharing the id makes both atoms compete for one key.
  later.id = first.id;
  doc.atoms = {first, later};
  const auto atoms = doc.atoms_map();
  ASSERT_EQ(atoms.size(), 1u);
  EXPECT_EQ(atoms.at(first.id).text.view(), "dos");

  dravo_estilo::EstiloLienzo plain, sized;
  sized.base.size_px = 20.0f;
  // The repeated id has another entry between its two, so the later one must win without being
  // adjacent.
  doc.estilos = {{id(1), sized}, {id(2), plain}, {id(1), plain}};
  const auto estilos = doc.estilos_map();
  EXPECT_EQ(estilos.size(), 2u);
  EXPECT_EQ(estilos.at(id(1)), plain);
}

TEST(DocEstado, ConEjesAndConReglasCeldaReplaceOnlyTheirMembers) {
  crypto::SeededRandom random(3);
  const auto full = fixture::full_document(random);
  // Works on a copy, so `full` stays intact for the comparison below.
  auto changed = DocEstado(full).con_ejes({}, {}, {});
  EXPECT_TRUE(changed.ejes.empty());
  EXPECT_TRUE(changed.secciones_del_haz.mapa.empty());
  EXPECT_TRUE(changed.recortes.empty());
  // With the three members put back, the whole document must equal `full`; a change to any other
  // compared member would show here.
  changed = std::move(changed).con_ejes(full.ejes, full.secciones_del_haz, full.recortes);
  EXPECT_EQ(changed, full);
  EXPECT_TRUE(DocEstado(full).con_reglas_celda({}).reglas_celda.empty());
  EXPECT_EQ(DocEstado(full).con_reglas_celda({}).con_reglas_celda(full.reglas_celda), full);
}

}  // namespace

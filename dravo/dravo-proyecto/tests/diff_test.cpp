// Diffs between commits, common ancestors, and merges of one document's atoms.
#include <gtest/gtest.h>

#include "dravo_proyecto/proyecto.hpp"
#include "fixture.hpp"
#include "old_forms.hpp"

namespace {

using namespace dravo_proyecto;
using fixture::hash;
using fixture::id;
using old_forms::atom;
using old_forms::doc_of;
using A = TipoCambioAtom;
using D = TipoDocDiff;

// Two commits cover a restyled, a changed, a removed, an added and an untouched document. Only the
// changed, removed and added ones may appear in the diff.
TEST(Diff, DocumentsAndAtomsInUuidOrder) {
  auto p = Proyecto::nuevo("p");
  auto styled = doc_of("igual", {atom(id(1), "x")});
  const auto same_atoms = *p.put_obj(styled);
  // Changing only the styles gives a different object with the same atoms, and the diff must leave
  // such a document out.
  styled.estilos = {{id(0xB0), dravo_estilo::EstiloLienzo{}}};
  const auto restyled = *p.put_obj(styled);
  const auto older =
      *p.put_obj(doc_of("texto", {atom(id(3), "se va"), atom(id(2), "antes"), atom(id(4), "queda")}));
  // The atoms stand in another order than in `older`. Atom 4 only moves, so it is not reported; 1
  // is new, 2 has new text and 3 is gone.
  const auto newer =
      *p.put_obj(doc_of("texto", {atom(id(4), "queda"), atom(id(2), "después"), atom(id(1), "nuevo")}));
  const auto gone = *p.put_obj(doc_of("borrado", {atom(id(5), "fin")}));
  const auto added = *p.put_obj(doc_of("vacío", {}));
  const auto kept = *p.put_obj(doc_of("quieto", {atom(id(6), "q")}));

  // Only 0xD2 has a title in this tree and only 0xD4 in the next, so the diff has to look in both
  // trees to name its entries.
  const auto c1 =
      old_forms::commit(p,
                        Arbol{{{id(0xD1), same_atoms}, {id(0xD2), older}, {id(0xD3), gone}, {id(0xD5), kept}},
                              {{id(0xD2), "viejo"}}},
                        {}, "c1");
  const auto c2 =
      old_forms::commit(p,
                        Arbol{{{id(0xD1), restyled}, {id(0xD2), newer}, {id(0xD4), added}, {id(0xD5), kept}},
                              {{id(0xD4), "v"}}},
                        {c1}, "c2");

  const auto changes = p.diff(c1, c2);
  ASSERT_TRUE(changes);
  // Document 0xD2 takes "viejo" from the older tree because the newer one has no title for it.
  // 0xD1 and 0xD5 are absent since their atoms did not change.
  const std::vector<DocDiff> expected = {
      {"viejo",
       {{"nuevo", id(1), A::Agregado}, {"después", id(2), A::Modificado}, {"se va", id(3), A::Eliminado}},
       id(0xD2),
       D::Modificado},
      {"", {{"fin", id(5), A::Eliminado}}, id(0xD3), D::Eliminado},  // no title in either tree
      {"v", {}, id(0xD4), D::Agregado},
  };
  EXPECT_EQ(*changes, expected);

  // With no starting commit, every document of c1 counts as added, the one with unchanged atoms
  // included.
  const auto from_nothing = p.diff(std::nullopt, c1);
  ASSERT_TRUE(from_nothing);
  ASSERT_EQ(from_nothing->size(), 4u);
  // The atoms of an added document keep the document's own order, here 3, 2, 4, unlike those of a
  // modified one, which are listed by id.
  EXPECT_EQ(
      (*from_nothing)[1],
      (DocDiff{"viejo",
               {{"se va", id(3), A::Agregado}, {"antes", id(2), A::Agregado}, {"queda", id(4), A::Agregado}},
               id(0xD2),
               D::Agregado}));
  EXPECT_TRUE(p.diff(c2, c2)->empty());
}

TEST(Diff, FailuresEndTheWholeDiff) {
  auto p = Proyecto::nuevo("p");
  v1::DocEstadoV1 old_form;
  old_form.titulo = "uno";
  // The tree names an object that was never stored, so the commit reads well and the failure comes
  // only when its document is fetched.
  const auto c1 = old_forms::commit(p, Arbol{{{id(1), hash(0x50)}}, {}}, {}, "missing");
  // This object is present but holds the earlier document form. The diff does not convert it, so
  // the error is one of decoding and not of a missing object.
  const auto c2 = old_forms::commit(p, Arbol{{{id(1), old_forms::store(p, old_form)}}, {}}, {}, "old form");
  // The error carries the hash that could not be found: the commit's own here, the document's in
  // the next check.
  EXPECT_EQ(p.diff(std::nullopt, hash(0x51)).error(),
            (ProyectoError{ProyectoError::ObjetoFaltante{hash(0x51)}}));
  EXPECT_EQ(p.diff(std::nullopt, c1).error(), (ProyectoError{ProyectoError::ObjetoFaltante{hash(0x50)}}));
  EXPECT_EQ(p.diff(std::nullopt, c2).error(),
            (ProyectoError{ProyectoError::Codificacion{"deserializar objeto"}}));
}

// The history is r, then a, then b in a line; `side` has the parents r and an unstored 0x99; m
// merges side and b.
TEST(MergeBase, FirstCommonAncestorBreadthFirst) {
  auto p = Proyecto::nuevo("p");
  const Arbol empty;
  const auto r = old_forms::commit(p, empty, {}, "r");
  const auto a = old_forms::commit(p, empty, {r}, "a");
  const auto b = old_forms::commit(p, empty, {a}, "b");
  const auto side = old_forms::commit(p, empty, {r, hash(0x99)}, "side");
  const auto m = old_forms::commit(p, empty, {side, b}, "m");

  // A commit counts as its own ancestor, and a hash with no stored object is still listed, though
  // nothing can be followed from it.
  EXPECT_EQ(p.ancestros(hash(0x42)), (std::set{hash(0x42)}));
  EXPECT_EQ(p.ancestros(side), (std::set{side, r, hash(0x99)}));
  EXPECT_EQ(p.merge_base(p.ancestros(a), a), a);
  EXPECT_EQ(p.merge_base(p.ancestros(a), b), a);
  // From m the search visits side and b before r. Going depth first through side would meet r
  // sooner and give an older base than needed.
  EXPECT_EQ(p.merge_base(p.ancestros(b), m), b);  // b is reached before r
  EXPECT_EQ(p.merge_base(p.ancestros(side), b), r);
  // The two histories share nothing, which is an empty result and not an error.
  EXPECT_EQ(p.merge_base(p.ancestros(hash(0x42)), m), std::nullopt);
}

TEST(MergeDocAtomos, TheCaseTable) {
  struct Case {
    const char* name;
    // An empty optional means that no base exists, which differs from a base with no atoms.
    std::optional<std::vector<dravo_core::NarrativeAtom>> base;
    std::vector<dravo_core::NarrativeAtom> ours, theirs, merged;
    bool conflicto;
  };
  const auto x = atom(id(1), "x"), x_ours = atom(id(1), "nuestro"), x_theirs = atom(id(1), "suyo");
  const auto y = atom(id(2), "y"), z = atom(id(3), "z");
  // The merge starts from our list and its order. Their text replaces ours only where ours still
  // equals the base. An atom changed on both sides keeps our text and raises the conflict flag,
  // and so does an atom found only in theirs and not in the base. An atom we removed stays removed
  // without a conflict if theirs left it as in the base.
  const Case cases[] = {
      {"equal sides", std::nullopt, {x, y}, {x, y}, {x, y}, false},
      {"both changed", {{x}}, {x_ours}, {x_theirs}, {x_ours}, true},
      {"changed without a base", std::nullopt, {x_ours}, {x_theirs}, {x_ours}, true},
      {"only ours changed", {{x}}, {x_ours}, {x}, {x_ours}, false},
      {"only theirs changed", {{x, y}}, {y, x}, {x_theirs}, {y, x_theirs}, false},
      {"an atom only theirs", {{x}}, {x}, {x, z}, {x}, true},
      {"theirs lacks ours", {{x, y}}, {x, y}, {x}, {x, y}, false},
      {"we removed it", {{x, y}}, {x}, {x, y}, {x}, false},
  };
  for (const auto& c : cases) {
    auto p = Proyecto::nuevo("p");
    auto ours = doc_of("nuestro", c.ours);
    ours.estilos = {{id(0xB0), dravo_estilo::EstiloLienzo{}}};  // other members come from ours
    const auto our_key = *p.put_obj(ours);
    const auto their_key = *p.put_obj(doc_of("suyo", c.theirs));
    const auto base_key = c.base ? std::optional(*p.put_obj(doc_of("base", *c.base))) : std::nullopt;
    const auto result = p.merge_doc_atomos(base_key, our_key, their_key);
    ASSERT_TRUE(result) << c.name;
    EXPECT_EQ(result->conflicto, c.conflicto) << c.name;
    // Title and styles are taken from our document, so the expected value is a copy of it with
    // only the atoms exchanged.
    auto expected = ours;
    expected.atoms = c.merged;
    EXPECT_EQ(compact::decode_compact<DocEstado>(p.objetos.at(result->objeto)), expected) << c.name;
    // A merge that changes nothing must lead back to our own object, so the caller can see by the
    // key that nothing is new.
    if (c.ours == c.merged) {
      EXPECT_EQ(result->objeto, our_key) << c.name;
    }
  }
}

TEST(MergeDocAtomos, AFailedReadStoresNothing) {
  auto p = Proyecto::nuevo("p");
  const auto ours = *p.put_obj(doc_of("nuestro", {atom(id(1), "a")}));
  const auto theirs = *p.put_obj(doc_of("suyo", {atom(id(1), "b")}));
  // This is a copy of the whole store, taken before the failing merges and compared after them.
  const auto objects = p.objetos;
  EXPECT_EQ(p.merge_doc_atomos(hash(0x60), ours, theirs).error(),
            (ProyectoError{ProyectoError::ObjetoFaltante{hash(0x60)}}));
  // Without a base the first read that can fail is that of our own document.
  EXPECT_EQ(p.merge_doc_atomos(std::nullopt, hash(0x61), theirs).error(),
            (ProyectoError{ProyectoError::ObjetoFaltante{hash(0x61)}}));
  EXPECT_EQ(p.objetos, objects);
}

}  // namespace

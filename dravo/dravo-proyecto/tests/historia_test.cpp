// History and compaction over hand-built commit graphs.
#include <gtest/gtest.h>

#include "dravo_proyecto/proyecto.hpp"
#include "fixture.hpp"
#include "old_forms.hpp"
#include "outside_tool/sanitizer.hpp"

namespace {

using namespace dravo_proyecto;
using fixture::hash;
using fixture::id;
using old_forms::atom;
using old_forms::doc_of;

// Drops the commits and keeps the keys in order, so a test can compare the walk order alone.
std::vector<crypto::Hash> keys_of(const std::vector<std::pair<crypto::Hash, Commit>>& history) {
  std::vector<crypto::Hash> keys;
  for (const auto& [key, c] : history) keys.push_back(key);
  return keys;
}

// A chain comes out oldest first, whatever commit the walk starts from. In the second graph r is a
// parent of both pp and q, and q is also a branch tip, yet each appears once.
TEST(Historia, ParentsComeFirstInRootAndParentOrder) {
  auto p = Proyecto::nuevo("p");
  const Arbol empty;
  const auto c1 = old_forms::commit(p, empty, {}, "c1");
  const auto c2 = old_forms::commit(p, empty, {c1}, "c2");
  const auto c3 = old_forms::commit(p, empty, {c2}, "c3");
  p.avanzar_head(c3);
  EXPECT_EQ(keys_of(p.historia()), (std::vector{c1, c2, c3}));
  EXPECT_EQ(p.historia().back().second.texto_1, "c3");

  auto m_project = Proyecto::nuevo("m");
  const auto r = old_forms::commit(m_project, empty, {}, "r");
  const auto pp = old_forms::commit(m_project, empty, {r}, "p");
  const auto q = old_forms::commit(m_project, empty, {r}, "q");
  const auto m = old_forms::commit(m_project, empty, {pp, q}, "m");
  m_project.ramas = {{"a", m}, {"b", q}, {"perdida", hash(0x99)}};  // one branch's commit is not stored
  m_project.head = Head{Head::Desprendido{pp}};
  // m lists pp before q, so pp precedes q, and m waits for both. The unstored commit of "perdida"
  // is left out of the result instead of making the call fail.
  EXPECT_EQ(keys_of(m_project.historia()), (std::vector{r, pp, q, m}));
}

// Heavy on memory: run alone.
TEST(HistoriaTiming, AMillionCommitsInOneChain) {
  auto p = Proyecto::nuevo("p");
  const auto tree = old_forms::store(p, Arbol{});
  // Under a sanitizer still far deeper than a recursive walk's stack could go,
  // at a fifth of the sanitized run's time.
  constexpr std::size_t N = outside_tool::UNDER_SANITIZER ? 200'000 : 1'000'000;
  crypto::Hash first, last;
  // Keys of our own choosing: hashing a million commits is not what is tried here.
  for (std::size_t i = 0; i < N; ++i) {
    crypto::Hash key;
    // Writes i into the first eight bytes, highest byte first, so keys sort in chain order: i =
    // 258 gives 1 in byte 6 and 2 in byte 7.
    for (std::size_t b = 0; b < 8; ++b) key.bytes[b] = static_cast<std::uint8_t>(i >> (8 * (7 - b)));
    key.bytes[31] = 1;
    Commit c{tree, {}, "", i, ""};
    // Commit 0 has no parent, which ends the walk.
    if (i > 0) c.padres.push_back(last);
    p.objetos.emplace_hint(p.objetos.end(), key, compact::encode_compact(c));
    if (i == 0) first = key;
    last = key;
  }
  p.avanzar_head(last);
  const auto history = p.historia();
  // Must stop the test on a mismatch, since front, back and the index below need a filled vector.
  ASSERT_EQ(history.size(), N);
  EXPECT_EQ(history.front().first, first);
  EXPECT_EQ(history.back().first, last);
  // numero holds i, so with N = 1,000,000 the entry at 500,000 must carry 500,000. This catches a
  // disorder that correct ends would hide.
  EXPECT_EQ(history[N / 2].second.numero, N / 2);
}

// Twelve objects go in and eight stay: the seven keys checked in the loop and the tree of c3.
TEST(Compactar, KeepsWhatReachableCommitsAndTheWorkingDocumentsUse) {
  auto p = Proyecto::nuevo("p");
  const auto old_doc = *p.put_obj(doc_of("viejo", {atom(id(1), "a")}));
  const auto new_doc = *p.put_obj(doc_of("nuevo", {atom(id(1), "b")}));
  const auto loose = *p.put_obj(doc_of("suelto", {}));
  const auto lost_doc = *p.put_obj(doc_of("de un árbol perdido", {}));
  const auto old_tree = old_forms::store(p, Arbol{{{id(0xD1), old_doc}}, {}});
  const auto c1 = old_forms::store(p, Commit{old_tree, {}, "c1", 0, ""});
  // c2's tree is missing: its parent is still walked.
  const auto c2 = old_forms::store(p, Commit{hash(0x77), {c1}, "c2", 0, ""});
  const auto c3 = old_forms::commit(p, Arbol{{{id(0xD1), new_doc}}, {}}, {c2}, "c3");
  // The returned key is dropped and no branch or parent names it, so nothing leads to this commit.
  old_forms::commit(p, Arbol{{{id(0xD1), lost_doc}}, {}}, {}, "unreachable");
  p.avanzar_head(c3);
  // A branch whose commit is not stored must neither stop the compaction nor be removed by it.
  p.ramas["perdida"] = hash(0x98);
  const auto working = doc_of("trabajo", {atom(id(2), "c")});
  p.set_documento(id(0xD2), working);
  // No tree names this object. It survives only because its key matches the content of a document
  // in trabajo.
  const auto working_key = *p.put_obj(working);

  const auto before = p.objetos.size();
  EXPECT_EQ(p.compactar(), 4u);  // loose, lost_doc, its tree and its commit
  EXPECT_EQ(p.objetos.size(), before - 4);
  for (const auto& key : {old_doc, new_doc, old_tree, c1, c2, c3, working_key})
    EXPECT_TRUE(p.objetos.contains(key));
  EXPECT_FALSE(p.objetos.contains(loose));
  EXPECT_FALSE(p.objetos.contains(lost_doc));
  EXPECT_EQ(p.compactar(), 0u);
  EXPECT_EQ(p.trabajo.size(), 1u);
  EXPECT_EQ(p.ramas.size(), 2u);
}

// With no commits, neither stored object is reachable and the edited working document matches
// neither, yet compactar removes nothing.
TEST(Compactar, ADraftedProjectKeepsEveryObject) {
  auto p = Proyecto::nuevo("borrador");
  // This local id hides fixture::id, hence the qualified call further down.
  const auto id = p.nuevo_documento("borrador");
  ASSERT_TRUE(p.snapshot_trabajo());
  p.set_documento(id, doc_of("borrador", {atom(fixture::id(1), "editado")}));
  ASSERT_TRUE(p.put_obj(doc_of("otro", {})));
  const auto objects = p.objetos;
  EXPECT_EQ(objects.size(), 2u);
  EXPECT_TRUE(p.historia().empty());
  EXPECT_EQ(p.compactar(), 0u);
  EXPECT_EQ(p.objetos, objects);
}

}  // namespace

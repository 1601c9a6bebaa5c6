/*
 * Runs a whole board through its public calls: history, edits, opening from a map, hit tests,
 * merging, deltas and bytes. Tests often check the clock and the counter as well as the elements,
 * because a stale stamp would make a later write lose and a reused counter could overwrite a live
 * element. Undone and deleted elements are expected to stay in the map as tombstones, so
 * `entries().size()` and `len()` differ on purpose.
 */
#include "tolmena_core/tolmena.hpp"

#include <gtest/gtest.h>

namespace {

using compact::Bytes;
using namespace tolmena_core;

Elemento rect(float x, float y, float w = 10, float h = 10) {
  return Rectangulo{{x, y}, {w, h}, std::nullopt, 2.5f, std::nullopt};
}

// Reports a missing element as a failure and returns a static empty one, so the caller's
// comparison still has a valid reference. Compare the result before editing the board again.
const Elemento& live(const Tolmena& t, ElementoId id) {
  const Elemento* e = t.doc().get(id);
  EXPECT_NE(e, nullptr);
  static const Elemento none;
  return e ? *e : none;
}

TEST(TolmenaHistory, KeepsTheLatest256Changes) {
  Tolmena t(1);
  for (int i = 0; i < 300; ++i) t.agregar(rect(static_cast<float>(i), 0));
  EXPECT_EQ(t.pila_deshacer().size(), 256u);
  int undone = 0;
  while (t.deshacer()) ++undone;
  EXPECT_EQ(undone, 256);
  // 300 additions less 256 undone: the first 44 changes had fallen off the list, so ids 1 to 44
  // stay live and 45 is the last one undone.
  EXPECT_EQ(t.doc().len(), 44u);
  EXPECT_EQ(t.doc().entries().size(), 300u);  // the undone ones stay as tombstones
  EXPECT_NE(t.doc().get({1, 44}), nullptr);
  EXPECT_EQ(t.doc().get({1, 45}), nullptr);
  EXPECT_EQ(t.pila_rehacer().size(), 256u);
  EXPECT_TRUE(t.pila_deshacer().empty());
  const std::uint64_t reloj = t.reloj();
  EXPECT_FALSE(t.deshacer());
  EXPECT_EQ(t.reloj(), reloj);  // an empty undo writes nothing
}

TEST(TolmenaHistory, UndoLeavesATombstoneAndANewChangeDropsRedo) {
  Tolmena t(1);
  const ElementoId a = t.agregar(rect(0, 0));
  EXPECT_EQ(t.deshacer(), a);
  ASSERT_EQ(t.doc().entries().count(a), 1u);
  EXPECT_TRUE(t.doc().entries().at(a).tombstone());
  EXPECT_EQ(t.elemento_en(5, 5, 0), std::nullopt);
  EXPECT_EQ(t.pila_rehacer().size(), 1u);

  const ElementoId b = t.agregar(rect(20, 0));
  EXPECT_EQ(b, (ElementoId{1, 2}));  // the counter does not step back within a session
  EXPECT_TRUE(t.pila_rehacer().empty());
  EXPECT_EQ(t.rehacer(), std::nullopt);
}

TEST(TolmenaHistory, MoveUndoRedoRoundTrip) {
  Tolmena t(1);
  const ElementoId id = t.agregar(rect(1, 2));
  t.mover(id, 3, 4);
  EXPECT_EQ(live(t, id), rect(4, 6));
  ASSERT_EQ(t.pila_deshacer().size(), 2u);
  // A move is recorded as an edit with both full values, not as an offset.
  EXPECT_EQ(t.pila_deshacer().back(), (Cambio{id, rect(1, 2), rect(4, 6)}));

  EXPECT_EQ(t.deshacer(), id);
  EXPECT_EQ(live(t, id), rect(1, 2));
  EXPECT_EQ(t.rehacer(), id);
  EXPECT_EQ(live(t, id), rect(4, 6));
  EXPECT_EQ(t.pila_deshacer().size(), 2u);
  EXPECT_TRUE(t.pila_rehacer().empty());
  // Every write carried a fresh stamp and applied.
  EXPECT_EQ(t.doc().entries().at(id).timestamp, t.reloj());
  // One tick each for the add, the move, the undo and the redo.
  EXPECT_EQ(t.reloj(), 4u);
}

TEST(TolmenaEdits, OnIdsWithoutALiveElement) {
  Tolmena t(1);
  const ElementoId a = t.agregar(rect(0, 0));
  t.deshacer();
  const Doc before = t.doc();
  const auto undo = t.pila_deshacer().size(), redo = t.pila_rehacer().size();
  // No live value to move, so neither the map, the clock nor the lists may change.
  t.mover(a, 5, 5);
  EXPECT_EQ(t.doc(), before);
  EXPECT_EQ(t.pila_deshacer().size(), undo);
  EXPECT_EQ(t.pila_rehacer().size(), redo);

  // Deleting what never existed still records a change and a tombstone.
  const ElementoId ghost{7, 7};
  t.borrar(ghost);
  ASSERT_EQ(t.doc().entries().count(ghost), 1u);
  EXPECT_TRUE(t.doc().entries().at(ghost).tombstone());
  // The list was empty after the undo above, so this is the deletion alone.
  EXPECT_EQ(t.pila_deshacer().size(), 1u);
  // The recorded old value is empty, so undoing writes a tombstone again, only with a newer stamp.
  EXPECT_EQ(t.deshacer(), ghost);
  EXPECT_TRUE(t.doc().entries().at(ghost).tombstone());
  EXPECT_EQ(t.doc().entries().at(ghost).timestamp, t.reloj());

  // Editing a tombstoned id brings a value back; undo tombstones it again.
  t.editar(a, rect(9, 9));
  EXPECT_EQ(live(t, a), rect(9, 9));
  EXPECT_EQ(t.deshacer(), a);
  // The value before the edit was a tombstone, and that is what undo puts back.
  EXPECT_EQ(t.doc().get(a), nullptr);
}

TEST(TolmenaOpen, ResumesCountersFromTheMap) {
  Doc doc;
  doc.set({1, 1}, rect(0, 0), 1, 1);
  doc.set({1, 2}, rect(0, 0), 2, 1);
  doc.remove({1, 2}, 3, 1);
  doc.set({2, 9}, rect(0, 0), 7, 2);

  Tolmena t = Tolmena::desde_doc(1, doc);
  EXPECT_EQ(t.contador(), 1u);  // the tombstoned (1, 2) does not count
  // Unlike the counter, the clock covers the other actors too: 7 comes from actor 2.
  EXPECT_EQ(t.reloj(), 7u);
  EXPECT_TRUE(t.pila_deshacer().empty());
  const ElementoId again = t.agregar(rect(5, 5));
  EXPECT_EQ(again, (ElementoId{1, 2}));
  EXPECT_EQ(live(t, again), rect(5, 5));  // stamped 8, above the tombstone's 3
  EXPECT_EQ(t.doc().entries().at(again).timestamp, 8u);

  Doc other;
  other.set({2, 1}, rect(0, 0), 4, 2);
  Tolmena u = Tolmena::desde_doc(1, other);
  // Actor 1 has nothing in this map; the id of actor 2 must not raise its counter.
  EXPECT_EQ(u.contador(), 0u);
  EXPECT_EQ(u.reloj(), 4u);
  EXPECT_EQ(u.agregar(rect(0, 0)), (ElementoId{1, 1}));
}

TEST(TolmenaHit, TopmostElementWins) {
  Tolmena t(1);
  const ElementoId low = t.agregar(rect(0, 0, 20, 20));
  const ElementoId high = t.agregar(rect(5, 5, 20, 20));
  // The point lies in both squares, and the later id wins.
  EXPECT_EQ(t.elemento_en(10, 10, 0), high);
  EXPECT_EQ(t.elemento_en(2, 2, 0), low);
  // Grown by 2, the lower square starts at -2 and misses -3; grown by 3, it just reaches it.
  EXPECT_EQ(t.elemento_en(-3, -3, 2), std::nullopt);
  EXPECT_EQ(t.elemento_en(-3, -3, 3), low);
}

TEST(TolmenaMerge, GreaterStampWinsAndLocalWritesStillApply) {
  Tolmena t(1);
  const ElementoId a = t.agregar(rect(0, 0));  // stamp (1, 1)
  const ElementoId b = t.agregar(rect(1, 1));  // stamp (2, 1)

  Doc remote;
  remote.set(a, rect(50, 50), 9, 2);  // newer: replaces ours
  remote.set(b, rect(60, 60), 2, 0);  // same timestamp, smaller actor: ours stays
  remote.remove({3, 1}, 4, 3);        // only there: copied in, tombstone included
  t.fusionar(remote);
  EXPECT_EQ(live(t, a), rect(50, 50));
  EXPECT_EQ(live(t, b), rect(1, 1));
  EXPECT_EQ(t.doc().entries().count({3, 1}), 1u);
  // The greater of the local 2 and the remote 9.
  EXPECT_EQ(t.reloj(), 9u);

  t.mover(a, 1, 0);
  EXPECT_EQ(live(t, a), rect(51, 50));
  // Had the clock stayed at 2, this move would be stamped 3 and lose to the remote 9.
  EXPECT_EQ(t.doc().entries().at(a).timestamp, 10u);
}

TEST(TolmenaMerge, CounterPassesIdsAReplicaOfTheSameActorIssued) {
  Tolmena t(1);
  t.agregar(rect(0, 0));
  Doc remote;
  remote.set({1, 5}, rect(7, 7), 3, 1);
  t.fusionar(remote);
  const ElementoId next = t.agregar(rect(0, 0));
  // The merge lifts the counter from 1 to 5, so the next id is 6 and (1, 5) is left alone.
  EXPECT_EQ(next, (ElementoId{1, 6}));
  EXPECT_EQ(live(t, {1, 5}), rect(7, 7));
}

TEST(TolmenaSync, DeltaSinceATimestamp) {
  Tolmena t(1);
  t.agregar(rect(0, 0));
  const std::uint64_t mid = t.reloj();
  const ElementoId b = t.agregar(rect(1, 1));
  t.borrar(b);
  // Only entries stamped later than the given time are included, so the current clock gives an
  // empty delta.
  EXPECT_TRUE(t.delta_desde(t.reloj()).entries().empty());
  EXPECT_EQ(t.delta_desde(0), t.doc());
  const Doc delta = t.delta_desde(mid);
  // The addition (stamp 2) and the deletion (stamp 3) share one id, and the map keeps only the
  // latest state.
  ASSERT_EQ(delta.entries().size(), 1u);
  EXPECT_TRUE(delta.entries().at(b).tombstone());

  Tolmena replica(2);
  replica.fusionar(t.delta_desde(0));
  // Merging copies stamps and tombstones unchanged, so an empty replica ends up equal, not just
  // alike in its live elements.
  EXPECT_EQ(replica.doc(), t.doc());
}

TEST(TolmenaBytes, HandWrittenMap) {
  Tolmena t(1);
  t.agregar(Flecha{{0, 0}, {1, 0}, std::nullopt, 2.5f});
  t.borrar({1, 2});
  const Bytes want{
      0x02,                                            // two entries
      0x01, 0x01,                                      // id (1, 1)
      0x01,                                            // live
      0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // arrow, from (0, 0)
      0x00, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00,  // to (1, 0)
      0x00, 0x00, 0x00, 0x00, 0x20, 0x40,              // no colour, width 2.5
      0x01, 0x01,                                      // timestamp 1, actor 1
      0x01, 0x02, 0x00, 0x02, 0x01,                    // (1, 2): tombstone, timestamp 2, actor 1
  };
  EXPECT_EQ(t.doc_a_bytes(), want);

  auto back = Tolmena::doc_desde_bytes(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, t.doc());
  Bytes trailing = want;
  trailing.push_back(0xFF);
  // Decoding stops after the counted entries and ignores what follows.
  EXPECT_EQ(Tolmena::doc_desde_bytes(trailing), t.doc());
}

TEST(TolmenaBytes, MalformedMaps) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // In the truncated stamp, 0x80 announces another byte that never comes. The huge count decodes
  // to 4294967295 entries with none behind it, and must come back as empty rather than be
  // believed.
  const Case cases[] = {
      {"empty", {}},
      {"count past the input", {0x01}},
      {"option byte 2", {0x01, 0x01, 0x01, 0x02}},
      {"element variant 6", {0x01, 0x01, 0x01, 0x01, 0x06}},
      {"truncated stamp", {0x01, 0x01, 0x02, 0x00, 0x80}},
      {"huge count", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tolmena::doc_desde_bytes(c.bytes), std::nullopt) << c.what;
  // A count of zero is a valid empty map, unlike input with no bytes.
  EXPECT_EQ(Tolmena::doc_desde_bytes(Bytes{0x00}), Doc{});
}

}  // namespace

/*
 * Exercises the note store as a whole: its byte form, id counters, coherence test, tying of notes
 * to cords, removal, listing, search, revisions and kept figures. Tests fill a store through
 * create, insert_raw or the small helpers, change it and read it back through its public methods.
 * Some go through encode and decode, at times with a byte edited in between to reach a broken
 * state. The figure tests replay a chain of changes on one store and compare what it keeps with a
 * fresh computation after each step, so their steps depend on order.
 */
#include "vormo_core/note_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "kept_figures.hpp"
#include "unicode/unicode.hpp"

namespace {

using compact::Bytes;
using namespace vormo_core::note;
using vormo_core::store::NoteStore;

constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t T0 = 1'700'000'000;

// A refused creation fails the test through EXPECT_TRUE and gives 0, an id that create never hands
// out.
std::uint64_t add(NoteStore& s, const char* title, std::uint64_t now = T0) {
  auto id = s.create(title, "", {}, now);
  EXPECT_TRUE(id.has_value());
  return id.value_or(0);
}

std::uint64_t add_cuerda(NoteStore& s, const char* nombre) {
  auto id = s.crear_cuerda(nombre, T0);
  EXPECT_TRUE(id.has_value());
  return id.value_or(0);
}

// Gives a note an id chosen by the test, for insert_raw, which stores the id as it comes. No cord
// is set, so a raw note is loose unless the test ties it.
Note raw(std::uint64_t id) {
  Note n;
  n.id = id;
  n.title = "raw";
  return n;
}

std::vector<std::uint64_t> ids(const std::vector<const Note*>& notes) {
  std::vector<std::uint64_t> out;
  for (const Note* n : notes) out.push_back(n->id);
  return out;
}

TEST(NoteStoreCodec, EmptyStoreBytes) {
  NoteStore s;
  // One byte each: no notes, next_id 1, no cords, next_cuerda_id 1.
  EXPECT_EQ(s.encode(), (Bytes{0x00, 0x01, 0x00, 0x01}));
  auto back = NoteStore::decode(Bytes{0x00, 0x01, 0x00, 0x01});
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
}

TEST(NoteStoreCodec, ACountPastTheInputFailsAsItsFirstNote) {
  // Nine notes announced; the first (key 1) carries the mark 3.
  const Bytes bytes{0x09, 0x01, 0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x03};
  // The mark is also the last byte, so the input ends where a second note would begin. The error
  // must still be the one the mark gives, which means the first note is read before the missing
  // eight are noticed.
  EXPECT_EQ(NoteStore::decode(bytes).error(), compact::CompactError::RecordMismatch);
}

TEST(NoteStoreCodec, NoteAndCordBytes) {
  NoteStore s;
  const auto c = add_cuerda(s, "idea");
  const auto n = add(s, "a");
  ASSERT_TRUE(s.anudar(n, c));
  // Integers take seven bits per byte, low group first, with the high bit set while more follow:
  // T0 becomes 80 E2 CF AA 06. The mass 1.0f is four little-endian bytes, 00 00 80 3F.
  const Bytes expected{
      0x01,                                                            // one note
      0x01,                                                            // key 1
      0x01, 0x01, 'a', 0x00, 0x00,                                     // id, title, body, tags
      0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x80, 0xE2, 0xCF, 0xAA, 0x06,      // created, updated
      0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x00, 0x00, 0x80, 0x3F,            // touched, mass
      0x01, 0x01, 0x00, 0x00, 0x00,                                    // cord 1, mark, origin, drawing
      0x02,                                                            // next_id
      0x01, 0x01, 0x01, 0x04, 'i', 'd', 'e', 'a', 0x80, 0xE2, 0xCF, 0xAA, 0x06, 0x00,  // cords
      0x02};                                                           // next_cuerda_id
  EXPECT_EQ(s.encode(), expected);
  auto back = NoteStore::decode(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
  EXPECT_TRUE(back->coherente());
}

// A store reserves for its next encoding what its last encoding (or the bytes it
// was decoded from) took; one that has grown far past that since encodes the same.
TEST(NoteStoreCodec, AStoreThatGrewSinceItsLastEncodingEncodesTheSame) {
  NoteStore s;
  add(s, "a");
  const auto decoded = NoteStore::decode(s.encode());
  ASSERT_TRUE(decoded.has_value());
  // One copy has its small size from encoding and the other from decoding, so both ways of
  // learning it are tried.
  for (NoteStore grown : {s, *decoded}) {
    for (int i = 0; i < 50; ++i) grown.create("más", std::string(1000, 'x'), {"t"}, T0);
    // This store has never been encoded, so it has no earlier size to go by. Inserting notes 1 to
    // 51 brings its next_id to 52, the same as in grown, without which the bytes could not match.
    NoteStore fresh;
    for (const auto& [id, note] : grown.notes()) fresh.insert_raw(note);
    const Bytes bytes = grown.encode();
    EXPECT_EQ(bytes, fresh.encode());
    EXPECT_GT(bytes.size(), 50'000u);
    EXPECT_EQ(NoteStore::decode(bytes), grown);
  }
}

TEST(NoteStoreIds, CountersStartAtOneAndNeverReuse) {
  NoteStore s;
  EXPECT_EQ(add(s, "a"), 1u);
  EXPECT_EQ(add(s, "b"), 2u);
  EXPECT_EQ(add(s, "c"), 3u);
  // Removing the highest id must not lower the counter. The next note gets 4 and not 3 again, so
  // an old reference to 3 cannot come to mean another note.
  ASSERT_TRUE(s.remove(3).has_value());
  EXPECT_EQ(add(s, "d"), 4u);

  EXPECT_EQ(add_cuerda(s, "x"), 1u);
  ASSERT_TRUE(s.borrar_cuerda(1).has_value());
  EXPECT_EQ(add_cuerda(s, "y"), 2u);
}

TEST(NoteStoreIds, InsertRawRaisesButNeverLowers) {
  NoteStore s;
  s.insert_raw(raw(10));
  EXPECT_EQ(s.next_id(), 11u);
  Note five = raw(5);
  five.title = "five";
  s.insert_raw(five);
  // The counter becomes the inserted id plus one only when that is higher: 5 + 1 = 6 is below 11,
  // so 11 stays.
  EXPECT_EQ(s.next_id(), 11u);
  EXPECT_EQ(s.get(10)->title, "raw");
  EXPECT_EQ(add(s, "new"), 11u);

  s.insert_raw(five);  // same id again replaces
  // Ids 5, 10 and 11; the second insert of 5 took the place of the first.
  EXPECT_EQ(s.notes().size(), 3u);
}

TEST(NoteStoreIds, RestaurarCuerdasUsesKeys) {
  NoteStore s;
  // The second cord sits under key 7 but carries id 99. Both the counter, 7 + 1 = 8, and the
  // lookup must go by the key.
  std::map<std::uint64_t, Cuerda> cords{{2, Cuerda{2, "dos", T0, {}}}, {7, Cuerda{99, "siete", T0, {}}}};
  s.restaurar_cuerdas(cords);
  EXPECT_EQ(s.next_cuerda_id(), 8u);
  EXPECT_EQ(s.cuerda(7)->nombre, "siete");
}

TEST(NoteStoreIds, RaisedCountersSetIdsAsideAndNeverGoDown) {
  NoteStore s;
  add(s, "uno");
  // The arguments are the next ids to hand out, so the next note is 10 and the next cord 4. Note
  // ids 2 to 9 stay unused, and the lower pair (2, 1) further down has no effect.
  s.raise_counters(10, 4);
  EXPECT_EQ(add(s, "diez"), 10u);
  EXPECT_EQ(add_cuerda(s, "cuatro"), 4u);
  s.raise_counters(2, 1);
  EXPECT_EQ(s.next_id(), 11u);
  EXPECT_EQ(s.next_cuerda_id(), 5u);
  EXPECT_TRUE(s.coherente());
}

// A counter at the top of the id range must never wrap to 0 and come back
// round onto existing notes.
TEST(NoteStoreIds, CounterAtTopIsRefusedNotWrapped) {
  NoteStore near_top;
  // This leaves a single id to give. create hands out MAX - 1 and moves the counter to MAX, and
  // from there it refuses, since no counter value could follow.
  near_top.insert_raw(raw(MAX - 2));
  ASSERT_EQ(near_top.next_id(), MAX - 1);
  near_top.insert_raw(raw(1));
  EXPECT_EQ(near_top.create("last", "", {}, T0), MAX - 1);
  EXPECT_EQ(near_top.next_id(), MAX);
  EXPECT_EQ(near_top.create("one too many", "", {}, T0), std::nullopt);
  EXPECT_EQ(near_top.next_id(), MAX);
  EXPECT_EQ(near_top.get(1)->title, "raw");
  EXPECT_TRUE(near_top.coherente());

  NoteStore holds_max;
  holds_max.insert_raw(raw(MAX));
  // The counter cannot pass MAX, so here it equals a key in use. Coherence needs each key to be
  // below next_id, hence the refusal on the next line.
  EXPECT_EQ(holds_max.next_id(), MAX);
  EXPECT_FALSE(holds_max.coherente());  // refused on load
  EXPECT_EQ(holds_max.create("x", "", {}, T0), std::nullopt);
  EXPECT_EQ(holds_max.get(MAX)->title, "raw");

  NoteStore cords;
  // Cords have their own counter and need the same stop at the top.
  cords.restaurar_cuerdas({{MAX, Cuerda{MAX, "top", T0, {}}}});
  EXPECT_EQ(cords.next_cuerda_id(), MAX);
  EXPECT_EQ(cords.crear_cuerda("x", T0), std::nullopt);
  EXPECT_EQ(cords.cuerda(MAX)->nombre, "top");
}

TEST(NoteStoreIds, FileCounterBehindItsNotesDoesNotOverwrite) {
  // next_id 0 below note 5: a file the coherence test refuses; still, create
  // never hands out 0 nor an id in use.
  const Bytes bytes{0x01, 0x05, 0x05, 0x01, 'e', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,
                    0x3F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01};
  auto s = NoteStore::decode(bytes);
  ASSERT_TRUE(s.has_value());
  EXPECT_FALSE(s->coherente());
  // The id comes from the highest key in use, 5 + 1 = 6, and not from the stored counter.
  EXPECT_EQ(s->create("nueva", "", {}, T0), 6u);
  EXPECT_EQ(s->get(5)->title, "e");
}

TEST(NoteStoreCreate, StoresAsPassed) {
  NoteStore s;
  // The blanks around the title, the line break and the leading space of the second tag must all
  // survive: create does no trimming. The one time passed fills created, updated and touched
  // alike.
  const auto id = s.create("  Título ", "cuerpo\n", {"a", " b"}, T0).value();
  const Note& n = *s.get(id);
  EXPECT_EQ(n.title, "  Título ");
  EXPECT_EQ(n.body, "cuerpo\n");
  EXPECT_EQ(n.tags, (std::vector<std::string>{"a", " b"}));
  EXPECT_EQ(n.created, T0);
  EXPECT_EQ(n.updated, T0);
  EXPECT_EQ(n.touched, T0);
  EXPECT_EQ(n.mass, 1.0f);
  EXPECT_EQ(n.cuerda, std::nullopt);
  EXPECT_EQ(n.estado, EstadoNudo::Ninguno);
  EXPECT_FALSE(n.origen || n.dibujo);
}

TEST(NoteStoreCoherence, Table) {
  struct Case {
    const char* what;
    NoteStore store;
    bool want;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", NoteStore{}, true});
  {
    NoteStore s;
    Note n = raw(5);
    s.insert_raw(n);
    Bytes b = s.encode();
    // Byte 0 is the count and byte 1 the map key; the note's own id follows at byte 2 and stays 5.
    b[1] = 0x04;  // key 4, id 5
    cases.push_back({"key differs from id", *NoteStore::decode(b), false});
  }
  {
    NoteStore s;
    s.insert_raw(raw(3));
    Bytes b = s.encode();
    // The encoding ends with next_id, the cord count and next_cuerda_id, one byte each here, so
    // the third byte from the end is next_id. It was 4.
    b[b.size() - 3] = 0x03;  // next_id 3 = the key
    cases.push_back({"key equal to next_id", *NoteStore::decode(b), false});
  }
  {
    NoteStore s;
    Note n = raw(1);
    // No cord is ever added, so the reference leads nowhere.
    n.cuerda = 9;
    s.insert_raw(n);
    cases.push_back({"note names a missing cord", s, false});
  }
  {
    NoteStore s;
    // Cord 1 points at note 42 in a store without notes.
    s.restaurar_cuerdas({{1, Cuerda{1, "c", T0, 42}}});
    cases.push_back({"cord names a missing woven note", s, false});
  }
  {
    NoteStore s;
    s.restaurar_cuerdas({{1, Cuerda{3, "c", T0, {}}}});
    cases.push_back({"cord key differs from id", s, false});
  }
  {
    NoteStore s;
    const auto c = add_cuerda(s, "c");
    const auto n = add(s, "woven, loose");
    // The mark is set without tying the note. Coherence asks that the woven note exists, not that
    // it hangs on this cord.
    s.cuerda_mut(c)->tejido = n;
    cases.push_back({"woven note need not be tied", s, true});
  }
  for (const auto& c : cases) EXPECT_EQ(c.store.coherente(), c.want) << c.what;
}

TEST(NoteStoreTying, WovenMarkFollowsItsNote) {
  NoteStore s;
  const auto x = add_cuerda(s, "X");
  const auto y = add_cuerda(s, "Y");
  const auto a = add(s, "A");
  ASSERT_TRUE(s.anudar(a, x));
  // Tying does not set the woven mark, so the test sets it by hand after the tie.
  s.cuerda_mut(x)->tejido = a;

  // Tying again to the same cord succeeds but must not run as an untie followed by a tie, which
  // would lose the mark.
  EXPECT_TRUE(s.anudar(a, x));  // same cord: nothing changes
  EXPECT_EQ(s.cuerda(x)->tejido, a);

  EXPECT_TRUE(s.anudar(a, y));
  // Moving the note to y clears the mark on x, the cord it left.
  EXPECT_EQ(s.cuerda(x)->tejido, std::nullopt);
  EXPECT_TRUE(s.desanudar(a));
  EXPECT_EQ(s.cuerda(x)->tejido, std::nullopt);
  EXPECT_EQ(s.get(a)->cuerda, std::nullopt);
  // The note is already loose, so there is nothing to untie and the answer is false.
  EXPECT_FALSE(s.desanudar(a));

  // Here the mark is set while the note is still loose and the tie comes after. Untying must clear
  // it in that order too.
  s.cuerda_mut(y)->tejido = a;
  ASSERT_TRUE(s.anudar(a, y));
  EXPECT_TRUE(s.desanudar(a));
  EXPECT_EQ(s.cuerda(y)->tejido, std::nullopt);
}

TEST(NoteStoreTying, MissingIdsChangeNothing) {
  NoteStore s;
  const auto x = add_cuerda(s, "X");
  const auto a = add(s, "A");
  ASSERT_TRUE(s.anudar(a, x));
  // A full copy to compare against at the end, so that a failed call which still changed something
  // shows up.
  const NoteStore before = s;
  // The note exists and the cord does not. The check for the cord has to come before a is taken
  // off x, or the failed call would leave it loose.
  EXPECT_FALSE(s.anudar(a, 77));
  EXPECT_FALSE(s.anudar(77, x));
  EXPECT_FALSE(s.desanudar(77));
  EXPECT_FALSE(s.update_body(77, "b", T0));
  EXPECT_FALSE(s.set_dibujo(77, Dibujo{}, T0));
  EXPECT_FALSE(s.touch(77, T0));
  EXPECT_FALSE(s.set_mass(77, 2));
  EXPECT_EQ(s.remove(77), std::nullopt);
  EXPECT_EQ(s.borrar_cuerda(77), std::nullopt);
  EXPECT_EQ(s, before);
}

TEST(NoteStoreRemoving, CordsAndWovenNotes) {
  NoteStore s;
  const auto x = add_cuerda(s, "X");
  const auto a = add(s, "A", T0);
  const auto b = add(s, "B", T0 + 5);
  ASSERT_TRUE(s.anudar(a, x) && s.anudar(b, x));
  // The woven note is the one removed next, so the cord must survive it with its mark cleared.
  s.cuerda_mut(x)->tejido = b;

  auto removed = s.remove(b);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->title, "B");
  ASSERT_NE(s.cuerda(x), nullptr);
  EXPECT_EQ(s.cuerda(x)->tejido, std::nullopt);

  // Deleting a cord hands it back and frees its notes instead of deleting them. The freed note
  // keeps its updated time, T0.
  auto cord = s.borrar_cuerda(x);
  ASSERT_TRUE(cord.has_value());
  EXPECT_EQ(cord->nombre, "X");
  EXPECT_EQ(s.get(a)->cuerda, std::nullopt);
  EXPECT_EQ(s.get(a)->updated, T0);
  EXPECT_TRUE(s.coherente());
}

TEST(NoteStoreRemoving, UntiedWovenNoteKeepsStoreCoherent) {
  // A migrated store may name a loose note as a cord's woven note; removing
  // that note must not leave the cord pointing at nothing.
  NoteStore s;
  const auto x = add_cuerda(s, "X");
  const auto a = add(s, "A");
  // The note is never tied, so its own cuerda field does not lead to the cord that names it.
  // Removal has to clear the mark all the same.
  s.cuerda_mut(x)->tejido = a;
  ASSERT_TRUE(s.remove(a).has_value());
  EXPECT_EQ(s.cuerda(x)->tejido, std::nullopt);
  EXPECT_TRUE(s.coherente());
}

TEST(NoteStoreChanging, TimesPerOperation) {
  NoteStore s;
  const auto a = add(s, "A");
  // A new body moves both updated and touched, a touch moves touched alone, and neither changes
  // created.
  ASSERT_TRUE(s.update_body(a, "nuevo", T0 + 1));
  EXPECT_EQ(s.get(a)->body, "nuevo");
  EXPECT_EQ(s.get(a)->updated, T0 + 1);
  EXPECT_EQ(s.get(a)->touched, T0 + 1);

  ASSERT_TRUE(s.touch(a, T0 + 2));
  EXPECT_EQ(s.get(a)->updated, T0 + 1);
  EXPECT_EQ(s.get(a)->touched, T0 + 2);

  ASSERT_TRUE(s.set_mass(a, 2.5f));
  EXPECT_EQ(s.get(a)->mass, 2.5f);
  EXPECT_EQ(s.get(a)->created, T0);
}

TEST(NoteStoreChanging, SetDibujoKeepsOnlyLiveDrawings) {
  NoteStore s;
  const auto a = add(s, "A");
  Dibujo d;
  d.set({1, 1}, tolmena_core::Trazo{{{1, 1}}, std::nullopt, 2}, 1, 1);
  ASSERT_TRUE(s.set_dibujo(a, d, T0 + 1));
  ASSERT_NE(s.dibujo(a), nullptr);
  EXPECT_EQ(*s.dibujo(a), d);
  EXPECT_EQ(s.get(a)->updated, T0 + 1);
  // Unlike a new body, a new drawing moves updated and leaves touched where it was.
  EXPECT_EQ(s.get(a)->touched, T0);

  // Removing the only element leaves a tombstone, so d still has an entry but nothing alive.
  // set_dibujo then stores no drawing at all, yet still counts as a change and moves updated.
  d.remove({1, 1}, 2, 1);
  ASSERT_TRUE(s.set_dibujo(a, d, T0 + 2));
  EXPECT_EQ(s.get(a)->dibujo, std::nullopt);
  EXPECT_EQ(s.dibujo(a), nullptr);
  EXPECT_EQ(s.get(a)->updated, T0 + 2);

  // A drawing present but emptied by hand is not handed out.
  s.get_mut(a)->dibujo = d;
  EXPECT_EQ(s.dibujo(a), nullptr);
}

TEST(NoteStoreListing, Orders) {
  NoteStore s;
  const auto x = add_cuerda(s, "X");
  const auto a = add(s, "a", T0);
  const auto b = add(s, "b", T0);
  const auto c = add(s, "c", T0 - 10);
  const auto d = add(s, "d", T0 + 10);
  // Loose notes come newest first and a cord's notes oldest first. Ids break ties in the same
  // direction: a and b share T0, so b leads here and a leads in the cord below.
  EXPECT_EQ(ids(s.sueltos()), (std::vector<std::uint64_t>{d, b, a, c}));
  for (auto id : {a, b, c, d}) ASSERT_TRUE(s.anudar(id, x));
  EXPECT_EQ(ids(s.nudos_de(x)), (std::vector<std::uint64_t>{c, a, b, d}));
  EXPECT_TRUE(s.sueltos().empty());
  EXPECT_TRUE(s.nudos_de(99).empty());
}

TEST(NoteStoreListing, SearchAndTags) {
  NoteStore s;
  const auto a = s.create("Árbol viejo", "", {"Salud"}, T0).value();
  const auto b = s.create("otra", "sombra del ÁRBOL", {"salud "}, T0).value();
  s.create("nada", "", {}, T0).value();
  // The query and the text are both lowered with accents kept, and the word may stand in the title
  // or the body.
  EXPECT_EQ(ids(s.search("árbol")), (std::vector<std::uint64_t>{a, b}));
  EXPECT_EQ(ids(s.search("")).size(), 3u);
  // Tags are compared untrimmed, so the trailing space in "salud " keeps b out.
  EXPECT_EQ(ids(s.by_tag("SALUD")), (std::vector<std::uint64_t>{a}));
}

}  // namespace

namespace {

// Every change moves the revision, a read leaves it, and a copy keeps it
// until either side changes.
TEST(NoteStoreRevision, MovesOnEveryChangeAndOnlyThen) {
  NoteStore s;
  const auto a = add(s, "a");
  const auto b = add(s, "b");
  const auto c = add_cuerda(s, "c");
  ASSERT_TRUE(s.anudar(b, c));
  // Each entry runs on its own copy of s, so the changes do not build on one another, and a, b and
  // c still name live items after the entries that delete them.
  const struct {
    const char* change;
    std::function<void(NoteStore&)> apply;
  } changes[] = {
      {"create", [](NoteStore& st) { (void)st.create("n", "", {}, T0); }},
      {"crear_cuerda", [](NoteStore& st) { (void)st.crear_cuerda("k", T0); }},
      {"insert_raw", [](NoteStore& st) { st.insert_raw(raw(40)); }},
      {"restaurar_cuerdas",
       [](NoteStore& st) {
         st.restaurar_cuerdas({{9, Cuerda{9, "r", T0, std::nullopt}}});
       }},
      {"update_body", [a](NoteStore& st) { st.update_body(a, "cuerpo", T0); }},
      {"set_dibujo", [a](NoteStore& st) { st.set_dibujo(a, Dibujo{}, T0); }},
      {"touch", [a](NoteStore& st) { st.touch(a, T0 + 1); }},
      {"set_mass", [a](NoteStore& st) { st.set_mass(a, 2.0f); }},
      {"anudar", [a, c](NoteStore& st) { st.anudar(a, c); }},
      {"desanudar", [b](NoteStore& st) { st.desanudar(b); }},
      {"remove", [a](NoteStore& st) { (void)st.remove(a); }},
      {"borrar_cuerda", [c](NoteStore& st) { (void)st.borrar_cuerda(c); }},
      {"get_mut", [a](NoteStore& st) { st.get_mut(a)->title = "otro"; }},
      {"cuerda_mut", [c](NoteStore& st) { st.cuerda_mut(c)->nombre = "otra"; }},
  };
  for (const auto& change : changes) {
    NoteStore copy = s;
    EXPECT_EQ(copy.revision(), s.revision()) << change.change;
    change.apply(copy);
    EXPECT_NE(copy.revision(), s.revision()) << change.change;
  }
  // An empty cord removed changes the store though no note moves.
  NoteStore empty_cord = s;
  const auto lone = add_cuerda(empty_cord, "sola");
  const auto before = empty_cord.revision();
  (void)empty_cord.borrar_cuerda(lone);
  EXPECT_NE(empty_cord.revision(), before);

  const auto read = s.revision();
  (void)s.get(a);
  (void)s.cuerda(c);
  (void)s.sueltos();
  (void)s.encode();
  (void)s.take_changed_notes();
  // Calls that find nothing must leave the revision alone, even those that would give write
  // access. Each result is false when the test holds, so || goes on and all four calls run.
  EXPECT_FALSE(s.get_mut(999) || s.cuerda_mut(999) || s.touch(999, T0) || s.remove(999));
  EXPECT_EQ(s.revision(), read);
}

// Two stores changed apart from one copy never meet on a revision, a decoded
// store never takes its source's, and a store moved from takes a new one.
TEST(NoteStoreRevision, NoTwoDifferentStoresShareOne) {
  NoteStore s;
  (void)add(s, "a");
  // Both copies start on one revision and change once. A counter kept inside each store would
  // bring them to the same next number, which must not happen while their notes differ.
  NoteStore left = s, right = s;
  (void)add(left, "left");
  (void)add(right, "right");
  EXPECT_NE(left.revision(), right.revision());
  const auto decoded = NoteStore::decode(s.encode());
  ASSERT_TRUE(decoded);
  EXPECT_NE(decoded->revision(), s.revision());
  const auto was = s.revision();
  // The revision travels with the contents. The store left behind needs a new one, or whoever
  // compares it with the old number would see no change.
  NoteStore moved = std::move(s);
  EXPECT_EQ(moved.revision(), was);
  EXPECT_NE(s.revision(), was);
}

// After every kind of change the figures the store keeps (loose notes by time,
// counts before a time, each cord's notes) are those worked out from scratch.
TEST(NoteStoreFigures, KeptThroughEveryChangeAsFromScratch) {
  NoteStore s;
  // Ids are filled in by the steps that create the items and read by later ones through capture by
  // reference. Moving a step ahead of those would make it work on id 0.
  std::uint64_t a = 0, b = 0, c = 0, d = 0, x = 0, y = 0;
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"new", [] {}},
      {"create, two in one second",
       [&] {
         a = add(s, "a", T0);
         b = add(s, "b", T0);
         c = add(s, "c", T0 + 10);
         d = add(s, "d", T0 - 100);
       }},
      {"cords",
       [&] {
         x = add_cuerda(s, "x");
         y = add_cuerda(s, "y");
       }},
      {"tie", [&] { ASSERT_TRUE(s.anudar(a, x) && s.anudar(b, x)); }},
      {"tie to another cord", [&] { ASSERT_TRUE(s.anudar(a, y)); }},
      {"tie to the same cord", [&] { ASSERT_TRUE(s.anudar(a, y)); }},
      {"untie", [&] { ASSERT_TRUE(s.desanudar(b)); }},
      {"made long before, changed since, through get_mut",
       [&] {
         // The times are written through what get_mut returns and not by a store method, so the
         // figures that depend on them have to follow a change the store did not make itself.
         auto n = s.get_mut(c);
         n->created = T0 - 5'000;
         n->updated = T0 + 50;
       }},
      {"tied through get_mut", [&] { s.get_mut(d)->cuerda = x; }},
      {"renamed", [&] {
         s.get_mut(a)->title = "otra";
         s.cuerda_mut(x)->nombre = "equis";
       }},
      {"other scripts and tags through get_mut",
       [&] {
         auto n = s.get_mut(d);
         n->title = "ÓSCAR ΣΊΣΥΦΟΣ";
         // The full mapping lowers İ to two code points, three bytes in place of two, so lowered
         // text cannot be assumed to keep its length.
         n->body = "ÁRBOL İ";
         // The explicit length 3 keeps the zero byte inside the tag; without it the string would
         // stop at "x". The empty tag is there as another edge case.
         n->tags = {"Etiqueta", "ÉTÉ", std::string("x\0y", 3), ""};
       }},
      {"body", [&] { ASSERT_TRUE(s.update_body(b, "cuerpo", T0 + 99)); }},
      {"drawing", [&] { ASSERT_TRUE(s.set_dibujo(c, Dibujo{}, T0 + 200)); }},
      {"touched", [&] { ASSERT_TRUE(s.touch(b, T0 + 1'000)); }},
      {"replaced by insert_raw",
       [&] {
         // The replacement names no cord, so a, tied to y until now, becomes loose and its
         // creation time moves as well.
         Note n = raw(a);
         n.created = n.updated = T0 - 1;
         s.insert_raw(n);
       }},
      {"inserted raw on a cord",
       [&] {
         // Arrives already tied, without passing through anudar, and raises next_id to 51, the id
         // the last step receives.
         Note n = raw(50);
         n.created = T0 + 7;
         n.cuerda = y;
         s.insert_raw(n);
       }},
      {"remove a loose note", [&] { ASSERT_TRUE(s.remove(c)); }},
      {"remove a tied note", [&] { ASSERT_TRUE(s.remove(50)); }},
      {"remove a cord", [&] { ASSERT_TRUE(s.borrar_cuerda(x)); }},
      {"tie after", [&] { ASSERT_TRUE(s.anudar(b, y)); }},
      {"load from bytes",
       [&] {
         auto decoded = NoteStore::decode(s.encode());
         ASSERT_TRUE(decoded);
         s = std::move(*decoded);
       }},
      {"copy",
       [&] {
         const NoteStore copy = s;
         s = copy;
         // Changing s after the copy was taken shows that the copy keeps figures of its own.
         ASSERT_TRUE(s.desanudar(b));
         vormo_core_test::expect_kept_figures_as_from_scratch(copy, "the copy");
       }},
      {"move",
       [&] {
         // A store that was moved from must have figures that agree with whatever notes it still
         // has, both after move construction and after move assignment.
         NoteStore taken = std::move(s);
         vormo_core_test::expect_kept_figures_as_from_scratch(s, "moved from");
         s = std::move(taken);
         vormo_core_test::expect_kept_figures_as_from_scratch(taken, "moved from by assignment");
       }},
      {"create after", [&] { add(s, "e", T0 + 3); }},
  };
  for (const auto& [step, change] : steps) {
    // An ASSERT inside a step returns from that lambda alone, so the comparison below still runs
    // after a failed step.
    change();
    vormo_core_test::expect_kept_figures_as_from_scratch(s, step);
  }
  // The order goes by created, not updated: 51 at T0 + 3, b at T0, a at T0 - 1, d at T0 - 100. By
  // its updated time, T0 + 99, b would have come before 51.
  EXPECT_EQ(ids(s.sueltos()), (std::vector<std::uint64_t>{51, b, a, d}));
}

// Searches lower the notes' texts through a shortcut for ASCII and Latin-1:
// each of those characters, and some past them, alone and amid others, is found
// as the full case mapping lowers it.
TEST(NoteStoreFigures, EveryLatinCharacterIsFoundAsTheCaseMappingLowersIt) {
  NoteStore s;
  // Encodes one character in one to three bytes, enough up to U+FFFF. U+0130, for example, gives
  // C4 B0.
  auto utf8 = [](char32_t c) {
    std::string out;
    if (c < 0x80) return out += static_cast<char>(c), out;
    if (c < 0x800) return out += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, out;
    return out += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
                   static_cast<char>(0x80 | (c & 0x3F))},
           out;
  };
  std::string all;
  // Runs from the space through Latin-1 and on to U+017F, so it crosses the upper end of the
  // shortcut.
  for (char32_t c = 0x20; c < 0x180; ++c) all += utf8(c);
  // U+1E9E and U+2126 take three bytes and lower to characters of two, so their lowered form is
  // shorter than the original.
  for (const char32_t c : {U'\u0130', U'\u03A3', U'\u1E9E', U'\u2126'}) all += utf8(c);
  // Some fifty notes of a few characters each, then one of everything.
  for (std::size_t at = 0; at < all.size();) {
    // Cuts about 24 bytes and then moves past continuation bytes (10xxxxxx), so that no character
    // is split between two notes.
    std::size_t end = std::min(all.size(), at + 24);
    while (end < all.size() && (static_cast<unsigned char>(all[end]) & 0xC0) == 0x80) ++end;
    (void)s.create("A" + all.substr(at, end - at) + "Z", "", {}, T0);
    at = end;
  }
  (void)s.create(all, "", {all}, T0);
  vormo_core_test::expect_kept_figures_as_from_scratch(s, "latin");
  for (const auto& [id, note] : s.notes()) {
    // The query must already be lowered when it is passed in. Each note is looked for by its own
    // whole title, so its id has to be among the results.
    const auto found = s.holding_lowered(unicode::to_lower(note.title));
    EXPECT_NE(std::find(found.begin(), found.end(), id), found.end()) << note.title;
  }
}

// The same for a notebook of thousands, whose loose notes' times the store
// keeps in many blocks: they fill, split and empty as notes come and go.
TEST(NoteStoreFigures, ManyNotesComingAndGoingAsFromScratch) {
  NoteStore s;
  const std::uint64_t cords[] = {add_cuerda(s, "x"), add_cuerda(s, "y"), add_cuerda(s, "z")};
  // A fixed seed gives the same sequence on every run, so a failure can be repeated. The
  // arithmetic is unsigned and wraps by design.
  std::uint64_t seed = 7;
  auto next = [&] { return seed = seed * 6364136223846793005u + 1442695040888963407u; };
  const std::pair<const char*, std::function<void()>> steps[] = {
      {"3,000 made in any order, some in one second",
       [&] {
         // With 3,000 notes over 2,000 possible seconds, some must share a time.
         for (int i = 0; i < 3'000; ++i) add(s, "n", T0 + next() % 2'000);
       }},
      {"some tied, some changed later",
       [&] {
         for (const auto& [id, n] : s.notes()) {
           // The loop changes the notes it walks over, which works because tying and editing
           // neither add nor remove one. Id 14 goes to cords[2] and id 21 to cords[0].
           if (id % 7 == 0) {
             ASSERT_TRUE(s.anudar(id, cords[id % 3]));
           }
           if (id % 11 == 0) s.get_mut(id)->updated = T0 + 5'000 + next() % 100;
         }
       }},
      {"most removed, from the middle and the ends",
       [&] {
         for (std::uint64_t id = 1; id <= 3'000; ++id) {
           // Keeps the multiples of 4 from 200 to 2,900, which is 676 notes, tied ones among them.
           if (id % 4 != 0 || id < 200 || id > 2'900) (void)s.remove(id);
         }
       }},
      {"a cord removed", [&] { ASSERT_TRUE(s.borrar_cuerda(cords[0])); }},
      {"read back", [&] { s = *NoteStore::decode(s.encode()); }},
      {"more made after", [&] {
         // The new times run from T0 + 1,000 to T0 + 3,999, so they fall partly among those of the
         // surviving notes and partly after them.
         for (int i = 0; i < 1'500; ++i) add(s, "m", T0 + 1'000 + next() % 3'000);
       }},
  };
  for (const auto& [step, change] : steps) {
    change();
    vormo_core_test::expect_kept_figures_as_from_scratch(s, step);
  }
}

}  // namespace

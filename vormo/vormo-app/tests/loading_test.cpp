/*
 * Checks the ways a notebook model comes into being at start: seeded from a clock, rebuilt from a
 * persisted state, or opened from a path that may hold nothing, a good file or a bad one. The
 * clock is fixed, so times can be compared exactly, and a counting provider shows which notes were
 * embedded again rather than given their stored vector. The opening tests work in a DataHome and
 * follow store_path, since save_now writes only when it is set.
 */
#include "vormo_app/loading.hpp"

#include <gtest/gtest.h>

#include "notebook.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/notes_file.hpp"

namespace {

using namespace vormo_test;
using namespace vormo_app::estado;
using std::chrono::system_clock;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;
using vormo_core::note::EstadoNudo;

constexpr std::uint64_t NOW = 1'700'000'000;
constexpr std::uint64_t DAY = 86'400;

// Takes signed seconds so that a test can also ask for a time before the epoch.
env::FakeClock clock_at(std::int64_t seconds) {
  return env::FakeClock(system_clock::time_point{std::chrono::seconds{seconds}});
}

TEST(SeededModel, OneCordOfThreeAndTwoLooseNotesTheOlderPending) {
  const Model m = seeded_model(Embedder::local(), clock_at(NOW));
  ASSERT_EQ(m.store.cuerdas().size(), 1u);
  const auto& cord = m.store.cuerdas().at(1);
  EXPECT_EQ(cord.nombre, "vormo");
  EXPECT_EQ(cord.creada, NOW - 9 * DAY);
  EXPECT_FALSE(cord.tejido.has_value());
  EXPECT_EQ(m.order, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
  // Days before NOW for each note, indexed by id - 1: note 3 is two days old, so it was created at
  // NOW - 172'800.
  const std::uint64_t ages[] = {9, 5, 2, 1, 0};
  for (std::uint64_t id = 1; id <= 5; ++id) {
    const auto* note = m.store.get(id);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->cuerda.has_value(), id <= 3) << id;
    EXPECT_EQ(note->created, NOW - ages[id - 1] * DAY) << id;
    // Notes 4 and 5 are the loose ones, one day and zero days old, so the older of them, note 4,
    // is pending.
    EXPECT_EQ(note->estado, id == 4 ? EstadoNudo::Pendiente : EstadoNudo::Ninguno) << id;
    EXPECT_TRUE(note->body.empty() && note->tags.empty());
    EXPECT_FALSE(note->title.empty());
    EXPECT_TRUE(m.field.index()->contains(id));
  }
  EXPECT_EQ(m.field.index()->model().dim, 16u);
  EXPECT_TRUE(m.pending.empty());
  EXPECT_EQ(m.embed_gen, 0u);
}

TEST(SeededModel, EarlyClocksClampTimesAtZero) {
  // Every seeded time would be negative here; in an unsigned field it would wrap to a huge number
  // unless clamped to 0.
  const Model before_epoch = seeded_model(Embedder::local(), clock_at(-100));
  for (const auto& [id, note] : before_epoch.store.notes()) EXPECT_EQ(note.created, 0u);
  EXPECT_EQ(before_epoch.store.cuerdas().at(1).creada, 0u);
  EXPECT_EQ(before_epoch.store.get(4)->estado, EstadoNudo::Pendiente);  // smaller id is the older on a tie

  const Model early = seeded_model(Embedder::local(), clock_at(3 * DAY));
  // With a clock three days past the epoch, ages 9 and 5 fall before it and clamp to 0, while ages
  // 2, 1 and 0 leave 1, 2 and 3 days.
  const std::uint64_t created[] = {0, 0, DAY, 2 * DAY, 3 * DAY};
  for (std::uint64_t id = 1; id <= 5; ++id) EXPECT_EQ(early.store.get(id)->created, created[id - 1]) << id;
}

// Seeding already embeds the notes, so a counting provider handed in here has been called five
// times before the test loads anything.
PersistedState stored_by(const Embedder& embedder) {
  Model m = seeded_model(embedder, clock_at(NOW));
  return persisted_state(m);
}

TEST(FromState, MatchingLabelReusesVectorsAndEmbedsOnlyWhatIsMissing) {
  auto provider = counting_provider();
  const auto daemon = Embedder::daemon(provider);
  auto state = stored_by(daemon);
  ASSERT_EQ(provider->calls(), 5);
  state.embeddings.erase(state.embeddings.begin());  // note 1: no entry, embedded again
  // The erase above shifted the entries down, so index 0 is now note 2; swapping these two steps
  // would clear note 1 instead.
  state.embeddings[0].second.clear();                // note 2: an empty entry, left without vector
  state.embeddings.push_back({99, {1, 2, 3, 4}});    // a note that is gone

  const Model m = from_state(state, daemon);
  // Five calls from seeding plus one for note 1. The empty entry of note 2 counts as stored, so it
  // causes no call.
  EXPECT_EQ(provider->calls(), 6);
  // The seeded bodies are empty, so the embedded text ends with the space that follows the title.
  EXPECT_EQ(provider->texts().back(), m.store.get(1)->title + " ");
  EXPECT_TRUE(m.field.index()->contains(1));
  EXPECT_FALSE(m.field.index()->contains(2));
  EXPECT_FALSE(m.field.index()->contains(99));
  EXPECT_EQ(m.store, state.store);
  EXPECT_EQ(m.order, state.order);
}

TEST(FromState, AnotherOrNoLabelEmbedsTheWholeOrderAgain) {
  auto provider = counting_provider();
  auto state = stored_by(Embedder::local());  // saved with the fallback, loaded with the daemon
  state.order.push_back(42);                  // an id whose note is missing is skipped
  Model m = from_state(state, Embedder::daemon(provider));
  // The local embedder did the seeding, so the provider starts from zero: one call for each of the
  // five notes, none for id 42.
  EXPECT_EQ(provider->calls(), 5);
  EXPECT_EQ(m.field.index()->model().name, "falso(4d)");

  state.embedder_label.clear();  // a version 1 file
  m = from_state(state, Embedder::daemon(provider));
  // Five more calls: an empty label does not match the daemon's, so the stored vectors are not
  // reused.
  EXPECT_EQ(provider->calls(), 10);
}

TEST(FromState, NotesOutsideTheOrderGetOnlyTheirStoredVector) {
  auto provider = counting_provider();
  const auto daemon = Embedder::daemon(provider);
  auto state = stored_by(daemon);
  // Note 2 keeps a vector but leaves the order, while notes 3 to 5 lose both; only a note in the
  // order is embedded when its vector is missing.
  state.order = {1};
  state.embeddings.resize(2);  // vectors for notes 1 and 2 only
  const Model m = from_state(state, daemon);
  EXPECT_EQ(provider->calls(), 5);  // nothing embedded at load
  EXPECT_EQ(m.field.ids(), (std::vector<std::uint64_t>{1, 2}));
}

TEST(OpenNotebook, AFirstStartSeedsAndSavesToThePath) {
  DataHome home;
  Model m = open_notebook(Embedder::local(), data_file_path(), clock_at(NOW));
  EXPECT_EQ(m.store_path, home.notes());
  EXPECT_FALSE(m.status.has_value());
  ASSERT_TRUE(save_now(m));
  const auto read = load_state(home.notes());
  ASSERT_TRUE(std::holds_alternative<PersistedState>(read));
  EXPECT_EQ(std::get<PersistedState>(read).store.notes().size(), 5u);

  // The next start reads it back.
  m.store.create("sexta", "", {}, NOW);
  ASSERT_TRUE(save_now(m));
  // The sixth note tells the two outcomes apart: seeding again would give five notes, so equality
  // shows that the file was read.
  const Model again = open_notebook(Embedder::local(), data_file_path(), clock_at(NOW));
  EXPECT_EQ(again.store, m.store);
  EXPECT_EQ(again.store_path, home.notes());
}

TEST(OpenNotebook, WithoutADataFolderTheSeededNotebookLivesInMemory) {
  const Model m = open_notebook(Embedder::local(), std::nullopt, clock_at(NOW));
  EXPECT_FALSE(m.store_path.has_value());
  EXPECT_EQ(m.store.notes().size(), 5u);
}

TEST(OpenNotebook, AFileThatCannotBeReadStaysUntouched) {
  DataHome home;
  // Tests run as root, who reads any file whatever its mode: a folder stands in.
  fs::create_directories(home.notes() / "dentro");
  write_file(home.notes() / "dentro" / "nota", {7});
  Model m = open_notebook(Embedder::local(), data_file_path(), clock_at(NOW));
  EXPECT_EQ(m.status, std::string(UNREADABLE_STATUS));
  // Without a store path no later save can replace what could not be read.
  EXPECT_FALSE(m.store_path.has_value());
  EXPECT_EQ(m.store.notes().size(), 5u);
  EXPECT_TRUE(save_now(m));  // the start's save: nothing to write
  EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"notes.bin"});
  EXPECT_EQ(read_file(home.notes() / "dentro" / "nota"), Bytes{7});
}

TEST(OpenNotebook, AnUndecodableFileIsCopiedAsideBeforeTheSeededNotebookReplacesIt) {
  DataHome home;
  fs::create_directories(home.folder());
  write_file(home.notes(), {0xff, 0xfe});
  Model first = open_notebook(Embedder::local(), data_file_path(), clock_at(NOW));
  // Unlike the unreadable case, the path is kept: the old bytes already have a copy, so saving
  // over the file loses nothing.
  EXPECT_EQ(first.store_path, home.notes());
  EXPECT_EQ(first.status, "notes.bin no tiene un formato conocido — lo guardé aparte como notes.ilegible.bak; "
                          "empecé un cuaderno nuevo");
  ASSERT_TRUE(save_now(first));
  EXPECT_EQ(read_file(home.folder() / "notes.ilegible.bak"), (Bytes{0xff, 0xfe}));
  EXPECT_TRUE(std::holds_alternative<PersistedState>(load_state(home.notes())));

  // A later undecodable start keeps the earlier copy and makes another.
  write_file(home.notes(), {0x01});
  Model second = open_notebook(Embedder::local(), data_file_path(), clock_at(NOW));
  EXPECT_EQ(second.store_path, home.notes());
  // The first backup name is taken by now, so the next copy carries the number 2.
  EXPECT_EQ(second.status, unfit_backed_up_status("notes.ilegible.2.bak"));
  EXPECT_EQ(read_file(home.folder() / "notes.ilegible.bak"), (Bytes{0xff, 0xfe}));
  EXPECT_EQ(read_file(home.folder() / "notes.ilegible.2.bak"), Bytes{0x01});
}

TEST(OpenNotebook, WhenTheCopyAsideFailsNothingIsWritten) {
  DataHome home;
  fs::create_directories(home.folder());
  write_file(home.notes(), {0xff});
  // Every backup name taken by something that is not ours to replace.
  for (int n = 1; n <= 1000; ++n) {
    // The first name has no number; the following ones run from notes.ilegible.2.bak to
    // notes.ilegible.1000.bak.
    const auto name =
        n == 1 ? std::string("notes.ilegible.bak") : "notes.ilegible." + std::to_string(n) + ".bak";
    // The link's target does not exist, so a check that follows links would wrongly see the name
    // as free.
    fs::create_symlink("nada", home.folder() / name);
  }
  Model m = open_notebook(Embedder::local(), data_file_path(), clock_at(NOW));
  EXPECT_EQ(m.status, std::string(UNFIT_NOT_SAVED_STATUS));
  // With no copy made, the path is dropped, so the only set of the original bytes cannot be
  // overwritten by a save.
  EXPECT_FALSE(m.store_path.has_value());
  EXPECT_EQ(read_file(home.notes()), Bytes{0xff});
}

}  // namespace

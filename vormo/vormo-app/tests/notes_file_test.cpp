#include "vormo_app/notes_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "notebook.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/system_error.hpp"

namespace {

using namespace vormo_test;
using vormo_app::estado::load_state;
using vormo_app::estado::PersistedState;
using vormo_app::estado::StoreRead;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;
using vormo_core::note::EstadoNudo;
namespace store_read = vormo_app::estado::store_read;

// A notebook with a cord, a woven note, a drawing-free note, vectors and an order.
Model sample_model() {
  Model model = Model::blank(Embedder::local());
  const auto cord = *model.store.crear_cuerda("hilo", 5);
  for (const char* title : {"uno", "dos", "tres"}) {
    const auto id = *model.store.create(title, "cuerpo", {"t"}, 10);
    model.order.push_back(id);
    model.field.insert_etiquetado(id, {1.0f, static_cast<float>(id)}, model.embedder.label());
  }
  model.store.anudar(1, cord);
  model.store.cuerda_mut(cord)->tejido = 1;
  return model;
}

const PersistedState* state_of(const StoreRead& read) {
  return std::get_if<PersistedState>(&read);
}

TEST(Persist, SavingTwiceLeavesOnlyTheFileAndItLoadsBackEqual) {
  DataHome home;
  Model model = sample_model();
  model.store_path = vormo_app::estado::data_file_path();
  ASSERT_TRUE(save_now(model));
  model.store.create("cuatro", "", {}, 11);
  ASSERT_TRUE(save_now(model));

  EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"notes.bin"});
  const auto read = load_state(home.notes());
  ASSERT_NE(state_of(read), nullptr);
  EXPECT_EQ(*state_of(read), vormo_app::estado::persisted_state(model));
  EXPECT_EQ(state_of(read)->embeddings.size(), 3u);
  EXPECT_EQ(state_of(read)->embedder_label, "vormo-trigram-16d");
}

TEST(Persist, WithoutAStorePathNothingIsWritten) {
  DataHome home;
  Model model = sample_model();
  EXPECT_TRUE(save_now(model));
  vormo_app::estado::persist(model, nullptr);
  EXPECT_FALSE(fs::exists(home.folder()));
}

TEST(Persist, AFailedSaveTellsWhyAndKeepsTheOldFileAndNoTemporary) {
  DataHome home;
  Notebook nb;
  nb.model = sample_model();
  Model& model = nb.model;
  // A folder where the file should be: the rename over it fails.
  fs::create_directories(home.notes() / "dentro");
  nb.saving_to(home.notes());
  // What the saver told the UI last; its writes are at once.
  const auto last_told = [&nb] {
    std::optional<vormo_app::modelo::msg::Saved> last;
    for (const auto& m : nb.sink.messages())
      if (const auto* saved = std::get_if<vormo_app::modelo::msg::Saved>(&m)) last = *saved;
    return last;
  };
  vormo_app::estado::persist(model, nb.side.saver.get());
  const auto told = last_told();
  ASSERT_TRUE(told);
  nb.send(*told);
  ASSERT_TRUE(model.status.has_value());
  EXPECT_TRUE(model.status->starts_with("no pude guardar notes.bin: ")) << *model.status;
  EXPECT_GT(model.status->size(), std::string("no pude guardar notes.bin: ").size());
  EXPECT_TRUE(fs::exists(home.notes() / "dentro"));
  EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"notes.bin"});
  EXPECT_EQ(model.store.notes().size(), 3u);

  nb.saving_to(home.folder() / "falta" / "notes.bin");
  vormo_app::estado::persist(model, nb.side.saver.get());
  const auto again = last_told();
  ASSERT_TRUE(again);
  nb.send(*again);
  EXPECT_EQ(*model.status,
            "no pude guardar notes.bin: No such file or directory — los cambios aún no están guardados");
  EXPECT_EQ(model.save_error, "No such file or directory");
}

TEST(Persist, TheCommonReasonsASaveFailsReadInSpanish) {
  const struct {
    int error;
    const char* text;
  } cases[] = {
      {ENOSPC, "no queda espacio en el disco"},
      {EROFS, "el disco es de solo lectura"},
      {EACCES, "sin permiso"},
      {EPERM, "sin permiso"},
      {EDQUOT, "se agotó la cuota de disco"},
      {EIO, "falló la lectura o escritura del disco"},
      {EFBIG, "el archivo supera el tamaño que admite el sistema"},
      {ENOENT, "No such file or directory"},  // the rest as the C library says them
  };
  for (const auto& c : cases) EXPECT_EQ(vormo_app::system_error_text(c.error), c.text) << c.error;
}

// Hand-written files of every older shape: one note, its vector and order.
Bytes v1_note(bool with_position) {
  Bytes b;
  put(b, {0x01, 0x07});                    // one note, key 7
  put(b, {0x07});                          // id 7
  put_text(b, "a");                        // title
  put(b, {0x00, 0x00, 0x64, 0x64, 0x64});  // body, tags, created/updated/touched 100
  put(b, F1);                              // mass
  if (with_position) {
    put(b, {0x01});
    put(b, F0);
    put(b, F1);
  } else {
    put(b, {0x00});
  }
  put(b, {0x32});              // next_id 50, not used
  put(b, {0x01, 0x07, 0x02});  // one vector: note 7, two values
  put(b, F1);
  put(b, F0);
  put(b, {0x01, 0x07});  // order [7]
  return b;
}

Bytes v1_file() {
  return v1_note(false);
}
Bytes v2_file() {
  auto b = v1_note(false);
  put_text(b, "lbl");
  return b;
}
Bytes v3_file() {
  auto b = v1_note(true);
  put_text(b, "lbl");
  put(b, {0x01});  // one region
  put_text(b, "r");
  put(b, F0);
  put(b, F0);
  return b;
}
Bytes v4_file() {
  Bytes b;
  put(b, {0x01, 0x03, 0x03});  // one note, key 3, id 3
  put_text(b, "n");
  put(b, {0x00, 0x01});  // body, one tag
  put_text(b, "t");
  put(b, {0x0a, 0x0a, 0x0a});
  put(b, F1);
  put(b, {0x01, 0x01, 0x02, 0x00});  // cord 1, done, no origin
  put(b, {0x04});                    // next_id
  put(b, {0x01, 0x01, 0x01});        // one cord, key 1, id 1
  put_text(b, "c");
  put(b, {0x05, 0x01, 0x03});  // created 5, woven note 3
  put(b, {0x02});              // next cord id
  put(b, {0x00, 0x01, 0x03});  // no vectors, order [3]
  put_text(b, "x");
  return b;
}

TEST(LoadState, OlderShapesMigrateWithOneBackupEach) {
  struct Case {
    const char* name;
    Bytes bytes;
    const char* backup;
    std::string label;
  };
  const Case cases[] = {
      {"v1", v1_file(), "notes.v3.bak", ""},
      {"v2", v2_file(), "notes.v3.bak", "lbl"},
      {"v3", v3_file(), "notes.v3.bak", "lbl"},
      {"v4", v4_file(), "notes.v4.bak", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome home;
    fs::create_directories(home.folder());
    write_file(home.notes(), c.bytes);

    const auto read = load_state(home.notes());
    const auto* state = state_of(read);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->embedder_label, c.label);
    EXPECT_TRUE(state->store.coherente());
    for (const auto& [id, note] : state->store.notes()) EXPECT_FALSE(note.dibujo.has_value());
    EXPECT_EQ(read_file(home.folder() / c.backup), c.bytes);
    std::vector<std::string> both{c.backup, "notes.bin"};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(names_in(home.folder()), both);

    // A later read of the same old file keeps the first backup as it was.
    write_file(home.folder() / c.backup, {0xee});
    ASSERT_NE(state_of(load_state(home.notes())), nullptr);
    EXPECT_EQ(read_file(home.folder() / c.backup), Bytes{0xee});

    // Once saved in the current shape, a start makes no backup any more.
    fs::remove(home.folder() / c.backup);
    Model model = vormo_app::estado::from_state(*state, Embedder::local());
    model.store_path = home.notes();
    ASSERT_TRUE(save_now(model));
    ASSERT_NE(state_of(load_state(home.notes())), nullptr);
    EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"notes.bin"});
  }
}

TEST(LoadState, VersionOneToThreeNotesAreLooseWithCountersRebuilt) {
  DataHome home;
  fs::create_directories(home.folder());
  write_file(home.notes(), v3_file());
  const auto read = load_state(home.notes());
  ASSERT_NE(state_of(read), nullptr);
  const auto& store = state_of(read)->store;
  ASSERT_EQ(store.notes().size(), 1u);
  const auto& note = store.notes().at(7);
  EXPECT_EQ(note.title, "a");
  EXPECT_EQ(note.created, 100u);
  EXPECT_FALSE(note.cuerda.has_value());
  EXPECT_EQ(note.estado, EstadoNudo::Ninguno);
  EXPECT_EQ(store.next_id(), 8u);  // the stored 50 is not used
  EXPECT_TRUE(store.cuerdas().empty());
  EXPECT_EQ(state_of(read)->embeddings, (vormo_app::estado::StoredEmbeddings{{7, {1.0f, 0.0f}}}));
  EXPECT_EQ(state_of(read)->order, std::vector<std::uint64_t>{7});
}

TEST(LoadState, VersionFourKeepsCordsWovenNotesAndMarks) {
  DataHome home;
  fs::create_directories(home.folder());
  write_file(home.notes(), v4_file());
  const auto read = load_state(home.notes());
  ASSERT_NE(state_of(read), nullptr);
  const auto& store = state_of(read)->store;
  const auto& note = store.notes().at(3);
  EXPECT_EQ(note.cuerda, 1u);
  EXPECT_EQ(note.estado, EstadoNudo::Hecho);
  EXPECT_EQ(note.tags, std::vector<std::string>{"t"});
  EXPECT_EQ(store.cuerdas().at(1).nombre, "c");
  EXPECT_EQ(store.cuerdas().at(1).tejido, 3u);
  EXPECT_EQ(store.next_id(), 4u);
  EXPECT_EQ(store.next_cuerda_id(), 2u);
}

TEST(LoadState, TrailingBytesAreIgnored) {
  DataHome home;
  fs::create_directories(home.folder());
  const auto state = vormo_app::estado::persisted_state(sample_model());
  auto bytes = compact::encode_compact(state);
  bytes.insert(bytes.end(), {0xde, 0xad, 0xbe, 0xef});
  write_file(home.notes(), bytes);
  const auto read = load_state(home.notes());
  ASSERT_NE(state_of(read), nullptr);
  EXPECT_EQ(*state_of(read), state);
}

TEST(LoadState, WhatNoRecordFitsIsRefusedWithoutBackups) {
  const auto base = vormo_app::estado::persisted_state(sample_model());
  auto orphan_tie = base;  // a note tied to a cord that is not there
  orphan_tie.store.get_mut(2)->cuerda = 9;
  auto missing_woven = base;  // a cord woven from a note that is not there
  missing_woven.store.cuerda_mut(1)->tejido = 42;
  Bytes random(257);
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<std::uint8_t>(i * 151 + 7);
  auto v4_wrong_key = v4_file();
  v4_wrong_key[1] = 0x05;  // note 3 stored under key 5

  struct Case {
    const char* name;
    Bytes bytes;
  };
  const Case cases[] = {
      {"empty", {}},
      {"random bytes", random},
      {"a note tied to a missing cord", compact::encode_compact(orphan_tie)},
      {"a cord woven from a missing note", compact::encode_compact(missing_woven)},
      {"a version 4 note under another key", v4_wrong_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome home;
    fs::create_directories(home.folder());
    write_file(home.notes(), c.bytes);
    EXPECT_TRUE(std::holds_alternative<store_read::Unfit>(load_state(home.notes())));
    EXPECT_EQ(names_in(home.folder()), std::vector<std::string>{"notes.bin"});
    EXPECT_EQ(read_file(home.notes()), c.bytes);
  }
}

// Older writers let the stored counters lag behind the ids: such a record is
// migrated with its counters rebuilt from the ids, not refused.
TEST(LoadState, LaggingCountersAreRebuiltFromTheIds) {
  auto v1_lagging = v1_file();
  auto v3_lagging = v3_file();
  for (auto* bytes : {&v1_lagging, &v3_lagging}) {
    auto at = std::find(bytes->begin(), bytes->end(), 0x32);  // next_id 50, after the note
    ASSERT_NE(at, bytes->end());
    *at = 0x01;
  }
  auto v4_lagging = v4_file();
  const std::size_t next_id_at = 20, next_cord_id_at = 29;
  ASSERT_EQ(v4_lagging[next_id_at], 0x04);
  ASSERT_EQ(v4_lagging[next_cord_id_at], 0x02);
  v4_lagging[next_id_at] = 0x01;
  v4_lagging[next_cord_id_at] = 0x00;
  struct Case {
    const char* name;
    Bytes bytes;
    std::uint64_t next_id, next_cuerda_id;
  };
  const Case cases[] = {{"v1", v1_lagging, 8, 1}, {"v3", v3_lagging, 8, 1}, {"v4", v4_lagging, 4, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataHome home;
    fs::create_directories(home.folder());
    write_file(home.notes(), c.bytes);
    const auto read = load_state(home.notes());
    ASSERT_NE(state_of(read), nullptr);
    EXPECT_EQ(state_of(read)->store.notes().size(), 1u);
    EXPECT_EQ(state_of(read)->store.next_id(), c.next_id);
    EXPECT_EQ(state_of(read)->store.next_cuerda_id(), c.next_cuerda_id);
  }
}

// A current file whose one note lost its tie byte decodes as version 1, with
// the note and without its cord: the first migration's backup keeps the bytes
// as they were, so nothing of it is lost.
TEST(LoadState, ADamagedCurrentFileReadAsAnOlderShapeKeepsItsBytesInTheBackup) {
  Model model = Model::blank(Embedder::local());
  const auto cord = *model.store.crear_cuerda("hilo", 5);
  const auto id = *model.store.create("t0", "b", {}, 10);
  model.store.anudar(id, cord);
  auto bytes = compact::encode_compact(vormo_app::estado::persisted_state(model));
  // count, key, id, "t0", "b", tags, three times, mass: the tie at byte 16.
  ASSERT_EQ(bytes[16], 0x01);
  ASSERT_EQ(bytes[17], 0x01);
  bytes[16] = 0x00;
  ASSERT_TRUE(compact::decode_compact<vormo_app::estado::PersistedV1>(bytes).has_value());

  DataHome home;
  fs::create_directories(home.folder());
  write_file(home.notes(), bytes);
  const auto read = load_state(home.notes());
  ASSERT_NE(state_of(read), nullptr);
  EXPECT_EQ(state_of(read)->store.get(id)->title, "t0");
  EXPECT_EQ(read_file(home.folder() / "notes.v3.bak"), bytes);
}

TEST(LoadState, MissingAndUnreadableFilesAreToldApart) {
  DataHome home;
  fs::create_directories(home.folder());
  EXPECT_TRUE(std::holds_alternative<store_read::Missing>(load_state(home.notes())));
  // Tests run as root, who reads any file whatever its mode: a folder stands in.
  fs::create_directories(home.notes());
  const auto read = load_state(home.notes());
  ASSERT_TRUE(std::holds_alternative<store_read::Unreadable>(read));
  EXPECT_EQ(std::get<store_read::Unreadable>(read).error, "Is a directory");
}

TEST(RespaldarUnaVez, CopiesOnlyWhenTheBackupIsAbsent) {
  DataHome home;
  fs::create_directories(home.folder());
  write_file(home.notes(), {1, 2, 3});
  vormo_app::estado::respaldar_una_vez(home.notes(), "v4.bak");
  EXPECT_EQ(read_file(home.folder() / "notes.v4.bak"), (Bytes{1, 2, 3}));
  write_file(home.notes(), {4});
  vormo_app::estado::respaldar_una_vez(home.notes(), "v4.bak");
  EXPECT_EQ(read_file(home.folder() / "notes.v4.bak"), (Bytes{1, 2, 3}));
  // A dangling link under the backup's name counts as present and is not followed.
  fs::create_symlink(home.folder() / "nada", home.folder() / "notes.v3.bak");
  vormo_app::estado::respaldar_una_vez(home.notes(), "v3.bak");
  EXPECT_FALSE(fs::exists(home.folder() / "nada"));
}

// A copy cut short by a crash lies under the temporary's name only, never the
// backup's: the next start still makes the whole backup.
TEST(RespaldarUnaVez, ACopyCutShortNeverStandsForTheBackup) {
  DataHome home;
  fs::create_directories(home.folder());
  const Bytes whole(70'000, 0x5a);
  write_file(home.notes(), whole);
  write_file(home.folder() / "notes.v4.bak.tmp-1-0", Bytes(100, 0x5a));
  vormo_app::estado::respaldar_una_vez(home.notes(), "v4.bak");
  EXPECT_EQ(read_file(home.folder() / "notes.v4.bak"), whole);
  EXPECT_EQ(names_in(home.folder()), (std::vector<std::string>{"notes.bin", "notes.v4.bak", "notes.v4.bak.tmp-1-0"}));
}

}  // namespace

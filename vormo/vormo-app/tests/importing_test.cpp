// Imports off the UI thread: the merged notebook takes the model's place in
// one step with every change made while the work ran, notes past the size
// limits are counted apart, progress shows while the new notes are embedded,
// and one import runs at a time.

#include "vormo_app/importing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <thread>

#include "kept_figures.hpp"
#include "notebook.hpp"
#include "vormo_app/background.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/saver.hpp"

namespace {

using namespace vormo_test;
using vormo_share::SharedNote;
namespace msg = vormo_app::modelo::msg;
namespace estado = vormo_app::estado;

// Writes the bundle file of `notes`, sealed by a key of the test's.
void write_bundle(const DataHome& home, std::vector<SharedNote> notes) {
  std::array<std::uint8_t, 32> seed{4, 2};
  const auto key = fesky_core::identity::Keypair::from_seed(seed);
  const auto sealed = vormo_share::seal(key, std::move(notes), 1'700'000'000);
  ASSERT_TRUE(sealed);
  ASSERT_TRUE(estado::vormo_dir());
  write_file(home.folder() / vormo_app::sharing::BUNDLE_FILE, *sealed->to_bytes());
}

std::vector<std::string> titles_in_order(const vormo_app::modelo::Model& model) {
  std::vector<std::string> titles;
  for (const auto id : model.order) titles.push_back(model.store.get(id)->title);
  return titles;
}

// While the merge runs, a capture (and its vector), an edit, an untie and a
// removal: the notebook that comes out has them all, the new notes after them
// in the capture order, and its snapshots encode exactly what it holds.
TEST(ImportRun, TheMergedNotebookKeepsEveryChangeMadeMeanwhile) {
  DataHome home;
  Notebook nb;
  nb.model.store_path = home.notes();
  nb.side.saver = std::make_shared<estado::Saver>(home.notes(), estado::Saver::Seams{});
  const auto uno = nb.note("uno", "antes");
  const auto dos = nb.note("dos");
  const auto tres = nb.note("tres");
  for (const auto id : {uno, dos, tres}) estado::embed_now(nb.model, id);
  const auto cord = nb.cord("cuerda");
  ASSERT_TRUE(nb.model.store.anudar(dos, cord));
  estado::persist(nb.model, nb.side.saver.get());
  write_bundle(home, {{"nueva 1", "", {}}, {"DOS", "ya la tenía", {}}, {std::string(1'001, 'x'), "", {}},
                      {"nueva 2", "", {"t"}}});

  nb.send(msg::Import{});
  const auto opened = nb.sink.first_of<msg::ImportOpened>();
  ASSERT_TRUE(opened && opened->work);
  const auto first = nb.model.store.next_id();
  nb.send(*opened);
  EXPECT_EQ(nb.model.status, "importando… 0 de 4 notas");
  EXPECT_EQ(nb.model.store.next_id(), first + 4);  // set aside for the envelope's notes

  nb.send(msg::Import{});
  EXPECT_EQ(nb.model.status, "ya hay una importación en curso");
  nb.model.capture.set_text("durante");
  nb.send(msg::CaptureSubmit{});
  const auto ready = nb.sink.first_of<msg::EmbeddingReady>();
  ASSERT_TRUE(ready);
  nb.send(*ready);
  ASSERT_TRUE(nb.model.store.update_body(uno, "después", 5));
  estado::persist(nb.model, nb.side.saver.get());
  nb.send(msg::Untie{dos});
  nb.send(msg::SelectNote{tres});
  nb.send(msg::DeleteSelected{});

  const auto finished = nb.sink.first_of<msg::ImportFinished>();
  ASSERT_TRUE(finished);
  nb.send(msg::ImportFinished{finished->run + 1, finished->work});  // another run's: dropped
  EXPECT_TRUE(nb.model.importing);
  nb.send(*finished);
  EXPECT_FALSE(nb.model.importing);
  EXPECT_EQ(nb.model.status, "importadas 2 · omitidas 1 (ya existían) · omitidas 1 (demasiado grandes)");

  const auto& store = nb.model.store;
  EXPECT_EQ(titles_in_order(nb.model), (std::vector<std::string>{"uno", "dos", "durante", "nueva 1", "nueva 2"}));
  EXPECT_EQ(nb.model.order[3], first);
  EXPECT_EQ(nb.model.order[4], first + 1);
  EXPECT_GE(nb.model.order[2], first + 4);
  EXPECT_EQ(store.get(uno)->body, "después");
  EXPECT_FALSE(store.get(tres));
  EXPECT_FALSE(store.get(dos)->cuerda);
  EXPECT_TRUE(store.cuerda(cord));
  EXPECT_TRUE(store.coherente());
  vormo_core_test::expect_kept_figures_as_from_scratch(store, "merged");
  const auto& index = *nb.model.field.index();
  for (const auto id : nb.model.order) EXPECT_TRUE(index.values(id)) << store.get(id)->title;
  EXPECT_FALSE(index.values(tres));

  // The snapshot tables taken over from the merge, with the changes since, are the notebook.
  EXPECT_EQ(estado::encode_snapshot(nb.model.snapshots.take(nb.model)),
            compact::encode_compact(estado::persisted_state(nb.model)));
  estado::persist(nb.model, nb.side.saver.get());
  ASSERT_TRUE(nb.side.saver->flush(std::chrono::seconds{5}));
  const auto saved = estado::load_state(home.notes());
  ASSERT_TRUE(std::holds_alternative<estado::PersistedState>(saved));
  EXPECT_EQ(std::get<estado::PersistedState>(saved), estado::persisted_state(nb.model));
  vormo_core_test::expect_kept_figures_as_from_scratch(std::get<estado::PersistedState>(saved).store, "loaded");

  // Later changes go on from there: the next capture saves beside the imported notes.
  nb.model.capture.set_text("luego");
  nb.send(msg::CaptureSubmit{});
  EXPECT_EQ(estado::encode_snapshot(nb.model.snapshots.take(nb.model)),
            compact::encode_compact(estado::persisted_state(nb.model)));
}

// The new notes are embedded by the import, its status line saying how far;
// once the daemon fails the rest are left for the next start.
TEST(ImportRun, ProgressShowsWhileTheNewNotesAreEmbedded) {
  DataHome home;
  const auto provider = std::make_shared<FakeProvider>("lento", 4, [](std::string_view text) {
    std::this_thread::sleep_for(std::chrono::milliseconds{30});
    if (text.starts_with("nota 8")) return std::optional<std::vector<float>>{};
    return std::optional(std::vector<float>{1, 2, 3, static_cast<float>(text.size())});
  });
  Notebook nb;
  nb.model = vormo_app::modelo::Model::blank(vormo_app::modelo::Embedder::daemon(provider));
  std::vector<SharedNote> notes;
  for (int i = 0; i < 12; ++i) notes.push_back({"nota " + std::to_string(i), "", {}});
  write_bundle(home, notes);

  nb.send(msg::Import{});
  const auto opened = nb.sink.first_of<msg::ImportOpened>();
  ASSERT_TRUE(opened);
  nb.send(*opened);
  const auto progress = nb.sink.first_of<msg::ImportProgress>();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->total, 12u);
  EXPECT_LT(progress->done, 12u);
  nb.send(*progress);
  EXPECT_EQ(nb.model.status, vormo_app::sharing::progress_text(progress->done, 12));
  EXPECT_EQ(nb.model.status, "importando… " + std::to_string(progress->done) + " de 12 notas");
  nb.settle();  // which sends the opened bundle again: it is taken in once
  EXPECT_EQ(nb.model.status, "importadas 12 · omitidas 0 (ya existían)");
  EXPECT_EQ(provider->calls(), 9) << ::testing::PrintToString(provider->texts());  // up to the one that failed
  const auto& index = *nb.model.field.index();
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(index.values(nb.model.order[i]).has_value(), i < 8) << i;
}

// A fetched envelope goes the same way, and is refused while an import runs.
TEST(ImportRun, AReceivedEnvelopeIsAddedLikeAnImport) {
  DataHome home;
  write_bundle(home, {{"de lejos", "", {}}});
  const auto envelope = vormo_share::SignedBundle::from_bytes(
      read_file(home.folder() / vormo_app::sharing::BUNDLE_FILE));
  ASSERT_TRUE(envelope);
  Notebook nb;
  nb.send(msg::Import{});
  nb.send(msg::Received{*envelope});
  EXPECT_EQ(nb.model.status, "ya hay una importación en curso");
  nb.settle();
  EXPECT_EQ(nb.model.status, "importadas 1 · omitidas 0 (ya existían)");
  nb.send_settled(msg::Received{*envelope});
  EXPECT_EQ(nb.model.status, "recibidas 0 · omitidas 1 (ya existían)");
  EXPECT_EQ(titles_in_order(nb.model), std::vector<std::string>{"de lejos"});
}

// The import's merge and the embedding of a capture run on threads below the
// window's, which keeps its share of a busy core.
TEST(ImportRun, TheMergeAndTheEmbeddingWorkBelowTheWindow) {
  DataHome home;
  std::mutex mutex;
  std::vector<std::pair<std::string, estado::ThreadScheduling>> seen;
  const auto provider = std::make_shared<FakeProvider>("mirón", 4, [&](std::string_view text) {
    std::lock_guard lock(mutex);
    seen.emplace_back(text, estado::thread_scheduling());
    return std::optional(std::vector<float>{1, 2, 3, static_cast<float>(text.size())});
  });
  Notebook nb;
  nb.model = vormo_app::modelo::Model::blank(vormo_app::modelo::Embedder::daemon(provider));
  write_bundle(home, {{"importada", "", {}}});
  nb.send_settled(msg::Import{});
  nb.model.capture.set_text("capturada");
  nb.send(msg::CaptureSubmit{});
  ASSERT_TRUE(nb.sink.first_of<msg::EmbeddingReady>());

  const auto window = estado::thread_scheduling();
  const estado::ThreadScheduling background{estado::Policy::Batch,
                                            std::min(window.nice + estado::BACKGROUND_NICE_STEP, 19)};
  std::lock_guard lock(mutex);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::pair(std::string("importada "), background));
  EXPECT_EQ(seen[1], std::pair(std::string("capturada "), background));
  EXPECT_EQ(window.policy, estado::Policy::Normal);
}

}  // namespace

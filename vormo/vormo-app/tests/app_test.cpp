// The start and the road of one capture, driven through init and update with a
// forwarding handle in a private data folder.

#include "vormo_app/app.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support.hpp"
#include "test_bus.hpp"
#include "vormo_app/notes_file.hpp"

namespace {

using namespace vormo_test;
using namespace std::chrono_literals;
using vormo_app::StartSeams;
using vormo_app::VormoApp;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;
namespace estado = vormo_app::estado;

// A tick thread that sleeps once, then never wakes again; the periods asked for are kept.
struct OneTick {
  // Shared pointers, because the sleep function runs on the tick thread with copies of its own.
  // The test reads the same counters, and they stay valid however long that thread holds them.
  std::shared_ptr<std::atomic<long long>> period = std::make_shared<std::atomic<long long>>(0);
  std::shared_ptr<std::atomic<int>> sleeps = std::make_shared<std::atomic<int>>(0);

  // The first sleep returns at once and lets one tick through. The second raises the count to 2
  // and blocks for 24 hours, so a test sees a single tick without waiting a real minute.
  quorbel_despacho::Tiempo tiempo() const {
    return {nullptr, [period = period, sleeps = sleeps](std::chrono::nanoseconds d) {
              period->store(d.count());
              if (++*sleeps > 1) std::this_thread::sleep_for(24h);
            }};
  }
};

// Starts with the given embedder instead of looking for a daemon, and with the tick above in place
// of real time.
StartSeams seams_with(Embedder embedder, const OneTick& tick = {}) {
  StartSeams seams;
  seams.connect = [embedder] { return embedder; };
  seams.tick = tick.tiempo();
  return seams;
}

// A file that does not load fails the test here and gives an empty state, so the caller's checks
// go on without a std::get that throws.
estado::PersistedState stored(const fs::path& path) {
  auto read = estado::load_state(path);
  EXPECT_TRUE(std::holds_alternative<estado::PersistedState>(read));
  return std::holds_alternative<estado::PersistedState>(read) ? std::get<estado::PersistedState>(read)
                                                              : estado::PersistedState{};
}

// The model is moved in and the new one returned, so a caller has to assign the result back before
// using its model again.
Model send(Model model, Msg message, const estado::Handle& handle, vormo_app::Side& side) {
  return VormoApp::update(std::move(model), std::move(message), handle, side);
}

TEST(Start, FirstRunWritesTheSeededNotebookAndTicksEveryMinute) {
  DataHome home;
  Sink sink;
  vormo_app::Side side;
  const OneTick tick;
  Model model = vormo_app::start(sink.handle(), side, seams_with(Embedder::local(), tick));

  // Reads the file back from disk: the start must have written the very notebook that it returned,
  // not just built it in memory.
  const auto state = stored(home.notes());
  EXPECT_EQ(state.store, model.store);
  EXPECT_EQ(state.store.notes().size(), 5u);
  EXPECT_EQ(state.store.cuerdas().at(1).nombre, "vormo");
  EXPECT_EQ(state.order, model.order);
  EXPECT_EQ(state.embedder_label, "vormo-trigram-16d");
  EXPECT_EQ(model.store_path, home.notes());
  EXPECT_EQ(model.theme.name, "Dark");
  EXPECT_FALSE(model.identity.has_value());
  EXPECT_FALSE(model.status.has_value());
  EXPECT_EQ(model.focus, FocusField::Capture);

  ASSERT_TRUE(sink.first_of<msg::Tick>().has_value());
  EXPECT_EQ(*tick.period, std::chrono::nanoseconds(60s).count());
  EXPECT_EQ(sink.messages().size(), 1u);  // one tick per period, nothing else
  // The tick is handed on by hand, since the sink just collects messages. It must leave the notes
  // as they are.
  model = send(std::move(model), msg::Tick{}, sink.handle(), side);
  EXPECT_EQ(model.store, state.store);
}

TEST(Start, AStoredNotebookIsOpenedAsItWas) {
  DataHome home;
  Sink sink;
  {
    // This side ends with the block, before the second start reads the file. No flush is asked
    // for, so the captured note has to be on disk by the time the side is gone.
    vormo_app::Side side;
    Model first = vormo_app::start(sink.handle(), side, seams_with(Embedder::local()));
    first.capture.set_text("segunda vez");
    first = send(std::move(first), msg::CaptureSubmit{}, sink.handle(), side);
  }
  vormo_app::Side side;
  const Model again = vormo_app::start(sink.handle(), side, seams_with(Embedder::local()));
  // Five seeded notes and the captured one. A start that seeded again over the stored file would
  // lose the sixth.
  EXPECT_EQ(again.store.notes().size(), 6u);
  EXPECT_EQ(again.store.get(6)->title, "segunda vez");
  EXPECT_EQ(again.order.back(), 6u);
}

TEST(Start, AnUndecodableFileIsCopiedAsideAndReplacedByTheSeededNotebook) {
  DataHome home;
  // Nothing has started yet, so the test makes the data folder itself before it can place a file
  // there.
  fs::create_directories(home.folder());
  const Bytes garbage{0xff, 0xfe, 0xfd, 0x00, 0x42};
  write_file(home.notes(), garbage);
  Sink sink;
  vormo_app::Side side;
  const Model model = vormo_app::start(sink.handle(), side, seams_with(Embedder::local()));
  // The copy must match byte for byte, as the original name now holds the seeded notebook.
  EXPECT_EQ(read_file(home.folder() / "notes.ilegible.bak"), garbage);
  EXPECT_EQ(stored(home.notes()).store.notes().size(), 5u);
  EXPECT_EQ(model.store.notes().size(), 5u);
}

// The saver writes on its own thread: a failure reaches the status line as a
// message and stays there, after whatever else it says, until the next change
// saves again and clears it.
TEST(Start, AFailedSaveShowsInTheStatusAndTheNextChangeSavesAgain) {
  DataHome home;
  Sink sink;
  vormo_app::Side side;
  auto seams = seams_with(Embedder::local());
  auto failures = std::make_shared<std::atomic<int>>(0);
  // Replaces the saver's write. Each failure uses up one of the counter, and at zero the real
  // replace_file runs. The counter is still zero during the start, so the seeded notebook is
  // written normally.
  seams.saver.write = [failures](const fs::path& path, std::span<const std::uint8_t> bytes)
      -> std::expected<void, std::string> {
    if (failures->load() > 0) {
      --*failures;
      return std::unexpected("No space left on device");
    }
    return estado::replace_file(path, bytes);
  };
  Model model = vormo_app::start(sink.handle(), side, seams);
  EXPECT_FALSE(model.status.has_value());

  *failures = 1;
  model.capture.set_text("perdida por ahora");
  model = send(std::move(model), msg::CaptureSubmit{}, sink.handle(), side);
  // The first Saved to arrive is the failure, so the successful write at the start reported
  // nothing.
  const auto failed = sink.first_of<msg::Saved>();
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "No space left on device");
  model = send(std::move(model), *failed, sink.handle(), side);
  const std::string unsaved = "no pude guardar notes.bin: No space left on device — los cambios aún no están guardados";
  EXPECT_EQ(model.status, unsaved);
  EXPECT_EQ(stored(home.notes()).store.notes().size(), 5u);  // the old file stands
  // Stands for another handler that overwrites the status. The save error is kept apart in the
  // model, so status_line can still append it after the new text.
  model.status = "quedó suelto — no resonó con nada todavía";
  EXPECT_EQ(estado::status_line(model), "quedó suelto — no resonó con nada todavía · " + unsaved);

  model.capture.set_text("y otra");
  model = send(std::move(model), msg::CaptureSubmit{}, sink.handle(), side);
  // A save that works after a failed one does report, with no error in it. That message is what
  // lets the update step clear save_error.
  const auto recovered = sink.nth_of<msg::Saved>(2);
  ASSERT_TRUE(recovered);
  EXPECT_FALSE(recovered->error);
  model = send(std::move(model), *recovered, sink.handle(), side);
  EXPECT_FALSE(model.save_error);
  EXPECT_EQ(estado::status_line(model), model.status);
  // Five seeds and both captures: a save writes the whole notebook, so the note whose own save
  // failed is not lost.
  EXPECT_EQ(stored(home.notes()).store.notes().size(), 7u);
}

TEST(Start, InitConnectsAndFallsBackToTheTrigramsWithoutADaemon) {
  // No daemon listens in a fresh runtime folder.
  drumon_test::RuntimeDir runtime;
  const outside_tool::ScratchDir data{TEST_BINARY_DIR};
  // Data and runtime folders both point to scratch places before init runs, so the test touches
  // neither the user's notebook nor a daemon that may be running.
  const env::ScopedEnv scope(env::FakeEnv{{"XDG_DATA_HOME", data.path().string()},
                                          {"XDG_RUNTIME_DIR", runtime.path().string()}});
  vormo_app::Side side;
  const Model model = VormoApp::init(estado::Handle::loop_less(), side);
  EXPECT_FALSE(model.embedder.is_daemon());
  EXPECT_TRUE(fs::exists(data.path() / "vormo" / "notes.bin"));
  EXPECT_FALSE(model.p2p.has_value());  // without VORMO_BOOTSTRAP the node waits until a feature needs it
}

// A daemon stand-in: the captured note's text gets `captured`, every other text the seeds' vector.
std::shared_ptr<FakeProvider> provider_giving(std::vector<float> captured) {
  // The text to match is the trimmed title and body joined by a space. Seeds get {0, 1, 0, 0}, so
  // a test chooses through `captured` whether the new note lies on them or at a right angle.
  return std::make_shared<FakeProvider>("falso", 4, [captured](std::string_view text) {
    if (text == "idea detalle") return captured;
    return std::vector<float>{0, 1, 0, 0};
  });
}

// The side travels with the model because it owns the saver, which the tests flush before they
// read the file.
struct Captured {
  vormo_app::Side side;
  Model model;
  std::uint64_t id = 0;
};

// Starts over the provider and captures "  idea\n  detalle "; with `hold`, the
// capture's embedding waits until the provider's gate is opened.
Captured capture_idea(Sink& sink, const std::shared_ptr<FakeProvider>& provider, bool hold = false) {
  Captured captured;
  Model& model = captured.model;
  model = vormo_app::start(sink.handle(), captured.side, seams_with(Embedder::daemon(provider)));
  // Closed after the start, so that it holds back the capture's embedding and not the work of
  // starting.
  if (hold) provider->close_gate();
  model.capture.set_text("  idea\n  detalle ");
  model = send(std::move(model), msg::CaptureSubmit{}, sink.handle(), captured.side);
  // A new note goes to the end of the order, which is how its id is found.
  captured.id = model.order.back();
  return captured;
}

// The same, then its embedding handed to the update step.
Captured capture_and_embed(Sink& sink, const std::shared_ptr<FakeProvider>& provider) {
  auto captured = capture_idea(sink, provider);
  auto ready = sink.first_of<msg::EmbeddingReady>();
  EXPECT_TRUE(ready.has_value());
  // EXPECT does not stop the function, so a missing message is checked again here. The model then
  // comes back without its embedding and the test has already failed.
  if (ready) captured.model = send(std::move(captured.model), *ready, sink.handle(), captured.side);
  return captured;
}

TEST(CaptureRoad, ANoteWaitsForItsEchoesAndIsSavedSoonAfter) {
  DataHome home;
  Sink sink;
  auto provider = provider_giving({0, 1, 0, 0});
  // The gate is held so that the state between the capture and its embedding can be seen: the
  // panel is open and searching, with no echoes yet.
  auto [side, model, id] = capture_idea(sink, provider, true);

  const auto* note = model.store.get(id);
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->title, "idea");
  EXPECT_EQ(note->body, "detalle");
  EXPECT_TRUE(note->tags.empty());
  EXPECT_FALSE(note->cuerda.has_value());
  EXPECT_EQ(model.capture.text(), "");
  EXPECT_EQ(model.focus, FocusField::Capture);
  ASSERT_TRUE(model.resonancia.has_value());
  EXPECT_EQ(model.resonancia->nota, id);
  EXPECT_TRUE(model.resonancia->buscando);
  EXPECT_TRUE(model.resonancia->ecos.empty());
  // The saver writes on its own thread, so the file is read after waiting for it, for at most five
  // seconds.
  ASSERT_TRUE(side.saver->flush(5s));
  EXPECT_EQ(stored(home.notes()).store.get(id)->title, "idea");
  // Lets the embedding that still waits at the gate finish before the test tears things down.
  provider->open_gate();
}

TEST(CaptureRoad, TheEmbeddingFillsThePanelWithEchoes) {
  DataHome home;
  Sink sink;
  auto [side, model, id] = capture_and_embed(sink, provider_giving({0, 1, 0, 0}));

  ASSERT_TRUE(model.resonancia.has_value());
  EXPECT_FALSE(model.resonancia->buscando);
  // Five seeds share the captured note's vector, yet the panel holds four echoes.
  EXPECT_EQ(model.resonancia->ecos.size(), 4u);
  // Identical vectors score 1; the tolerance leaves room for float rounding.
  for (const auto& [other, score] : model.resonancia->ecos) EXPECT_NEAR(score, 1.0f, 1e-6f) << other;
  ASSERT_TRUE(side.saver->flush(5s));
  const auto state = stored(home.notes());
  EXPECT_TRUE(std::any_of(state.embeddings.begin(), state.embeddings.end(),
                          [&](const auto& e) { return e.first == id; }));
}

TEST(CaptureRoad, WithoutEchoesThePanelClosesAndTheNoteStaysLoose) {
  DataHome home;
  Sink sink;
  // At a right angle to the seeds: 0·0 + 1·0 + 0·1 + 0·0 = 0, so no note is close enough to be an
  // echo.
  auto [side, model, id] = capture_and_embed(sink, provider_giving({0, 0, 1, 0}));
  EXPECT_FALSE(model.resonancia.has_value());
  EXPECT_EQ(model.status, "quedó suelto — no resonó con nada todavía");
  // The note enters the index even without echoes, so it can still be found by a later capture.
  EXPECT_TRUE(model.field.index()->contains(id));
}

TEST(CaptureRoad, BlankOrOneLineCaptures) {
  Sink sink;
  vormo_app::Side side;
  // A blank model has no seeds, so the counts below come from the captures alone.
  Model model = Model::blank(Embedder::local());
  model.capture.set_text(" \n\t ");
  model = send(std::move(model), msg::CaptureSubmit{}, sink.handle(), side);
  EXPECT_TRUE(model.store.notes().empty());
  EXPECT_EQ(model.capture.text(), " \n\t ");  // the field keeps its text
  EXPECT_FALSE(model.resonancia.has_value());

  model.capture.set_text("una línea");
  model = send(std::move(model), msg::CaptureSubmit{}, sink.handle(), side);
  // Stops the test before order[0] is read from an empty list.
  ASSERT_EQ(model.order.size(), 1u);
  EXPECT_EQ(model.store.get(model.order[0])->title, "una línea");
  EXPECT_EQ(model.store.get(model.order[0])->body, "");
}

TEST(CaptureRoad, TheFirstOfTwoCapturesEntersTheFieldWithoutReopeningThePanel) {
  Sink sink;
  vormo_app::Side side;
  auto provider = counting_provider();
  Model model = Model::blank(Embedder::daemon(provider));
  // Closed before both captures, so neither embedding is in when the second note takes over the
  // panel.
  provider->close_gate();
  for (const char* text : {"primera", "segunda"}) {
    model.capture.set_text(text);
    model = send(std::move(model), msg::CaptureSubmit{}, sink.handle(), side);
  }
  provider->open_gate();
  // Both results must have arrived before the loop reads them. Each is taken with std::get, which
  // throws if another kind of message is among them.
  ASSERT_EQ(sink.wait_for(2).size(), 2u);
  for (const auto& m : sink.messages()) {
    const auto& ready = std::get<msg::EmbeddingReady>(m);
    // The results may come in either order, so the first note's is picked by its id and the
    // second's is left undelivered.
    if (ready.nota == 1) model = send(std::move(model), ready, sink.handle(), side);
  }
  EXPECT_TRUE(model.field.index()->contains(1));
  ASSERT_TRUE(model.resonancia.has_value());
  // The panel still belongs to the second note and still searches: a late result for another note
  // must not take it over or close it.
  EXPECT_EQ(model.resonancia->nota, 2u);
  EXPECT_TRUE(model.resonancia->buscando);
}

TEST(SplitCaptura, FirstLineIsTheTitle) {
  struct Case {
    std::string_view text;
    std::string_view title;
    std::string_view body;
  };
  // The split comes before the trimming: "\ncuerpo" has an empty title instead of taking "cuerpo"
  // as one. Trimming each part then removes the carriage return of "t\r\ncuerpo" and the last
  // newline of the body, while the newline between "uno" and "dos" stays.
  const Case cases[] = {
      {"  idea\n  detalle ", "idea", "detalle"}, {"sola", "sola", ""},       {"  sola  ", "sola", ""},
      {"t\nuno\ndos\n", "t", "uno\ndos"},        {"\ncuerpo", "", "cuerpo"}, {"t\r\ncuerpo", "t", "cuerpo"},
  };
  for (const auto& c : cases) {
    const auto [title, body] = vormo_app::split_captura(c.text);
    EXPECT_EQ(title, c.title) << c.text;
    EXPECT_EQ(body, c.body) << c.text;
  }
}

}  // namespace

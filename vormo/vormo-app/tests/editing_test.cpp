/*
 * Checks the editing side of the model: opening and committing notes, scheduling their embeddings,
 * finding resonant notes and judging age. The tests start from a blank model and call the
 * functions directly, reading what they leave in the model or in the list of effects. The
 * embedding tests go further and run the effects on a real worker, whose results arrive in a sink
 * and are offered back through accept_embedding. A gate on the provider holds that worker still,
 * so the order of requests is fixed without relying on timing.
 */
#include "vormo_app/editing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "notebook.hpp"
#include "vormo_app/data_folder.hpp"
#include "vormo_app/notes_file.hpp"

namespace {

using namespace vormo_test;
using namespace vormo_app::estado;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::FocusField;
using vormo_app::modelo::Model;
namespace msg = vormo_app::modelo::msg;

// Asks for the note's embedding and runs what that asks, as an update would.
void schedule(Model& m, std::uint64_t id, vormo_app::Side& side, Sink& sink) {
  vormo_app::effect::Effects effects;
  schedule_embedding(m, id, effects);
  vormo_app::run_effects(m, std::move(effects), side, sink.handle());
}

// The resonance tests address notes by the literal ids 1, 2, 3 and so on, so they depend on a
// blank store numbering its notes from 1 in the order of these calls. The time 100 is what
// CommitEdits later expects to find still in touched.
std::uint64_t add_note(Model& m, std::string title, std::vector<std::string> tags = {}) {
  const auto id = *m.store.create(std::move(title), "cuerpo", std::move(tags), 100);
  m.order.push_back(id);
  return id;
}

TEST(Select, OpensTheNoteAndFocusesTheBody) {
  Model m = Model::blank(Embedder::local());
  const auto id = add_note(m, "título", {"x", "y"});
  m.body_editor.set_text("otra cosa");
  select(m, id);
  EXPECT_EQ(m.selected, id);
  EXPECT_EQ(m.title_input.text(), "título");
  EXPECT_EQ(m.body_editor.text(), "cuerpo");
  EXPECT_EQ(m.tags_input.text(), "x, y");
  EXPECT_EQ(m.focus, FocusField::Body);

  select(m, 99);  // missing: nothing changes
  EXPECT_EQ(m.selected, id);

  deselect(m);
  EXPECT_FALSE(m.selected.has_value());
  EXPECT_TRUE(m.title_input.is_empty() && m.body_editor.is_empty() && m.tags_input.is_empty());
  EXPECT_EQ(m.focus, FocusField::None);
}

TEST(ParseTags, PiecesTrimmedAndEmptiesDropped) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"", {}},
      {"  uno , dos", {"uno", "dos"}},
      {"a,,b,", {"a", "b"}},
      {"a,   ,b", {"a", "b"}},
      {"\u3000idea\u00a0,a,a", {"idea", "a", "a"}},  // Unicode spaces; duplicates stay
  };
  for (const auto& [text, tags] : cases) EXPECT_EQ(parse_tags(text), tags) << text;
}

TEST(CommitEdits, OnlyAChangeSavesAndSchedules) {
  namespace effect = vormo_app::effect;
  Model m = Model::blank(Embedder::local());
  const auto id = add_note(m, "t", {"a"});
  select(m, id);

  // The same list serves both commits: since the first one must leave it empty, the comparison
  // after the second sees that commit's effects alone.
  effect::Effects effects;
  commit_edits(m, effects);  // unchanged
  EXPECT_TRUE(effects.empty());
  EXPECT_EQ(m.embed_gen, 0u);

  m.tags_input.set_text("a, b");  // only the tags: the text to embed is the same, still embedded again
  env::FakeClock clock(std::chrono::system_clock::time_point{std::chrono::seconds{5000}});
  commit_edits(m, effects, clock);
  // The embedded text is title and body joined by a space, "t" and "cuerpo", without the tags.
  EXPECT_EQ(effects, (effect::Effects{effect::Save{}, effect::Embed{id, 1, "t cuerpo"}}));
  EXPECT_EQ(m.store.get(id)->tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.store.get(id)->updated, 5000u);
  // An edit moves updated to the clock's 5000 but leaves touched at the creation time.
  EXPECT_EQ(m.store.get(id)->touched, 100u);
  // The pending entry holds the same generation as the Embed effect; a result is later matched
  // against it.
  EXPECT_EQ(m.pending.at(id), 1u);
}

// Two edits in a row: only the second generation's vector is kept, whatever
// the order in which results arrive.
TEST(ScheduleEmbedding, OnlyTheNewestGenerationIsApplied) {
  auto provider = counting_provider();
  Sink sink;
  vormo_app::Side side;
  Model m = Model::blank(Embedder::daemon(provider));
  const auto id = add_note(m, "t");
  schedule(m, id, side, sink);
  // The first result must be in before the second request goes out. A request still waiting would
  // be replaced by the newer one, and two results would never arrive.
  ASSERT_EQ(sink.wait_for(1).size(), 1u);
  m.store.get_mut(id)->title = "un título más largo";
  schedule(m, id, side, sink);
  const auto arrived = sink.wait_for(2);
  ASSERT_EQ(arrived.size(), 2u);
  const auto& first = std::get<msg::EmbeddingReady>(arrived[0]);
  const auto& second = std::get<msg::EmbeddingReady>(arrived[1]);
  EXPECT_EQ(first.generation, 1u);
  EXPECT_EQ(second.generation, 2u);

  // The results are offered in reverse, newest first, to stand for a late arrival of generation 1.
  EXPECT_TRUE(accept_embedding(m, second));
  EXPECT_FALSE(accept_embedding(m, first));  // late and stale
  EXPECT_EQ(m.field.index()->values(id), second.values);

  m.store.remove(id);
  EXPECT_FALSE(accept_embedding(m, second));                                    // the note is gone
  EXPECT_FALSE(accept_embedding(m, msg::EmbeddingReady{77, 1, {1, 2, 3, 4}}));  // never scheduled
}

// While the worker is busy, further requests for one note collapse into the
// newest; every note is served by the one thread, in turn.
TEST(ScheduleEmbedding, WaitingRequestsOfANoteCollapseIntoTheNewest) {
  auto provider = counting_provider();
  Sink sink;
  vormo_app::Side side;
  Model m = Model::blank(Embedder::daemon(provider));
  const auto a = add_note(m, "a");
  const auto b = add_note(m, "b");
  // Closed before the first request, so the worker stops inside the provider's call and the later
  // requests have to queue behind it.
  provider->close_gate();
  schedule(m, a, side, sink);
  ASSERT_TRUE(provider->wait_calls(1));  // the worker holds a's first request
  schedule(m, b, side, sink);
  schedule(m, a, side, sink);
  schedule(m, a, side, sink);
  // Two wait, not three: b's request and a's newest, which took the place of a's previous one.
  EXPECT_EQ(side.embedding->waiting(), 2u);
  provider->open_gate();

  const auto arrived = sink.wait_for(3);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
  for (const auto& x : arrived) {
    const auto& r = std::get<msg::EmbeddingReady>(x);
    seen.emplace_back(r.nota, r.generation);
  }
  // Generations are counted over the whole model, not per note: a takes 1, b takes 2, a takes 3
  // and then 4. Generation 3 was replaced while waiting, so it is neither computed nor delivered,
  // and the provider is called three times.
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{a, 1}, {b, 2}, {a, 4}}));
  EXPECT_EQ(provider->calls(), 3);
}

TEST(ScheduleEmbedding, AMissingNoteTakesNoGeneration) {
  Model m = Model::blank(Embedder::local());
  vormo_app::effect::Effects effects;
  schedule_embedding(m, 5, effects);
  // The counter stays at 0: the note is looked up before a generation is spent.
  EXPECT_EQ(m.embed_gen, 0u);
  EXPECT_TRUE(m.pending.empty());
  EXPECT_TRUE(effects.empty());
}

// A result that comes back after the worker is gone is never delivered.
TEST(ScheduleEmbedding, NothingArrivesOnceTheWorkerIsDropped) {
  auto provider = counting_provider();
  Sink sink;
  {
    // Side and its worker live in this inner scope while the provider and the sink outlive it. The
    // gate is still closed when the scope ends, so dropping the side must not wait for the held
    // call, or the test would hang.
    vormo_app::Side side;
    Model m = Model::blank(Embedder::daemon(provider));
    const auto id = add_note(m, "a");
    provider->close_gate();
    schedule(m, id, side, sink);
    ASSERT_TRUE(provider->wait_calls(1));
  }
  provider->open_gate();
  // Leaves the released call time to finish, so that a wrongly delivered result would show.
  std::this_thread::sleep_for(std::chrono::milliseconds{50});
  EXPECT_TRUE(sink.messages().empty());
}

// A unit vector whose cosine with (1, 0) computes to exactly `score` in f32.
std::vector<float> at_score(const Model& probe_model, float score) {
  // Rounding can put the computed cosine a step away from the score, so y starts at the
  // exact-arithmetic value, about 0.9755 for 0.22, and grows by one float at a time. A larger y
  // lowers the cosine slightly.
  for (float y = std::sqrt(1 - score * score);; y = std::nextafter(y, 2.0f)) {
    // A fresh model for each try keeps the probe vectors out of the caller's field, and the
    // caller's embedder gives them the matching label.
    Model m = Model::blank(probe_model.embedder);
    m.field.insert_etiquetado(1, {1.0f, 0.0f}, m.embedder.label());
    m.field.insert_etiquetado(2, {score, y}, m.embedder.label());
    if (m.field.affinity(1, 2) == score) return {score, y};
    if (y > 1.5f) ADD_FAILURE() << "no vector scores " << score;
  }
}

TEST(Resonancia, ThresholdsOfEachEmbedder) {
  struct Case {
    const char* name;
    Embedder embedder;
    float passes;
    float fails;
  };
  const Case cases[] = {
      {"local", Embedder::local(), 0.22f, 0.2199f},
      {"daemon", Embedder::daemon(counting_provider(2)), 0.78f, 0.7799f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Model m = Model::blank(c.embedder);
    const auto label = m.embedder.label();
    for (int i = 0; i < 3; ++i) add_note(m, "n");
    m.field.insert_etiquetado(1, {1.0f, 0.0f}, label);
    m.field.insert_etiquetado(2, at_score(m, c.passes), label);
    m.field.insert_etiquetado(3, at_score(m, c.fails), label);
    const auto ecos = resonancia_de(m, 1);
    // The threshold itself passes and a score just 0.0001 lower does not. Note 1 is not listed as
    // its own echo.
    ASSERT_EQ(ecos.size(), 1u);
    EXPECT_EQ(ecos[0].first, 2u);
    EXPECT_EQ(ecos[0].second, c.passes);
  }
}

TEST(Resonancia, AtMostFourAndNeverAWovenNote) {
  Model m = Model::blank(Embedder::local());
  const auto label = m.embedder.label();
  for (int i = 0; i < 9; ++i) add_note(m, "n");
  m.field.insert_etiquetado(1, {1.0f, 0.0f}, label);
  // The angle to note 1 grows with the id, so the expected order is by id. Even note 9, at (1,
  // 0.09), has a cosine near 0.996, far over the local threshold, so the limit of four is what
  // cuts the list.
  for (std::uint64_t id = 2; id <= 9; ++id) m.field.insert_etiquetado(id, {1.0f, 0.01f * id}, label);
  auto ids_of = [](const auto& ecos) {
    std::vector<std::uint64_t> ids;
    for (const auto& [id, score] : ecos) ids.push_back(id);
    return ids;
  };
  EXPECT_EQ(ids_of(resonancia_de(m, 1)), (std::vector<std::uint64_t>{2, 3, 4, 5}));

  // The three nearest woven: 7 candidates are asked for, the woven skipped.
  for (std::uint64_t woven : {2, 3, 4}) {
    const auto cord = *m.store.crear_cuerda("c", 1);
    m.store.anudar(woven, cord);
    // A note counts as woven when its cord names it in tejido.
    m.store.cuerda_mut(cord)->tejido = woven;
  }
  // The seven candidates are 2 to 8; without 2, 3 and 4 exactly four are left.
  EXPECT_EQ(ids_of(resonancia_de(m, 1)), (std::vector<std::uint64_t>{5, 6, 7, 8}));

  // Nearest are all woven: nothing.
  Model few = Model::blank(Embedder::local());
  for (int i = 0; i < 4; ++i) add_note(few, "n");
  few.field.insert_etiquetado(1, {1.0f, 0.0f}, label);
  for (std::uint64_t id = 2; id <= 4; ++id) {
    // The cosine is about 0.995, so the empty result comes from the weaving and not from the
    // threshold.
    few.field.insert_etiquetado(id, {1.0f, 0.1f}, label);
    const auto cord = *few.store.crear_cuerda("c", 1);
    few.store.anudar(id, cord);
    few.store.cuerda_mut(cord)->tejido = id;
  }
  EXPECT_TRUE(resonancia_de(few, 1).empty());
  EXPECT_TRUE(resonancia_de(few, 99).empty());
}

TEST(NombrePropuesto, FromTheNotesOrIdea) {
  Model m = Model::blank(Embedder::local());
  const auto a = add_note(m, "jardín de ideas");
  const auto b = add_note(m, "otro jardín");
  // The word both titles share is chosen and capitalised, and the missing id 40 is passed over.
  EXPECT_EQ(nombre_propuesto(m, std::vector<std::uint64_t>{a, 40, b}), "Jardín");
  EXPECT_EQ(nombre_propuesto(m, std::vector<std::uint64_t>{40, 41}), "idea");
}

TEST(EsSedimento, FourteenDaysIsNotYetSediment) {
  vormo_core::note::Note note;
  note.created = 1'000;
  note.updated = 2'000;
  // Age runs from updated, not from created, and must exceed the limit: at exactly SEDIMENT_AGE
  // the note is still fresh.
  EXPECT_FALSE(es_sedimento(note, 2'000 + SEDIMENT_AGE));
  EXPECT_TRUE(es_sedimento(note, 2'000 + SEDIMENT_AGE + 1));
  // Here now is 10 and updated is 2000; the difference must not wrap round into a huge age.
  EXPECT_FALSE(es_sedimento(note, 10));  // the clock behind the note
  note.cuerda = 1;
  // A note tied to a cord is not sediment, even at an age that made it so while loose.
  EXPECT_FALSE(es_sedimento(note, 2'000 + SEDIMENT_AGE + 1));
}

TEST(NowSecs, WholeSecondsAndZeroBeforeTheEpoch) {
  using std::chrono::system_clock;
  // 1999 milliseconds give 1: the fraction is cut off, not rounded.
  EXPECT_EQ(now_secs(env::FakeClock(system_clock::time_point{std::chrono::milliseconds{1'999}})), 1u);
  EXPECT_EQ(now_secs(env::FakeClock(system_clock::time_point{std::chrono::seconds{-5}})), 0u);
  EXPECT_GT(now_secs(), 1'700'000'000u);
}

}  // namespace

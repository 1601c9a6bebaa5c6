// The saver thread and its snapshots: what a snapshot holds and shares, how a
// burst of changes coalesces into one or two writes, when the saver writes
// (on a clock the test moves), what a failed write reports, and the exit's
// wait. The file system is a seam the test holds; the saver tells the test
// when each write is done.

#include "vormo_app/saver.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/snapshot.hpp"

namespace {

using namespace vormo_test;
using namespace std::chrono_literals;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;
namespace estado = vormo_app::estado;

compact::Bytes state_bytes(const Model& model) {
  return compact::encode_compact(estado::persisted_state(model));
}

// A notebook of three notes with vectors, one cord, one drawing.
Model small_notebook() {
  Model model = Model::blank(Embedder::local());
  const auto label = model.embedder.label();
  for (int i = 0; i < 3; ++i) {
    const auto id = *model.store.create("nota " + std::to_string(i), "cuerpo", {"t"}, 100 + i);
    model.order.push_back(id);
    model.field.insert_etiquetado(id, std::vector<float>(16, 0.5f + static_cast<float>(i)), label);
  }
  const auto cord = *model.store.crear_cuerda("c", 50);
  model.store.anudar(1, cord);
  return model;
}

TEST(Snapshot, EncodesAsTheModelsStateAfterEveryKindOfChange) {
  Model model = small_notebook();
  estado::SnapshotCache cache;
  const auto label = model.embedder.label();
  const std::vector<std::pair<std::string, std::function<void(Model&)>>> steps{
      {"nothing", [](Model&) {}},
      {"create", [](Model& m) { m.order.push_back(*m.store.create("nueva", "", {}, 200)); }},
      {"edit", [](Model& m) { m.store.get_mut(2)->title = "otra"; }},
      {"body", [](Model& m) { m.store.update_body(3, "más", 300); }},
      {"vector", [&](Model& m) { m.field.insert_etiquetado(4, std::vector<float>(16, 2.0f), label); }},
      {"replace vector", [&](Model& m) { m.field.insert_etiquetado(1, std::vector<float>(16, 3.0f), label); }},
      {"remove vector", [](Model& m) { m.field.remove(2); }},
      {"remove note", [](Model& m) { m.store.remove(3); }},
      {"tie", [](Model& m) { m.store.anudar(2, 1); }},
      {"unbind cord", [](Model& m) { m.store.borrar_cuerda(1); }},
      {"drawing", [](Model& m) {
         tolmena_core::Tolmena board(1);
         board.agregar(tolmena_core::Elemento{});
         m.store.set_dibujo(2, board.doc(), 400);
       }},
      {"raw insert", [](Model& m) {
         vormo_core::note::Note n;
         n.id = 90;
         n.title = "migrada";
         m.store.insert_raw(n);
       }},
  };
  std::vector<std::pair<estado::NotebookSnapshot, compact::Bytes>> taken;
  for (const auto& [name, change] : steps) {
    change(model);
    auto snapshot = cache.take(model);
    const auto bytes = estado::encode_snapshot(snapshot);
    EXPECT_EQ(bytes, state_bytes(model)) << name;
    taken.emplace_back(std::move(snapshot), bytes);
  }
  // Later changes never reach an earlier snapshot.
  for (const auto& [snapshot, bytes] : taken) EXPECT_EQ(estado::encode_snapshot(snapshot), bytes);
}

TEST(Snapshot, SharesWhatDidNotChangeAndCopiesWhatTheSaverStillHolds) {
  Model model = small_notebook();
  estado::SnapshotCache cache;
  const auto first = cache.take(model);
  model.store.get_mut(2)->title = "otra";
  const auto second = cache.take(model);
  // The saver still holds `first`: its table was copied, the unchanged notes and vectors were not.
  ASSERT_NE(first.notes, second.notes);
  EXPECT_EQ(first.notes->at(0).second, second.notes->at(0).second);
  EXPECT_EQ(first.notes->at(2).second, second.notes->at(2).second);
  EXPECT_NE(first.notes->at(1).second, second.notes->at(1).second);
  EXPECT_EQ(first.vectors, second.vectors);  // no vector changed: the same table
  EXPECT_EQ(first.notes->at(1).second->title, "nota 1");
}

// A monotonic clock the test moves while the saver reads it.
class MovedClock final : public env::Clock {
 public:
  std::chrono::system_clock::time_point wall() const override { return {}; }
  std::chrono::steady_clock::time_point steady() const override {
    return std::chrono::steady_clock::time_point{std::chrono::nanoseconds{now_.load()}};
  }
  void advance(std::chrono::nanoseconds d) { now_ += d.count(); }

 private:
  std::atomic<long long> now_{1'000'000'000};
};

// The file system as the test sees it: every write's bytes, a gate that can
// hold writes, and errors to answer with.
struct Disk {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<compact::Bytes> written;
  int started = 0;
  bool open = true;
  std::vector<std::string> errors;  // answered in turn, then success

  estado::Saver::WriteFile write() {
    return [this](const fs::path&, std::span<const std::uint8_t> bytes) -> std::expected<void, std::string> {
      std::unique_lock lock(mutex);
      ++started;
      changed.notify_all();
      changed.wait(lock, [&] { return open; });
      written.emplace_back(bytes.begin(), bytes.end());
      if (errors.empty()) return {};
      auto error = errors.front();
      errors.erase(errors.begin());
      return std::unexpected(error);
    };
  }
  void hold() {
    std::lock_guard lock(mutex);
    open = false;
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
  bool wait_started(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return started >= n; });
  }
};

struct Saving {
  Disk disk;
  std::shared_ptr<MovedClock> clock = std::make_shared<MovedClock>();
  std::vector<estado::SaveOutcome> outcomes;
  std::mutex outcomes_mutex;
  Model model = small_notebook();
  estado::SnapshotCache snapshots;
  std::unique_ptr<estado::Saver> saver;

  explicit Saving(estado::Timing timing = estado::Timing::Settled) {
    estado::Saver::Seams seams;
    seams.timing = timing;
    seams.write = disk.write();
    seams.clock = clock;
    seams.saved = [this](const estado::SaveOutcome& outcome) {
      std::lock_guard lock(outcomes_mutex);
      outcomes.push_back(outcome);
    };
    saver = std::make_unique<estado::Saver>("notes.bin", seams);
  }
  ~Saving() {
    disk.release();
    saver.reset();
  }
  // A change of the notebook, handed over.
  std::uint64_t change(const std::string& title) {
    model.order.push_back(*model.store.create(title, "", {}, 500));
    return saver->save([this] { return snapshots.take(model); });
  }
  void advance(std::chrono::milliseconds d) {
    clock->advance(d);
    saver->wake();
  }
  // Waits until `n` attempts have finished.
  bool wait_attempts(std::uint64_t n) {
    for (int i = 0; i < 5000 && saver->attempts() < n; ++i) std::this_thread::sleep_for(1ms);
    return saver->attempts() >= n;
  }
};

TEST(Saver, ABurstCostsOneWriteOfItsLastState) {
  Saving s;
  std::uint64_t last = 0;
  for (int i = 0; i < 30; ++i) {
    last = s.change("n" + std::to_string(i));
    s.advance(10ms);  // never quiet for QUIET_PERIOD
  }
  s.advance(estado::QUIET_PERIOD);
  const auto outcome = s.saver->wait_for(last, 5s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(*outcome, (estado::SaveOutcome{last, std::nullopt}));
  EXPECT_EQ(s.saver->attempts(), 1u);
  ASSERT_EQ(s.disk.written.size(), 1u);
  EXPECT_EQ(s.disk.written[0], state_bytes(s.model));
}

TEST(Saver, ChangesDuringAWriteCostOneMoreWrite) {
  Saving s;
  s.disk.hold();
  s.change("primera");
  s.advance(estado::QUIET_PERIOD);
  ASSERT_TRUE(s.disk.wait_started(1));
  std::uint64_t last = 0;
  for (int i = 0; i < 100; ++i) last = s.change("n" + std::to_string(i));
  const auto expected = state_bytes(s.model);
  s.disk.release();
  s.advance(estado::QUIET_PERIOD);
  ASSERT_TRUE(s.saver->wait_for(last, 5s));
  EXPECT_EQ(s.saver->attempts(), 2u);
  ASSERT_EQ(s.disk.written.size(), 2u);
  EXPECT_EQ(s.disk.written[1], expected);
}

TEST(Saver, AStreamThatNeverGoesQuietIsStillWrittenWithinTheLongestDelay) {
  Saving s;
  const auto step = estado::QUIET_PERIOD / 2;
  std::uint64_t due = 0;
  for (auto waited = 0ms; waited < estado::MAX_DELAY; waited += step) {
    due = s.change("n");
    s.advance(step);
  }
  const auto outcome = s.saver->wait_for(1, 5s);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->generation, due);
  EXPECT_EQ(s.saver->attempts(), 1u);
}

TEST(Saver, AFailedWriteIsReportedAndTheNextChangeTriesAgain) {
  Saving s;
  s.disk.errors = {"Permission denied"};
  const auto first = s.change("uno");
  s.advance(estado::QUIET_PERIOD);
  const auto failed = s.saver->wait_for(first, 5s);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->error, "Permission denied");
  const auto second = s.change("dos");
  s.advance(estado::QUIET_PERIOD);
  const auto saved = s.saver->wait_for(second, 5s);
  ASSERT_TRUE(saved);
  EXPECT_FALSE(saved->error);
  std::lock_guard lock(s.outcomes_mutex);
  EXPECT_EQ(s.outcomes, (std::vector<estado::SaveOutcome>{{first, "Permission denied"}, {second, std::nullopt}}));
}

// A failed save is written again, the same bytes, after waits that double
// (a newer change would replace it), and once more by the exit.
TEST(Saver, AFailedSaveIsRetriedWithGrowingWaitsAndAtTheExit) {
  Saving s;
  s.disk.errors = {"sin espacio", "sin espacio", "sin espacio"};
  const auto generation = s.change("guardada al fin");
  const auto expected = state_bytes(s.model);
  s.advance(estado::QUIET_PERIOD);
  ASSERT_TRUE(s.wait_attempts(1));
  const auto after_waiting = [&](std::chrono::milliseconds wait, std::uint64_t attempts) {
    s.advance(wait - 1ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(s.saver->attempts(), attempts - 1) << "early, before " << attempts;
    s.advance(1ms);
    ASSERT_TRUE(s.wait_attempts(attempts));
  };
  after_waiting(estado::RETRY_FIRST, 2);
  after_waiting(2 * estado::RETRY_FIRST, 3);
  // The exit does not wait for the next retry's time: it tries at once, and this time it works.
  s.saver.reset();
  ASSERT_EQ(s.disk.written.size(), 4u);
  for (const auto& bytes : s.disk.written) EXPECT_EQ(bytes, expected);
  std::lock_guard lock(s.outcomes_mutex);
  EXPECT_EQ(s.outcomes.back(), (estado::SaveOutcome{generation, std::nullopt}));
}

TEST(Saver, AnExitWhoseLastTryFailsSaysSoAndEnds) {
  Saving s;
  s.disk.errors = {"sin espacio", "sin espacio"};
  s.change("perdida");
  s.advance(estado::QUIET_PERIOD);
  ASSERT_TRUE(s.wait_attempts(1));
  EXPECT_FALSE(s.saver->finish());
  EXPECT_EQ(s.saver->attempts(), 2u);
  EXPECT_TRUE(s.saver->finish());  // a third try, which works
}

// The saver of tests runs the program's code at once: each change is encoded
// and written inside save, a failed write's retry inside flush, each attempt
// told as it ends.
TEST(Saver, AtOnceEveryChangeIsWrittenInsideSaveAndARetryInsideFlush) {
  Saving s(estado::Timing::AtOnce);
  s.disk.errors = {"sin espacio"};
  const auto first = s.change("uno");
  EXPECT_EQ(s.saver->attempts(), 1u);
  EXPECT_EQ(s.outcomes, (std::vector<estado::SaveOutcome>{{first, "sin espacio"}}));
  const auto retried = s.saver->flush(0ms);
  ASSERT_TRUE(retried && *retried);
  EXPECT_EQ(**retried, (estado::SaveOutcome{first, std::nullopt}));
  EXPECT_EQ(s.disk.written.back(), state_bytes(s.model));

  const auto second = s.change("dos");
  EXPECT_EQ(s.saver->attempts(), 3u);
  EXPECT_EQ(s.outcomes.back(), (estado::SaveOutcome{second, std::nullopt}));
  EXPECT_EQ(s.disk.written.back(), state_bytes(s.model));
}

TEST(Saver, TheExitWritesWhatWaitsAtOnceAndGivesUpOnAHungWrite) {
  {
    Saving s;
    s.change("al salir");  // the clock never moves: only the exit writes it
    const auto expected = state_bytes(s.model);
    s.saver.reset();
    ASSERT_EQ(s.disk.written.size(), 1u);
    EXPECT_EQ(s.disk.written[0], expected);
  }
  Saving hung;
  hung.disk.hold();
  hung.change("colgada");
  const auto flushed = hung.saver->flush(20ms);
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error(), "notes.bin no terminó de guardarse en 0 s");
}

}  // namespace

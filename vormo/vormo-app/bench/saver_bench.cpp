// What saving costs the UI thread. A capture into a notebook of 10,000 notes
// with 384-value vectors, handled by the update step with the saver thread
// (the UI takes a snapshot and goes on), beside the same capture with the
// saver writing at once (snapshot, encode, write, flush, rename, folder flush
// on the UI thread), in the same run. Then a received notebook of 2,000 notes, with its 2,000
// embeddings arriving one by one: the number of writes it costs.
//
//   vormo-app_bench --benchmark_filter='Capture|Snapshot|Received' --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "bench_smoke/smoke.hpp"
#include "hoska_sorel_core/provider.hpp"
#include "outside_tool/outside_tool.hpp"
#include "vormo_app/app.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/saver.hpp"

namespace {

namespace fs = std::filesystem;
using vormo_app::VormoApp;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;
namespace estado = vormo_app::estado;

constexpr std::size_t SAVER_NOTES = 10'000;
constexpr std::size_t SAVER_DIM = 384;
// Saved in place, a received notebook costs a write per note: a smoke run takes few.
const std::size_t RECEIVED_NOTES = static_cast<std::size_t>(bench_smoke::count(2'000, 50));

// Answers every text at once with the same vector.
class Constant final : public hoska_sorel_core::Provider {
 public:
  const hoska_sorel_core::ModelId& model_id() const override { return model_; }
  std::expected<hoska_sorel_core::EmbeddingVector, hoska_sorel_core::EmbedError> embed(
      std::string_view) const override {
    return hoska_sorel_core::EmbeddingVector{model_, std::vector<float>(SAVER_DIM, 0.25f)};
  }
  std::expected<std::vector<hoska_sorel_core::EmbeddingVector>, hoska_sorel_core::EmbedError> embed_batch(
      std::span<const std::string>) const override {
    return std::unexpected(hoska_sorel_core::EmbedError{hoska_sorel_core::EmbedError::Backend{"no"}});
  }

 private:
  hoska_sorel_core::ModelId model_{"bench", SAVER_DIM, std::nullopt};
};

Embedder constant_embedder() {
  static const auto provider = std::make_shared<Constant>();
  return Embedder::daemon(provider);
}

Model large_notebook(const fs::path& store_path) {
  Model model = Model::blank(constant_embedder());
  const auto label = model.embedder.label();
  std::vector<float> values(SAVER_DIM);
  for (std::size_t i = 0; i < SAVER_NOTES; ++i) {
    const auto id = *model.store.create("nota " + std::to_string(i) + " sobre algo que volvió a aparecer",
                                        "un cuerpo de unas pocas palabras, con un [[enlace]] y algo más", {"idea"},
                                        1'700'000'000 + i);
    model.order.push_back(id);
    for (std::size_t j = 0; j < SAVER_DIM; ++j) values[j] = static_cast<float>((i * 31 + j * 7) % 97) / 97.0f;
    model.field.insert_etiquetado(id, values, label);
  }
  model.store_path = store_path;
  return model;
}

// A notebook with the side the runtime keeps beside it, saving through a saver of `timing`.
struct Saved {
  Model model;
  vormo_app::Side side;
  Saved(const fs::path& path, estado::Timing timing) : model(large_notebook(path)) {
    fs::create_directories(path.parent_path());
    estado::Saver::Seams seams;
    seams.timing = timing;
    side.saver = std::make_shared<estado::Saver>(path, seams);
    estado::persist(model, side.saver.get());  // the first snapshot copies every note and vector once
    (void)side.saver->flush(estado::EXIT_WAIT);
  }
};

struct CaptureFixture {
  outside_tool::ScratchDir scratch{fs::temp_directory_path()};
  Saved in_place{scratch.path() / "en-el-lugar" / "notes.bin", estado::Timing::AtOnce};
  Saved with_saver{scratch.path() / "con-hilo" / "notes.bin", estado::Timing::Settled};
};

CaptureFixture& capture_fixture() {
  static CaptureFixture f;
  return f;
}

// One capture through the update step, as Enter in the capture bar sends it.
void capture_into(benchmark::State& state, Saved& saved) {
  const auto handle = estado::Handle::loop_less();
  std::size_t n = 0;
  for (auto _ : state) {
    saved.model.capture.set_text("una idea más, la " + std::to_string(++n));
    saved.model = VormoApp::update(std::move(saved.model), msg::CaptureSubmit{}, handle, saved.side);
  }
  (void)saved.side.saver->flush(estado::EXIT_WAIT);
}

void BM_CaptureSavedInPlace(benchmark::State& state) {
  capture_into(state, capture_fixture().in_place);
}
BENCHMARK(BM_CaptureSavedInPlace)->Unit(benchmark::kMillisecond);

void BM_CaptureWithSaverThread(benchmark::State& state) {
  capture_into(state, capture_fixture().with_saver);
}
BENCHMARK(BM_CaptureWithSaverThread)->Unit(benchmark::kMillisecond);

// The snapshot alone after one changed note: what every persist costs the UI.
void BM_SnapshotAfterOneChange(benchmark::State& state) {
  auto& [model, side] = capture_fixture().with_saver;
  std::uint64_t n = 0;
  for (auto _ : state) {
    model.store.touch(1, ++n);
    benchmark::DoNotOptimize(model.snapshots.take(model));
  }
}
BENCHMARK(BM_SnapshotAfterOneChange)->Unit(benchmark::kMicrosecond);

// ---- a received notebook ----

struct Envelope {
  vormo_share::SignedBundle bundle;
  Envelope() {
    Model author = Model::blank(Embedder::local());
    std::array<std::uint8_t, 32> seed{9};
    author.identity = fesky_core::identity::Keypair::from_seed(seed);
    for (std::size_t i = 0; i < RECEIVED_NOTES; ++i) {
      author.order.push_back(*author.store.create("recibida " + std::to_string(i), "de otro cuaderno", {}, i));
    }
    auto sealed = vormo_app::sharing::seal_notebook(author, "", 1'700'000'000);
    bundle = *vormo_share::SignedBundle::from_bytes(sealed->bytes);
  }
};

// The messages background work sends back, for the loop below to run.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<Msg> messages;
  estado::Handle handle() {
    return estado::Handle::lifted([this](Msg m) {
      std::lock_guard lock(mutex);
      messages.push_back(std::move(m));
      arrived.notify_one();
    });
  }
  std::optional<Msg> next() {
    std::unique_lock lock(mutex);
    if (!arrived.wait_for(lock, std::chrono::seconds{10}, [&] { return !messages.empty(); })) return std::nullopt;
    auto m = std::move(messages.front());
    messages.pop_front();
    return m;
  }
};

// Receives the envelope into a seeded notebook and runs the update step for
// every message until all its notes carry a vector. Reported: the writes.
void receive_into(benchmark::State& state, bool with_saver) {
  static const Envelope envelope;
  double writes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    outside_tool::ScratchDir scratch{fs::temp_directory_path()};
    Mailbox mailbox;
    const auto handle = mailbox.handle();
    vormo_app::Side side;
    Model model = Model::blank(constant_embedder());
    model.store_path = scratch.path() / "notes.bin";
    estado::Saver::Seams seams;
    seams.timing = with_saver ? estado::Timing::Settled : estado::Timing::AtOnce;
    side.saver = std::make_shared<estado::Saver>(*model.store_path, seams);
    state.ResumeTiming();
    model = VormoApp::update(std::move(model), msg::Received{envelope.bundle}, handle, side);
    int handled = 1;  // saved at once, every message here is one write
    while (model.field.ids().size() < RECEIVED_NOTES) {
      auto m = mailbox.next();
      if (!m) {
        state.SkipWithError("an embedding never came");
        break;
      }
      model = VormoApp::update(std::move(model), std::move(*m), handle, side);
      ++handled;
    }
    (void)side.saver->flush(estado::EXIT_WAIT);
    state.PauseTiming();
    writes += with_saver ? static_cast<double>(side.saver->attempts()) : handled;
    model = Model::blank(Embedder::local());
    state.ResumeTiming();
  }
  state.counters["writes"] = benchmark::Counter(writes, benchmark::Counter::kAvgIterations);
}

void BM_ReceivedNotebookSavedInPlace(benchmark::State& state) {
  receive_into(state, false);
}
BENCHMARK(BM_ReceivedNotebookSavedInPlace)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ReceivedNotebookWithSaverThread(benchmark::State& state) {
  receive_into(state, true);
}
BENCHMARK(BM_ReceivedNotebookWithSaverThread)->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::count(3));

}  // namespace

// Saving and loading a notebook of 10,000 notes with 384-value vectors, beside
// writing the same bytes to a file with one write call (with and without
// flushing them to the disk, as the save does).
//
//   vormo-app_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "hoska_sorel_core/provider.hpp"
#include "outside_tool/outside_tool.hpp"
#include "vormo_app/loading.hpp"
#include "vormo_app/model.hpp"
#include "vormo_app/notes_file.hpp"
#include "vormo_app/saver.hpp"

namespace {

namespace fs = std::filesystem;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;

constexpr std::size_t NOTES = 10'000;
// Both the size the provider declares in its model id and the length of every vector put in the
// field, so the two cannot drift apart.
constexpr std::size_t DIM = 384;

// Never called: the notebook is built with its vectors already in the field.
class Silent final : public hoska_sorel_core::Provider {
 public:
  const hoska_sorel_core::ModelId& model_id() const override { return model_; }
  std::expected<hoska_sorel_core::EmbeddingVector, hoska_sorel_core::EmbedError> embed(
      std::string_view) const override {
    // An embedding attempted in the setup or in a timed loop ends the run here, so its cost can
    // never slip into the figures.
    std::abort();
  }
  std::expected<std::vector<hoska_sorel_core::EmbeddingVector>, hoska_sorel_core::EmbedError> embed_batch(
      std::span<const std::string>) const override {
    std::abort();
  }

 private:
  hoska_sorel_core::ModelId model_{"bench", DIM, std::nullopt};
};

// Members are destroyed in reverse order, so the scratch folder, declared first, outlives the
// saver whose file lies inside it.
struct Fixture {
  outside_tool::ScratchDir scratch{fs::temp_directory_path()};
  Model model = Model::blank(Embedder::daemon(std::make_shared<Silent>()));
  std::shared_ptr<vormo_app::estado::Saver> saver;  // its writes at once, on the benchmark's thread
  compact::Bytes bytes;

  Fixture() {
    const auto label = model.embedder.label();
    std::vector<float> values(DIM);
    for (std::size_t i = 0; i < NOTES; ++i) {
      const auto id = *model.store.create("nota " + std::to_string(i) + " sobre algo que volvió a aparecer",
                                          "un cuerpo de unas pocas palabras, con un [[enlace]] y algo más",
                                          {"idea"}, 1'700'000'000 + i);
      model.order.push_back(id);
      // Each value is a whole number from 0 to 96 divided by 97: note 0 starts 0, 7/97, 14/97, and
      // at j = 14 wraps to 98 % 97 = 1, giving 1/97. Notes 97 apart get equal vectors, and every
      // run builds the same ones.
      for (std::size_t j = 0; j < DIM; ++j) values[j] = static_cast<float>((i * 31 + j * 7) % 97) / 97.0f;
      model.field.insert_etiquetado(id, values, label);
    }
    model.store_path = scratch.path() / "notes.bin";
    vormo_app::estado::Saver::Seams at_once;
    at_once.timing = vormo_app::estado::Timing::AtOnce;
    saver = std::make_shared<vormo_app::estado::Saver>(*model.store_path, at_once);
    // Encoded once, after the last note and vector are in. Later touches do not refresh it, so the
    // throughput of the saves is reckoned from this size.
    bytes = compact::encode_compact(vormo_app::estado::persisted_state(model));
  }
};

// Built on the first call, before that benchmark's timed loop, then shared by all of them: what
// BM_Persist changes in the model stays changed for whichever runs next.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_Persist(benchmark::State& state) {
  auto& f = fixture();
  std::uint64_t n = 0;
  for (auto _ : state) {
    f.model.store.touch(1, ++n);  // a change, as every save follows one
    vormo_app::estado::persist(f.model, f.saver.get());
    // The order of the tests guards each dereference: first no answer from the flush, then an
    // empty one, then one that carries an error. The flush is inside the loop, so its time counts
    // as part of the save.
    if (const auto last = f.saver->flush(std::chrono::seconds{5}); !last || !*last || (*last)->error)
      state.SkipWithError("save failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}
BENCHMARK(BM_Persist)->Unit(benchmark::kMillisecond);

// The two callers differ only in `flush`, so the gap between their times is the cost of fsync. It
// writes to raw.bin, leaving the notebook's own file alone.
void write_once(benchmark::State& state, bool flush) {
  auto& f = fixture();
  const auto path = f.scratch.path() / "raw.bin";
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A failed open is caught here too: writing to descriptor -1 returns -1, which the signed
    // comparison tells apart from the size. A partial write is reported, not continued, since one
    // call is what is measured.
    if (::write(fd, f.bytes.data(), f.bytes.size()) != static_cast<ssize_t>(f.bytes.size())) {
      state.SkipWithError("short write");
    }
    if (flush) ::fsync(fd);
    ::close(fd);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.bytes.size()));
}

void BM_OneWriteCall(benchmark::State& state) {
  write_once(state, false);
}
BENCHMARK(BM_OneWriteCall)->Unit(benchmark::kMillisecond);

void BM_OneWriteCallAndFsync(benchmark::State& state) {
  write_once(state, true);
}
BENCHMARK(BM_OneWriteCallAndFsync)->Unit(benchmark::kMillisecond);

void BM_LoadState(benchmark::State& state) {
  auto& f = fixture();
  // Puts the file in place before the timing, so loading works whether or not BM_Persist ran
  // earlier, and reads the same bytes in any order of benchmarks.
  vormo_app::estado::replace_file(*f.model.store_path, f.bytes);
  for (auto _ : state) {
    auto read = vormo_app::estado::load_state(*f.model.store_path);
    if (!std::holds_alternative<vormo_app::estado::PersistedState>(read)) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_LoadState)->Unit(benchmark::kMillisecond);

// Reading the file into a model: the stored vectors are reused, nothing is embedded.
void BM_OpenNotebook(benchmark::State& state) {
  auto& f = fixture();
  vormo_app::estado::replace_file(*f.model.store_path, f.bytes);
  for (auto _ : state) {
    auto model = vormo_app::estado::open_notebook(f.model.embedder, f.model.store_path);
    // An open that lost vectors would do less work and look faster, so the count is checked on
    // every pass.
    if (model.field.ids().size() != NOTES) state.SkipWithError("vectors missing");
    benchmark::DoNotOptimize(model);
  }
}
BENCHMARK(BM_OpenNotebook)->Unit(benchmark::kMillisecond);

}  // namespace

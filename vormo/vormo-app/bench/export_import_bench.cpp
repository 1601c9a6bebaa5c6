// Exporting a notebook of 10,000 notes to the bundle file and importing it
// into an empty notebook, beside the compact encoding and decoding of the same
// notes as the notes store holds them.
//
//   vormo-app_bench --benchmark_filter='Bundle|Store' --benchmark_repetitions=5
//       --benchmark_enable_random_interleaving=true

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "env/env.hpp"
#include "hoska_sorel_core/provider.hpp"
#include "outside_tool/outside_tool.hpp"
#include "vormo_app/export_import.hpp"
#include "vormo_app/model.hpp"

namespace {

namespace fs = std::filesystem;
using vormo_app::modelo::Embedder;
using vormo_app::modelo::Model;
using vormo_core::store::NoteStore;

// Both the fixture's size and the count an import must reach.
constexpr std::size_t NOTES = 10'000;

// Fails at once: the imported notes' embeddings cost the import nothing but their queueing.
class Refusing final : public hoska_sorel_core::Provider {
 public:
  const hoska_sorel_core::ModelId& model_id() const override { return model_; }
  std::expected<hoska_sorel_core::EmbeddingVector, hoska_sorel_core::EmbedError> embed(
      std::string_view) const override {
    return std::unexpected(hoska_sorel_core::EmbedError{hoska_sorel_core::EmbedError::Backend{"no"}});
  }
  std::expected<std::vector<hoska_sorel_core::EmbeddingVector>, hoska_sorel_core::EmbedError> embed_batch(
      std::span<const std::string>) const override {
    return std::unexpected(hoska_sorel_core::EmbedError{hoska_sorel_core::EmbedError::Backend{"no"}});
  }

 private:
  hoska_sorel_core::ModelId model_{"bench", 4, std::nullopt};
};

// Each call makes its own provider, so no two models share one.
Model blank() {
  return Model::blank(Embedder::daemon(std::make_shared<Refusing>()));
}

// The order of the members matters: `scope` needs the path of `scratch`, and destruction runs
// backwards, so the folder goes last, after the model and the environment override.
struct Fixture {
  outside_tool::ScratchDir scratch{fs::temp_directory_path()};
  env::ScopedEnv scope{env::FakeEnv{{"XDG_DATA_HOME", scratch.path().string()}}};
  Model model = blank();
  compact::Bytes store_bytes;

  Fixture() {
    // Sets the first byte to 7 and the rest to 0; a fixed seed keeps the identity's input the same
    // in every run.
    std::array<std::uint8_t, 32> seed{7};
    model.identity = fesky_core::identity::Keypair::from_seed(seed);
    for (std::size_t i = 0; i < NOTES; ++i) {
      // The last argument grows by one with each note, so no two notes share it.
      const auto id = *model.store.create("nota " + std::to_string(i) + " sobre algo que volvió a aparecer",
                                          "un cuerpo de unas pocas palabras, con un [[enlace]] y algo más",
                                          {"idea"}, 1'700'000'000 + i);
      model.order.push_back(id);
    }
    // Encoded once here, outside every timed loop, as the input of the decoding benchmark.
    store_bytes = compact::encode_compact(model.store);
  }
};

Fixture& fixture() {
  // Built at the first call, ahead of the caller's timed loop, and kept until the program exits,
  // so the benchmarks share one notebook whichever of them the filter picks.
  static Fixture f;
  return f;
}

void BM_BundleExport(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    const auto status = vormo_app::sharing::export_notebook(f.model);
    // The outcome comes back as text, so success is told by its first word.
    if (!status.starts_with("exportadas")) state.SkipWithError(status.c_str());
  }
}
BENCHMARK(BM_BundleExport)->Unit(benchmark::kMillisecond);

void BM_BundleImportIntoEmpty(benchmark::State& state) {
  // The untimed export below provides the bundle even when the export benchmark was filtered out.
  auto& f = fixture();
  (void)vormo_app::sharing::export_notebook(f.model);
  for (auto _ : state) {
    state.PauseTiming();
    // Every iteration needs an empty target, since a filled one would measure another case. The
    // pointer lets the model be destroyed at a chosen point, with the timer paused, as its
    // construction is.
    auto target = std::make_unique<Model>(blank());
    state.ResumeTiming();
    const auto status = vormo_app::sharing::import_notebook(*target);
    // Success is judged by the number of notes that arrived; the status text only serves as the
    // error message.
    if (target->order.size() != NOTES) state.SkipWithError(status.c_str());
    state.PauseTiming();
    target.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BundleImportIntoEmpty)->Unit(benchmark::kMillisecond);

void BM_StoreEncode(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(compact::encode_compact(f.model.store));
}
BENCHMARK(BM_StoreEncode)->Unit(benchmark::kMillisecond);

void BM_StoreDecode(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    // The decoded store dies at the end of each iteration, so its destruction is part of the time
    // here, unlike the import's.
    auto store = compact::decode_compact<NoteStore>(f.store_bytes);
    if (!store) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(store);
  }
}
BENCHMARK(BM_StoreDecode)->Unit(benchmark::kMillisecond);

}  // namespace

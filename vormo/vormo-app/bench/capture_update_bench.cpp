// A capture's `update` on the UI thread and every update in the 500 ms after it, at
// 1,000 and 10,000 notes (50 cords of 10, the rest loose, every vector stored): the
// notebook started as the program starts it (its saver thread, the embedding worker,
// the local embedder) over a notebook file in a scratch data folder. Each of 40 rounds
// types a short thought into the capture bar (untimed), submits it, and for the next
// 500 ms applies every message the background work sends back (the embedding, the
// resonance, the saver's word) as the loop would, timing each update; the main view is
// built after each update, as the frame after it does, and timed apart.
//
// Counters, milliseconds: `capture_median_ms` and `capture_p90_ms` (the submit's
// update), `after_median_ms`, `after_p90_ms` and `after_max_ms` (the updates in the
// 500 ms after it, `after_per_capture` of them), `all_median_ms` and `all_p90_ms`
// (both together), `embedding_median_ms` and `embedding_p90_ms` (the embedding's
// arrival among them, which brings the resonance), with the budgets `budget_median_ms` = 2 and `budget_p90_ms` = 4 and
// the ratios `all_median_ratio` and `all_p90_ratio` to them (the goal: ≤ 1);
// `view_median_ms` and `view_p90_ms` of the views after those updates.
//
//   build/vormo/vormo-app/vormo-app_bench --benchmark_filter=CaptureUpdate

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "env/env.hpp"
#include "notebook_fixture.hpp"
#include "outside_tool/outside_tool.hpp"
#include "vormo_app/app.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vormo_app::modelo::Msg;
namespace msg = vormo_app::modelo::msg;

// The loop's queue as the worker threads see it.
class Inbox {
 public:
  void post(Msg m) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(m));
    arrived_.notify_one();
  }
  std::optional<Msg> next(Clock::time_point until) {
    std::unique_lock lock(mutex_);
    if (!arrived_.wait_until(lock, until, [&] { return !queue_.empty(); })) return std::nullopt;
    Msg m = std::move(queue_.front());
    queue_.pop_front();
    return m;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Msg> queue_;
};

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The value at rank ceil(q·n) of the sorted values.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<std::size_t>(rank, 1, v.size()) - 1];
}

void BM_CaptureUpdate(benchmark::State& state) {
  const outside_tool::ScratchDir data{fs::temp_directory_path()};
  fs::create_directories(data.path() / "vormo");
  {
    auto notebook = vormo_bench::notebook_of(data.path() / "vormo" / "notes.bin", static_cast<int>(state.range(0)),
                                             50, 10);
    if (!vormo_bench::save_now(notebook)) return state.SkipWithError("no se pudo guardar el cuaderno");
  }
  const env::ScopedEnv scope{env::FakeEnv{{"XDG_DATA_HOME", data.path().string()}}};
  auto inbox = std::make_shared<Inbox>();
  const auto handle = vormo_app::estado::Handle::lifted([inbox](Msg m) { inbox->post(std::move(m)); });
  vormo_app::StartSeams seams;
  seams.connect = [] { return vormo_app::modelo::Embedder::local(); };
  vormo_app::Side side;
  auto model = vormo_app::start(handle, side, seams);
  if (model.store.notes().size() < static_cast<std::size_t>(state.range(0)))
    return state.SkipWithError("el cuaderno no se abrió entero");

  std::vector<double> captures, after, embeddings, views;
  auto apply = [&](Msg m, std::vector<double>& into) {
    const bool embedding = std::holds_alternative<msg::EmbeddingReady>(m);
    const auto t0 = Clock::now();
    model = vormo_app::VormoApp::update(std::move(model), std::move(m), handle, side);
    into.push_back(ms(Clock::now() - t0));
    if (embedding) embeddings.push_back(into.back());
    const auto t1 = Clock::now();
    auto view = vormo_app::VormoApp::view(model, side);
    views.push_back(ms(Clock::now() - t1));
    benchmark::DoNotOptimize(view);
  };
  const auto rounds = bench_smoke::count(40, 2);
  for (auto _ : state) {
    for (std::int64_t round = 0; round < rounds; ++round) {
      for (const char c : "idea " + std::to_string(round)) {
        quorbel_entrada::KeyEvent key;
        key.key = quorbel_entrada::Character{std::string(1, c)};
        key.text = std::string(1, c);
        model = vormo_app::VormoApp::update(
            std::move(model),
            msg::TextInput{quorbel_widget_text_input::input_event::Key{key}, vormo_app::modelo::FocusField::Capture},
            handle, side);
      }
      const auto submitted = Clock::now();
      apply(msg::CaptureSubmit{}, captures);
      while (auto m = inbox->next(submitted + std::chrono::milliseconds(500))) apply(std::move(*m), after);
    }
  }
  std::vector<double> all = captures;
  all.insert(all.end(), after.begin(), after.end());
  state.counters["capture_median_ms"] = quantile(captures, 0.5);
  state.counters["capture_p90_ms"] = quantile(captures, 0.9);
  state.counters["after_median_ms"] = quantile(after, 0.5);
  state.counters["after_p90_ms"] = quantile(after, 0.9);
  state.counters["after_max_ms"] = quantile(after, 1.0);
  state.counters["embedding_median_ms"] = quantile(embeddings, 0.5);
  state.counters["embedding_p90_ms"] = quantile(embeddings, 0.9);
  state.counters["after_per_capture"] = static_cast<double>(after.size()) / static_cast<double>(captures.size());
  state.counters["all_median_ms"] = quantile(all, 0.5);
  state.counters["all_p90_ms"] = quantile(all, 0.9);
  state.counters["budget_median_ms"] = 2.0;
  state.counters["budget_p90_ms"] = 4.0;
  state.counters["all_median_ratio"] = quantile(all, 0.5) / 2.0;
  state.counters["all_p90_ratio"] = quantile(all, 0.9) / 4.0;
  state.counters["view_median_ms"] = quantile(views, 0.5);
  state.counters["view_p90_ms"] = quantile(views, 0.9);
  state.SetIterationTime(quantile(all, 0.5) / 1e3);
}
BENCHMARK(BM_CaptureUpdate)
    ->ArgName("notes")
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

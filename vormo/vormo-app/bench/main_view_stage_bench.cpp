// The view stage alone: `VormoApp::view` of the notebook's main screen after one
// character typed into the capture bar, with the note list open, over 1,000 and
// 10,000 notes (50 cords of 10, the rest loose). The update that types the
// character is outside the timing.
//
//   build/vormo/vormo-app/vormo-app_bench --benchmark_filter=MainViewStage

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "bench_smoke/smoke.hpp"
#include "min_mediana.hpp"
#include "notebook_fixture.hpp"
#include "quorbel_widget_testing/headless.hpp"
#include "vormo_app/app.hpp"

namespace {

void BM_MainViewStage(benchmark::State& state) {
  auto model = vormo_bench::notebook_of({}, static_cast<int>(state.range(0)), 50, 10);
  model.store_path.reset();
  model.show_list = true;
  const auto handle = vormo_app::estado::Handle::loop_less();
  quorbel_entrada::KeyEvent key;
  key.key = quorbel_entrada::Character{"x"};
  key.text = "x";
  vormo_app::Side side;
  (void)vormo_app::VormoApp::view(model, side);
  for (auto _ : state) {
    state.PauseTiming();
    // The capture holds a short thought, as while typing one.
    if (model.capture.text().size() > 40) model.capture.clear();
    model = vormo_app::VormoApp::update(
        std::move(model),
        vormo_app::modelo::msg::TextInput{quorbel_widget_text_input::input_event::Key{key},
                                          vormo_app::modelo::FocusField::Capture},
        handle, side);
    state.ResumeTiming();
    auto view = vormo_app::VormoApp::view(model, side);
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_MainViewStage)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

namespace msg = vormo_app::modelo::msg;
using quorbel_compositor::render::memo::MemoRegistry;
constexpr double BUDGET_MS = 1000.0 / 60.0;

// The notebook's own work in the frames of the note list at 10,000 notes (or 300,000):
// the update, the view, the mount and the layout, as the window does them frame after
// frame, without the GPU. Cases: 0 the first opening of the list after the start, 1 an
// opening after it was open and closed before, 2 a search keystroke (alternating `a`
// and BackSpace), 3 the first search keystroke after the start (`a`, the list open).
// Counters: `frame_budgets`, the mean in 60 Hz budgets.
//
//   build/vormo/vormo-app/vormo-app_bench --benchmark_filter=ListStage
void BM_ListStage(benchmark::State& state) {
  // A smoke run makes a small notebook: 300,000 notes take long to make under a sanitizer.
  const auto notes = bench_smoke::count(state.range(0), std::min<std::int64_t>(state.range(0), 1000));
  auto model = vormo_bench::notebook_of({}, static_cast<int>(notes), 50, 10);
  model.store_path.reset();
  const auto handle = vormo_app::estado::Handle::loop_less();
  const int which = static_cast<int>(state.range(1));
  struct Window {
    vormo_app::Side side;
    MemoRegistry memos;
    std::optional<quorbel_widget_testing::Laid> laid;
  };
  auto frame = [](Window& w, const vormo_app::modelo::Model& m) {
    auto view = vormo_app::VormoApp::view(m, w.side).into_node();
    w.laid = w.laid ? quorbel_widget_testing::lay_out_next(std::move(*w.laid), std::move(view), 1280, 760, w.memos)
                    : quorbel_widget_testing::lay_out(std::move(view), 1280, 760, w.memos);
  };
  auto send = [&](Window& w, vormo_app::modelo::Model m, vormo_app::modelo::Msg message) {
    return vormo_app::VormoApp::update(std::move(m), std::move(message), handle, w.side);
  };
  auto key = [](const char* text, bool backspace) {
    quorbel_entrada::KeyEvent k;
    if (backspace) {
      k.key = quorbel_entrada::Named{quorbel_entrada::NamedKeyCode::Backspace};
    } else {
      k.key = quorbel_entrada::Character{text};
      k.text = text;
    }
    return msg::TextInput{quorbel_widget_text_input::input_event::Key{k}, vormo_app::modelo::FocusField::Search};
  };
  auto window = std::make_unique<Window>();
  frame(*window, model);
  auto open_for_search = [&](Window& w) {
    model = send(w, std::move(model), msg::ToggleList{});
    model = send(w, std::move(model), msg::Focus{vormo_app::modelo::FocusField::Search});
    frame(w, model);
  };
  if (which == 2) open_for_search(*window);
  std::int64_t n = 0;
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    if (which == 0) {
      if (model.show_list) model = send(*window, std::move(model), msg::ToggleList{});
      window = std::make_unique<Window>();
      frame(*window, model);
    } else if (which == 1) {
      model = send(*window, std::move(model), msg::ToggleList{});
      frame(*window, model);
      model = send(*window, std::move(model), msg::ToggleList{});
      frame(*window, model);
    } else if (which == 3) {
      // The search erased and the list closed, then a new window as after a start.
      if (!model.search_input.text().empty()) model = send(*window, std::move(model), key("", true));
      if (model.show_list) model = send(*window, std::move(model), msg::ToggleList{});
      window = std::make_unique<Window>();
      frame(*window, model);
      open_for_search(*window);
    }
    state.ResumeTiming();
    const auto started_at = std::chrono::steady_clock::now();
    model = send(*window, std::move(model), which == 2   ? vormo_app::modelo::Msg{key("a", n % 2 == 1)}
                                            : which == 3 ? vormo_app::modelo::Msg{key("a", false)}
                                                         : vormo_app::modelo::Msg{msg::ToggleList{}});
    frame(*window, model);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started_at;
    benchmark::DoNotOptimize(window->laid);
    state.SetIterationTime(took.count() / 1000.0);
    ms.push_back(took.count());
    ++n;
  }
  const auto figures = quorbel_prueba::min_mediana(ms);
  state.counters["min_ms"] = figures.min;
  state.counters["median_ms"] = figures.mediana;
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["median_budgets"] = figures.mediana / BUDGET_MS;
  state.counters["max_budgets"] = state.counters["max_ms"] / BUDGET_MS;
}
BENCHMARK(BM_ListStage)
    ->ArgNames({"notes", "case"})
    ->ArgsProduct({{10000, 300000}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// The notebook's own work in the first frame over a store it has not shown yet
// (the view, the mount and the layout, as the window does them, without the GPU),
// 50 cords of 10 and the rest loose. Cases: 0 the first frame after a start (a
// new window over the loaded notebook), 1 the frame after the store changed, as
// after an import's merge or a capture. The strip's counts and the canvas's
// columns are read from the store, not walked out of every note.
//
//   build/vormo/vormo-app/vormo-app_bench --benchmark_filter=FirstViewStage
void BM_FirstViewStage(benchmark::State& state) {
  const auto notes = bench_smoke::count(state.range(0), std::min<std::int64_t>(state.range(0), 1000));
  auto model = vormo_bench::notebook_of({}, static_cast<int>(notes), 50, 10);
  model.store_path.reset();
  const int which = static_cast<int>(state.range(1));
  struct Window {
    vormo_app::Side side;
    MemoRegistry memos;
    std::optional<quorbel_widget_testing::Laid> laid;
  };
  std::vector<double> ms;
  std::vector<double> view_ms;
  auto window = std::make_unique<Window>();
  auto frame = [&](Window& w, const vormo_app::modelo::Model& m) {
    const auto started = std::chrono::steady_clock::now();
    auto view = vormo_app::VormoApp::view(m, w.side).into_node();
    const std::chrono::duration<double, std::milli> viewed = std::chrono::steady_clock::now() - started;
    w.laid = w.laid ? quorbel_widget_testing::lay_out_next(std::move(*w.laid), std::move(view), 1280, 760, w.memos)
                    : quorbel_widget_testing::lay_out(std::move(view), 1280, 760, w.memos);
    return viewed.count();
  };
  (void)frame(*window, model);
  std::uint64_t step = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (which == 0) {
      window = std::make_unique<Window>();
    } else {
      // One more loose note: a store of a new revision, as a merge hands over.
      (void)model.store.create("importada " + std::to_string(step), "", {}, vormo_app::estado::now_secs());
    }
    ++step;
    state.ResumeTiming();
    const auto started = std::chrono::steady_clock::now();
    view_ms.push_back(frame(*window, model));
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    benchmark::DoNotOptimize(window->laid);
    state.SetIterationTime(took.count() / 1000.0);
    ms.push_back(took.count());
  }
  const auto figures = quorbel_prueba::min_mediana(ms);
  const auto views = quorbel_prueba::min_mediana(view_ms);
  state.counters["min_ms"] = figures.min;
  state.counters["median_ms"] = figures.mediana;
  state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
  state.counters["view_min_ms"] = views.min;
  state.counters["view_median_ms"] = views.mediana;
  state.counters["median_budgets"] = figures.mediana / BUDGET_MS;
}
BENCHMARK(BM_FirstViewStage)
    ->ArgNames({"notes", "case"})
    ->ArgsProduct({{10000, 300000}, {0, 1}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

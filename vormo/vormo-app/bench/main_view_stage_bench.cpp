// The view stage alone: `VormoApp::view` of the notebook's main screen after one
// character typed into the capture bar, with the note list open, over 1,000 and
// 10,000 notes (50 cords of 10, the rest loose). The update that types the
// character is outside the timing.
//
//   build/vormo/vormo-app/vormo-app_bench --benchmark_filter=MainViewStage

#include <benchmark/benchmark.h>

#include "notebook_fixture.hpp"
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
